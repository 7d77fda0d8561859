// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class AudioMetadata;
class EncoderSettings;

// Free functions shared by the encode operations, the metadata readers and the
// preferences: the naming-scheme expander and its file-name safety, path
// arithmetic in the "/"-separated form the rest of the system uses, folder
// creation, free numbered names, private temporary files and the quarantine
// attribute. None keeps state; all may run on several threads at once.

// --- Naming scheme -------------------------------------------------------

// Expands the brace groups of a naming scheme with values from the record,
// the output settings and the source path (each may be missing: nullptr or
// an empty path). An absent or empty format means "{sourceFilename}". With
// `makeFileSystemSafe` every inserted value goes through fileSystemSafeString,
// and no inserted value can leave a path component "." or ".." (such a
// component has its dots replaced by "_"), so the result never climbs out of
// the folder it is placed in; "/" typed in the format still makes folders.
// Inserted text is never expanded again, so every input terminates.
QString expandFormatSpecifiers(const QString &format, const AudioMetadata *metadata, const EncoderSettings *settings,
                               const QString &sourcePath, bool makeFileSystemSafe);

// The characters Windows does not allow in file names: < > : " / \ | ? *
QString windowsInvalidCharacters();
// Those nine and the six that SMB shares refuse too: + = [ ] , ;
QString smbInvalidCharacters();

// The text with characters that cannot be in a file name replaced, by the
// user defaults "createWindowsSafeFilenames", "createSMBSafeFilenames" and
// "replaceInvalidCharactersWith": without Windows-safe names only "/" is
// replaced (by ":"); with them the Windows set (or with SMB-safe names the
// larger set) is replaced by the user's replacement text, itself cleaned of
// those characters. NUL, which no Linux file name can hold, is always dropped.
QString fileSystemSafeString(const QString &text);

// The text with every character that occurs in `characters` replaced by `replacement`.
QString replaceCharactersFromSet(const QString &text, const QString &characters, const QString &replacement);

// --- Paths -----------------------------------------------------------------
// Trailing "/" are ignored when taking the last component; a name that starts
// with its only "." (".profile") has no extension.

QString lastPathComponent(const QString &path);
QString stringByDeletingLastPathComponent(const QString &path);
QString pathExtension(const QString &path);
QString stringByDeletingPathExtension(const QString &path);

// Whether anything, a dangling symbolic link included, is at the path.
bool fileExistsAtPath(const QString &path);

// --- File system -------------------------------------------------------------

// Creates the folders of an absolute folder path, keeping existing
// components byte for byte and making the names of new ones file-system safe.
// Returns the folder path actually used, or a null string for "/" alone.
QString createDirectoriesForPath(const QString &path);
// Creates a folder and its missing parents when nothing is at the path;
// errors are ignored.
void createDirectoryIfMissing(const QString &path);
// The path itself when nothing is there, else the first free one of
// "name 2.ext", "name 3.ext", ... in the same folder.
QString uniquePathForPath(const QString &path);

// Creates a new, empty, closed private file "<temp>/Zelvanto-<session>-<8 unique
// characters>" (session: getsid(0) as 8 hexadecimal digits) and returns its
// path. Throws the internal-inconsistency exception when that fails.
QString getTemporaryFilePath();
// Replaces the trailing "X" characters of `pathTemplate` by letters and
// digits, and creates that file exclusively (never opening an existing file
// or following a link), mode 0600; tries other characters while the name is
// taken. Throws "Unable to create a temporary file: %s" or "Unable to close
// the temporary file: %s".
QString createUniqueFileFromTemplate(const QString &pathTemplate);

// Option of removeXAttr: do not follow a symbolic link at the path.
constexpr int kXAttrNoFollow = 1;
// Removes an extended attribute; a name without a namespace is taken from the
// "user." namespace ("com.apple.quarantine" is "user.com.apple.quarantine").
// Returns the system call's result; -1 with errno 33 when the path has no
// file-system form (empty, or holding NUL).
int removeXAttr(const char *name, const QString &path, int options);
// Removes the quarantine attribute from the path and, for a folder, from
// everything below it (links are not followed). Results are ignored.
void releaseFromQuarantine(const QString &path);
