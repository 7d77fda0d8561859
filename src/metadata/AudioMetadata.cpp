// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/AudioMetadata.h"

namespace {

// Turns a list field into the optional text that trackArtist, albumArtist, trackComposer,
// trackGenre and extendedText return: a list of "A" and "B" becomes "A; B". The argument refers to
// the record's own member, so the caller has to hold _lock until this returns.
std::optional<QString> joinedValues(const QStringList &values)
{
    // The empty list is how a list field says absent. Without this test join would give an empty
    // string, which callers would take for a value that is present but blank.
    if (values.isEmpty())
        return std::nullopt;
    // A list holding one empty string does reach this line and gives present, empty text.
    return values.join(QLatin1String(AudioMetadata::kValueSeparator));
}

} // namespace

// Pattern of the plain getters: the return value is copied from the member before the locker is
// destroyed, so the copy is made under the lock and the caller keeps a snapshot that later setters
// do not change.
std::optional<long long> AudioMetadata::trackNumber() const
{
    QMutexLocker locker(&_lock);
    return _trackNumber;
}

// Pattern of the plain setters: the argument arrives by value, so the lock covers only the move
// into the member. Passing nullopt makes the field absent. Number and total are set by separate
// calls, so another thread can see a new number beside an old total.
void AudioMetadata::setTrackNumber(std::optional<long long> value)
{
    QMutexLocker locker(&_lock);
    _trackNumber = std::move(value);
}

std::optional<long long> AudioMetadata::totalTracks() const
{
    QMutexLocker locker(&_lock);
    return _totalTracks;
}

void AudioMetadata::setTotalTracks(std::optional<long long> value)
{
    QMutexLocker locker(&_lock);
    _totalTracks = std::move(value);
}

// QString is implicitly shared, so the copy made under the lock is cheap even for long text, and a
// later setTrackTitle leaves the returned string untouched.
std::optional<QString> AudioMetadata::trackTitle() const
{
    QMutexLocker locker(&_lock);
    return _trackTitle;
}

void AudioMetadata::setTrackTitle(std::optional<QString> value)
{
    QMutexLocker locker(&_lock);
    _trackTitle = std::move(value);
}

std::optional<QString> AudioMetadata::albumTitle() const
{
    QMutexLocker locker(&_lock);
    return _albumTitle;
}

void AudioMetadata::setAlbumTitle(std::optional<QString> value)
{
    QMutexLocker locker(&_lock);
    _albumTitle = std::move(value);
}

// The joined text is for reading. Handing "A; B" back to setTrackArtist stores one value with that
// text, so code that copies artists between records should use trackArtists and setTrackArtists.
std::optional<QString> AudioMetadata::trackArtist() const
{
    QMutexLocker locker(&_lock);
    return joinedValues(_trackArtists);
}

void AudioMetadata::setTrackArtist(std::optional<QString> value)
{
    QMutexLocker locker(&_lock);
    // The text becomes a single element and is not split at the separator. Nullopt gives the empty
    // list, meaning absent, while an empty string gives a list with one empty value, which
    // trackArtist reports as present.
    _trackArtists = value ? QStringList{*value} : QStringList();
}

QStringList AudioMetadata::trackArtists() const
{
    QMutexLocker locker(&_lock);
    return _trackArtists;
}

// Keeps the list exactly as given, with its order, duplicates and empty strings. An empty list
// makes trackArtist return nullopt.
void AudioMetadata::setTrackArtists(QStringList values)
{
    QMutexLocker locker(&_lock);
    _trackArtists = std::move(values);
}

std::optional<QString> AudioMetadata::albumArtist() const
{
    QMutexLocker locker(&_lock);
    return joinedValues(_albumArtists);
}

// Replaces the whole list, so a record with several album artists is left with one, or with none
// for nullopt.
void AudioMetadata::setAlbumArtist(std::optional<QString> value)
{
    QMutexLocker locker(&_lock);
    _albumArtists = value ? QStringList{*value} : QStringList();
}

QStringList AudioMetadata::albumArtists() const
{
    QMutexLocker locker(&_lock);
    return _albumArtists;
}

void AudioMetadata::setAlbumArtists(QStringList values)
{
    QMutexLocker locker(&_lock);
    _albumArtists = std::move(values);
}

std::optional<QString> AudioMetadata::trackComposer() const
{
    QMutexLocker locker(&_lock);
    return joinedValues(_trackComposers);
}

// Same rule as setTrackArtist: one value or none, with earlier composers dropped.
void AudioMetadata::setTrackComposer(std::optional<QString> value)
{
    QMutexLocker locker(&_lock);
    _trackComposers = value ? QStringList{*value} : QStringList();
}

QStringList AudioMetadata::trackComposers() const
{
    QMutexLocker locker(&_lock);
    return _trackComposers;
}

void AudioMetadata::setTrackComposers(QStringList values)
{
    QMutexLocker locker(&_lock);
    _trackComposers = std::move(values);
}

std::optional<long long> AudioMetadata::trackYear() const
{
    QMutexLocker locker(&_lock);
    return _trackYear;
}

// The number is stored unchecked, so range rules for years belong to the caller.
void AudioMetadata::setTrackYear(std::optional<long long> value)
{
    QMutexLocker locker(&_lock);
    _trackYear = std::move(value);
}

std::optional<QString> AudioMetadata::trackGenre() const
{
    QMutexLocker locker(&_lock);
    return joinedValues(_trackGenres);
}

void AudioMetadata::setTrackGenre(std::optional<QString> value)
{
    // Genres set through this text form also collapse to one value; setTrackGenres keeps several
    // apart.
    QMutexLocker locker(&_lock);
    _trackGenres = value ? QStringList{*value} : QStringList();
}

QStringList AudioMetadata::trackGenres() const
{
    QMutexLocker locker(&_lock);
    return _trackGenres;
}

void AudioMetadata::setTrackGenres(QStringList values)
{
    QMutexLocker locker(&_lock);
    _trackGenres = std::move(values);
}

std::optional<QString> AudioMetadata::trackComment() const
{
    QMutexLocker locker(&_lock);
    return _trackComment;
}

void AudioMetadata::setTrackComment(std::optional<QString> value)
{
    QMutexLocker locker(&_lock);
    _trackComment = std::move(value);
}

// Only the pointer is guarded. The artwork object itself is shared with whoever else holds it, and
// the returned reference keeps it alive even if the record's artwork is replaced meanwhile.
std::shared_ptr<AlbumArtwork> AudioMetadata::albumArtwork() const
{
    QMutexLocker locker(&_lock);
    return _albumArtwork;
}

void AudioMetadata::setAlbumArtwork(std::shared_ptr<AlbumArtwork> value)
{
    QMutexLocker locker(&_lock);
    // The previous reference is released while the lock is held. If it was the last one, the
    // artwork is destroyed here, so its destruction must not call back into this record: the mutex
    // is not recursive.
    _albumArtwork = std::move(value);
}

std::optional<QString> AudioMetadata::grouping() const
{
    QMutexLocker locker(&_lock);
    return _grouping;
}

void AudioMetadata::setGrouping(std::optional<QString> value)
{
    QMutexLocker locker(&_lock);
    _grouping = std::move(value);
}

std::optional<long long> AudioMetadata::discNumber() const
{
    QMutexLocker locker(&_lock);
    return _discNumber;
}

void AudioMetadata::setDiscNumber(std::optional<long long> value)
{
    QMutexLocker locker(&_lock);
    _discNumber = std::move(value);
}

std::optional<long long> AudioMetadata::discTotal() const
{
    QMutexLocker locker(&_lock);
    return _discTotal;
}

void AudioMetadata::setDiscTotal(std::optional<long long> value)
{
    QMutexLocker locker(&_lock);
    _discTotal = std::move(value);
}

std::optional<QString> AudioMetadata::lyrics() const
{
    QMutexLocker locker(&_lock);
    return _lyrics;
}

void AudioMetadata::setLyrics(std::optional<QString> value)
{
    QMutexLocker locker(&_lock);
    _lyrics = std::move(value);
}

std::optional<long long> AudioMetadata::bpm() const
{
    QMutexLocker locker(&_lock);
    return _bpm;
}

// Zero is stored as a present value; only nullopt means that no tempo is known.
void AudioMetadata::setBpm(std::optional<long long> value)
{
    QMutexLocker locker(&_lock);
    _bpm = std::move(value);
}

// There are three states: absent, false and true. Testing the optional itself in a condition asks
// whether the field is set, not whether it is true.
std::optional<bool> AudioMetadata::partOfACompilation() const
{
    QMutexLocker locker(&_lock);
    return _partOfACompilation;
}

void AudioMetadata::setPartOfACompilation(std::optional<bool> value)
{
    QMutexLocker locker(&_lock);
    _partOfACompilation = std::move(value);
}

std::optional<QString> AudioMetadata::trackCopyright() const
{
    QMutexLocker locker(&_lock);
    return _trackCopyright;
}

void AudioMetadata::setTrackCopyright(std::optional<QString> value)
{
    QMutexLocker locker(&_lock);
    _trackCopyright = std::move(value);
}

std::optional<QString> AudioMetadata::ISRC() const
{
    QMutexLocker locker(&_lock);
    return _ISRC;
}

void AudioMetadata::setISRC(std::optional<QString> value)
{
    QMutexLocker locker(&_lock);
    _ISRC = std::move(value);
}

std::optional<QString> AudioMetadata::key() const
{
    QMutexLocker locker(&_lock);
    return _key;
}

void AudioMetadata::setKey(std::optional<QString> value)
{
    QMutexLocker locker(&_lock);
    _key = std::move(value);
}

std::optional<QString> AudioMetadata::sourceKind() const
{
    QMutexLocker locker(&_lock);
    return _sourceKind;
}

// clearAll does not reset the source fields, so a record that is reused keeps the old value until
// this is called with a new one or with nullopt.
void AudioMetadata::setSourceKind(std::optional<QString> value)
{
    QMutexLocker locker(&_lock);
    _sourceKind = std::move(value);
}

std::optional<QString> AudioMetadata::sourceFormat() const
{
    QMutexLocker locker(&_lock);
    return _sourceFormat;
}

void AudioMetadata::setSourceFormat(std::optional<QString> value)
{
    QMutexLocker locker(&_lock);
    _sourceFormat = std::move(value);
}

std::optional<double> AudioMetadata::sourceLength() const
{
    QMutexLocker locker(&_lock);
    return _sourceLength;
}

void AudioMetadata::setSourceLength(std::optional<double> value)
{
    QMutexLocker locker(&_lock);
    _sourceLength = std::move(value);
}

std::optional<long long> AudioMetadata::sourceFileSize() const
{
    QMutexLocker locker(&_lock);
    return _sourceFileSize;
}

void AudioMetadata::setSourceFileSize(std::optional<long long> value)
{
    QMutexLocker locker(&_lock);
    _sourceFileSize = std::move(value);
}

std::optional<long long> AudioMetadata::sourceSampleSize() const
{
    QMutexLocker locker(&_lock);
    return _sourceSampleSize;
}

void AudioMetadata::setSourceSampleSize(std::optional<long long> value)
{
    QMutexLocker locker(&_lock);
    _sourceSampleSize = std::move(value);
}

std::optional<long long> AudioMetadata::sourceSampleRate() const
{
    QMutexLocker locker(&_lock);
    return _sourceSampleRate;
}

void AudioMetadata::setSourceSampleRate(std::optional<long long> value)
{
    QMutexLocker locker(&_lock);
    _sourceSampleRate = std::move(value);
}

std::optional<long long> AudioMetadata::sourceBitrate() const
{
    QMutexLocker locker(&_lock);
    return _sourceBitrate;
}

void AudioMetadata::setSourceBitrate(std::optional<long long> value)
{
    QMutexLocker locker(&_lock);
    _sourceBitrate = std::move(value);
}

std::optional<QString> AudioMetadata::sourceBitrateMode() const
{
    QMutexLocker locker(&_lock);
    return _sourceBitrateMode;
}

void AudioMetadata::setSourceBitrateMode(std::optional<QString> value)
{
    QMutexLocker locker(&_lock);
    _sourceBitrateMode = std::move(value);
}

std::optional<long long> AudioMetadata::sourceChannels() const
{
    QMutexLocker locker(&_lock);
    return _sourceChannels;
}

void AudioMetadata::setSourceChannels(std::optional<long long> value)
{
    QMutexLocker locker(&_lock);
    _sourceChannels = std::move(value);
}

std::optional<QString> AudioMetadata::sourceChannelMode() const
{
    QMutexLocker locker(&_lock);
    return _sourceChannelMode;
}

void AudioMetadata::setSourceChannelMode(std::optional<QString> value)
{
    QMutexLocker locker(&_lock);
    _sourceChannelMode = std::move(value);
}

std::optional<QString> AudioMetadata::sourceTagFormat() const
{
    QMutexLocker locker(&_lock);
    return _sourceTagFormat;
}

void AudioMetadata::setSourceTagFormat(std::optional<QString> value)
{
    QMutexLocker locker(&_lock);
    _sourceTagFormat = std::move(value);
}

std::optional<QString> AudioMetadata::sourceEncodedWith() const
{
    QMutexLocker locker(&_lock);
    return _sourceEncodedWith;
}

void AudioMetadata::setSourceEncodedWith(std::optional<QString> value)
{
    QMutexLocker locker(&_lock);
    _sourceEncodedWith = std::move(value);
}

std::optional<QDateTime> AudioMetadata::sourceDateModified() const
{
    QMutexLocker locker(&_lock);
    return _sourceDateModified;
}

void AudioMetadata::setSourceDateModified(std::optional<QDateTime> value)
{
    QMutexLocker locker(&_lock);
    _sourceDateModified = std::move(value);
}

std::optional<QString> AudioMetadata::sourceLocation() const
{
    QMutexLocker locker(&_lock);
    return _sourceLocation;
}

void AudioMetadata::setSourceLocation(std::optional<QString> value)
{
    QMutexLocker locker(&_lock);
    _sourceLocation = std::move(value);
}

// An absent map and a present but empty one are different results here, unlike the list fields,
// where empty means absent.
std::optional<AudioMetadata::UserData> AudioMetadata::userData() const
{
    QMutexLocker locker(&_lock);
    return _userData;
}

void AudioMetadata::setUserData(std::optional<UserData> value)
{
    QMutexLocker locker(&_lock);
    _userData = std::move(value);
}

// The enumerator's value is the array index: releaseDate is 0, label 1 and composerSort 25, the
// last of 26 slots. The index is not checked, so the argument must be one of the declared
// enumerators.
QStringList AudioMetadata::extendedField(ExtendedField field) const
{
    QMutexLocker locker(&_lock);
    return _extendedFields[std::size_t(field)];
}

// Replaces all values of the field; an empty list makes it absent, and extendedText then returns
// nullopt.
void AudioMetadata::setExtendedField(ExtendedField field, QStringList values)
{
    QMutexLocker locker(&_lock);
    _extendedFields[std::size_t(field)] = std::move(values);
}

std::optional<QString> AudioMetadata::extendedText(ExtendedField field) const
{
    QMutexLocker locker(&_lock);
    return joinedValues(_extendedFields[std::size_t(field)]);
}

// Returns a copy, so editing it does not change the record. Writing it back with setOtherFields
// overwrites changes another thread made in between; setOtherField changes one name under a single
// lock.
AudioMetadata::OtherFields AudioMetadata::otherFields() const
{
    QMutexLocker locker(&_lock);
    return _otherFields;
}

// Keys are taken as they come, so the map may hold spellings that differ only in case.
void AudioMetadata::setOtherFields(OtherFields fields)
{
    QMutexLocker locker(&_lock);
    _otherFields = std::move(fields);
}

QStringList AudioMetadata::otherField(const QString &name) const
{
    QMutexLocker locker(&_lock);
    // QMap orders and finds its keys with regard to case, so a direct lookup of "mood" would miss
    // "MOOD"; hence the walk over all keys. If several spellings match, the first in key order
    // wins.
    for (auto it = _otherFields.cbegin(); it != _otherFields.cend(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    // An unknown name and a name stored with no values look the same to the caller.
    return {};
}

// Removal and insertion happen under one lock, so no reader sees the field missing in between.
void AudioMetadata::setOtherField(const QString &name, const QStringList &values)
{
    QMutexLocker locker(&_lock);
    // The header has no increment because erase already returns the next iterator; advancing again
    // would skip an entry. The walk goes on after a match since several spellings may be present:
    // with "Mood" and "MOOD" stored, setting "mood" removes both.
    for (auto it = _otherFields.begin(); it != _otherFields.end();) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            it = _otherFields.erase(it);
        else
            ++it;
    }
    // The field comes back under the caller's spelling, and an empty list is never inserted by
    // this method.
    if (!values.isEmpty())
        _otherFields.insert(name, values);
}

// Holds the lock over all the fields, so the result is one consistent state, which a series of
// getter calls cannot promise. The members are listed by hand because the mutex rules out a
// default copy; a new member must be added here or copies silently lose it.
std::unique_ptr<AudioMetadata> AudioMetadata::copy() const
{
    auto record = std::make_unique<AudioMetadata>();
    // Only the source needs locking: the new record is not yet visible to any other thread.
    QMutexLocker locker(&_lock);
    record->_trackNumber = _trackNumber;
    record->_totalTracks = _totalTracks;
    record->_trackTitle = _trackTitle;
    record->_albumTitle = _albumTitle;
    record->_trackArtists = _trackArtists;
    record->_albumArtists = _albumArtists;
    record->_trackComposers = _trackComposers;
    record->_trackYear = _trackYear;
    record->_trackGenres = _trackGenres;
    record->_trackComment = _trackComment;
    // Copies the pointer, so a change made inside the artwork object shows in both records, while
    // setAlbumArtwork on one leaves the other alone.
    record->_albumArtwork = _albumArtwork;
    record->_grouping = _grouping;
    record->_discNumber = _discNumber;
    record->_discTotal = _discTotal;
    record->_lyrics = _lyrics;
    record->_bpm = _bpm;
    record->_partOfACompilation = _partOfACompilation;
    record->_trackCopyright = _trackCopyright;
    record->_ISRC = _ISRC;
    record->_key = _key;
    record->_sourceKind = _sourceKind;
    record->_sourceFormat = _sourceFormat;
    record->_sourceLength = _sourceLength;
    record->_sourceFileSize = _sourceFileSize;
    record->_sourceSampleSize = _sourceSampleSize;
    record->_sourceSampleRate = _sourceSampleRate;
    record->_sourceBitrate = _sourceBitrate;
    record->_sourceBitrateMode = _sourceBitrateMode;
    record->_sourceChannels = _sourceChannels;
    record->_sourceChannelMode = _sourceChannelMode;
    record->_sourceTagFormat = _sourceTagFormat;
    record->_sourceEncodedWith = _sourceEncodedWith;
    record->_sourceDateModified = _sourceDateModified;
    record->_sourceLocation = _sourceLocation;
    record->_userData = _userData;
    record->_extendedFields = _extendedFields;
    record->_otherFields = _otherFields;
    return record;
}

// Each setter takes the lock by itself, so this method must not hold it, or the first call would
// deadlock. It also means that a reader or a copy on another thread can see a record that is only
// partly cleared.
void AudioMetadata::clearAll()
{
    // Field by field, in declaration order except that the key goes before the ISRC.
    setTrackNumber({});
    setTotalTracks({});
    setTrackTitle({});
    setAlbumTitle({});
    // For the list fields the empty braces become nullopt, which the text setter turns into an
    // empty list.
    setTrackArtist({});
    setAlbumArtist({});
    setTrackComposer({});
    setTrackYear({});
    setTrackGenre({});
    setTrackComment({});
    // Drops only this record's reference; copies that share the artwork keep it.
    setAlbumArtwork({});
    setGrouping({});
    setDiscNumber({});
    setDiscTotal({});
    setLyrics({});
    setBpm({});
    setPartOfACompilation({});
    setTrackCopyright({});
    setKey({});
    setISRC({});
    // Casting the counter reaches each field because the enumerators run from 0 without gaps and
    // the count is taken from the last one. A field added after composerSort without updating that
    // count would be missed here.
    for (std::size_t i = 0; i < kExtendedFieldCount; ++i)
        setExtendedField(ExtendedField(i), {});
    setOtherFields({});
}
