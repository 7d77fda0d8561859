// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The channel mapping families of an Ogg Opus stream that we read and write.
enum class OpusMappingFamily : uint8_t {
    MonoOrStereo = 0,  // one stream, no mapping table
    Vorbis = 1,        // up to 8 channels in Vorbis channel order
    Unidentified = 255 // any number of channels without a meaning
};

// The Ogg Opus identification header ("OpusHead", RFC 7845 section 5.1) as a
// plain value. Parsing takes untrusted bytes: every length is checked before
// it is read and every count and table entry is checked against the limits of
// the RFC, so that a header that parses can be handed to the multistream
// decoder as it stands. For family 0 parsing fills in the implied stream
// counts and table (one stream, C - 1 coupled, channels 0 and 1), which are
// then not written back.
struct OpusHeader {
    enum class ParseError {
        None,
        TooShort,
        NotOpusHead,
        UnsupportedVersion,
        NoChannels,
        TooManyChannelsForFamily,
        UnsupportedFamily,
        NoStreams,
        MoreCoupledThanStreams,
        TooManyStreams,
        MappingOutOfRange,
    };

    static constexpr std::array<uint8_t, 8> kMagic = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd'};
    // Magic, version, channels, pre-skip, rate, gain and family.
    static constexpr size_t kFixedSize = 19;
    // Stream and coupled counts, before the table.
    static constexpr size_t kMappingFieldsSize = 2;

    uint8_t version = 1;
    uint8_t channels = 0;
    uint16_t preskip = 0;         // 48 kHz samples to drop at the start
    uint32_t inputSampleRate = 0; // Hz, informative; 0 when unknown
    int16_t gain = 0;             // Q7.8 dB
    OpusMappingFamily channelMapping = OpusMappingFamily::MonoOrStereo;
    uint8_t nbStreams = 0;
    uint8_t nbCoupled = 0;
    std::array<uint8_t, 255> streamMap{};

    // The header in a packet, or nothing with the reason in `error`. Bytes
    // after the header belong to later minor versions and are ignored.
    static std::optional<OpusHeader> parse(std::span<const uint8_t> packet, ParseError *error = nullptr);
    // The identification header packet: 19 bytes for family 0, 21 + C otherwise.
    std::vector<uint8_t> toPacket() const;

    // A short English reason, for diagnostics.
    static const char *describe(ParseError error);

    bool operator==(const OpusHeader &) const = default;
};
