// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/ZNMIDIParser.h"
#include "metadata/ZNMIDITrack.h"
#include "platform/ZNException.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

// Builds Standard MIDI Files byte by byte and checks what ZNMIDITrack and ZNMIDIParser read from
// them. The helpers nest: events go into a track chunk, track chunks into a file, and both length
// and count fields can be set to false values. The track tests cover tempo, key and events that
// are skipped or cut off; the parser tests cover the header, the walk over the chunks and damaged
// files. A result is an object, a null pointer or an exception named IllegalInput, depending on
// where the data breaks.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b += char(uint8_t(v));
    return b;
}

// Most significant byte first, as MIDI files store their numbers: 480 becomes 00 00 01 E0. The top
// byte needs no mask, since nothing is left above it after the shift.
QByteArray be32(uint32_t v)
{
    return bytes({int(v >> 24), int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)});
}

// A track chunk around the given events; `declared` overrides the length field.
QByteArray trackChunk(const QByteArray &events, std::optional<uint32_t> declared = {})
{
    // The declared length changes only the number in the header. The events are appended in full
    // either way, so a test can claim more data than there is.
    return "MTrk" + be32(declared.value_or(uint32_t(events.size()))) + events;
}

// A delta time of 0 followed by the end-of-track meta event FF 2F with length 0.
QByteArray endOfTrack()
{
    return bytes({0x00, 0xFF, 0x2F, 0x00});
}

// The header always has 6 bytes of content: format 1, the track count and the division. headerSize
// changes only the declared length, and trackCount only the announced number, so both can
// contradict the chunks that follow.
QByteArray midiFile(const QList<QByteArray> &chunks, uint16_t division = 480, uint32_t headerSize = 6,
                    std::optional<uint16_t> trackCount = {})
{
    QByteArray file = "MThd" + be32(headerSize) + bytes({0, 1});
    const uint16_t count = trackCount.value_or(uint16_t(chunks.size()));
    file += bytes({count >> 8, count & 0xFF, division >> 8, division & 0xFF});
    for (const QByteArray &c : chunks)
        file += c;
    return file;
}

} // namespace

TEST(ZNMIDITrack, TempoAndKeyEvents)
{
    const struct {
        const char *name;
        // The tempo is given in microseconds per quarter note in three bytes: 07 A1 20 is 500000,
        // and 60000000 / 500000 = 120 bpm. The first key byte is signed, positive for sharps and
        // negative for flats, so FD is -3, which is Eb Major or, with the second byte 1, C Minor.
        // Values from -10 to 10 are accepted, and others leave the key unset.
        QByteArray events;
        // 0 stands for no usable tempo.
        uint32_t bpm;
        std::optional<QString> key;
        // The cases with false end in an event that runs past the data. Adding an end-of-track
        // event would put bytes there for it to swallow, and the end of the data would no longer
        // be what is tested.
        bool endOfTrackEvent = true; // false: the events run to the end of the data
    } cases[] = {
        {"120 bpm", bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}), 120, std::nullopt},
        {"60 bpm", bytes({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}), 60, std::nullopt},
        {"tempo 0 is not divided by", bytes({0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00}), 0, std::nullopt},
        {"tempo 0 keeps the earlier tempo",
         bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00}), 120,
         std::nullopt},
        {"tempo event too short is ignored", bytes({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1, 0x00, 0x90, 0x40, 0x40}), 0,
         std::nullopt},
        {"D Major", bytes({0x00, 0xFF, 0x59, 0x02, 0x02, 0x00}), 0, "D Major"},
        {"three sharps minor", bytes({0x00, 0xFF, 0x59, 0x02, 0x03, 0x01}), 0, "F# Minor"},
        {"Eb Major", bytes({0x00, 0xFF, 0x59, 0x02, 0xFD, 0x00}), 0, "Eb Major"},
        {"three flats minor", bytes({0x00, 0xFF, 0x59, 0x02, 0xFD, 0x01}), 0, "C Minor"},
        {"no signature minor", bytes({0x00, 0xFF, 0x59, 0x02, 0x00, 0x01}), 0, "A Minor"},
        {"one flat minor", bytes({0x00, 0xFF, 0x59, 0x02, 0xFF, 0x01}), 0, "D Minor"},
        {"seven sharps minor", bytes({0x00, 0xFF, 0x59, 0x02, 0x07, 0x01}), 0, "A# Minor"},
        {"ten sharps", bytes({0x00, 0xFF, 0x59, 0x02, 0x0A, 0x00}), 0, "A# Major"},
        {"ten flats", bytes({0x00, 0xFF, 0x59, 0x02, 0xF6, 0x00}), 0, "Ebb Major"},
        {"eleven sharps ignored", bytes({0x00, 0xFF, 0x59, 0x02, 0x0B, 0x00}), 0, std::nullopt},
        {"minus 128 ignored", bytes({0x00, 0xFF, 0x59, 0x02, 0x80, 0x00}), 0, std::nullopt},
        {"second key wins", bytes({0x00, 0xFF, 0x59, 0x02, 0x02, 0x00, 0x00, 0xFF, 0x59, 0x02, 0x03, 0x01}), 0,
         "F# Minor"},
        {"last tempo wins", bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x10, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}),
         60, std::nullopt},
        {"channel events and running status skipped",
         bytes({0x00, 0x90, 0x3C, 0x40, 0x10, 0x3E, 0x40, 0x00, 0xC0, 0x05, 0x00,
                0xE0, 0x00, 0x40, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}),
         120, std::nullopt},
        {"system exclusive skipped",
         bytes({0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x00, 0xFF, 0x59, 0x02, 0x02, 0x00}), 0, "D Major"},
        {"other meta events skipped",
         bytes({0x00, 0xFF, 0x03, 0x04, 'N', 'a', 'm', 'e', 0x81, 0x00, 0xFF, 0x59, 0x02, 0x01, 0x00}), 0, "G Major"},
        {"long delta time", bytes({0x8F, 0xFF, 0xFF, 0x7F, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}), 120, std::nullopt},
        {"running status before any status", bytes({0x00, 0x40, 0x40, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}), 120,
         std::nullopt},
        {"channel data past the end", bytes({0x00, 0xFF, 0x59, 0x02, 0x02, 0x00, 0x00, 0x90, 0x3C}), 0, "D Major",
         false},
        {"meta length past the end",
         bytes({0x00, 0xFF, 0x59, 0x02, 0x02, 0x00, 0x00, 0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 'x'}), 0, "D Major",
         false},
        {"huge system-exclusive length",
         bytes({0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}), 0, std::nullopt,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto track = ZNMIDITrack::create(trackChunk(c.endOfTrackEvent ? c.events + endOfTrack() : c.events));
        ASSERT_TRUE(track);
        EXPECT_EQ(track->bpm(), c.bpm);
        EXPECT_EQ(track->key(), c.key);
    }

    // No data at all still gives a track, with neither tempo nor key. A partial or foreign chunk
    // name gives none, while the bare name without a length field is accepted.
    auto empty = ZNMIDITrack::create(QByteArray());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->bpm(), 0u);
    EXPECT_FALSE(empty->key());
    EXPECT_FALSE(ZNMIDITrack::create("MTr"));
    EXPECT_FALSE(ZNMIDITrack::create("XTrk" + be32(0)));
    EXPECT_TRUE(ZNMIDITrack::create("MTrk"));
}

TEST(ZNMIDITrack, EventCutOffByTheEndThrows)
{
    // Tempo and key data, type and length bytes have to be complete, unlike the skipped payloads
    // in the test above, which may run past the end without an exception. Each row stops inside a
    // different part of an event.
    const QByteArray cut[] = {
        bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1}), // tempo data
        bytes({0x00, 0xFF, 0x59, 0x02, 0x02}),       // key data
        bytes({0x00, 0xFF}),                         // meta type
        bytes({0x00, 0xFF, 0x51}),                   // meta length
        bytes({0x00, 0xFF, 0x51, 0x83}),             // meta length continues
        bytes({0x83}),                               // delta time
        bytes({0x00}),                               // a delta time and no event
        bytes({0x00, 0xF0}),                         // system-exclusive length
    };
    for (const QByteArray &events : cut) {
        SCOPED_TRACE(events.toHex().toStdString());
        try {
            // Reaching the next line means nothing was thrown. The exception is caught inside the
            // loop so that the remaining rows still run.
            ZNMIDITrack::create(trackChunk(events));
            ADD_FAILURE() << "no exception";
        } catch (const ZNException &e) {
            EXPECT_EQ(e.name(), ZNException::IllegalInput);
        }
    }
}

TEST(ZNMIDIParser, HeaderFields)
{
    const QByteArray track = trackChunk(bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}) + endOfTrack());
    auto parser = ZNMIDIParser::create(midiFile({track}, 480));
    ASSERT_TRUE(parser);
    EXPECT_EQ(parser->headerChunkSize(), 6u);
    EXPECT_EQ(parser->format(), 1u);
    EXPECT_EQ(parser->trackCount(), 1u);
    EXPECT_EQ(parser->timeFormat(), 0);
    EXPECT_EQ(parser->ticksPerBeat(), 480);
    EXPECT_EQ(parser->framesPerSecond(), 0);
    EXPECT_EQ(parser->ticksPerFrame(), 0);
    ASSERT_EQ(parser->tracks().size(), 1u);
    EXPECT_EQ(parser->tracks()[0]->bpm(), 120u);

    // The top bit of the division selects frame-based timing. 0xE728 splits into 0xE7, which is
    // 0x67 without that bit, and 0x28, which is 40 ticks per frame. The fields of the other time
    // format stay 0, here and in the 480 case above.
    auto smpte = ZNMIDIParser::create(midiFile({track}, 0xE728));
    ASSERT_TRUE(smpte);
    EXPECT_EQ(smpte->timeFormat(), 1);
    EXPECT_EQ(smpte->ticksPerFrame(), 40);
    EXPECT_EQ(smpte->framesPerSecond(), 0x67);
    EXPECT_EQ(smpte->ticksPerBeat(), 0);
}

TEST(ZNMIDIParser, TracksInSequence)
{
    // Tempo and key sit in different tracks, so the checks can tell which track was read and in
    // what order.
    const QByteArray tempo = trackChunk(bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}) + endOfTrack());
    const QByteArray key = trackChunk(bytes({0x00, 0xFF, 0x59, 0x02, 0x02, 0x00}) + endOfTrack());
    // The payload has an odd length and no padding byte, so the next chunk starts right after 4 +
    // 4 + 3 = 11 bytes.
    const QByteArray alien = "XFIH" + be32(3) + "abc";

    // A larger declared header still has its first track at byte 14.
    auto bigHeader = ZNMIDIParser::create(midiFile({tempo, key}, 96, 10));
    // Trusting the declared size of 10 would put the first chunk at 8 + 10 = 18, inside the first
    // track's own header, and neither track would be found.
    ASSERT_TRUE(bigHeader);
    ASSERT_EQ(bigHeader->tracks().size(), 2u);
    EXPECT_EQ(bigHeader->tracks()[0]->bpm(), 120u);
    EXPECT_EQ(bigHeader->tracks()[1]->key(), "D Major");

    // A chunk that is not a track is passed over but counted.
    auto withAlien = ZNMIDIParser::create(midiFile({alien, key}));
    // The file announces two chunks, and the alien one uses up one of them, which leaves a single
    // track in the list.
    ASSERT_TRUE(withAlien);
    ASSERT_EQ(withAlien->tracks().size(), 1u);
    EXPECT_EQ(withAlien->tracks()[0]->key(), "D Major");

    // Only as many tracks as announced.
    auto fewer = ZNMIDIParser::create(midiFile({tempo, key}, 96, 6, 1));
    ASSERT_TRUE(fewer);
    EXPECT_EQ(fewer->tracks().size(), 1u);
}

TEST(ZNMIDIParser, HostileFilesStayInBounds)
{
    const QByteArray key = bytes({0x00, 0xFF, 0x59, 0x02, 0x02, 0x00});
    // A header takes 14 bytes: name, length and three 16-bit fields. The first three inputs are
    // shorter than that, and the fourth has the full length but the wrong name.
    EXPECT_FALSE(ZNMIDIParser::create(QByteArray()));
    EXPECT_FALSE(ZNMIDIParser::create("MThd"));
    EXPECT_FALSE(ZNMIDIParser::create("MThd" + be32(6) + bytes({0, 1, 0})));
    EXPECT_FALSE(ZNMIDIParser::create("RIFF" + be32(6) + bytes({0, 1, 0, 1, 0, 96})));

    // Announces tracks that are not there.
    auto missing = ZNMIDIParser::create(midiFile({}, 96, 6, 0xFFFF));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->trackCount(), 0xFFFFu);
    EXPECT_TRUE(missing->tracks().empty());

    // A track whose length runs far past the data is read up to the end of the data.
    auto longTrack = ZNMIDIParser::create(midiFile({trackChunk(key + endOfTrack(), 0xFFFFFFF0u)}));
    // The length is close to the 32-bit limit on purpose: added to the data offset 22 in 32 bits,
    // it would wrap round to 6 and seem to fit.
    ASSERT_TRUE(longTrack);
    ASSERT_EQ(longTrack->tracks().size(), 1u);
    EXPECT_EQ(longTrack->tracks()[0]->key(), "D Major");

    // A chunk header cut short ends the track list.
    auto cutHeader = ZNMIDIParser::create(midiFile({trackChunk(key + endOfTrack()), "MTrk" + bytes({0, 0})}, 96, 6, 5));
    // The second chunk has 6 of its 8 header bytes. The parser keeps the track it already has and
    // does not reject the file, although five were announced.
    ASSERT_TRUE(cutHeader);
    EXPECT_EQ(cutHeader->tracks().size(), 1u);

    // Random damage: every outcome is a parser, nothing, or the cut-off exception.
    QRandomGenerator random(20240601);
    // The generator has a fixed seed, so a failing round comes back on the next run. The undamaged
    // file holds each group of events the track reader treats differently: tempo, channel events
    // with running status, system exclusive, key and end of track.
    const QByteArray good = midiFile({trackChunk(bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x90, 0x3C,
                                                        0x40, 0x10, 0x3E, 0x40, 0x00, 0xF0, 0x02, 0x01, 0xF7}) +
                                                 key + endOfTrack()),
                                      trackChunk(key + endOfTrack())});
    for (int round = 0; round < 5000; ++round) {
        // bounded() excludes its limit, so the + 1 lets the whole file through as well as any
        // shorter part, down to nothing.
        QByteArray damaged = good.left(int(random.bounded(good.size() + 1)));
        const int flips = int(random.bounded(6));
        // Changes start at byte 14 so that they hit the tracks and not the file header, where a
        // wrong name would end the parse early. The size check also keeps bounded() from being
        // called with 0.
        for (int f = 0; f < flips && damaged.size() > 14; ++f)
            damaged[int(14 + random.bounded(damaged.size() - 14))] = char(random.bounded(256));
        try {
            auto parser = ZNMIDIParser::create(damaged);
            // A null pointer is a valid outcome here. Otherwise every track is used once, so that
            // a broken object would show itself.
            if (parser)
                for (const auto &t : parser->tracks())
                    (void)t->bpm();
        } catch (const ZNException &e) {
            EXPECT_EQ(e.name(), ZNException::IllegalInput);
        }
    }
}
