// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <memory>

// One picture of a record: the encoded bytes as stored in a tag, and what is
// derived from them (MIME type from the first byte, pixel size, MD5). Records
// share an artwork by reference and do not modify it once attached; the
// setters are nevertheless atomic, as a worker may read while the main thread
// loads a picture.
class AlbumArtwork {
public:
    AlbumArtwork() = default;

    // nullptr when the file cannot be read or is not an image Qt can decode.
    static std::shared_ptr<AlbumArtwork> albumArtworkFromFile(const QString &path);
    // Local-file URLs only (the only kind the system loads pictures from).
    static std::shared_ptr<AlbumArtwork> albumArtworkFromURL(const QString &url);

    int32_t artworkType() const;
    void setArtworkType(int32_t type);
    QString originalFilename() const;
    void setOriginalFilename(const QString &name);
    QString comments() const;
    void setComments(const QString &comments);
    QByteArray data() const;
    // Keeps the bytes and derives size, pixel size, MIME type and MD5; nothing
    // happens when given the very buffer already held.
    void setData(const QByteArray &data);
    long long dataSize() const;
    long long width() const;
    long long height() const;
    QString mimeType() const;
    void setMimeType(const QString &mimeType);
    QString md5() const;

    // "%ld x %ld" of width and height.
    QString dimensions() const;
    QString description() const { return mimeType(); }
    QString stringValue() const { return md5(); }

    // Writes the bytes to `path` atomically.
    bool writeToFile(const QString &path) const;

    // Keyed archive with "artworkType", "data", "originalFilename" and
    // "comments"; unarchiving re-derives everything else from the data.
    QByteArray archivedData() const;
    static std::shared_ptr<AlbumArtwork> artworkFromArchivedData(const QByteArray &archive);

    // The MIME type a buffer's first byte stands for, or "unknown".
    static QString mimeTypeForData(const QByteArray &data);

private:
    template <typename T> T read(const T &field) const
    {
        QMutexLocker locker(&_lock);
        return field;
    }
    template <typename T, typename V> void write(T &field, const V &value)
    {
        QMutexLocker locker(&_lock);
        field = value;
    }

    mutable QMutex _lock;
    int32_t _artworkType = 3;
    QString _originalFilename;
    QString _comments;
    QByteArray _data;
    long long _dataSize = 0;
    long long _width = 0;
    long long _height = 0;
    QString _mimeType;
    QString _md5;
};
