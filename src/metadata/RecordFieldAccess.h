// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include "metadata/ExtendedField.h"

class AudioMetadata;

// The record fields a tag can fill, so that the tag vocabularies can be data
// tables naming their target field instead of code calling setters.
enum class RecordField {
    trackNumber,
    totalTracks,
    trackTitle,
    albumTitle,
    trackArtist,
    albumArtist,
    trackComposer,
    trackYear,
    trackGenre,
    trackComment,
    grouping,
    discNumber,
    discTotal,
    lyrics,
    bpm,
    partOfACompilation,
    trackCopyright,
    ISRC,
    key,
    sourceEncodedWith,
};

// "Overwrite" sets a field whenever the tag has the key; "fill" only when the
// record's field is absent at that moment.
enum class Precedence { Overwrite, Fill };

// How a tag's text becomes a field value (see TagValueRules).
enum class ValueRule { Text, Integer, StrictInteger, Truth, Date };

// Reads and writes a record field named by RecordField through one table of
// the record's accessors.
class RecordFieldAccess {
public:
    static bool isPresent(const AudioMetadata &metadata, RecordField field);

    // Text fields take the text; number fields its leading integer.
    static void setText(AudioMetadata &metadata, RecordField field, const QString &text,
                        Precedence precedence = Precedence::Overwrite);
    // Number fields take the number; the compilation flag stores 1 for any
    // value that is not 0; text fields take its decimal text.
    static void setNumber(AudioMetadata &metadata, RecordField field, long long number,
                          Precedence precedence = Precedence::Overwrite);
    // Converts the text by the rule and sets the field; a text that is no
    // date sets nothing under the Date rule.
    static void setConverted(AudioMetadata &metadata, RecordField field, ValueRule rule, const QString &text,
                             Precedence precedence);

    // A field's values as texts: a list field's values, a text, a number in
    // decimal, the flag as "1" or "0"; empty when absent.
    static QStringList values(const AudioMetadata &metadata, RecordField field);

    // Track and disc numbers and totals, the year and the tempo.
    static bool isNumber(RecordField field);

    // Artist, album artist, composer and genre keep several values.
    static bool isList(RecordField field);
    // List fields take the values as they are; other fields take them joined
    // with one space (under the rule, for numbers).
    static void setValues(AudioMetadata &metadata, RecordField field, ValueRule rule, const QStringList &values,
                          Precedence precedence);

    // Makes the field absent.
    static void clear(AudioMetadata &metadata, RecordField field);

    // Gives `to` every editable field of `from` (the classic fields, the
    // extended and other fields and the artwork, by reference), clearing
    // the ones `from` lacks.
    static void copyTagFields(const AudioMetadata &from, AudioMetadata &to);

    // Sets an extended field; empty values set nothing.
    static void setExtended(AudioMetadata &metadata, ExtendedField field, const QStringList &values,
                            Precedence precedence);
    // Sets one field of the map of other fields; empty values set nothing.
    static void setOther(AudioMetadata &metadata, const QString &name, const QStringList &values,
                         Precedence precedence);
    // Keeps the full text of the key that gave the year ("2001-05-04") as
    // the release date, when it denotes the record's year and says more than
    // the year alone.
    static void setReleaseDate(AudioMetadata &metadata, const QString &text, Precedence precedence);
};
