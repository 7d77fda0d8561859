// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/opus/OpusHeader.h"

#include "DecoderTesting.h"
#include "OggPageEditing.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using enum OpusHeader::ParseError;

// QByteArray holds plain char; the copy turns it into the unsigned bytes that the parser takes and
// that toPacket returns.
Bytes bytesOf(const QByteArray &bytes)
{
    return Bytes(bytes.begin(), bytes.end());
}

// A header packet: the fixed fields, then whatever follows the family byte.
Bytes packet(uint8_t version, uint8_t channels, uint8_t family, const Bytes &tail = {})
{
    // Multi-byte fields are little-endian: 0x38 0x01 is a pre-skip of 0x0138 = 312, and 0x44 0xAC
    // 0 0 is a rate of 44100. The last two zeros before the family are the gain. That makes 19
    // bytes before the tail.
    Bytes p = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', version, channels, 0x38, 0x01, 0x44, 0xAC, 0, 0, 0, 0, family};
    for (uint8_t byte : tail)
        p.push_back(byte);
    return p;
}

// The length must not exceed the number of bytes, since the end iterator is computed without a
// check.
Bytes cut(const Bytes &bytes, size_t length)
{
    return Bytes(bytes.begin(), bytes.begin() + length);
}

// If a header is accepted by mistake, the expectation fails here and the caller most likely sees
// None, which matches none of the expected reasons.
OpusHeader::ParseError parseError(const Bytes &bytes)
{
    OpusHeader::ParseError error = None;
    EXPECT_FALSE(OpusHeader::parse(bytes, &error).has_value());
    return error;
}

} // namespace

// The identification headers opusenc writes parse to what it was asked for
// and serialise back to the same bytes.
TEST(OpusHeader, HeadersOfTheReferenceEncoderParseAndSerialiseBackUnchanged)
{
    // In a map, decoded channels of coupled streams come first. With four streams, two of them
    // coupled, 0 to 3 are the two pairs and 4 and 5 the single ones, so the centre, second in
    // Vorbis order, is entry 4.
    const struct {
        int channels;
        OpusMappingFamily family;
        uint8_t streams;
        uint8_t coupled;
        Bytes map;
    } cases[] = {
        {1, OpusMappingFamily::MonoOrStereo, 1, 0, {0}},
        {2, OpusMappingFamily::MonoOrStereo, 1, 1, {0, 1}},
        {6, OpusMappingFamily::Vorbis, 4, 2, {0, 4, 1, 2, 3, 5}},
        {12, OpusMappingFamily::Unidentified, 12, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    };
    const QString folder = TestSupport::makeTemporaryFolder("headers");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.channels);
        const QString opus = folder + QString("/%1.opus").arg(c.channels);
        TestSupport::runOrFail(
            "opusenc", {"--quiet", DecoderTesting::makeWave(folder, "in.wav", 44100, 16, c.channels, 4410), opus});
        std::vector<OggPageEditing::Page> pages = OggPageEditing::pagesOf(TestSupport::readFile(opus));
        ASSERT_FALSE(pages.empty());
        // The identification header has the first page to itself, so the page's body is the
        // complete packet.
        const Bytes original = bytesOf(pages[0].body);

        // Starts with a value other than the expected one, so the check for None proves that a
        // successful parse resets it.
        OpusHeader::ParseError error = TooShort;
        const std::optional<OpusHeader> header = OpusHeader::parse(original, &error);
        ASSERT_TRUE(header.has_value()) << OpusHeader::describe(error);
        EXPECT_EQ(error, None);
        EXPECT_EQ(header->version, 1);
        EXPECT_EQ(header->channels, c.channels);
        EXPECT_EQ(header->preskip, 312);
        EXPECT_EQ(header->inputSampleRate, 44100u);
        EXPECT_EQ(header->gain, 0);
        EXPECT_EQ(header->channelMapping, c.family);
        EXPECT_EQ(header->nbStreams, c.streams);
        EXPECT_EQ(header->nbCoupled, c.coupled);
        // Only the entries of existing channels are compared, as the map has room for more than
        // these.
        EXPECT_EQ(Bytes(header->streamMap.begin(), header->streamMap.begin() + c.channels), c.map);
        EXPECT_EQ(header->toPacket(), original);
    }
}

TEST(OpusHeader, SerialisedHeadersParseToTheSameValue)
{
    // Takes the number fields to their limits: the highest 16-bit pre-skip, the highest 32-bit
    // rate and the lowest signed 16-bit gain, so a lost byte or sign would show.
    OpusHeader mono;
    mono.channels = 1;
    mono.preskip = 65535;
    mono.inputSampleRate = 0xFFFFFFFF;
    mono.gain = -32768;
    mono.nbStreams = 1;
    mono.streamMap[1] = 1; // family 0 implies channels 0 and 1

    OpusHeader wide;
    wide.channels = 255;
    wide.preskip = 3840;
    wide.inputSampleRate = 96000;
    wide.gain = 1536;
    wide.channelMapping = OpusMappingFamily::Unidentified;
    // 128 streams with 127 coupled decode to 128 + 127 = 255 channels, the most a header may
    // describe.
    wide.nbStreams = 128;
    wide.nbCoupled = 127;
    for (int c = 0; c < 255; ++c)
        wide.streamMap[c] = uint8_t(c == 254 ? 255 : c); // the last channel silent

    for (const OpusHeader &header : {mono, wide}) {
        const Bytes bytes = header.toPacket();
        // Family 0 ends after the 19 fixed bytes. Other families add the two stream counts and one
        // byte per channel, here 21 + 255 = 276.
        EXPECT_EQ(bytes.size(), header.channelMapping == OpusMappingFamily::MonoOrStereo ? 19u : 21u + header.channels);
        const std::optional<OpusHeader> parsed = OpusHeader::parse(bytes);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, header);
    }
    EXPECT_EQ(OpusHeader::parse(wide.toPacket())->streamMap[254], 255);
}

TEST(OpusHeader, HostileHeadersAreRefusedWithTheirReason)
{
    // The tail holds stream count, coupled count and then the channel table. Streams plus coupled
    // give the decoded channels, so {200, 100} makes 300, too many, and {2, 1} makes 3, which
    // allows entries 0 to 2 and the silent mark 255. The version's upper four bits are the major
    // number, so 16 is refused.
    const struct {
        const char *what;
        Bytes bytes;
        OpusHeader::ParseError error;
    } cases[] = {
        {"empty", {}, TooShort},
        {"18 bytes", cut(packet(1, 2, 0), 18), TooShort},
        {"other magic", bytesOf(QByteArray("OpusTags") + QByteArray(11, '\1')), NotOpusHead},
        {"major version 1", packet(16, 2, 0), UnsupportedVersion},
        {"no channels", packet(1, 0, 0), NoChannels},
        {"three channels in family 0", packet(1, 3, 0), TooManyChannelsForFamily},
        {"nine channels in family 1", packet(1, 9, 1, Bytes(11, 0)), TooManyChannelsForFamily},
        {"ambisonics family", packet(1, 4, 2, {4, 0, 0, 1, 2, 3}), UnsupportedFamily},
        {"no mapping fields", packet(1, 2, 1), TooShort},
        {"table cut short", packet(1, 3, 1, {2, 1, 0, 1}), TooShort},
        {"no streams", packet(1, 1, 255, {0, 0, 0}), NoStreams},
        {"more coupled than streams", packet(1, 2, 1, {1, 2, 0, 1}), MoreCoupledThanStreams},
        {"more than 255 decoded channels", packet(1, 1, 255, {200, 100, 0}), TooManyStreams},
        {"channel of a missing stream", packet(1, 2, 1, {1, 1, 0, 2}), MappingOutOfRange},
        {"entry 254 of 3 channels", packet(1, 2, 255, {2, 1, 0, 254}), MappingOutOfRange},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseError(c.bytes), c.error) << c.what;

    // Accepted: a minor version, a silent channel, bytes after the table.
    const Bytes silentChannel = packet(2, 2, 1, {1, 1, 0, 255, 0xAA, 0xBB});
    // The table has two entries for two channels, 0 and 255, so 0xAA and 0xBB lie behind it and
    // are ignored.
    const std::optional<OpusHeader> header = OpusHeader::parse(silentChannel);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->version, 2);
    EXPECT_EQ(header->streamMap[1], 255);
    EXPECT_EQ(header->preskip, 312);
    EXPECT_EQ(header->inputSampleRate, 44100u);
}

TEST(OpusHeader, EveryCutOfAValidHeaderIsRefused)
{
    const Bytes whole = packet(1, 8, 1, {5, 3, 0, 6, 1, 2, 3, 4, 5, 7});
    // Without this the loop would prove nothing, as a packet that is invalid when whole could be
    // refused at every length.
    ASSERT_TRUE(OpusHeader::parse(whole).has_value());
    // The whole packet has 19 + 2 + 8 = 29 bytes, so the cuts fall in the fixed fields, between
    // the two counts and inside the table. Each must be reported as too short, before a partly
    // read value leads to another reason.
    for (size_t length = 0; length < whole.size(); ++length)
        EXPECT_EQ(parseError(cut(whole, length)), TooShort) << length;
}
