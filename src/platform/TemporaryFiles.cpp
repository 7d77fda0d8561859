// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/TemporaryFiles.h"

#include <QFile>
#include <QMutex>
#include <QSet>

namespace {

// The lock and the set are function-local statics, built on first use, so tracking does not depend
// on the order in which globals are initialized.
QMutex &trackedLock()
{
    static QMutex lock;
    return lock;
}

QSet<QString> &tracked()
{
    static QSet<QString> paths;
    return paths;
}

} // namespace

void TemporaryFiles::track(const QString &path)
{
    QMutexLocker locker(&trackedLock());
    tracked().insert(path);
}

void TemporaryFiles::forget(const QString &path)
{
    QMutexLocker locker(&trackedLock());
    tracked().remove(path);
}

int TemporaryFiles::removeAll()
{
    // Held for the whole sweep, so that no path can be added between the deletions and the
    // clearing.
    QMutexLocker locker(&trackedLock());
    int removed = 0;
    // A file that is already gone or cannot be deleted is not counted, but its path is dropped all
    // the same.
    for (const QString &path : std::as_const(tracked()))
        removed += QFile::remove(path) ? 1 : 0;
    tracked().clear();
    return removed;
}

int TemporaryFiles::count()
{
    QMutexLocker locker(&trackedLock());
    return int(tracked().size());
}
