// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "metadata/ExtendedField.h"

#include <QString>

#include <array>
#include <optional>
#include <span>

// The names of the extended fields in every tag family, as one table with a
// column per family, in the conventions MusicBrainz Picard publishes (so
// files tagged by Picard, foobar2000 or Mp3tag read as they were meant).
// The Vorbis and APE columns list the written name first and then names that
// are only read; ID3v2 entries are a frame ("TPUB"), a user text frame
// ("TXXX:CATALOGNUMBER", its description compared without letter case) or a
// unique file identifier ("UFID:http://musicbrainz.org"); MP4 entries are an
// atom or a freeform item "----:com.apple.iTunes:NAME" (NAME compared without
// letter case).
//
// The table also knows which names the classic twenty fields own, so that
// readers can put every other text item into the record's map of other
// fields, and which names describe an encoding rather than the music
// (iTunSMPB, the channel mask) and are never carried to another file.
class TagFieldMap {
public:
    using Names = std::array<const char *, 3>;

    struct Row {
        ExtendedField field;
        const char *recordKey; // the name in JSON, `tag` and the naming scheme
        Names vorbis;
        const char *id3v2;
        Names ape;
        const char *mp4;
        const char *asf;
        bool multiValued;
    };

    static std::span<const Row> rows();
    static const Row &row(ExtendedField field);
    static std::optional<ExtendedField> fieldForRecordKey(const QString &key);

    // Lookups by a family's own name; nullopt for names the table lacks.
    static std::optional<ExtendedField> vorbisField(const QString &name);
    static std::optional<ExtendedField> apeField(const QString &name);
    static std::optional<ExtendedField> mp4Field(const QString &atom);
    static std::optional<ExtendedField> asfField(const QString &name);
    static std::optional<ExtendedField> id3v2FrameField(const QString &frameID);
    static std::optional<ExtendedField> id3v2UserTextField(const QString &description);
    static std::optional<ExtendedField> id3v2UniqueIdentifierField(const QString &owner);

    // Names owned by the classic fields (or the pictures); compared without case.
    static bool isFixedVorbisName(const QString &name);
    static bool isFixedAPEName(const QString &name);
    static bool isFixedMP4FreeformName(const QString &name);
    // Names that describe one encoding and stay with it.
    static bool isEncodingDetail(const QString &name);

    // Whether a name of the map of other fields can be written in a family:
    // Vorbis field names are printable ASCII without "="; APE keys 2 to 255
    // printable ASCII characters other than the reserved ID3, TAG, OggS, MP+.
    static bool isValidVorbisName(const QString &name);
    static bool isValidAPEName(const QString &name);

    static constexpr const char *kITunesFreeform = "----:com.apple.iTunes:";
    // The freeform name after the iTunes prefix, or nullopt for other atoms.
    static std::optional<QString> iTunesFreeformName(const QString &atom);
};
