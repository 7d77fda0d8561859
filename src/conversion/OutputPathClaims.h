// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMutex>
#include <QSet>
#include <QString>

// The output names a batch has taken, planned or written, under one lock, so
// that jobs running at once never choose one name and free numbered names
// ("name 2.ext", "name 3.ext") are handed out in order. A name counts as
// taken when it is claimed or anything is on disk there. Any thread may call.
class OutputPathClaims {
public:
    // The path itself when it is free, else the first free numbered name in
    // its folder; claimed for this batch either way.
    QString claimFree(const QString &path);
    // Claims exactly this path (replacing a file there, for example).
    void claim(const QString &path);
    bool isClaimed(const QString &path) const;
    void clear();

private:
    mutable QMutex _lock;
    QSet<QString> _claimed;
};
