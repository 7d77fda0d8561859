// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/MetadataJson.h"

#include "metadata/AlbumArtwork.h"
#include "metadata/AudioMetadata.h"
#include "metadata/RecordFieldAccess.h"
#include "metadata/TagFieldMap.h"

#include <QJsonArray>

namespace {

// Ties an editable field to its JSON key. toJson and fromJson both walk the one table of these
// pairs, so a field added there is written and read under the same name. Extended fields take
// their keys from TagFieldMap instead, and the source properties are written by put and not read
// back.
struct FieldName {
    RecordField field;
    const char *name;
};

// The editable fields in the record's order.
constexpr FieldName kFields[] = {
    {RecordField::trackNumber, "trackNumber"},
    {RecordField::totalTracks, "totalTracks"},
    {RecordField::trackTitle, "trackTitle"},
    {RecordField::albumTitle, "albumTitle"},
    {RecordField::trackArtist, "trackArtist"},
    {RecordField::albumArtist, "albumArtist"},
    {RecordField::trackComposer, "trackComposer"},
    {RecordField::trackYear, "trackYear"},
    {RecordField::trackGenre, "trackGenre"},
    {RecordField::trackComment, "trackComment"},
    {RecordField::grouping, "grouping"},
    {RecordField::discNumber, "discNumber"},
    {RecordField::discTotal, "discTotal"},
    {RecordField::lyrics, "lyrics"},
    {RecordField::bpm, "bpm"},
    {RecordField::partOfACompilation, "partOfACompilation"},
    {RecordField::trackCopyright, "trackCopyright"},
    {RecordField::ISRC, "ISRC"},
    {RecordField::key, "key"},
};

QJsonArray array(const QStringList &values)
{
    return QJsonArray::fromStringList(values);
}

// Accepts a single text as well as an array, so scripts may write "Jazz" or ["Jazz"] for the same
// result. An array entry that isn't a string becomes an empty text, and a value that is neither
// string nor array gives an empty list.
QStringList strings(const QJsonValue &value)
{
    if (value.isString())
        return {value.toString()};
    QStringList values;
    for (const QJsonValue &entry : value.toArray())
        values << entry.toString();
    return values;
}

// An absent value leaves its key out altogether instead of writing null.
template <typename T> void put(QJsonObject &object, const char *key, const std::optional<T> &value)
{
    if (value)
        object.insert(QLatin1String(key), *value);
}

} // namespace

// Builds the object from four sources in turn: the editable fields, the extended and other fields,
// the artwork's facts and the source properties.
QJsonObject MetadataJson::toJson(const AudioMetadata &m)
{
    QJsonObject object;
    for (const FieldName &entry : kFields) {
        const QStringList values = RecordFieldAccess::values(m, entry.field);
        // No values means the field is absent. A compilation flag that is false arrives as "0", so
        // it is still written.
        if (values.isEmpty())
            continue;
        const QString key = QLatin1String(entry.name);
        // The list test comes first and looks at the field, not at the number of values: a single
        // artist is still written as an array, so a script sees one type per key. The flag has to
        // be tested by itself because isNumber answers false for it.
        if (RecordFieldAccess::isList(entry.field))
            object.insert(key, array(values));
        else if (entry.field == RecordField::partOfACompilation)
            object.insert(key, values.front() == QLatin1String("1"));
        else if (RecordFieldAccess::isNumber(entry.field))
            object.insert(key, values.front().toLongLong());
        else
            object.insert(key, values.front());
    }
    for (const TagFieldMap::Row &row : TagFieldMap::rows()) {
        const QStringList values = m.extendedField(row.field);
        if (!values.isEmpty())
            object.insert(QLatin1String(row.recordKey), array(values));
    }
    const AudioMetadata::OtherFields others = m.otherFields();
    // The nested object is left out when there is nothing to put in it.
    if (!others.isEmpty()) {
        QJsonObject otherObject;
        for (auto it = others.cbegin(); it != others.cend(); ++it)
            otherObject.insert(it.key(), array(it.value()));
        object.insert(QStringLiteral("otherFields"), otherObject);
    }
    if (const std::shared_ptr<AlbumArtwork> artwork = m.albumArtwork()) {
        QJsonObject picture{{"mimeType", artwork->mimeType()}, {"width", artwork->width()},
                            {"height", artwork->height()},     {"dataSize", artwork->dataSize()},
                            {"md5", artwork->md5()},           {"artworkType", artwork->artworkType()}};
        if (!artwork->comments().isEmpty())
            picture.insert(QStringLiteral("comments"), artwork->comments());
        if (!artwork->originalFilename().isEmpty())
            picture.insert(QStringLiteral("originalFilename"), artwork->originalFilename());
        object.insert(QStringLiteral("albumArtwork"), picture);
    }

    put(object, "sourceKind", m.sourceKind());
    put(object, "sourceFormat", m.sourceFormat());
    put(object, "sourceLength", m.sourceLength());
    put(object, "sourceFileSize", m.sourceFileSize());
    put(object, "sourceSampleSize", m.sourceSampleSize());
    put(object, "sourceSampleRate", m.sourceSampleRate());
    put(object, "sourceBitrate", m.sourceBitrate());
    put(object, "sourceBitrateMode", m.sourceBitrateMode());
    put(object, "sourceChannels", m.sourceChannels());
    put(object, "sourceChannelMode", m.sourceChannelMode());
    put(object, "sourceTagFormat", m.sourceTagFormat());
    put(object, "sourceEncodedWith", m.sourceEncodedWith());
    // UTC keeps the text independent of the local time zone.
    if (const std::optional<QDateTime> date = m.sourceDateModified())
        object.insert(QStringLiteral("sourceDateModified"), date->toUTC().toString(Qt::ISODate));
    put(object, "sourceLocation", m.sourceLocation());
    return object;
}

// Works as a partial update: a key missing from the object leaves its field in the record alone.
// The artwork and the source properties are not looked at.
void MetadataJson::fromJson(const QJsonObject &object, AudioMetadata &m)
{
    for (const FieldName &entry : kFields) {
        const QJsonValue value = object.value(QLatin1String(entry.name));
        // Null counts as missing here. An empty string does not: it goes on to setValues and
        // overwrites the field.
        if (value.isUndefined() || value.isNull())
            continue;
        // The JSON type picks the setter, not the field. The setters convert where the two differ:
        // the text "7" for trackNumber reaches leadingInteger, and the number 7 for trackTitle is
        // stored as "7".
        if (value.isBool())
            RecordFieldAccess::setNumber(m, entry.field, value.toBool() ? 1 : 0);
        else if (value.isDouble())
            RecordFieldAccess::setNumber(m, entry.field, value.toInteger());
        else
            RecordFieldAccess::setValues(m, entry.field, ValueRule::Text, strings(value), Precedence::Overwrite);
    }
    for (const TagFieldMap::Row &row : TagFieldMap::rows()) {
        const QJsonValue value = object.value(QLatin1String(row.recordKey));
        // Unlike the loop above, null is not skipped; strings turns it into an empty list, which
        // is handed to setExtendedField.
        if (!value.isUndefined())
            m.setExtendedField(row.field, strings(value));
    }
    // A missing key gives an empty object, so the loop then does nothing.
    const QJsonObject others = object.value(QStringLiteral("otherFields")).toObject();
    for (auto it = others.begin(); it != others.end(); ++it)
        m.setOtherField(it.key(), strings(it.value()));
}
