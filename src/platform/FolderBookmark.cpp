// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FolderBookmark.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// Turns a folder path into bytes and back: this prefix identifies the data, and the rest is the
// encoded absolute path.
const QByteArray marker = "zelvanto-folder-bookmark:1\n";
}

QByteArray FolderBookmark::bookmarkDataForFolder(const QString &path)
{
    return marker + QFile::encodeName(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

QString FolderBookmark::resolveBookmarkData(const QByteArray &data)
{
    // Refuses foreign data, a marker without a path, and zero bytes, which no path can contain.
    if (!data.startsWith(marker) || data.size() == marker.size() || data.contains('\0'))
        return QString();
    QString path = QFile::decodeName(data.mid(marker.size()));
    return QFileInfo(path).isDir() ? path : QString();
}
