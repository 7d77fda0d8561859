// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/RecordFieldAccess.h"

#include "metadata/AudioMetadata.h"
#include "metadata/TagValueRules.h"

#include <optional>

namespace {

// Binds a field to the record's getters and setters, so that the functions below can work on a
// field chosen at run time. A row fills either the text pair or the number pair, and the null
// pointers tell which kind the field is. The compilation flag has neither pair, so each function
// that calls through a row must deal with the flag first. List fields appear here with their
// single-text accessors; their list accessors are called by name in setValues and values.
struct Accessor {
    RecordField field;
    std::optional<QString> (AudioMetadata::*getText)() const;
    void (AudioMetadata::*setText)(std::optional<QString>);
    std::optional<long long> (AudioMetadata::*getNumber)() const;
    void (AudioMetadata::*setNumber)(std::optional<long long>);
};

using M = AudioMetadata;

// partOfACompilation is a flag and is handled beside the table.
constexpr Accessor kAccessors[] = {
    {RecordField::trackNumber, nullptr, nullptr, &M::trackNumber, &M::setTrackNumber},
    {RecordField::totalTracks, nullptr, nullptr, &M::totalTracks, &M::setTotalTracks},
    {RecordField::trackTitle, &M::trackTitle, &M::setTrackTitle, nullptr, nullptr},
    {RecordField::albumTitle, &M::albumTitle, &M::setAlbumTitle, nullptr, nullptr},
    {RecordField::trackArtist, &M::trackArtist, &M::setTrackArtist, nullptr, nullptr},
    {RecordField::albumArtist, &M::albumArtist, &M::setAlbumArtist, nullptr, nullptr},
    {RecordField::trackComposer, &M::trackComposer, &M::setTrackComposer, nullptr, nullptr},
    {RecordField::trackYear, nullptr, nullptr, &M::trackYear, &M::setTrackYear},
    {RecordField::trackGenre, &M::trackGenre, &M::setTrackGenre, nullptr, nullptr},
    {RecordField::trackComment, &M::trackComment, &M::setTrackComment, nullptr, nullptr},
    {RecordField::grouping, &M::grouping, &M::setGrouping, nullptr, nullptr},
    {RecordField::discNumber, nullptr, nullptr, &M::discNumber, &M::setDiscNumber},
    {RecordField::discTotal, nullptr, nullptr, &M::discTotal, &M::setDiscTotal},
    {RecordField::lyrics, &M::lyrics, &M::setLyrics, nullptr, nullptr},
    {RecordField::bpm, nullptr, nullptr, &M::bpm, &M::setBpm},
    {RecordField::partOfACompilation, nullptr, nullptr, nullptr, nullptr},
    {RecordField::trackCopyright, &M::trackCopyright, &M::setTrackCopyright, nullptr, nullptr},
    {RecordField::ISRC, &M::ISRC, &M::setISRC, nullptr, nullptr},
    {RecordField::key, &M::key, &M::setKey, nullptr, nullptr},
    {RecordField::sourceEncodedWith, &M::sourceEncodedWith, &M::setSourceEncodedWith, nullptr, nullptr},
};

// Together with the order check below, this ensures one row for every value up to
// sourceEncodedWith. A field added before it without a row stops the build.
static_assert(std::size(kAccessors) == size_t(RecordField::sourceEncodedWith) + 1);

// The table is indexed by enum value. Two swapped rows would still compile without this check, but
// would read and write each other's fields.
constexpr bool tableIsInEnumOrder()
{
    for (size_t i = 0; i < std::size(kAccessors); ++i)
        if (size_t(kAccessors[i].field) != i)
            return false;
    return true;
}
static_assert(tableIsInEnumOrder());

// Valid only for fields up to sourceEncodedWith; the index isn't checked at run time.
const Accessor &accessor(RecordField field)
{
    return kAccessors[size_t(field)];
}

} // namespace

bool RecordFieldAccess::isPresent(const AudioMetadata &metadata, RecordField field)
{
    // Must come before the table lookup: the flag's row holds null pointers, and calling through
    // one is undefined.
    if (field == RecordField::partOfACompilation)
        return metadata.partOfACompilation().has_value();
    const Accessor &a = accessor(field);
    return a.getText ? (metadata.*a.getText)().has_value() : (metadata.*a.getNumber)().has_value();
}

// Stores text in a field of any kind. A number field or the flag has no text setter, so its text
// is reduced to an integer and passed to setNumber.
void RecordFieldAccess::setText(AudioMetadata &metadata, RecordField field, const QString &text, Precedence precedence)
{
    // Fill keeps a value that is already there; any value counts, even an empty text or the number
    // 0. The call to setNumber below passes Overwrite because this question is settled by then.
    if (precedence == Precedence::Fill && isPresent(metadata, field))
        return;
    const Accessor &a = accessor(field);
    if (a.setText)
        (metadata.*a.setText)(text);
    else
        setNumber(metadata, field, TagValueRules::leadingInteger(text), Precedence::Overwrite);
}

// The counterpart of setText: a text field receives the number in decimal form, so 120 is stored
// as "120", and the flag becomes true for anything but 0.
void RecordFieldAccess::setNumber(AudioMetadata &metadata, RecordField field, long long number, Precedence precedence)
{
    if (precedence == Precedence::Fill && isPresent(metadata, field))
        return;
    if (field == RecordField::partOfACompilation) {
        metadata.setPartOfACompilation(number != 0);
        return;
    }
    const Accessor &a = accessor(field);
    if (a.setNumber)
        (metadata.*a.setNumber)(number);
    else
        (metadata.*a.setText)(QString::number(number));
}

// Applies the rule first and then stores the result by the field's kind, so rule and field may
// differ in type.
void RecordFieldAccess::setConverted(AudioMetadata &metadata, RecordField field, ValueRule rule, const QString &text,
                                     Precedence precedence)
{
    switch (rule) {
    case ValueRule::Text:
        setText(metadata, field, text, precedence);
        break;
    case ValueRule::Integer:
        setNumber(metadata, field, TagValueRules::leadingInteger(text), precedence);
        break;
    case ValueRule::StrictInteger:
        setNumber(metadata, field, TagValueRules::strictInteger(text), precedence);
        break;
    case ValueRule::Truth:
        // An untrue text stores 0, which makes the field present and false rather than absent.
        setNumber(metadata, field, TagValueRules::truthValue(text) ? 1 : 0, precedence);
        break;
    case ValueRule::Date:
        // The one rule that can store nothing: without a recognisable year the field keeps its old
        // value.
        if (std::optional<long long> year = TagValueRules::yearFromDate(text))
            setNumber(metadata, field, *year, precedence);
        break;
    }
}

// The fields that can hold several values. A new one needs its own case in setValues and in values
// as well, since setValues treats whatever isn't named there as the genre.
bool RecordFieldAccess::isList(RecordField field)
{
    switch (field) {
    case RecordField::trackArtist:
    case RecordField::albumArtist:
    case RecordField::trackComposer:
    case RecordField::trackGenre:
        return true;
    default:
        return false;
    }
}

void RecordFieldAccess::setValues(AudioMetadata &metadata, RecordField field, ValueRule rule, const QStringList &values,
                                  Precedence precedence)
{
    // Only two or more plain texts for a list field are stored as a list. Everything else is
    // joined with spaces into one text: {"A", "B"} for trackTitle becomes "A B", and an empty list
    // becomes an empty text, not an absent field.
    if (!isList(field) || rule != ValueRule::Text || values.size() < 2) {
        setConverted(metadata, field, rule, values.join(u' '), precedence);
        return;
    }
    // Needed again here, because the list setters below bypass setText and its check.
    if (precedence == Precedence::Fill && isPresent(metadata, field))
        return;
    switch (field) {
    case RecordField::trackArtist:
        metadata.setTrackArtists(values);
        break;
    case RecordField::albumArtist:
        metadata.setAlbumArtists(values);
        break;
    case RecordField::trackComposer:
        metadata.setTrackComposers(values);
        break;
    default:
        metadata.setTrackGenres(values);
        break;
    }
}

// An empty list is ignored, even with Overwrite, so this can't be used to remove a field. An
// extended field counts as present when its list isn't empty.
void RecordFieldAccess::setExtended(AudioMetadata &metadata, ExtendedField field, const QStringList &values,
                                    Precedence precedence)
{
    if (values.isEmpty() || (precedence == Precedence::Fill && !metadata.extendedField(field).isEmpty()))
        return;
    metadata.setExtendedField(field, values);
}

// Follows the same rules as setExtended, with the field found by name.
void RecordFieldAccess::setOther(AudioMetadata &metadata, const QString &name, const QStringList &values,
                                 Precedence precedence)
{
    if (values.isEmpty() || (precedence == Precedence::Fill && !metadata.otherField(name).isEmpty()))
        return;
    metadata.setOtherField(name, values);
}

// Keeps the full date beside the year, so trackYear has to be set before this is called; without a
// year nothing is stored.
void RecordFieldAccess::setReleaseDate(AudioMetadata &metadata, const QString &text, Precedence precedence)
{
    const QString date = text.trimmed();
    const std::optional<long long> year = metadata.trackYear();
    // With trackYear 1999, "1999" is dropped because it adds nothing, and a date whose year is
    // 2001 or can't be read is dropped because it doesn't match. "1999-05-04" passes if
    // yearFromDate reads 1999 from it.
    if (!year || date == QString::number(*year) || TagValueRules::yearFromDate(date) != year)
        return;
    setExtended(metadata, ExtendedField::releaseDate, {date}, precedence);
}

// Gives any field as texts, with an empty list for an absent one. Numbers come in decimal form, so
// track 7 gives {"7"}.
QStringList RecordFieldAccess::values(const AudioMetadata &metadata, RecordField field)
{
    switch (field) {
    case RecordField::trackArtist:
        return metadata.trackArtists();
    case RecordField::albumArtist:
        return metadata.albumArtists();
    case RecordField::trackComposer:
        return metadata.trackComposers();
    case RecordField::trackGenre:
        return metadata.trackGenres();
    case RecordField::partOfACompilation:
        // A present flag gives "1" or "0", so false can be told from absent.
        if (std::optional<bool> flag = metadata.partOfACompilation())
            return {*flag ? QStringLiteral("1") : QStringLiteral("0")};
        return {};
    default:
        break;
    }
    const Accessor &a = accessor(field);
    if (a.getText) {
        std::optional<QString> text = (metadata.*a.getText)();
        return text ? QStringList{*text} : QStringList();
    }
    std::optional<long long> number = (metadata.*a.getNumber)();
    return number ? QStringList{QString::number(*number)} : QStringList();
}

// Makes the tag fields of one record equal to the other's. Absent fields are copied as well: a
// field missing in the source is removed from the target, not kept.
void RecordFieldAccess::copyTagFields(const AudioMetadata &from, AudioMetadata &to)
{
    for (std::size_t i = 0; i < std::size(kAccessors); ++i) {
        const RecordField field = RecordField(i);
        // Belongs to the table but describes the source file, so the target keeps its own.
        if (field == RecordField::sourceEncodedWith)
            continue;
        const QStringList values = RecordFieldAccess::values(from, field);
        // Copied as an optional, which carries absent, false and true alike, and handled before
        // the row's pointers are used, as they are null.
        if (field == RecordField::partOfACompilation) {
            to.setPartOfACompilation(from.partOfACompilation());
            continue;
        }
        const Accessor &a = accessor(field);
        if (isList(field)) {
            // Clearing comes first because setValues would turn an empty list into an empty text,
            // and the field would then count as present.
            clear(to, field);
            if (!values.isEmpty())
                setValues(to, field, ValueRule::Text, values, Precedence::Overwrite);
        } else if (a.setText) {
            (to.*a.setText)((from.*a.getText)());
        } else {
            (to.*a.setNumber)((from.*a.getNumber)());
        }
    }
    // Calls the record directly, since setExtended ignores empty lists and would leave old values
    // standing in the target.
    for (std::size_t i = 0; i < kExtendedFieldCount; ++i)
        to.setExtendedField(ExtendedField(i), from.extendedField(ExtendedField(i)));
    to.setOtherFields(from.otherFields());
    to.setAlbumArtwork(from.albumArtwork());
}

// Makes a field absent, which is not the same as storing an empty text, 0 or false. List fields
// are cleared through their single-text setter.
void RecordFieldAccess::clear(AudioMetadata &metadata, RecordField field)
{
    if (field == RecordField::partOfACompilation) {
        metadata.setPartOfACompilation(std::nullopt);
        return;
    }
    const Accessor &a = accessor(field);
    if (a.setText)
        (metadata.*a.setText)(std::nullopt);
    else
        (metadata.*a.setNumber)(std::nullopt);
}

bool RecordFieldAccess::isNumber(RecordField field)
{
    // The flag is excluded by name, so callers such as toJson handle it as a boolean.
    return field != RecordField::partOfACompilation && accessor(field).getNumber != nullptr;
}
