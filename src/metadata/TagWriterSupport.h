// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "metadata/AudioMetadata.h"
#include "metadata/RecordFieldAccess.h"

#include <QByteArray>
#include <QString>

#include <taglib/tag.h>
#include <taglib/tbytevector.h>
#include <taglib/tstring.h>
#include <taglib/tstringlist.h>

#include <array>
#include <optional>
#include <type_traits>

// What the five tag writers share. Each writer's vocabulary is a constexpr
// table of rows; a row names where its value comes from by a TextSource, a
// plain function from the record and the writer's arguments to the text to
// write (absent: nothing is written). The tables thereby read like the key
// lists they are, and one loop per writer applies them.
namespace TagWriterSupport {

// The arguments every writer takes besides the record and the tag.
struct Arguments {
    std::optional<QString> encodedBy;
    std::optional<QString> comment;
};

using TextSource = std::optional<QString> (*)(const AudioMetadata &, const Arguments &);
using NumberSource = std::optional<long long> (*)(const AudioMetadata &);
// The values of a list field (artist, album artist, composer, genre).
using ListSource = QStringList (*)(const AudioMetadata &);

// A record field as tag text: strings as they are, integers as decimal text,
// a flag as "1" when true and nothing when false or absent.
template <auto getter> std::optional<QString> recordText(const AudioMetadata &metadata, const Arguments &)
{
    const auto value = (metadata.*getter)();
    using Value = typename std::remove_cvref_t<decltype(value)>::value_type;
    if (!value)
        return std::nullopt;
    if constexpr (std::is_same_v<Value, QString>)
        return *value;
    else if constexpr (std::is_same_v<Value, bool>)
        return *value ? std::optional<QString>(QStringLiteral("1")) : std::nullopt;
    else
        return QString::number(*value);
}

// A record field as a number: integers as they are, a flag as 1 when true and
// nothing when false or absent.
template <auto getter> std::optional<long long> recordNumber(const AudioMetadata &metadata)
{
    const auto value = (metadata.*getter)();
    using Value = typename std::remove_cvref_t<decltype(value)>::value_type;
    if (!value)
        return std::nullopt;
    if constexpr (std::is_same_v<Value, bool>)
        return *value ? std::optional<long long>(1) : std::nullopt;
    else
        return static_cast<long long>(*value);
}

template <auto getter> QStringList recordList(const AudioMetadata &metadata)
{
    return (metadata.*getter)();
}

std::optional<QString> encodedByText(const AudioMetadata &metadata, const Arguments &arguments);
std::optional<QString> commentText(const AudioMetadata &metadata, const Arguments &arguments);
// The text of the year key: the release date when it denotes the record's
// year ("2001-05-04"), else the year.
std::optional<QString> yearText(const AudioMetadata &metadata, const Arguments &arguments);

// One row of a key vocabulary (APE items, Xiph comment fields): every key of
// `removedKeys` is removed (unused entries are nullptr), then `writtenKey` is
// written when `value` gives a text, or once per value of `values` for a
// list field. `field` is what the row writes, so that an update can skip
// rows it did not change.
struct KeyRow {
    std::array<const char *, 4> removedKeys;
    const char *writtenKey;
    TextSource value;
    RecordField field;
    ListSource values = nullptr;
};

// A text field of taglib's generic tag interface and where its value comes
// from; the ID3v1, ID3v2 and APE writers set these through the generic setters.
struct GenericTextRow {
    void (TagLib::Tag::*setter)(const TagLib::String &);
    TextSource value;
    RecordField field;
    ListSource values = nullptr;
};

inline constexpr std::array<GenericTextRow, 5> genericTextFields = {{
    {&TagLib::Tag::setTitle, &recordText<&AudioMetadata::trackTitle>, RecordField::trackTitle},
    {&TagLib::Tag::setArtist, &recordText<&AudioMetadata::trackArtist>, RecordField::trackArtist,
     &recordList<&AudioMetadata::trackArtists>},
    {&TagLib::Tag::setAlbum, &recordText<&AudioMetadata::albumTitle>, RecordField::albumTitle},
    {&TagLib::Tag::setComment, &commentText, RecordField::trackComment},
    {&TagLib::Tag::setGenre, &recordText<&AudioMetadata::trackGenre>, RecordField::trackGenre,
     &recordList<&AudioMetadata::trackGenres>},
}};

TagLib::StringList utf8StringList(const QStringList &values);

TagLib::String utf8String(const QString &text);
// A null taglib string when the text is absent, which the generic setters
// take as "remove".
TagLib::String utf8String(const std::optional<QString> &text);
TagLib::ByteVector byteVector(const QByteArray &bytes);
// A year or track number for taglib's unsigned generic setters: 0 (nothing
// written) when absent or outside the unsigned 32-bit range.
unsigned int unsignedOrZero(const std::optional<long long> &value);
// The artwork's picture type for taglib's picture-type enumerations, which
// name 0 to 20: a type outside that range is written as 0 (other).
int pictureType(const AlbumArtwork &artwork);

} // namespace TagWriterSupport
