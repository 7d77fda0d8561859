// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Path arithmetic in the "/"-separated form the rest of the system uses,
// folder creation, free numbered names and private temporary files. None
// keeps state; all may run on several threads at once.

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
