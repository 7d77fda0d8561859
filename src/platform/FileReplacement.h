// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <memory>

// Changes a file in place without ever leaving it half written: the work is
// done on a hidden copy in the same folder (".<name>.zelvanto-XXXXXX"), which
// is flushed to the disk and renamed over the original with the original's
// permissions and owner. Until `commit` succeeds the original is untouched;
// a replacement that is dropped, or whose commit fails, removes its copy.
//
// A file without write permission is refused, even for a user the system
// would let write it, since its owner marked it as not to be changed.
class FileReplacement {
public:
    // The copy of `path`, or nullptr with the reason (naming the file and
    // the system's words) in `error`.
    static std::unique_ptr<FileReplacement> begin(const QString &path, QString *error);
    ~FileReplacement();

    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;

    // The file replaced (a symbolic link's target).
    QString path() const { return _path; }
    // The copy to change.
    QString temporaryPath() const { return _temporaryPath; }

    // Flushes the copy and renames it over the original; false with the
    // reason in `error` (the copy is then removed and the original stands).
    bool commit(QString *error);

private:
    FileReplacement(QString path, QString temporaryPath)
        : _path(std::move(path)), _temporaryPath(std::move(temporaryPath))
    {
    }

    QString _path;      // the file itself, a symbolic link resolved
    QString _shownPath; // as the caller named it, for messages
    QString _temporaryPath;
    bool _committed = false;
};
