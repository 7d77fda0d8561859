// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/TagWriterSupport.h"

#include <taglib/tstringlist.h>

#include <limits>

namespace TagWriterSupport {

// Turns record values and writer arguments into the texts, numbers and byte vectors that taglib
// takes. The text sources share one signature, so that table rows can point to them, and therefore
// some ignore a parameter. The conversion helpers build on each other: lists use utf8String(),
// which uses byteVector().
std::optional<QString> encodedByText(const AudioMetadata &, const Arguments &arguments)
{
    return arguments.encodedBy;
}

std::optional<QString> commentText(const AudioMetadata &, const Arguments &arguments)
{
    return arguments.comment;
}

std::optional<QString> yearText(const AudioMetadata &metadata, const Arguments &)
{
    const std::optional<long long> year = metadata.trackYear();
    if (!year)
        return std::nullopt;
    // With year 2001 the date "2001-05-04" is written whole; with year 2003 the same date no
    // longer matches and "2003" is written. Without a year, the date alone yields nothing.
    if (const std::optional<QString> date = metadata.extendedText(ExtendedField::releaseDate);
        date && date->startsWith(QString::number(*year)))
        return *date;
    return QString::number(*year);
}

TagLib::StringList utf8StringList(const QStringList &values)
{
    TagLib::StringList list;
    for (const QString &value : values)
        list.append(utf8String(value));
    return list;
}

TagLib::String utf8String(const QString &text)
{
    return TagLib::String(byteVector(text.toUtf8()), TagLib::String::UTF8);
}

TagLib::String utf8String(const std::optional<QString> &text)
{
    return text ? utf8String(*text) : TagLib::String();
}

TagLib::ByteVector byteVector(const QByteArray &bytes)
{
    return TagLib::ByteVector(bytes.constData(), static_cast<unsigned int>(bytes.size()));
}

unsigned int unsignedOrZero(const std::optional<long long> &value)
{
    // 4294967295 still passes, while -1 and 4294967296 give 0 instead of wrapping in the cast.
    if (!value || *value < 0 || *value > std::numeric_limits<unsigned int>::max())
        return 0;
    return static_cast<unsigned int>(*value);
}

} // namespace TagWriterSupport

int TagWriterSupport::pictureType(const AlbumArtwork &artwork)
{
    const int32_t type = artwork.artworkType();
    return type >= 0 && type <= 20 ? type : 0;
}
