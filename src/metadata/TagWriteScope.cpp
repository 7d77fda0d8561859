// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/TagWriteScope.h"

#include "metadata/AlbumArtwork.h"
#include "metadata/AudioMetadata.h"

namespace {

// Works out which fields of a record a tag writer has to touch. A scope comes either from
// everything(), which sets one flag that makes the includes queries answer true, or from
// changes(), which compares two records and notes each difference as a field bit, the artwork flag
// or the name of another field. Writers then ask the queries before they touch a key. This table
// holds the fields compared through RecordFieldAccess; trackComment is not among them, because
// changes() compares it with its own argument.
constexpr RecordField kTagFields[] = {
    RecordField::trackNumber, RecordField::totalTracks, RecordField::trackTitle,         RecordField::albumTitle,
    RecordField::trackArtist, RecordField::albumArtist, RecordField::trackComposer,      RecordField::trackYear,
    RecordField::trackGenre,  RecordField::grouping,    RecordField::discNumber,         RecordField::discTotal,
    RecordField::lyrics,      RecordField::bpm,         RecordField::partOfACompilation, RecordField::trackCopyright,
    RecordField::ISRC,        RecordField::key,
};

bool sameArtwork(const AlbumArtwork *a, const AlbumArtwork *b)
{
    // Two missing artworks are the same, and a missing one differs from a present one. Returning
    // here also keeps a null pointer from being dereferenced below.
    if (!a || !b)
        return a == b;
    return a->data() == b->data() && a->artworkType() == b->artworkType() && a->comments() == b->comments() &&
           a->mimeType() == b->mimeType();
}

// A flag that is false writes nothing, so false and absent are the same in a file.
QStringList comparable(const AudioMetadata &metadata, RecordField field)
{
    QStringList values = RecordFieldAccess::values(metadata, field);
    if (field == RecordField::partOfACompilation && values == QStringList{QStringLiteral("0")})
        return {};
    return values;
}

} // namespace

TagWriteScope TagWriteScope::everything()
{
    TagWriteScope scope;
    scope._everything = true;
    return scope;
}

TagWriteScope TagWriteScope::changes(const AudioMetadata &before, const AudioMetadata &after,
                                     const std::optional<QString> &comment)
{
    TagWriteScope scope;
    for (RecordField field : kTagFields)
        if (comparable(before, field) != comparable(after, field))
            scope._fields.set(std::size_t(field));
    // The comment stored in `after` plays no part, since the text to write arrives separately. An
    // absent comment and an empty one count as different.
    if (before.trackComment() != comment)
        scope._fields.set(std::size_t(RecordField::trackComment));
    for (std::size_t i = 0; i < kExtendedFieldCount; ++i)
        if (before.extendedField(ExtendedField(i)) != after.extendedField(ExtendedField(i)))
            scope._extended.set(i);
    // The release date lives in the key of the year.
    if (scope._extended.test(std::size_t(ExtendedField::releaseDate)))
        scope._fields.set(std::size_t(RecordField::trackYear));

    const std::shared_ptr<AlbumArtwork> previous = before.albumArtwork();
    scope._artwork = !sameArtwork(previous.get(), after.albumArtwork().get());
    // The old type is kept even when the artwork is unchanged, so isEmpty() does not take it into
    // account.
    if (previous)
        scope._previousArtworkType = previous->artworkType();

    const AudioMetadata::OtherFields old = before.otherFields();
    const AudioMetadata::OtherFields now = after.otherFields();
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (before.otherField(it.key()) != it.value())
            scope._otherFields << it.key();
    // A removed name is no longer a key of `now`, so the loop above does not reach it. Listing it
    // here lets a writer delete its key.
    for (auto it = old.cbegin(); it != old.cend(); ++it)
        if (after.otherField(it.key()).isEmpty())
            scope._otherFields << it.key();
    return scope;
}

bool TagWriteScope::isEmpty() const
{
    return !_everything && _fields.none() && _extended.none() && !_artwork && _otherFields.isEmpty();
}

bool TagWriteScope::includes(RecordField field) const
{
    return _everything || _fields.test(std::size_t(field));
}

bool TagWriteScope::includes(ExtendedField field) const
{
    return _everything || _extended.test(std::size_t(field));
}

bool TagWriteScope::includesWithPartner(RecordField field) const
{
    // If only the total changes, say from 12 to 13, both trackNumber and totalTracks answer true,
    // so a writer that replaces an item holding both parts writes both again.
    switch (field) {
    case RecordField::trackNumber:
    case RecordField::totalTracks:
        return includes(RecordField::trackNumber) || includes(RecordField::totalTracks);
    case RecordField::discNumber:
    case RecordField::discTotal:
        return includes(RecordField::discNumber) || includes(RecordField::discTotal);
    default:
        return includes(field);
    }
}
