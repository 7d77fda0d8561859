// SPDX-License-Identifier: GPL-3.0-or-later
// Album figures from measured tracks, and the record copy the loudness values
// are written into.
#include "conversion/LoudnessTagging.h"

#include "audio/LoudnessMeter.h"
#include "metadata/AudioMetadata.h"
#include "metadata/MetadataJson.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// `seconds` of a 1 kHz tone at `amplitude` (16-bit stereo, 48 kHz), metered.
std::shared_ptr<const LoudnessMeter> meteredTone(double amplitude, double seconds)
{
    // The meter is told exactly how the vector below is laid out: two channels of two bytes each
    // make a 4-byte frame, and uncompressed audio has one frame per packet. A change to the
    // channel count or bit depth must be carried through all the byte fields and the sample
    // generation.
    AudioStreamBasicDescription format{};
    format.mSampleRate = 48000;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kDecoderOutputFormatFlags;
    format.mBytesPerFrame = 4;
    format.mFramesPerPacket = 1;
    format.mBytesPerPacket = 4;
    format.mChannelsPerFrame = 2;
    format.mBitsPerChannel = 16;
    const AudioChannelLayoutPtr layout = channelLayoutWithTag(kAudioChannelLayoutTag_Stereo);
    auto meter = std::make_shared<LoudnessMeter>(format, layout.get());
    // Two samples are stored per frame, so a tone of 4 seconds takes 192000 frames, or 384000
    // interleaved values.
    std::vector<int16_t> samples(size_t(seconds * 48000) * 2);
    // The integer division i / 2 gives both samples of a frame the same time, so left and right
    // carry an identical tone; samples 6 and 7, for example, both belong to frame 3.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(std::lround(amplitude * 32767 * std::sin(2 * M_PI * 1000 * double(i / 2) / 48000)));
    meter->addFrames(std::as_bytes(std::span(samples)));
    return meter;
}

} // namespace

TEST(LoudnessTagging, AnAlbumCountsEachSourceOnceAndAlbumsStayApart)
{
    // The tones differ in both level and length, so each source has its own weight in the album
    // and counting one twice moves the result.
    const auto loud = meteredTone(0.5, 4);
    const auto quiet = meteredTone(0.2, 2);
    const auto other = meteredTone(0.05, 3);
    // The loud source has two outputs (two formats); the other is an album of its own.
    const std::vector<LoudnessTagging::MeasuredTrack> tracks = {
        {"/in/loud.flac", "album\nA\nX", loud},
        {"/in/quiet.flac", "album\nA\nX", quiet},
        {"/in/loud.flac", "album\nA\nX", loud},
        {"/in/other.flac", "folder\n/in", other},
    };
    // Results are matched to tracks by position, which is why the sizes must agree before anything
    // is indexed.
    const std::vector<ReplayGainValues> values = LoudnessTagging::albumValues(tracks);
    ASSERT_EQ(values.size(), tracks.size());

    // The expected gain is worked out from the two distinct meters alone, though the first album
    // has three rows.
    const LoudnessMeter *once[] = {loud.get(), quiet.get()};
    const double album = ReplayGainValues::gainForLoudness(LoudnessMeter::albumLoudness(once),
                                                           ReplayGainValues::kReplayGainReferenceLoudness);
    const LoudnessMeter *twice[] = {loud.get(), quiet.get(), loud.get()};
    // This guards the test data itself: if repeating the loud meter changed the gain by 0.05 or
    // less, the comparisons below could pass for the wrong reason.
    ASSERT_GT(std::abs(album - ReplayGainValues::gainForLoudness(LoudnessMeter::albumLoudness(twice),
                                                                 ReplayGainValues::kReplayGainReferenceLoudness)),
              0.05)
        << "the case would not show a source counted twice";
    // Rows 0 to 2 share one album key, so they get the same album gain, and the repeated row 2
    // gets it too, while each keeps the track gain of its own meter.
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(*values[i].albumGain(), album);
        // The album peak is that of the loudest member, here the 0.5 tone and not the 0.2 one.
        EXPECT_EQ(*values[i].albumPeakText(), ReplayGainValues::peakText(loud->truePeak()));
        EXPECT_DOUBLE_EQ(values[i].trackGain(), ReplayGainValues::forTrack(*tracks[i].meter).trackGain());
    }
    // An album of one track has nothing to combine with, so its album figures equal its track
    // figures.
    EXPECT_DOUBLE_EQ(*values[3].albumGain(), values[3].trackGain());
    EXPECT_EQ(*values[3].albumPeakText(), values[3].trackPeakText());
}

TEST(LoudnessTagging, ARecordCopyHoldsEveryValueAndIsARecordOfItsOwn)
{
    AudioMetadata record;
    record.setTrackTitle(QString("Title"));
    record.setTrackArtists({"One", "Two"});
    record.setTrackNumber(3);
    record.setPartOfACompilation(true);
    record.setExtendedField(ExtendedField::replayGainTrackGain, {"-1.00 dB"});
    record.setOtherField("CUSTOM", {"a", "b"});
    record.setSourceFormat(QString("FLAC"));
    record.setSourceSampleRate(44100);
    record.setUserData(AudioMetadata::UserData{{"bext", {QByteArray("broadcast")}}});

    const std::unique_ptr<AudioMetadata> copy = record.copy();
    // Comparing the serialized form covers the tags in one step; source format, sample rate and
    // user data are compared directly after it.
    EXPECT_EQ(QJsonDocument(MetadataJson::toJson(*copy)).toJson().toStdString(),
              QJsonDocument(MetadataJson::toJson(record)).toJson().toStdString());
    EXPECT_EQ(copy->sourceFormat(), record.sourceFormat());
    EXPECT_EQ(copy->sourceSampleRate(), 44100);
    EXPECT_EQ(copy->userData(), record.userData());

    // Changing the copy must leave the original alone, both for a list-valued field and for a
    // plain title; storage shared between the two would show up here.
    copy->setExtendedField(ExtendedField::replayGainTrackGain, {"-2.00 dB"});
    copy->setTrackTitle(QString("Changed"));
    EXPECT_EQ(record.extendedField(ExtendedField::replayGainTrackGain), QStringList{"-1.00 dB"});
    EXPECT_EQ(record.trackTitle(), QString("Title"));
}
