// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "metadata/AlbumArtwork.h"
#include "metadata/ExtendedField.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>

// The metadata of one file: the user-editable tag fields and the stream
// properties the readers find. Every field is optional (absent means no
// value). Each accessor is atomic on its own, since encode operations read a
// record on worker threads while the main thread may edit it; nothing locks a
// group of fields.
//
// Artist, album artist, composer and genre hold lists, since tags hold
// several values for them and a conversion or an update must keep them
// apart; their text accessors see the values joined with "; " and set one
// value. The extended fields (ExtendedField) and the map of other fields are
// lists of texts as well, so that nothing a tag holds is lost on the way to
// another file.
class AudioMetadata {
public:
    // Chunk identifier (four-character text) to that chunk's payloads in file order.
    using UserData = QMap<QString, QList<QByteArray>>;
    // Text fields outside the known ones, by name as found in the tag (names
    // compare without letter case, as in Vorbis comments and APE tags).
    using OtherFields = QMap<QString, QStringList>;

    // How the text accessors join the values of a list field.
    static constexpr const char *kValueSeparator = "; ";

    AudioMetadata() = default;
    AudioMetadata(const AudioMetadata &) = delete;
    AudioMetadata &operator=(const AudioMetadata &) = delete;
    // A record of its own with every value of this one (the artwork shared).
    std::unique_ptr<AudioMetadata> copy() const;

    std::optional<long long> trackNumber() const;
    void setTrackNumber(std::optional<long long> value);
    std::optional<long long> totalTracks() const;
    void setTotalTracks(std::optional<long long> value);
    std::optional<QString> trackTitle() const;
    void setTrackTitle(std::optional<QString> value);
    std::optional<QString> albumTitle() const;
    void setAlbumTitle(std::optional<QString> value);
    std::optional<QString> trackArtist() const;
    void setTrackArtist(std::optional<QString> value);
    QStringList trackArtists() const;
    void setTrackArtists(QStringList values);
    std::optional<QString> albumArtist() const;
    void setAlbumArtist(std::optional<QString> value);
    QStringList albumArtists() const;
    void setAlbumArtists(QStringList values);
    std::optional<QString> trackComposer() const;
    void setTrackComposer(std::optional<QString> value);
    QStringList trackComposers() const;
    void setTrackComposers(QStringList values);
    std::optional<long long> trackYear() const;
    void setTrackYear(std::optional<long long> value);
    std::optional<QString> trackGenre() const;
    void setTrackGenre(std::optional<QString> value);
    QStringList trackGenres() const;
    void setTrackGenres(QStringList values);
    std::optional<QString> trackComment() const;
    void setTrackComment(std::optional<QString> value);
    std::shared_ptr<AlbumArtwork> albumArtwork() const;
    void setAlbumArtwork(std::shared_ptr<AlbumArtwork> value);
    std::optional<QString> grouping() const;
    void setGrouping(std::optional<QString> value);
    std::optional<long long> discNumber() const;
    void setDiscNumber(std::optional<long long> value);
    std::optional<long long> discTotal() const;
    void setDiscTotal(std::optional<long long> value);
    std::optional<QString> lyrics() const;
    void setLyrics(std::optional<QString> value);
    std::optional<long long> bpm() const;
    void setBpm(std::optional<long long> value);
    std::optional<bool> partOfACompilation() const;
    void setPartOfACompilation(std::optional<bool> value);
    std::optional<QString> trackCopyright() const;
    void setTrackCopyright(std::optional<QString> value);
    std::optional<QString> ISRC() const;
    void setISRC(std::optional<QString> value);
    std::optional<QString> key() const;
    void setKey(std::optional<QString> value);
    std::optional<QString> sourceKind() const;
    void setSourceKind(std::optional<QString> value);
    std::optional<QString> sourceFormat() const;
    void setSourceFormat(std::optional<QString> value);
    std::optional<double> sourceLength() const;
    void setSourceLength(std::optional<double> value);
    std::optional<long long> sourceFileSize() const;
    void setSourceFileSize(std::optional<long long> value);
    std::optional<long long> sourceSampleSize() const;
    void setSourceSampleSize(std::optional<long long> value);
    std::optional<long long> sourceSampleRate() const;
    void setSourceSampleRate(std::optional<long long> value);
    std::optional<long long> sourceBitrate() const;
    void setSourceBitrate(std::optional<long long> value);
    std::optional<QString> sourceBitrateMode() const;
    void setSourceBitrateMode(std::optional<QString> value);
    std::optional<long long> sourceChannels() const;
    void setSourceChannels(std::optional<long long> value);
    std::optional<QString> sourceChannelMode() const;
    void setSourceChannelMode(std::optional<QString> value);
    std::optional<QString> sourceTagFormat() const;
    void setSourceTagFormat(std::optional<QString> value);
    std::optional<QString> sourceEncodedWith() const;
    void setSourceEncodedWith(std::optional<QString> value);
    std::optional<QDateTime> sourceDateModified() const;
    void setSourceDateModified(std::optional<QDateTime> value);
    std::optional<QString> sourceLocation() const;
    void setSourceLocation(std::optional<QString> value);
    std::optional<UserData> userData() const;
    void setUserData(std::optional<UserData> value);

    // The values of an extended field; empty when absent.
    QStringList extendedField(ExtendedField field) const;
    void setExtendedField(ExtendedField field, QStringList values);
    // The values joined with "; ", or nullopt when absent.
    std::optional<QString> extendedText(ExtendedField field) const;

    OtherFields otherFields() const;
    void setOtherFields(OtherFields fields);
    // The values of one other field (name compared without letter case).
    QStringList otherField(const QString &name) const;
    // Replaces that field's values under any spelling; empty values remove it.
    void setOtherField(const QString &name, const QStringList &values);

    // Clears the user-editable fields (the classic twenty, the extended
    // fields and the other fields); stream properties and userData stay.
    void clearAll();

private:
    mutable QMutex _lock;
    std::optional<long long> _trackNumber;
    std::optional<long long> _totalTracks;
    std::optional<QString> _trackTitle;
    std::optional<QString> _albumTitle;
    QStringList _trackArtists;
    QStringList _albumArtists;
    QStringList _trackComposers;
    std::optional<long long> _trackYear;
    QStringList _trackGenres;
    std::optional<QString> _trackComment;
    std::shared_ptr<AlbumArtwork> _albumArtwork;
    std::optional<QString> _grouping;
    std::optional<long long> _discNumber;
    std::optional<long long> _discTotal;
    std::optional<QString> _lyrics;
    std::optional<long long> _bpm;
    std::optional<bool> _partOfACompilation;
    std::optional<QString> _trackCopyright;
    std::optional<QString> _ISRC;
    std::optional<QString> _key;
    std::optional<QString> _sourceKind;
    std::optional<QString> _sourceFormat;
    std::optional<double> _sourceLength;
    std::optional<long long> _sourceFileSize;
    std::optional<long long> _sourceSampleSize;
    std::optional<long long> _sourceSampleRate;
    std::optional<long long> _sourceBitrate;
    std::optional<QString> _sourceBitrateMode;
    std::optional<long long> _sourceChannels;
    std::optional<QString> _sourceChannelMode;
    std::optional<QString> _sourceTagFormat;
    std::optional<QString> _sourceEncodedWith;
    std::optional<QDateTime> _sourceDateModified;
    std::optional<QString> _sourceLocation;
    std::optional<UserData> _userData;
    std::array<QStringList, kExtendedFieldCount> _extendedFields;
    OtherFields _otherFields;
};
