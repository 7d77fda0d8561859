// SPDX-License-Identifier: GPL-3.0-or-later
// Tags carried in chunks, read through the platform audio-file service: a
// Standard MIDI File in a "midi" chunk gives tempo and key.
#include "TestSupport.h"

#include "conversion/MetadataReader.h"
#include "metadata/AudioMetadata.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace {

QByteArray littleEndian32(uint32_t value)
{
    char bytes[4];
    qToLittleEndian<uint32_t>(value, bytes);
    return QByteArray(bytes, 4);
}

QByteArray chunk(const char *id, const QByteArray &payload)
{
    QByteArray bytes = QByteArray(id, 4) + littleEndian32(uint32_t(payload.size())) + payload;
    if (payload.size() % 2)
        bytes += '\0';
    return bytes;
}

// One track: tempo 500000 µs per quarter (120 BPM), key signature one flat, minor.
QByteArray midiFile()
{
    const QByteArray header("MThd\0\0\0\x06\0\0\0\x01\0\x60", 14);
    const QByteArray events("\x00\xFF\x51\x03\x07\xA1\x20"
                            "\x00\xFF\x59\x02\xFF\x01"
                            "\x00\xFF\x2F\x00",
                            17);
    QByteArray length(4, '\0');
    qToBigEndian<uint32_t>(uint32_t(events.size()), length.data());
    return header + "MTrk" + length + events;
}

} // namespace

TEST(PlatformChunks, AMIDIChunkGivesTempoAndKey)
{
    const QString folder = TestSupport::makeTemporaryFolder("chunks");
    // A file type the dispatch table does not name goes to the platform reader,
    // which recognises the content.
    const QString wave = folder + "/loop.bwf";
    TestSupport::runOrFail(
        "sox", {"-n", "-r", "44100", "-b", "16", "-c", "1", "-t", "wav", wave, "synth", "0.2", "sine", "440"});
    QByteArray bytes = TestSupport::readFile(wave) + chunk("midi", midiFile());
    bytes.replace(4, 4, littleEndian32(uint32_t(bytes.size() - 8)));
    TestSupport::writeFile(wave, bytes);

    auto metadata = MetadataReader::metadataFromFile(wave);
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->bpm(), 120);
    EXPECT_EQ(metadata->key(), "D Minor");
    ASSERT_TRUE(metadata->userData());
    EXPECT_EQ(metadata->userData()->value("midi").value(0), midiFile());
    EXPECT_EQ(metadata->sourceSampleRate(), 44100);
}
