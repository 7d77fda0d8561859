// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "naming/NamingScheme.h"

#include <QString>

#include <memory>

class AudioMetadata;

// What reading a source's record takes from the settings besides the file.
struct MetadataReadOptions {
    bool readAlbumArtworkFromFile = false; // look for a cover image beside the file
    QString readAlbumArtworkFileName;      // its name, a naming-scheme format with wildcards
    bool fallbackOnFilenameWhenTitleIsMissing = false;
    NamingOptions naming;

    static MetadataReadOptions fromUserDefaults();
    static MetadataReadOptions fromSettings(const SettingsSnapshot &settings);
};

// The one entry point that turns a path into a filled metadata record: the
// codec of the file's extension names the per-format reader (Ogg files by
// their first packet; files no codec names a reader for are read through the
// audio file service), then every record gets
// what every file has (location, size, modification time), optionally a
// cover image found beside the file and a title from the file name. Readers
// keep no state, so several may run at once on different threads.
class MetadataReader {
public:
    // Never null: on failure an empty record (after logging the reason).
    static std::shared_ptr<AudioMetadata> metadataFromFile(const QString &path, const MetadataReadOptions &options);
    // With the options as the user defaults hold them now.
    static std::shared_ptr<AudioMetadata> metadataFromFile(const QString &path);

    // Looks in the pattern's folder for the first file (in name order) whose
    // name matches the pattern's last component ("*" any run, "?" one
    // character; letter case and diacritics ignored) and makes it the
    // record's artwork when it is an image.
    static void readAlbumArtworkFromFilename(const QString &pattern, AudioMetadata &metadata);

    // Whether a file name matches a cover-image wildcard pattern.
    static bool coverNameMatches(const QString &name, const QString &pattern);

    // The "readAlbumArtworkFileName" format expanded for this record and the
    // source path (no output format), in its file-name form.
    static QString coverImageFileName(const QString &format, const AudioMetadata &metadata, const QString &path,
                                      const NamingOptions &naming);

private:
    static void complete(const QString &path, AudioMetadata &metadata, const MetadataReadOptions &options);
};
