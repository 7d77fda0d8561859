// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/SettingsSnapshot.h"

#include <QString>

class AudioMetadata;
struct OutputFormatFacts;

// The naming-scheme expander and file-name safety, shared by the encode
// operations, the metadata readers and the preferences. None keeps state; all
// may run on several threads at once. A batch passes the options it took when
// it started; the forms without options read the user defaults, for the front
// ends' previews and the command line's one-off calls.

// How text becomes safe for a file name ("createWindowsSafeFilenames",
// "createSMBSafeFilenames", "replaceInvalidCharactersWith").
struct FileNameSafety {
    bool windowsSafe = false;
    bool smbSafe = false;
    QString replacement = QStringLiteral("_");

    static FileNameSafety fromUserDefaults();
    static FileNameSafety fromSettings(const SettingsSnapshot &settings);
};

// What the expander needs besides the values: "useTwoDigitNumbers" and the
// file-name safety.
struct NamingOptions {
    bool useTwoDigitNumbers = false;
    FileNameSafety safety;

    static NamingOptions fromUserDefaults();
    static NamingOptions fromSettings(const SettingsSnapshot &settings);
};

// Expands the brace groups of a naming scheme with values from the record,
// the output format and the source path (each may be missing: nullptr or
// an empty path). An absent or empty format means "{sourceFilename}". With
// `makeFileSystemSafe` every inserted value goes through fileSystemSafeString,
// and no inserted value can leave a path component "." or ".." (such a
// component has its dots replaced by "_"), so the result never climbs out of
// the folder it is placed in; "/" typed in the format still makes folders.
// Inserted text is never expanded again, so every input terminates.
QString expandFormatSpecifiers(const QString &format, const AudioMetadata *metadata, const OutputFormatFacts *output,
                               const QString &sourcePath, bool makeFileSystemSafe, const NamingOptions &options);
QString expandFormatSpecifiers(const QString &format, const AudioMetadata *metadata, const OutputFormatFacts *output,
                               const QString &sourcePath, bool makeFileSystemSafe);

// The characters Windows does not allow in file names: < > : " / \ | ? *
QString windowsInvalidCharacters();
// Those nine and the six that SMB shares refuse too: + = [ ] , ;
QString smbInvalidCharacters();

// The text with characters that cannot be in a file name replaced: without
// Windows-safe names only "/" is replaced (by ":"); with them the Windows set
// (or with SMB-safe names the larger set) is replaced by the user's
// replacement text, itself cleaned of those characters. NUL, which no Linux
// file name can hold, is always dropped.
QString fileSystemSafeString(const QString &text, const FileNameSafety &safety);
QString fileSystemSafeString(const QString &text);

// The text with every character that occurs in `characters` replaced by `replacement`.
QString replaceCharactersFromSet(const QString &text, const QString &characters, const QString &replacement);

// Creates the folders of an absolute folder path, keeping existing
// components byte for byte and making the names of new ones file-system safe.
// Returns the folder path actually used, or a null string for "/" alone.
QString createDirectoriesForPath(const QString &path, const FileNameSafety &safety);
QString createDirectoriesForPath(const QString &path);
