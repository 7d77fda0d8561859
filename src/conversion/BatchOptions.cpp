// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/BatchOptions.h"

#include "platform/UserDefaults.h"

#include <algorithm>

// Freezes the user's settings into plain records that a batch can read while the live preferences
// change. The stored defaults are captured as one snapshot, from which each option field is
// filled, and the snapshot itself is then kept in the record for keys without a field. Taking a
// batch snapshot runs this same path and adds copies of the output formats. Callers that already
// hold a snapshot can enter at the second step and bypass the live store.
BatchOptions BatchOptions::fromUserDefaults()
{
    return fromSettings(UserDefaults::standardUserDefaults().snapshot());
}

BatchOptions BatchOptions::fromSettings(SettingsSnapshot settings)
{
    // `d` is a reference to the parameter, not a copy, so each read through it has to come before
    // the move at the end.
    const SettingsSnapshot &d = settings;
    BatchOptions o;
    o.outputSameAsSource = d.boolForKey("outputSameAsSource");
    o.destinationDirectory = d.stringForKey("destinationDirectory");
    o.preserveInputFileDirectoryStructure = d.boolForKey("preserveInputFileDirectoryStructure");
    o.useCustomNamingScheme = d.boolForKey("useCustomNamingScheme");
    o.customNamingScheme = d.stringForKey("customNamingScheme");
    o.renameAfterUpdatingMetadata = d.boolForKey("renameAfterUpdatingMetadata");
    o.naming = NamingOptions::fromSettings(d);
    o.overwriteOutputFiles = d.boolForKey("overwriteOutputFiles");
    o.promptBeforeOverwriting = d.boolForKey("promptBeforeOverwriting");
    // A recognised policy wins over both older switches: "skip" gives Skip even with overwriting
    // on. Any other value, including an unset one, falls through to them: overwriting off gives
    // KeepBoth whatever the prompt switch says, on with the prompt gives Ask, and on without it
    // gives Replace.
    const QString policy = d.stringForKey("existingOutputPolicy");
    if (policy == "ask")
        o.existingOutput = ExistingOutput::Ask;
    else if (policy == "replace")
        o.existingOutput = ExistingOutput::Replace;
    else if (policy == "skip")
        o.existingOutput = ExistingOutput::Skip;
    else if (policy == "rename")
        o.existingOutput = ExistingOutput::KeepBoth;
    else if (!o.overwriteOutputFiles)
        o.existingOutput = ExistingOutput::KeepBoth;
    else
        o.existingOutput = o.promptBeforeOverwriting ? ExistingOutput::Ask : ExistingOutput::Replace;
    o.writeMetadata = d.boolForKey("writeMetadata");
    o.writeEncodedByMetadataTag = d.boolForKey("writeEncodedByMetadataTag");
    o.writeFormatStringToComments = d.boolForKey("writeFormatStringToComments");
    o.commentsFormatString = d.stringForKey("commentsFormatString");
    o.sourceMetadata = MetadataReadOptions::fromSettings(d);
    o.saveAlbumArtworkToFile = d.boolForKey("saveAlbumArtworkToFile");
    o.albumArtworkFileName = d.stringForKey("albumArtworkFileName");
    o.deleteOriginal = d.boolForKey("deleteOriginal");
    o.verifyLosslessOutputs = d.boolForKey("verifyLosslessOutputs");
    o.verifyBeforeDeletingOriginal = d.boolForKey("verifyBeforeDeletingOriginal");
    o.replaceSource = d.boolForKey("replaceSource");
    o.addToMusicLibrary = d.boolForKey("addToiTunesLibrary");
    o.skipFilesOfSameType = d.boolForKey("skipFilesOfSameType");
    o.keepFilesInQueueAfterEncoding = d.boolForKey("keepFilesInQueueAfterEncoding");
    o.keepFilesInQueueAfterWritingMetadata = d.boolForKey("keepFilesInQueueAfterWritingMetadata");
    // A stored 0 or negative number becomes 1, so the batch has at least one job to run with.
    o.maximumJobs = std::max(1LL, d.integerForKey("numProcesses"));
    o.showLogOnError = d.boolForKey("showLogOnError");
    o.openOutputDirectoryWhenFinished = d.boolForKey("openOutputDirectoryWhenFinished");
    // Moved last, since `d` still refers to this object until here.
    o.settings = std::move(settings);
    return o;
}

std::shared_ptr<const BatchSnapshot> BatchSnapshot::take(const QList<std::shared_ptr<EncoderSettings>> &formats,
                                                         EncoderSettings::EncoderAction action)
{
    // Built as a mutable object and returned as pointer to const, so holders can't alter it
    // through that pointer.
    auto snapshot = std::make_shared<BatchSnapshot>();
    snapshot->options = BatchOptions::fromUserDefaults();
    snapshot->action = action;
    for (const auto &format : formats) {
        // The action is set on the copy, before it is stored as const, which leaves the caller's
        // format with its own action. An empty list yields a snapshot without formats.
        std::shared_ptr<EncoderSettings> copy = format->copy();
        copy->setEncoderAction(action);
        snapshot->formats.append(std::move(copy));
    }
    return snapshot;
}
