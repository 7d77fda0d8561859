// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/TagFieldMap.h"

#include <QStringList>

#include <algorithm>

namespace {

using F = ExtendedField;

// The release date has no names of its own: it is the full text of the key
// that holds the year (DATE, TDRC, Year, ©day, WM/Year).
constexpr TagFieldMap::Row kRows[] = {
    {F::releaseDate, "releaseDate", {}, nullptr, {}, nullptr, nullptr, false},
    {F::label,
     "label",
     {"LABEL", "ORGANIZATION", "PUBLISHER"},
     "TPUB",
     {"Label", "Publisher"},
     "----:com.apple.iTunes:LABEL",
     "WM/Publisher",
     true},
    {F::catalogNumber,
     "catalogNumber",
     {"CATALOGNUMBER"},
     "TXXX:CATALOGNUMBER",
     {"CatalogNumber"},
     "----:com.apple.iTunes:CATALOGNUMBER",
     "WM/CatalogNo",
     true},
    {F::barcode,
     "barcode",
     {"BARCODE"},
     "TXXX:BARCODE",
     {"Barcode"},
     "----:com.apple.iTunes:BARCODE",
     "WM/Barcode",
     true},
    {F::media, "media", {"MEDIA"}, "TMED", {"Media"}, "----:com.apple.iTunes:MEDIA", "WM/Media", false},
    {F::releaseCountry,
     "releaseCountry",
     {"RELEASECOUNTRY"},
     "TXXX:MusicBrainz Album Release Country",
     {"RELEASECOUNTRY"},
     "----:com.apple.iTunes:MusicBrainz Album Release Country",
     "MusicBrainz/Album Release Country",
     false},
    {F::releaseStatus,
     "releaseStatus",
     {"RELEASESTATUS"},
     "TXXX:MusicBrainz Album Status",
     {"MUSICBRAINZ_ALBUMSTATUS"},
     "----:com.apple.iTunes:MusicBrainz Album Status",
     "MusicBrainz/Album Status",
     false},
    {F::releaseType,
     "releaseType",
     {"RELEASETYPE"},
     "TXXX:MusicBrainz Album Type",
     {"MUSICBRAINZ_ALBUMTYPE"},
     "----:com.apple.iTunes:MusicBrainz Album Type",
     "MusicBrainz/Album Type",
     true},
    {F::conductor,
     "conductor",
     {"CONDUCTOR"},
     "TPE3",
     {"Conductor"},
     "----:com.apple.iTunes:CONDUCTOR",
     "WM/Conductor",
     true},
    {F::lyricist, "lyricist", {"LYRICIST"}, "TEXT", {"Lyricist"}, "----:com.apple.iTunes:LYRICIST", "WM/Writer", true},
    {F::musicBrainzTrackId,
     "musicBrainzTrackId",
     {"MUSICBRAINZ_TRACKID"},
     "UFID:http://musicbrainz.org",
     {"MUSICBRAINZ_TRACKID"},
     "----:com.apple.iTunes:MusicBrainz Track Id",
     "MusicBrainz/Track Id",
     false},
    {F::musicBrainzReleaseTrackId,
     "musicBrainzReleaseTrackId",
     {"MUSICBRAINZ_RELEASETRACKID"},
     "TXXX:MusicBrainz Release Track Id",
     {"MUSICBRAINZ_RELEASETRACKID"},
     "----:com.apple.iTunes:MusicBrainz Release Track Id",
     "MusicBrainz/Release Track Id",
     false},
    {F::musicBrainzAlbumId,
     "musicBrainzAlbumId",
     {"MUSICBRAINZ_ALBUMID"},
     "TXXX:MusicBrainz Album Id",
     {"MUSICBRAINZ_ALBUMID"},
     "----:com.apple.iTunes:MusicBrainz Album Id",
     "MusicBrainz/Album Id",
     false},
    {F::musicBrainzArtistId,
     "musicBrainzArtistId",
     {"MUSICBRAINZ_ARTISTID"},
     "TXXX:MusicBrainz Artist Id",
     {"MUSICBRAINZ_ARTISTID"},
     "----:com.apple.iTunes:MusicBrainz Artist Id",
     "MusicBrainz/Artist Id",
     true},
    {F::musicBrainzAlbumArtistId,
     "musicBrainzAlbumArtistId",
     {"MUSICBRAINZ_ALBUMARTISTID"},
     "TXXX:MusicBrainz Album Artist Id",
     {"MUSICBRAINZ_ALBUMARTISTID"},
     "----:com.apple.iTunes:MusicBrainz Album Artist Id",
     "MusicBrainz/Album Artist Id",
     true},
    {F::musicBrainzReleaseGroupId,
     "musicBrainzReleaseGroupId",
     {"MUSICBRAINZ_RELEASEGROUPID"},
     "TXXX:MusicBrainz Release Group Id",
     {"MUSICBRAINZ_RELEASEGROUPID"},
     "----:com.apple.iTunes:MusicBrainz Release Group Id",
     "MusicBrainz/Release Group Id",
     false},
    {F::musicBrainzWorkId,
     "musicBrainzWorkId",
     {"MUSICBRAINZ_WORKID"},
     "TXXX:MusicBrainz Work Id",
     {"MUSICBRAINZ_WORKID"},
     "----:com.apple.iTunes:MusicBrainz Work Id",
     "MusicBrainz/Work Id",
     false},
    {F::replayGainTrackGain,
     "replayGainTrackGain",
     {"REPLAYGAIN_TRACK_GAIN"},
     "TXXX:REPLAYGAIN_TRACK_GAIN",
     {"REPLAYGAIN_TRACK_GAIN"},
     "----:com.apple.iTunes:REPLAYGAIN_TRACK_GAIN",
     "ReplayGain/Track",
     false},
    {F::replayGainTrackPeak,
     "replayGainTrackPeak",
     {"REPLAYGAIN_TRACK_PEAK"},
     "TXXX:REPLAYGAIN_TRACK_PEAK",
     {"REPLAYGAIN_TRACK_PEAK"},
     "----:com.apple.iTunes:REPLAYGAIN_TRACK_PEAK",
     "ReplayGain/Track Peak",
     false},
    {F::replayGainAlbumGain,
     "replayGainAlbumGain",
     {"REPLAYGAIN_ALBUM_GAIN"},
     "TXXX:REPLAYGAIN_ALBUM_GAIN",
     {"REPLAYGAIN_ALBUM_GAIN"},
     "----:com.apple.iTunes:REPLAYGAIN_ALBUM_GAIN",
     "ReplayGain/Album",
     false},
    {F::replayGainAlbumPeak,
     "replayGainAlbumPeak",
     {"REPLAYGAIN_ALBUM_PEAK"},
     "TXXX:REPLAYGAIN_ALBUM_PEAK",
     {"REPLAYGAIN_ALBUM_PEAK"},
     "----:com.apple.iTunes:REPLAYGAIN_ALBUM_PEAK",
     "ReplayGain/Album Peak",
     false},
    {F::titleSort, "sortTitle", {"TITLESORT"}, "TSOT", {"TITLESORT"}, "sonm", "WM/TitleSortOrder", false},
    {F::artistSort, "sortArtist", {"ARTISTSORT"}, "TSOP", {"ARTISTSORT"}, "soar", "WM/ArtistSortOrder", true},
    {F::albumSort, "sortAlbumTitle", {"ALBUMSORT"}, "TSOA", {"ALBUMSORT"}, "soal", "WM/AlbumSortOrder", false},
    {F::albumArtistSort,
     "sortAlbumArtist",
     {"ALBUMARTISTSORT"},
     "TSO2",
     {"ALBUMARTISTSORT"},
     "soaa",
     "WM/AlbumArtistSortOrder",
     true},
    {F::composerSort, "sortComposer", {"COMPOSERSORT"}, "TSOC", {"COMPOSERSORT"}, "soco", "WM/ComposerSortOrder", true},
};

// row() indexes this table by the enum value with no bounds check, so a new ExtendedField without
// its row has to stop the build here.
static_assert(std::size(kRows) == kExtendedFieldCount);

// Walks the table at compile time and compares each row's field with its own index. Swapping the
// label and catalogNumber rows, for instance, fails at index 1, where row() would otherwise hand
// out the names of the wrong field.
constexpr bool rowsAreInEnumOrder()
{
    for (std::size_t i = 0; i < std::size(kRows); ++i)
        if (std::size_t(kRows[i].field) != i)
            return false;
    return true;
}
static_assert(rowsAreInEnumOrder());

// Every name the Vorbis comment reader and writer use for the classic
// fields and the pictures.
constexpr const char *kFixedVorbisNames[] = {
    "TITLE",
    "ARTIST",
    "AUTHOR",
    "ALBUM",
    "YEAR",
    "DATE",
    "DESCRIPTION",
    "COMMENT",
    "TRACKNUMBER",
    "TRACKNUM",
    "TRACKTOTAL",
    "TOTALTRACKS",
    "DISCNUMBER",
    "DISCNUM",
    "DISCTOTAL",
    "TOTALDISCS",
    "GENRE",
    "GROUPING",
    "COMPOSER",
    "ALBUMARTIST",
    "LYRICS",
    "UNSYNCEDLYRICS",
    "BPM",
    "KEY",
    "ISRC",
    "COMPILATION",
    "ENCODEDBY",
    "ENCODED BY",
    "ENCODER",
    "COPYRIGHT",
    "METADATA_BLOCK_PICTURE",
    "COVERART",
    "COVERARTMIME",
    "APIC",
};

// The APE counterpart of the list above, with that family's own spellings such as "TRACK", "DISC"
// and "ALBUM ARTIST". The lists are not interchangeable: "DESCRIPTION" and "AUTHOR" are fixed for
// Vorbis but not here.
constexpr const char *kFixedAPENames[] = {
    "TITLE",
    "ARTIST",
    "ALBUM",
    "GENRE",
    "YEAR",
    "DATE",
    "COMMENT",
    "TRACK",
    "TRACKNUM",
    "TRACKNUMBER",
    "TRACKTOTAL",
    "TOTALTRACKS",
    "DISC",
    "DISCNUMBER",
    "DISCNUM",
    "DISCTOTAL",
    "TOTALDISCS",
    "BPM",
    "KEY",
    "ISRC",
    "COMPILATION",
    "GROUPING",
    "COMPOSER",
    "ALBUMARTIST",
    "ALBUM ARTIST",
    "LYRICS",
    "UNSYNCEDLYRICS",
    "ENCODEDBY",
    "ENCODED BY",
    "ENCODER",
    "COPYRIGHT",
    "COVER ART (FRONT)",
    "COVER ART (BACK)",
    "APIC",
};

// These are bare names, as iTunesFreeformName returns them; a whole atom with its "----:" prefix
// would match none of them.
constexpr const char *kFixedMP4FreeformNames[] = {"KEY", "initialkey", "ISRC"};

// One list serves all families, so an MP4 freeform item has to be looked up by its bare name here
// too.
constexpr const char *kEncodingDetails[] = {
    "iTunSMPB", "iTunNORM", "Encoding Params", "WAVEFORMATEXTENSIBLE_CHANNEL_MASK", "Tool Name", "Tool Version",
};

// N is deduced from the array, so a list can grow without a count or an end marker. Names are
// compared whole, without letter case: "title" matches "TITLE", "TITLES" does not.
template <std::size_t N> bool containsName(const char *const (&names)[N], const QString &name)
{
    return std::any_of(std::begin(names), std::end(names), [&](const char *candidate) {
        return name.compare(QLatin1String(candidate), Qt::CaseInsensitive) == 0;
    });
}

// Names has three slots, and those a row leaves out are null.
bool namesContain(const TagFieldMap::Names &names, const QString &name)
{
    // The null test matters for an empty name: a null QLatin1String is an empty string and would
    // compare equal to it, so the first row with a free slot would be taken as the match.
    return std::any_of(names.begin(), names.end(), [&](const char *candidate) {
        return candidate && name.compare(QLatin1String(candidate), Qt::CaseInsensitive) == 0;
    });
}

// The linear search behind the lookups by name. The first matching row in table order wins, so a
// name entered in two rows of one column would hide the later row. The predicate sees every row up
// to the match, including releaseDate with its null columns, and has to cope with them.
template <typename Match> std::optional<ExtendedField> find(Match match)
{
    for (const TagFieldMap::Row &row : kRows)
        if (match(row))
            return row.field;
    return std::nullopt;
}

// An ID3v2 entry split at its first ":" into the frame and what follows.
std::optional<QString> id3v2Qualifier(const char *entry, const char *frame)
{
    if (!entry)
        return std::nullopt;
    const QString text = QLatin1String(entry);
    // The colon belongs to the prefix, so "TXXX:BARCODE" gives "BARCODE" for the frame "TXXX",
    // while a plain entry such as "TPUB" gives nullopt. Later colons stay in the result, which
    // keeps the owner of the UFID entry in one piece.
    const QString prefix = QLatin1String(frame) + u':';
    if (!text.startsWith(prefix))
        return std::nullopt;
    return text.mid(prefix.size());
}

// True for an empty name as well, since all_of finds nothing to reject; callers check the length
// themselves. Space (0x20) and "~" (0x7E) are the accepted ends of the range.
bool isPrintableASCII(const QString &name)
{
    return std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() <= 0x7E; });
}

} // namespace

// The span views the static table, so it stays valid for the whole run; its rows are in enum
// order.
std::span<const TagFieldMap::Row> TagFieldMap::rows()
{
    return kRows;
}

// A direct index, valid because the assertions above tie each row's position to its enum value.
// The field must be a real enumerator, as a value cast from elsewhere is not range checked.
const TagFieldMap::Row &TagFieldMap::row(ExtendedField field)
{
    return kRows[std::size_t(field)];
}

// The one lookup by name that can return releaseDate, whose row has a record key but no tag names.
// Keys may differ from the enumerators: titleSort is found as "sortTitle".
std::optional<ExtendedField> TagFieldMap::fieldForRecordKey(const QString &key)
{
    return find([&](const Row &row) { return key.compare(QLatin1String(row.recordKey), Qt::CaseInsensitive) == 0; });
}

// Read-only aliases count like the written name: "ORGANIZATION" and "publisher" both give label.
std::optional<ExtendedField> TagFieldMap::vorbisField(const QString &name)
{
    return find([&](const Row &row) { return namesContain(row.vorbis, name); });
}

// Uses the APE column alone, so the release status is found as "MUSICBRAINZ_ALBUMSTATUS" here, not
// by its Vorbis name "RELEASESTATUS".
std::optional<ExtendedField> TagFieldMap::apeField(const QString &name)
{
    return find([&](const Row &row) { return namesContain(row.ape, name); });
}

std::optional<ExtendedField> TagFieldMap::mp4Field(const QString &atom)
{
    // Whether the atom is an iTunes freeform item decides how every row is compared, so it is
    // split once before the search.
    const std::optional<QString> freeform = iTunesFreeformName(atom);
    return find([&](const Row &row) {
        // Without this test an empty atom would equal the null entry of releaseDate.
        if (!row.mp4)
            return false;
        // Both sides lose the prefix before the comparison: an item named "label" under the iTunes
        // prefix matches the LABEL row. Rows holding a plain atom such as "soar" give nullopt and
        // are passed over.
        if (freeform) {
            const std::optional<QString> rowName = iTunesFreeformName(QLatin1String(row.mp4));
            return rowName && rowName->compare(*freeform, Qt::CaseInsensitive) == 0;
        }
        // Plain atoms are compared exactly, so "soal" matches and "SOAL" does not. Freeform items
        // with another prefix also arrive here and match no row.
        return atom == QLatin1String(row.mp4);
    });
}

// Letter case counts here, unlike in the Vorbis and APE lookups.
std::optional<ExtendedField> TagFieldMap::asfField(const QString &name)
{
    return find([&](const Row &row) { return row.asf && name == QLatin1String(row.asf); });
}

// Compares the whole entry exactly: "TPUB" gives label, but a bare "TXXX" or "UFID" gives nullopt
// because those entries carry a qualifier. Such frames go through the two lookups below.
std::optional<ExtendedField> TagFieldMap::id3v2FrameField(const QString &frameID)
{
    return find([&](const Row &row) { return row.id3v2 && frameID == QLatin1String(row.id3v2); });
}

std::optional<ExtendedField> TagFieldMap::id3v2UserTextField(const QString &description)
{
    return find([&](const Row &row) {
        const std::optional<QString> rowDescription = id3v2Qualifier(row.id3v2, "TXXX");
        return rowDescription && rowDescription->compare(description, Qt::CaseInsensitive) == 0;
    });
}

std::optional<ExtendedField> TagFieldMap::id3v2UniqueIdentifierField(const QString &owner)
{
    // An empty optional is unequal to any QString, even an empty one, so rows without a UFID entry
    // drop out without a separate test. The owner is compared with letter case.
    return find([&](const Row &row) { return id3v2Qualifier(row.id3v2, "UFID") == owner; });
}

// False does not mean the name is unknown: "LABEL" is not fixed, yet vorbisField finds it. Telling
// whether a name is free for the map of other fields takes both lookups.
bool TagFieldMap::isFixedVorbisName(const QString &name)
{
    return containsName(kFixedVorbisNames, name);
}

bool TagFieldMap::isFixedAPEName(const QString &name)
{
    return containsName(kFixedAPENames, name);
}

bool TagFieldMap::isFixedMP4FreeformName(const QString &name)
{
    return containsName(kFixedMP4FreeformNames, name);
}

bool TagFieldMap::isEncodingDetail(const QString &name)
{
    return containsName(kEncodingDetails, name);
}

bool TagFieldMap::isValidVorbisName(const QString &name)
{
    // The emptiness test is needed because isPrintableASCII accepts an empty name. "=" is refused
    // because it separates name and value in a Vorbis comment, so the name would be cut at it when
    // read back.
    return !name.isEmpty() && isPrintableASCII(name) && !name.contains(u'=');
}

bool TagFieldMap::isValidAPEName(const QString &name)
{
    // size() counts UTF-16 units, which equals the length in bytes for the ASCII names that pass.
    if (name.size() < 2 || name.size() > 255 || !isPrintableASCII(name))
        return false;
    // Just the whole word is reserved, in any letter case: "tag" is refused, "TAGS" is accepted.
    for (const char *reserved : {"ID3", "TAG", "OggS", "MP+"})
        if (name.compare(QLatin1String(reserved), Qt::CaseInsensitive) == 0)
            return false;
    return true;
}

// The prefix must match with its letter case. An atom that is nothing but the prefix gives an
// empty string, not nullopt, so callers can still tell it from a plain atom.
std::optional<QString> TagFieldMap::iTunesFreeformName(const QString &atom)
{
    if (!atom.startsWith(QLatin1String(kITunesFreeform)))
        return std::nullopt;
    return atom.mid(int(qstrlen(kITunesFreeform)));
}
