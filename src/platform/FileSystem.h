// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Path arithmetic in the "/"-separated form the rest of the system uses,
// folder creation, free numbered names, private temporary files and the
// renames that put finished files in place. None keeps state; all may run on
// several threads at once.

// Trailing "/" are ignored when taking the last component; a name that starts
// with its only "." (".profile") has no extension.

QString lastPathComponent(const QString &path);
QString stringByDeletingLastPathComponent(const QString &path);
QString pathExtension(const QString &path);
QString stringByDeletingPathExtension(const QString &path);

// Whether anything, a dangling symbolic link included, is at the path.
bool fileExistsAtPath(const QString &path);

// Creates a folder and its missing parents when nothing is at the path;
// errors are ignored.
void createDirectoryIfMissing(const QString &path);
// Creates a folder and its missing parents; 0 when the folder is there
// afterwards, else the errno of the step that failed.
int makeDirectories(const QString &path);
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

// Creates a new, empty, closed private file beside `target`, in its folder
// (which must exist) and so on its file system, named
// ".<target's name>.zelvanto-XXXXXX" with the name shortened to fit one path
// component; tracks it in TemporaryFiles. Throws an IOException naming the
// folder and the system's reason.
QString createTemporaryFileBeside(const QString &target);

// Renames `from` to `to` when nothing is at `to`, atomically: two callers
// never both get one name. 0 on success, else the errno (EEXIST when taken).
int renameWithoutReplacing(const QString &from, const QString &to);
// Renames `from` over `to`, replacing what is there in one step. 0 or errno.
int renameReplacing(const QString &from, const QString &to);
// Gives a finished private file the permissions a new file of the user gets
// (0666 less the process's umask).
void giveNewFilePermissions(const QString &path);
