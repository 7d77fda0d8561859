// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/MP4TagWriter.h"

#include "metadata/TagWriterSupport.h"
#include "platform/ZNException.h"

#include <taglib/mp4coverart.h>
#include <taglib/mp4item.h>
#include <taglib/mp4tag.h>

#include <array>

using namespace TagWriterSupport;

namespace {

enum class AtomKind {
    Text,      // a one-element string list
    Integer,   // an integer item
    Flag,      // a boolean item, set only when the flag is true
    TrackPair, // trkn
    DiscPair,  // disk
    Cover,     // covr
};

// Atom names beginning with the byte 0xA9 ("\251" below, © in Latin-1).
struct AtomRow {
    std::array<const char *, 2> removedAtoms;
    const char *writtenAtom;
    AtomKind kind;
    TextSource text;
    NumberSource number;
};

constexpr std::array<AtomRow, 19> atomRows = {{
    {{"\251nam"}, "\251nam", AtomKind::Text, &recordText<&AudioMetadata::trackTitle>, nullptr},
    {{"\251art", "\251ART"}, "\251ART", AtomKind::Text, &recordText<&AudioMetadata::trackArtist>, nullptr},
    {{"\251alb"}, "\251alb", AtomKind::Text, &recordText<&AudioMetadata::albumTitle>, nullptr},
    {{"\251cmt"}, "\251cmt", AtomKind::Text, &commentText, nullptr},
    {{"\251gen"}, "\251gen", AtomKind::Text, &recordText<&AudioMetadata::trackGenre>, nullptr},
    {{"\251day"}, "\251day", AtomKind::Text, &recordText<&AudioMetadata::trackYear>, nullptr},
    {{"trkn"}, "trkn", AtomKind::TrackPair, nullptr, nullptr},
    {{"disk"}, "disk", AtomKind::DiscPair, nullptr, nullptr},
    {{"\251wrt"}, "\251wrt", AtomKind::Text, &recordText<&AudioMetadata::trackComposer>, nullptr},
    {{"cprt"}, "cprt", AtomKind::Text, &recordText<&AudioMetadata::trackCopyright>, nullptr},
    {{"\251grp"}, "\251grp", AtomKind::Text, &recordText<&AudioMetadata::grouping>, nullptr},
    {{"aART"}, "aART", AtomKind::Text, &recordText<&AudioMetadata::albumArtist>, nullptr},
    {{"\251lyr"}, "\251lyr", AtomKind::Text, &recordText<&AudioMetadata::lyrics>, nullptr},
    {{"tmpo"}, "tmpo", AtomKind::Integer, nullptr, &recordNumber<&AudioMetadata::bpm>},
    {{"----:com.apple.iTunes:KEY", "----:com.apple.iTunes:initialkey"},
     "----:com.apple.iTunes:initialkey",
     AtomKind::Text,
     &recordText<&AudioMetadata::key>,
     nullptr},
    {{"ISRC", "----:com.apple.iTunes:ISRC"},
     "----:com.apple.iTunes:ISRC",
     AtomKind::Text,
     &recordText<&AudioMetadata::ISRC>,
     nullptr},
    {{"cpil"}, "cpil", AtomKind::Flag, nullptr, &recordNumber<&AudioMetadata::partOfACompilation>},
    {{"\251too"}, "\251too", AtomKind::Text, &encodedByText, nullptr},
    {{"APIC", "covr"}, "covr", AtomKind::Cover, nullptr, nullptr},
}};

TagLib::String atomName(const char *name)
{
    return TagLib::String(name, TagLib::String::Latin1);
}

int pairValue(const std::optional<long long> &value)
{
    return value ? static_cast<int>(*value) : 0;
}

TagLib::MP4::CoverArt::Format coverFormat(const QString &mimeType)
{
    if (mimeType == QLatin1String("image/png"))
        return TagLib::MP4::CoverArt::PNG;
    if (mimeType == QLatin1String("image/gif"))
        return TagLib::MP4::CoverArt::GIF;
    return TagLib::MP4::CoverArt::JPEG;
}

void writeAtom(const AtomRow &row, const AudioMetadata &metadata, const Arguments &arguments, TagLib::MP4::Tag *tag)
{
    const TagLib::String name = atomName(row.writtenAtom);
    switch (row.kind) {
    case AtomKind::Text:
        if (const std::optional<QString> text = row.text(metadata, arguments))
            tag->setItem(name, TagLib::MP4::Item(TagLib::StringList(utf8String(*text))));
        break;
    case AtomKind::Integer:
        if (const std::optional<long long> number = row.number(metadata))
            tag->setItem(name, TagLib::MP4::Item(static_cast<int>(*number)));
        break;
    case AtomKind::Flag:
        if (const std::optional<long long> number = row.number(metadata))
            tag->setItem(name, TagLib::MP4::Item(*number != 0));
        break;
    case AtomKind::TrackPair: {
        const std::optional<long long> track = metadata.trackNumber();
        const std::optional<long long> total = metadata.totalTracks();
        if (total)
            tag->setItem(name, TagLib::MP4::Item(pairValue(track), pairValue(total)));
        else
            tag->setTrack(unsignedOrZero(track));
        break;
    }
    case AtomKind::DiscPair:
        tag->setItem(name, TagLib::MP4::Item(pairValue(metadata.discNumber()), pairValue(metadata.discTotal())));
        break;
    case AtomKind::Cover:
        if (const std::shared_ptr<AlbumArtwork> artwork = metadata.albumArtwork()) {
            TagLib::MP4::CoverArtList covers;
            covers.append(TagLib::MP4::CoverArt(coverFormat(artwork->mimeType()), byteVector(artwork->data())));
            tag->setItem(name, TagLib::MP4::Item(covers));
        }
        break;
    }
}

} // namespace

void MP4TagWriter::fillOutMP4Tag(const AudioMetadata &metadata, TagLib::MP4::Tag *tag,
                                 const std::optional<QString> &encodedBy, const std::optional<QString> &comment)
{
    ZNRequire(tag != nullptr, "nullptr != tag");
    const Arguments arguments{encodedBy, comment};
    for (const AtomRow &row : atomRows) {
        for (const char *atom : row.removedAtoms) {
            if (atom)
                tag->removeItem(atomName(atom));
        }
        writeAtom(row, metadata, arguments, tag);
    }
}
