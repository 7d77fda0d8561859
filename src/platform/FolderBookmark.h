// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// The stored grant to a folder the user chose. Linux needs no sandbox grant,
// so the bytes only hold the folder's absolute path behind a marker; they are
// kept opaque so that callers never parse them. Resolving checks that the
// folder still exists.
class FolderBookmark {
public:
    static QByteArray bookmarkDataForFolder(const QString &path);
    // The folder of a grant, or an empty text when the bytes are no grant or
    // the folder is gone.
    static QString resolveBookmarkData(const QByteArray &data);
};
