// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/AlbumArtwork.h"

#include "metadata/ByteBufferCoding.h"
#include "metadata/ImageDimensions.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <QVariantMap>

// Holds a picture's bytes with the values derived from them, and moves it to and from files and
// archives. Loading from a file and from an archive both end in setData(), which works out pixel
// size, MIME type and digest and stores them with the bytes under `_lock`. The plain accessors
// lock for a single field each, so two calls in a row can see different pictures if another thread
// sets the data in between.
std::shared_ptr<AlbumArtwork> AlbumArtwork::albumArtworkFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    QByteArray bytes = file.readAll();
    // Readable dimensions are the test for an image here; other bytes are refused.
    if (bytes.isEmpty() || !ImageDimensions::read(bytes))
        return nullptr;
    auto artwork = std::make_shared<AlbumArtwork>();
    artwork->setData(bytes);
    artwork->setOriginalFilename(QFileInfo(path).fileName());
    return artwork;
}

std::shared_ptr<AlbumArtwork> AlbumArtwork::albumArtworkFromURL(const QString &url)
{
    QUrl parsed(url);
    // A plain path such as “/music/cover.png” has no scheme, so it is refused as well.
    if (!parsed.isLocalFile())
        return nullptr;
    return albumArtworkFromFile(parsed.toLocalFile());
}

int32_t AlbumArtwork::artworkType() const
{
    return read(_artworkType);
}

void AlbumArtwork::setArtworkType(int32_t type)
{
    write(_artworkType, type);
}

QString AlbumArtwork::originalFilename() const
{
    return read(_originalFilename);
}

void AlbumArtwork::setOriginalFilename(const QString &name)
{
    write(_originalFilename, name);
}

QString AlbumArtwork::comments() const
{
    return read(_comments);
}

void AlbumArtwork::setComments(const QString &comments)
{
    write(_comments, comments);
}

QByteArray AlbumArtwork::data() const
{
    return read(_data);
}

QString AlbumArtwork::mimeTypeForData(const QByteArray &data)
{
    if (data.isEmpty())
        return "unknown";
    // Without the cast, a signed char would make 0x89 into −119 and 0xFF into −1, and neither case
    // would match.
    switch (uint8_t(data[0])) {
    case 0x47:
        return "image/gif";
    // TIFF starts with “II” or “MM” depending on its byte order, hence two values.
    case 0x49:
    case 0x4D:
        return "image/tiff";
    case 0x89:
        return "image/png";
    case 0xFF:
        return "image/jpeg";
    default:
        return "unknown";
    }
}

void AlbumArtwork::setData(const QByteArray &data)
{
    {
        QMutexLocker locker(&_lock);
        // Compares buffers, not contents: equal bytes in another buffer are derived again. A new
        // object has no digest yet and so passes this test even with empty data. A type set
        // through setMimeType() survives such a repeat, but not new bytes.
        if (!_md5.isEmpty() && data.isSharedWith(_data))
            return;
    }
    // Derived outside the lock.
    const QSize size = ImageDimensions::read(data).value_or(QSize());
    QString mime = mimeTypeForData(data);
    QString digest = MD5(data);
    // Readers wait only for these assignments, not for the decoding and hashing above.
    QMutexLocker locker(&_lock);
    _data = data;
    // Bytes without readable dimensions are kept all the same: QSize() is invalid, which gives 0 x
    // 0.
    _width = size.isValid() ? size.width() : 0;
    _height = size.isValid() ? size.height() : 0;
    _dataSize = data.size();
    _mimeType = mime;
    _md5 = digest;
}

long long AlbumArtwork::dataSize() const
{
    return read(_dataSize);
}

long long AlbumArtwork::width() const
{
    return read(_width);
}

long long AlbumArtwork::height() const
{
    return read(_height);
}

QString AlbumArtwork::mimeType() const
{
    return read(_mimeType);
}

void AlbumArtwork::setMimeType(const QString &mimeType)
{
    write(_mimeType, mimeType);
}

QString AlbumArtwork::md5() const
{
    return read(_md5);
}

QString AlbumArtwork::dimensions() const
{
    return QString("%1 x %2").arg(width()).arg(height());
}

bool AlbumArtwork::writeToFile(const QString &path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The result needs no test here: QSaveFile remembers a failed write, and commit() then returns
    // false and leaves an existing file as it was.
    file.write(data());
    return file.commit();
}

QByteArray AlbumArtwork::archivedData() const
{
    QVariantMap archive;
    {
        // One lock for all four values, so that they belong to the same moment; the serializing
        // runs after it is released.
        QMutexLocker locker(&_lock);
        archive["artworkType"] = _artworkType;
        archive["data"] = _data;
        archive["originalFilename"] = _originalFilename;
        archive["comments"] = _comments;
    }
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // Must match the version set in artworkFromArchivedData(), since the stream's encoding depends
    // on it.
    stream.setVersion(QDataStream::Qt_6_4);
    stream << archive;
    return bytes;
}

std::shared_ptr<AlbumArtwork> AlbumArtwork::artworkFromArchivedData(const QByteArray &archive)
{
    QDataStream stream(archive);
    stream.setVersion(QDataStream::Qt_6_4);
    QVariantMap map;
    stream >> map;
    // Catches archives that end too early, including an empty one.
    if (stream.status() != QDataStream::Ok)
        return nullptr;
    auto artwork = std::make_shared<AlbumArtwork>();
    // An archive without a type gets 3, the default of a new object.
    artwork->setArtworkType(map.value("artworkType", 3).toInt());
    artwork->setData(map.value("data").toByteArray());
    artwork->setOriginalFilename(map.value("originalFilename").toString());
    artwork->setComments(map.value("comments").toString());
    return artwork;
}
