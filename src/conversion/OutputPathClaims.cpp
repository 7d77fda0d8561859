// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/OutputPathClaims.h"

#include "platform/FileSystem.h"
#include "platform/Format.h"

// Settles which output path a job may write by checking the claimed set and the disk, then
// recording the choice, all under one hold of the lock. Two threads asking for the same path
// therefore get different answers, although no file is created here. A claim lasts until `clear`,
// and paths are compared as exact strings.
QString OutputPathClaims::claimFree(const QString &path)
{
    QMutexLocker locker(&_lock);
    QString candidate = path;
    if (_claimed.contains(candidate) || fileExistsAtPath(candidate)) {
        const QString folder = stringByDeletingLastPathComponent(path);
        const QString name = stringByDeletingPathExtension(lastPathComponent(path));
        const QString extension = pathExtension(path);
        // With "/m/a.flac" taken, this tries "/m/a 2.flac", then "/m/a 3.flac".
        for (unsigned long i = 2;; ++i) {
            QString file = formatString("%@ %lu", {name, i});
            if (!extension.isEmpty())
                file += "." + extension;
            // The root folder already ends in a slash, so adding another would give "//a 2.flac".
            candidate = folder.isEmpty() ? file : folder.endsWith('/') ? folder + file : folder + "/" + file;
            if (!_claimed.contains(candidate) && !fileExistsAtPath(candidate))
                break;
        }
    }
    _claimed.insert(candidate);
    return candidate;
}

void OutputPathClaims::claim(const QString &path)
{
    QMutexLocker locker(&_lock);
    _claimed.insert(path);
}

bool OutputPathClaims::isClaimed(const QString &path) const
{
    QMutexLocker locker(&_lock);
    return _claimed.contains(path);
}

void OutputPathClaims::clear()
{
    QMutexLocker locker(&_lock);
    _claimed.clear();
}
