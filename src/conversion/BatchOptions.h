// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/EncoderSettings.h"
#include "conversion/MetadataReader.h"
#include "naming/NamingScheme.h"
#include "platform/SettingsSnapshot.h"

#include <QList>
#include <QString>

#include <memory>

// Everything a batch reads of the user's settings, taken once when it starts
// (BatchOptions::fromUserDefaults). Jobs, operations and decoders read only
// this record, on any thread, so changing a preference while a batch runs
// changes the next batch, never the running one. The fields are what the
// framework reads; codecs read their own keys from `settings`, the frozen
// store the fields were taken from.
struct BatchOptions {
    SettingsSnapshot settings;

    // Where outputs go and what they are called.
    bool outputSameAsSource = false;
    QString destinationDirectory;
    bool preserveInputFileDirectoryStructure = false;
    bool useCustomNamingScheme = false;
    QString customNamingScheme;
    bool renameAfterUpdatingMetadata = false;
    NamingOptions naming;

    // An output that exists already: replace it (asking first when
    // `promptBeforeOverwriting`) or write a new numbered name beside it.
    bool overwriteOutputFiles = false;
    bool promptBeforeOverwriting = false;
    // What happens to an output that exists from before the batch, decided
    // in the operation without a round trip to the main thread unless the
    // user must be asked: "existingOutputPolicy" ("ask", "replace", "skip",
    // "rename", the command line's --overwrite) when set, else the two
    // preferences above.
    enum class ExistingOutput { Ask, Replace, Skip, KeepBoth };
    ExistingOutput existingOutput = ExistingOutput::KeepBoth;
    // An output whose path is its source's replaces the source (which goes
    // to the trash) instead of being skipped ("replaceSource", the command
    // line's --replace-source).
    bool replaceSource = false;

    // Tags of new files.
    bool writeMetadata = true;
    bool writeEncodedByMetadataTag = true;
    bool writeFormatStringToComments = false;
    QString commentsFormatString;

    // Cover images: read beside the source, saved beside the output.
    MetadataReadOptions sourceMetadata;
    bool saveAlbumArtworkToFile = false;
    QString albumArtworkFileName;

    // Lossless outputs are decoded again and compared with what their
    // encoder received before they are put in place: always with
    // "verifyLosslessOutputs" (--verify), and while sources go to the trash
    // unless "verifyBeforeDeletingOriginal" is off (--no-verify).
    bool verifyLosslessOutputs = false;
    bool verifyBeforeDeletingOriginal = true;
    bool verifiesLosslessOutputs() const
    {
        return verifyLosslessOutputs || (deleteOriginal && verifyBeforeDeletingOriginal);
    }

    // Sources and the queue.
    bool deleteOriginal = false;
    bool skipFilesOfSameType = false;
    bool keepFilesInQueueAfterEncoding = false;
    bool keepFilesInQueueAfterWritingMetadata = false;
    long long maximumJobs = 1; // "numProcesses", at least 1

    // Each output of a format the music library takes is handed to it
    // ("addToiTunesLibrary").
    bool addToMusicLibrary = false;

    // The end of the batch.
    bool showLogOnError = false;
    bool openOutputDirectoryWhenFinished = false;

    static BatchOptions fromUserDefaults();
    static BatchOptions fromSettings(SettingsSnapshot settings);
};

// A batch as it starts: the options and value copies of the output formats,
// each carrying the batch's action.
struct BatchSnapshot {
    BatchOptions options;
    QList<std::shared_ptr<const EncoderSettings>> formats;
    EncoderSettings::EncoderAction action = EncoderSettings::Encode;

    // Copies every format of the list, with the action set on the copies.
    static std::shared_ptr<const BatchSnapshot> take(const QList<std::shared_ptr<EncoderSettings>> &formats,
                                                     EncoderSettings::EncoderAction action);
};
