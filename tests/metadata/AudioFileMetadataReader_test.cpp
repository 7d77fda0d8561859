// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/AudioFileMetadataReader.h"
#include "metadata/AudioMetadata.h"
#include "platform/FourCC.h"

#include <gtest/gtest.h>

namespace {

// Builds the chunk the reader parses: a 16-byte identifier, a four-byte count with the high byte
// first, then each key and value, both ended by a zero. The count fits one byte, so keep to at
// most 255 entries. With `terminateLast` false the final zero is cut off; without entries that
// would cut the count instead.
QByteArray appleLoopsChunk(const std::vector<std::pair<const char *, const char *>> &entries, bool terminateLast = true)
{
    const unsigned char identifier[16] = {0x29, 0x81, 0x92, 0x73, 0xB5, 0xBF, 0x4A, 0xEF,
                                          0xB7, 0x8D, 0x62, 0xD1, 0xEF, 0x90, 0xBB, 0x2C};
    QByteArray chunk(reinterpret_cast<const char *>(identifier), 16);
    chunk += QByteArray("\0\0\0", 3) + char(entries.size());
    for (const auto &[key, value] : entries)
        chunk += QByteArray(key) + '\0' + QByteArray(value) + '\0';
    if (!terminateLast)
        chunk.chop(1);
    return chunk;
}

} // namespace

TEST(AudioFileMetadataReader, StreamFactsBecomeProperties)
{
    AudioFileFacts facts;
    facts.containerName = "Apple CAF";
    facts.formatName = "Apple Lossless";
    // The rate loses its fraction (44100.7 becomes 44100), and the duration passes through a
    // float, so the expected length is `double(1.1f)`, which differs from 1.1.
    facts.sampleRate = 44100.7;
    facts.channelsPerFrame = 2;
    facts.formatID = fourCC("alac");
    facts.formatFlags = 3;
    facts.estimatedDuration = 1.1;
    facts.bitrate = 700000;
    // The low 16 bits of a Core Audio layout tag hold the channel count, the high ones the layout.
    // This layout reads as "Mid-Side"; the one used further down gives no channel mode.
    facts.channelLayoutTag = (104u << 16) | 2;
    // "data" and "fmt " are left out although they hold bytes. "bext" loses its empty block and
    // keeps the others in order; "LIST" has nothing but an empty block, so its key disappears.
    facts.userDataChunks = {
        {fourCC("data"), {"x"}}, {fourCC("fmt "), {"y"}}, {fourCC("bext"), {"one", "", "two"}}, {fourCC("LIST"), {""}}};

    AudioMetadata metadata;
    // A format already in the record wins over the name from the facts; the fresh record below
    // takes "Apple Lossless".
    metadata.setSourceFormat("Kept");
    AudioFileMetadataReader::addStreamFacts(facts, metadata);
    EXPECT_EQ(metadata.sourceKind(), "Apple CAF");
    EXPECT_EQ(metadata.sourceFormat(), "Kept");
    EXPECT_EQ(metadata.sourceSampleRate(), 44100);
    EXPECT_EQ(metadata.sourceChannels(), 2);
    EXPECT_EQ(metadata.sourceSampleSize(), 24); // from the ALAC flags
    EXPECT_EQ(metadata.sourceLength(), double(1.1f));
    EXPECT_EQ(metadata.sourceBitrate(), 700000);
    EXPECT_EQ(metadata.sourceChannelMode(), "Mid-Side");
    ASSERT_TRUE(metadata.userData());
    EXPECT_EQ(metadata.userData()->keys(), QStringList{"bext"});
    EXPECT_EQ(metadata.userData()->value("bext"), (QList<QByteArray>{"one", "two"}));

    facts.containerName.reset(); // a missing name clears the kind
    facts.channelLayoutTag = (147u << 16) | 6;
    AudioMetadata other;
    AudioFileMetadataReader::addStreamFacts(facts, other);
    EXPECT_FALSE(other.sourceKind());
    EXPECT_EQ(other.sourceFormat(), "Apple Lossless");
    EXPECT_FALSE(other.sourceChannelMode());
}

TEST(AudioFileMetadataReader, AppleLoopsKeyGenreAndTempo)
{
    // Major and minor are recognised in either case and added to the key; "neither" and "both" add
    // nothing. "Bc" comes out as "B Major", while "F#" without a key type stays whole. A null type
    // leaves the entry out.
    const struct {
        const char *keyType;
        const char *signature;
        const char *expectedKey;
    } cases[] = {
        {"minor", "A", "A Minor"}, {"MAJOR", "Bc", "B Major"}, {"neither", "A", "A"},
        {"both", "C", "C"},        {nullptr, "F#", "F#"},
    };
    for (const auto &c : cases) {
        std::vector<std::pair<const char *, const char *>> entries = {
            {"key signature", c.signature}, {"genre", "Loops"}, {"beat count", "8"}};
        if (c.keyType)
            entries.emplace_back("key type", c.keyType);
        AudioFileFacts facts;
        // An empty chunk and one with another identifier stand in front, so the search has to pass
        // over both to find the loop data.
        facts.userDataChunks = {{fourCC("uuid"), {QByteArray(), QByteArray(16, 'x'), appleLoopsChunk(entries)}}};
        AudioMetadata metadata;
        // The tempo is worked out from the length in the record, so the length has to be there
        // before `addTagFacts` runs: 8 / 4.0 * 60 = 120.
        metadata.setSourceLength(4.0);
        AudioFileMetadataReader::addTagFacts(facts, metadata);
        EXPECT_EQ(metadata.key(), c.expectedKey) << c.signature;
        EXPECT_EQ(metadata.trackGenre(), "Loops");
        EXPECT_EQ(metadata.bpm(), 120); // 8 beats in 4 seconds
    }

    // A key tag already read wins; a zero length gives no tempo.
    AudioFileFacts facts;
    facts.userDataChunks = {{fourCC("uuid"), {appleLoopsChunk({{"key signature", "A"}, {"beat count", "8"}})}}};
    AudioMetadata metadata;
    metadata.setKey("D Minor");
    metadata.setSourceLength(0.0);
    AudioFileMetadataReader::addTagFacts(facts, metadata);
    EXPECT_EQ(metadata.key(), "D Minor");
    EXPECT_FALSE(metadata.bpm());
}

TEST(AudioFileMetadataReader, AppleLoopsStringsStayInsideTheChunk)
{
    // Without its final zero the last value ends where the chunk ends, and comes out complete.
    auto entries = AudioFileMetadataReader::appleLoopsEntries(appleLoopsChunk({{"genre", "Rock"}}, false));
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ(entries->at(0).second, "Rock");
    // 24 bytes leave the identifier, the count and four letters of the first key, which is
    // returned cut short as "genr".
    entries = AudioFileMetadataReader::appleLoopsEntries(appleLoopsChunk({{"genre", "Rock"}}).left(24));
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->at(0).first, "genr");
    // A wrong identifier gives no result at all, while the right one with a count of zero gives an
    // empty list.
    EXPECT_FALSE(AudioFileMetadataReader::appleLoopsEntries(QByteArray(40, '\0')));
    EXPECT_TRUE(AudioFileMetadataReader::appleLoopsEntries(appleLoopsChunk({}))->empty());
}

TEST(AudioFileMetadataReader, InfoDictionaryFillsOnlyAbsentFields)
{
    AudioFileFacts facts;
    // Numbers are taken from the start of the text: "96.5" gives 96, "1999-01-01" gives 1999 and
    // "4/9" gives 4.
    facts.infoDictionary = {{"artist", "Info Artist"},       {"title", "Info Title"}, {"tempo", "96.5"},
                            {"year", "1999-01-01"},          {"track number", "4/9"}, {"ISRC", "USABC1"},
                            {"encoding application", "Tool"}};
    AudioMetadata metadata;
    metadata.setTrackTitle("Tag Title");
    AudioFileMetadataReader::addTagFacts(facts, metadata);
    EXPECT_EQ(metadata.trackArtist(), "Info Artist");
    EXPECT_EQ(metadata.trackTitle(), "Tag Title");
    EXPECT_EQ(metadata.bpm(), 96);
    EXPECT_EQ(metadata.trackYear(), 1999);
    EXPECT_EQ(metadata.trackNumber(), 4);
    EXPECT_EQ(metadata.ISRC(), "USABC1");
    EXPECT_EQ(metadata.sourceEncodedWith(), "Tool");
}

TEST(AudioFileMetadataReader, ChunkIdentifiersReadInOrder)
{
    EXPECT_EQ(AudioFileMetadataReader::stringFromOSType(fourCC("bext")), "bext");
    // The high byte comes first: 0x69, 0x64, 0x33, 0x20 are "i", "d", "3" and a space, and the
    // space is kept.
    EXPECT_EQ(AudioFileMetadataReader::stringFromOSType(0x69643320), "id3 ");
}
