// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/opus/OpusHeader.h"

#include <algorithm>

namespace {

// Converts an Ogg Opus identification header between packet bytes and an OpusHeader value, in both
// directions. Parsing walks the fields strictly in packet order through one small reader and stops
// at the first check that fails, so a value that comes back has passed them all. The reader does
// no bounds checks: two size checks in the parser, one for the fixed part and one for the mapping
// table, must come before the reads they cover. Writing appends the same fields in the same order,
// so the two directions have to be changed together.
constexpr uint8_t kLastCompatibleVersion = 15; // the major version lives in the upper four bits
constexpr uint8_t kMaximumVorbisChannels = 8;
constexpr uint8_t kMaximumMonoOrStereoChannels = 2;
// Decoded channels are numbered from 0, so a limit of 255 makes 254 the highest index and leaves
// 255 free to mean silence.
constexpr unsigned kMaximumStreams = 255; // streams plus coupled streams
constexpr uint8_t kSilentChannel = 255;   // a table entry for a channel without a stream

// A little-endian reader that never reads past the end of its bytes.
class LittleEndianReader {
public:
    explicit LittleEndianReader(std::span<const uint8_t> bytes) : _bytes(bytes) {}

    size_t remaining() const { return _bytes.size() - _position; }
    // The caller must have made sure that a byte is left, here and in the wider reads.
    uint8_t byte() { return _bytes[_position++]; }
    uint16_t le16()
    {
        // The low byte comes first: 0x38 0x01 gives 0x0138, which is 312.
        const uint16_t value = uint16_t(_bytes[_position] | (_bytes[_position + 1] << 8));
        _position += 2;
        return value;
    }
    uint32_t le32()
    {
        // The low half is read in a statement of its own because the operands of | have no fixed
        // order of evaluation, and both reads move the position.
        const uint32_t value = uint32_t(le16());
        return value | (uint32_t(le16()) << 16);
    }

private:
    std::span<const uint8_t> _bytes;
    size_t _position = 0;
};

void appendLE16(std::vector<uint8_t> &out, uint16_t value)
{
    out.push_back(uint8_t(value & 0xFF));
    out.push_back(uint8_t(value >> 8));
}

void appendLE32(std::vector<uint8_t> &out, uint32_t value)
{
    appendLE16(out, uint16_t(value & 0xFFFF));
    appendLE16(out, uint16_t(value >> 16));
}

// Lets the parser record the reason and return the empty result in one statement; a null `error`
// is allowed.
std::optional<OpusHeader> failure(OpusHeader::ParseError reason, OpusHeader::ParseError *error)
{
    if (error)
        *error = reason;
    return std::nullopt;
}

} // namespace

std::optional<OpusHeader> OpusHeader::parse(std::span<const uint8_t> packet, ParseError *error)
{
    using enum ParseError;
    // Clears a reason left over from an earlier call, since the success paths do not touch `error`
    // again.
    if (error)
        *error = None;
    // Covers the reads up to and including the family byte: 8 + 1 + 1 + 2 + 4 + 2 + 1 = 19.
    if (packet.size() < kFixedSize)
        return failure(TooShort, error);
    if (!std::equal(kMagic.begin(), kMagic.end(), packet.begin()))
        return failure(NotOpusHead, error);

    LittleEndianReader reader(packet.subspan(kMagic.size()));
    OpusHeader header;
    header.version = reader.byte();
    // Versions 0 to 15 share major version 0 and are accepted; 16 is the first one refused.
    if (header.version > kLastCompatibleVersion)
        return failure(UnsupportedVersion, error);
    header.channels = reader.byte();
    if (header.channels == 0)
        return failure(NoChannels, error);
    header.preskip = reader.le16();
    header.inputSampleRate = reader.le32();
    // The cast restores the sign: 0xFF00 becomes -256, which is -1 dB in Q7.8.
    header.gain = int16_t(reader.le16());

    const uint8_t family = reader.byte();
    switch (family) {
    case uint8_t(OpusMappingFamily::MonoOrStereo):
        if (header.channels > kMaximumMonoOrStereoChannels)
            return failure(TooManyChannelsForFamily, error);
        header.channelMapping = OpusMappingFamily::MonoOrStereo;
        header.nbStreams = 1;
        // Mono gives 0 coupled streams and stereo gives 1.
        header.nbCoupled = uint8_t(header.channels - 1);
        header.streamMap[0] = 0;
        // Set for mono too. Equality compares the whole table, so a mono header built by hand
        // needs this entry to equal a parsed one.
        header.streamMap[1] = 1;
        return header;
    case uint8_t(OpusMappingFamily::Vorbis):
        if (header.channels > kMaximumVorbisChannels)
            return failure(TooManyChannelsForFamily, error);
        header.channelMapping = OpusMappingFamily::Vorbis;
        break;
    case uint8_t(OpusMappingFamily::Unidentified):
        header.channelMapping = OpusMappingFamily::Unidentified;
        break;
    default:
        return failure(UnsupportedFamily, error);
    }

    // With 6 channels, 8 more bytes must follow the fixed part, 27 in all.
    if (reader.remaining() < kMappingFieldsSize + header.channels)
        return failure(TooShort, error);
    header.nbStreams = reader.byte();
    header.nbCoupled = reader.byte();
    if (header.nbStreams == 0)
        return failure(NoStreams, error);
    if (header.nbCoupled > header.nbStreams)
        return failure(MoreCoupledThanStreams, error);
    // A coupled stream decodes to two channels and any other to one, so the sum counts decoded
    // channels: 4 streams with 2 coupled give 6.
    const unsigned decodedChannels = unsigned(header.nbStreams) + header.nbCoupled;
    if (decodedChannels > kMaximumStreams)
        return failure(TooManyStreams, error);
    // The counter cannot wrap: with the largest count, 255, it stops on reaching 255, and the last
    // index used is 254.
    for (uint8_t c = 0; c < header.channels; ++c) {
        const uint8_t entry = reader.byte();
        // With 6 decoded channels the entries 0 to 5 and 255 pass, while 6 is refused. Two
        // channels may name the same entry.
        if (entry >= decodedChannels && entry != kSilentChannel)
            return failure(MappingOutOfRange, error);
        header.streamMap[c] = entry;
    }
    return header;
}

std::vector<uint8_t> OpusHeader::toPacket() const
{
    std::vector<uint8_t> out(kMagic.begin(), kMagic.end());
    out.reserve(kFixedSize + kMappingFieldsSize + channels);
    out.push_back(version);
    out.push_back(channels);
    appendLE16(out, preskip);
    appendLE32(out, inputSampleRate);
    appendLE16(out, uint16_t(gain));
    out.push_back(uint8_t(channelMapping));
    if (channelMapping != OpusMappingFamily::MonoOrStereo) {
        out.push_back(nbStreams);
        out.push_back(nbCoupled);
        // Writes just the entries in use; the rest of the fixed-size table never reaches the
        // packet.
        out.insert(out.end(), streamMap.begin(), streamMap.begin() + channels);
    }
    return out;
}

const char *OpusHeader::describe(ParseError error)
{
    switch (error) {
    case ParseError::None:
        return "no error";
    case ParseError::TooShort:
        return "the header is cut short";
    case ParseError::NotOpusHead:
        return "the packet does not start with OpusHead";
    case ParseError::UnsupportedVersion:
        return "the header version is not compatible";
    case ParseError::NoChannels:
        return "the header declares no channels";
    case ParseError::TooManyChannelsForFamily:
        return "the channel count exceeds what the mapping family allows";
    case ParseError::UnsupportedFamily:
        return "the channel mapping family is not supported";
    case ParseError::NoStreams:
        return "the header declares no streams";
    case ParseError::MoreCoupledThanStreams:
        return "more coupled streams than streams";
    case ParseError::TooManyStreams:
        return "more than 255 decoded channels";
    case ParseError::MappingOutOfRange:
        return "a channel maps to a stream that does not exist";
    }
    return "unknown error";
}
