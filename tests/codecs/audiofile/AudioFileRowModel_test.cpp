// SPDX-License-Identifier: GPL-3.0-or-later
// The options row of the audio-file formats: what it offers comes from the
// audio file service's answers, and every record it leaves behind is one the
// service writes.
#include "TestSupport.h"

#include "audio/AudioFileService.h"
#include "codecs/audiofile/AudioFileEncodeOperation.h"
#include "codecs/audiofile/AudioFileRowModel.h"
#include "conversion/EncoderSettings.h"
#include "conversion/OutputFormatOptions.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

namespace {

using ES = EncoderSettings;

// These three are whole masks, compared with EXPECT_EQ, so a stray or missing bit in a repaired
// record fails a test. Byte order is kept apart in kBig and added with |, which makes plain
// kInteger and kFloat the little-endian forms.
constexpr uint32_t kInteger = ES::kFormatFlagIsSignedInteger | ES::kFormatFlagIsPacked;
constexpr uint32_t kFloat = ES::kFormatFlagIsFloat | ES::kFormatFlagIsPacked;
constexpr uint32_t kBig = ES::kFormatFlagIsBigEndian;

// Fills a settings record directly, without going through the row, so a test can start from
// combinations the menus would not offer, such as 12-bit WAVE. A bit depth of 0 is a legal
// starting value that names no particular width.
std::shared_ptr<ES> record(uint32_t fileType, uint32_t formatID, const char *extension, uint32_t bitDepth = 0,
                           uint32_t flags = kInteger, CodecId type = CodecId::AudioFile)
{
    auto s = std::make_shared<ES>();
    s->setEncoderType(type);
    s->setFileType(fileType);
    s->setFormatID(formatID);
    s->setExtension(extension);
    s->setBitDepth(bitDepth);
    s->setFormatFlags(flags);
    return s;
}

// Keeps menu order, so comparing the result with a list checks the order of the visible items as
// well as which ones they are.
QList<int64_t> visibleTags(const OptionMenu &menu)
{
    QList<int64_t> tags;
    for (const OptionItem &item : menu.items())
        if (!item.hidden)
            tags << item.tag;
    return tags;
}

// Describes packed, interleaved, little-endian integer PCM at 44100 Hz. One packet is one frame,
// which is why both byte counts are equal: 16 bits in 2 channels gives 16 / 8 * 2 = 4 bytes. The
// division is an integer one, so bits has to be a multiple of 8.
AudioStreamBasicDescription pcmSource(uint32_t bits, uint32_t channels)
{
    AudioStreamBasicDescription f{};
    f.mSampleRate = 44100;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kInteger;
    f.mBitsPerChannel = bits;
    f.mChannelsPerFrame = channels;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = f.mBytesPerPacket = bits / 8 * channels;
    return f;
}

class AudioFileRow : public ::testing::Test {
protected:
    // The defaults store outlives a single test, so remembered settings are dropped first;
    // otherwise the outcome could depend on which tests ran before.
    void SetUp() override { UserDefaults::standardUserDefaults().removeObjectForKey("previousCoreAudioSettings"); }

    // Configuring the menus also repairs the record in place. The caller shares that record, so a
    // test may ignore the returned model and just look at its own settings afterwards.
    std::unique_ptr<AudioFileRowModel> row(const std::shared_ptr<ES> &settings)
    {
        auto made = std::make_unique<AudioFileRowModel>(settings);
        made->configureMenuItems();
        return made;
    }
};

} // namespace

TEST_F(AudioFileRow, QualityIsRoundedDownToTheCodecsSteps)
{
    // Each pair is the quality set and the step expected. 126 falls to 96 although 127 is closer,
    // so this is no rounding to nearest, and 200 lies past the last step and ends at 127.
    const std::pair<int64_t, int64_t> cases[] = {{31, 0}, {50, 32}, {100, 96}, {126, 96}, {127, 127}, {200, 127}};
    for (const auto &[quality, step] : cases) {
        auto s = record(ES::kFileTypeWAVE, ES::kFormatLinearPCM, "wav");
        s->setQuality(quality);
        row(s);
        EXPECT_EQ(s->quality(), step) << quality;
    }
}

TEST_F(AudioFileRow, AACOffersTheModesAndRatesOfTheEncoder)
{
    const struct {
        ES::BitrateMethod method;
        ES::BitrateMethod expected;
        const char *label;
    } modes[] = {
        {ES::AverageBitrate, ES::AverageBitrate, "Average Bitrate"},
        {ES::ConstantBitrate, ES::AverageBitrate, "Average Bitrate"}, // FFmpeg's AAC has no constant mode
        {ES::ConstrainedVariableBitrate, ES::AverageBitrate, "Average Bitrate"},
        {ES::VariableBitrate, ES::VariableBitrate, "VBR Quality: 90"},
    };
    for (const auto &c : modes) {
        // The 24 bits and integer flags are PCM properties set on purpose: the checks below for 0
        // show that choosing AAC clears both.
        auto s = record(ES::kFileTypeM4A, ES::kFormatAAC, "m4a", 24, kInteger);
        s->setBitrateMethod(c.method);
        s->setVbrQuality(90);
        s->setBitrate(256000);
        auto r = row(s);
        EXPECT_EQ(s->bitrateMethod(), c.expected) << int(c.method);
        EXPECT_EQ(r->bitrateLabel(), c.label);
        // The quality slider and the bitrate menu exclude each other: variable bitrate shows the
        // slider, the average mode shows the menu.
        EXPECT_EQ(r->vbrQualitySliderHidden(), c.expected != ES::VariableBitrate);
        EXPECT_EQ(r->bitrateMenu().isHidden(), c.expected == ES::VariableBitrate);
        // The same two modes stay on offer whichever method the record came in with.
        EXPECT_EQ(visibleTags(r->bitrateModeMenu()), (QList<int64_t>{1, 3}));
        EXPECT_EQ(s->bitDepth(), 0u);
        EXPECT_EQ(s->formatFlags(), 0u);
        EXPECT_FALSE(r->encodingMenu().hasVisibleItemWithTag(ES::kFormatAppleLossless));
    }

    // The list follows the channels; a rate it lacks becomes the encoder's own.
    auto stereo = record(ES::kFileTypeM4A, ES::kFormatAAC, "m4a");
    stereo->setBitrateMethod(ES::AverageBitrate);
    // 250000 is not moved to a neighbouring rate but replaced by 128000, the stereo fallback. For
    // mono below, 256000 exceeds the list's top of 160000 and becomes 64000.
    stereo->setBitrate(250000);
    auto r = row(stereo);
    EXPECT_EQ(r->bitrateMenu().items().last().tag, 320000);
    EXPECT_EQ(r->bitrateMenu().items().last().title, "320.00 kbps");
    EXPECT_EQ(stereo->bitrate(), 128000);
    auto mono = record(ES::kFileTypeM4A, ES::kFormatAAC, "m4a");
    mono->setChannelMode(ES::Mono);
    mono->setBitrate(256000);
    r = row(mono);
    EXPECT_EQ(r->bitrateMenu().items().last().tag, 160000);
    EXPECT_EQ(mono->bitrate(), 64000);

    // Only the encoder's sample rates are offered.
    auto high = record(ES::kFileTypeM4A, ES::kFormatAAC, "m4a");
    // An unsupported sample rate is reset to 0 and not lowered to the nearest one. The item tagged
    // 0 therefore has to stay visible, which the loop below allows for.
    high->setSampleRate(176400);
    r = row(high);
    EXPECT_EQ(high->sampleRate(), 0);
    const std::vector<uint32_t> rates = AudioFileService::encodeSampleRates(ES::kFormatAAC);
    // Compares in both directions: a supported rate that is hidden fails just like an unsupported
    // one that is shown.
    for (const OptionItem &item : r->sampleRateMenu().items())
        EXPECT_EQ(!item.hidden,
                  item.tag == 0 || std::find(rates.begin(), rates.end(), uint32_t(item.tag)) != rates.end())
            << item.tag;
}

TEST_F(AudioFileRow, AppleLosslessOffersTheDepthsFFmpegWrites)
{
    // 28 is no depth the menu offers, so the record falls back to 0, which the menu shows as tag
    // 16.
    auto m4a = record(ES::kFileTypeM4A, ES::kFormatAppleLossless, "m4a", 28);
    auto r = row(m4a);
    EXPECT_EQ(m4a->bitDepth(), 0u);
    EXPECT_EQ(r->bitDepthMenu().selectedTag(), 16);
    EXPECT_EQ(visibleTags(r->encodingMenu()), (QList<int64_t>{ES::kFormatAppleLossless}));
    // 20 and 32 bits are not written by FFmpeg's encoder.
    EXPECT_EQ(visibleTags(r->bitDepthMenu()), (QList<int64_t>{16, 17, 19}));
    // Writing to the record does not pass through the model, so a new row is needed to repair the
    // value.
    m4a->setBitDepth(32);
    r = row(m4a);
    EXPECT_EQ(m4a->bitDepth(), 0u);
    // Tags in this menu are identifiers, not widths: 19 stores 24 bits here, while a 16-bit record
    // selects tag 17 further down.
    r->bitDepthChanged(19);
    EXPECT_EQ(m4a->bitDepth(), 24u);
    EXPECT_EQ(m4a->bitrate(), 0);

    auto caf = record(ES::kFileTypeCAF, ES::kFormatAppleLossless, "caf", 16);
    r = row(caf);
    // The service may list one format ID several times, once per data format. Collecting each ID
    // at its first appearance gives the list the encoding menu has to match, order included.
    QList<int64_t> held;
    for (const WritableFileType::DataFormat &format : AudioFileService::writableFileType(ES::kFileTypeCAF)->dataFormats)
        if (!held.contains(format.formatID))
            held << format.formatID;
    EXPECT_EQ(visibleTags(r->encodingMenu()), held);
    EXPECT_EQ(r->bitDepthMenu().selectedTag(), 17);
}

TEST_F(AudioFileRow, LinearPCMOffersTheByteOrdersOfTheContainer)
{
    const struct {
        uint32_t fileType;
        const char *extension;
        uint32_t bitDepth;
        uint32_t flags;
        QList<int64_t> orders; // 1 little, 2 big
        uint32_t flagsAfter;
    } cases[] = {
        {ES::kFileTypeWAVE, "wav", 0, kInteger, {1}, kInteger},
        {ES::kFileTypeWAVE, "wav", 24, kInteger | kBig, {1}, kInteger},
        {ES::kFileTypeAIFF, "aif", 0, kInteger | kBig, {2}, kInteger | kBig},
        {ES::kFileTypeAIFF, "aif", 16, kInteger, {2}, kInteger | kBig},
        {ES::kFileTypeCAF, "caf", 0, kInteger, {1, 2}, kInteger},
        {ES::kFileTypeCAF, "caf", 32, kFloat | kBig, {1, 2}, kFloat | kBig},
        // AIFF-C holds little-endian 16-bit samples ("sowt") and big-endian ones.
        {ES::kFileTypeAIFC, "aifc", 16, kInteger, {1, 2}, kInteger},
        {ES::kFileTypeAIFC, "aifc", 24, kInteger, {2}, kInteger | kBig},
    };
    for (const auto &c : cases) {
        // Names the container and depth in any failure, since all rows of the table run through
        // the same expectations.
        SCOPED_TRACE(fourCCToString(c.fileType).toStdString() + " " + std::to_string(c.bitDepth));
        auto s = record(c.fileType, ES::kFormatLinearPCM, c.extension, c.bitDepth, c.flags);
        auto r = row(s);
        EXPECT_EQ(visibleTags(r->endiannessMenu()), c.orders);
        EXPECT_EQ(s->formatFlags(), c.flagsAfter);
        EXPECT_EQ(s->bitDepth(), c.bitDepth);
        EXPECT_EQ(r->endiannessMenu().selectedTag(), (c.flagsAfter & kBig) ? 2 : 1);
    }

    // A width no container takes becomes 16 bits; a kind the container lacks
    // becomes the container's kind of that width.
    auto odd = record(ES::kFileTypeWAVE, ES::kFormatLinearPCM, "wav", 12);
    // The discarded row has already repaired the record, here from 12 to 16 bits.
    row(odd);
    EXPECT_EQ(odd->bitDepth(), 16u);
    // WAVE keeps 8-bit samples unsigned, so the width survives and only the signed flag is
    // dropped, leaving the packed flag alone.
    auto signedByte = record(ES::kFileTypeWAVE, ES::kFormatLinearPCM, "wav", 8, kInteger);
    row(signedByte);
    EXPECT_EQ(signedByte->bitDepth(), 8u);
    EXPECT_EQ(signedByte->formatFlags(), ES::kFormatFlagIsPacked);

    // Sound Designer II stores at most 24 bits.
    auto sd2 = record(ES::kFileTypeSoundDesignerII, ES::kFormatLinearPCM, "sd2", 32, kInteger | kBig,
                      CodecId::SoundDesignerII);
    auto r = row(sd2);
    // The depth goes to 0 here, not down to 24.
    EXPECT_EQ(sd2->bitDepth(), 0u);
    EXPECT_FALSE(r->bitDepthMenu().hasVisibleItemWithTag(AudioFileRowModel::linearPCMBitDepthTag(32, kInteger)));
    EXPECT_TRUE(r->bitDepthMenu().hasVisibleItemWithTag(AudioFileRowModel::linearPCMBitDepthTag(24, kInteger)));

    // Choosing a width keeps the byte order and sets the kind.
    auto chosen = record(ES::kFileTypeCAF, ES::kFormatLinearPCM, "caf", 16, kInteger | kBig);
    r = row(chosen);
    // The tag is built from kFloat without kBig, yet the record ends up with both: the width and
    // kind come from the tag, the byte order from the record. Picking order 1 afterwards removes
    // only the big-endian bit.
    r->bitDepthChanged(AudioFileRowModel::linearPCMBitDepthTag(32, kFloat));
    EXPECT_EQ(chosen->bitDepth(), 32u);
    EXPECT_EQ(chosen->formatFlags(), kFloat | kBig);
    r->endiannessChanged(1);
    EXPECT_EQ(chosen->formatFlags(), kFloat);
}

TEST_F(AudioFileRow, TheAACExtensionsChooseTheMPEG4Container)
{
    auto s = record(ES::kFileTypeM4A, ES::kFormatAAC, "m4a");
    auto r = row(s);
    EXPECT_TRUE(r->extensionMenu().hasVisibleItemWithTag(5));
    EXPECT_TRUE(r->extensionMenu().hasVisibleItemWithTag(6));
    // Taken after the row is configured, so anything stored by that step is part of the baseline
    // and only the extension changes are measured.
    const QVariantMap memory = UserDefaults::standardUserDefaults().dictionaryForKey("previousCoreAudioSettings");
    // Tag 6 changes the file type along with the extension, and tag 5 must restore both.
    r->extensionChanged(6);
    EXPECT_EQ(s->fileType(), ES::kFileTypeMPEG4);
    EXPECT_EQ(s->extension(), "mp4");
    r->extensionChanged(5);
    EXPECT_EQ(s->fileType(), ES::kFileTypeM4A);
    EXPECT_EQ(s->extension(), "m4a");
    EXPECT_EQ(UserDefaults::standardUserDefaults().dictionaryForKey("previousCoreAudioSettings"), memory)
        << "an extension change is not remembered";
}

TEST_F(AudioFileRow, EveryRepairedRecordIsOneTheServiceWrites)
{
    // Every format is paired with every container, including pairs that do not belong together,
    // because repair has to turn each of them into something writable.
    const uint32_t formats[] = {ES::kFormatLinearPCM, ES::kFormatAAC,  ES::kFormatHEAAC, ES::kFormatAppleLossless,
                                ES::kFormatULaw,      ES::kFormatIMA4, ES::kFormatAMR,   ES::kFormatILBC};
    const uint32_t depths[] = {0, 8, 12, 16, 20, 24, 32, 64};
    // The last entry, packed alone, stands for unsigned integer samples.
    const uint32_t flags[] = {kInteger, kInteger | kBig, kFloat, kFloat | kBig, ES::kFormatFlagIsPacked};
    int records = 0;
    for (const WritableFileType &type : AudioFileService::writableFileTypes())
        for (uint32_t formatID : formats)
            for (uint32_t depth : depths)
                for (uint32_t flag : flags) {
                    const CodecId codec =
                        type.fileType == ES::kFileTypeSoundDesignerII ? CodecId::SoundDesignerII : CodecId::AudioFile;
                    // The extension "x" is a placeholder that must not survive: repair has to
                    // replace it for the check below to pass.
                    auto s = record(type.fileType, formatID, "x", depth, flag, codec);
                    OutputFormatOptions::repair(*s);
                    ++records;
                    EXPECT_TRUE(type.extensions.contains(s->extension()) || s->extension() == "mp4" ||
                                s->extension() == "m4a");
                    // The plan is made from the source format as well as the record, so each
                    // repaired record is tried with two source widths.
                    for (uint32_t sourceBits : {16u, 24u}) {
                        const auto plan = AudioFileEncodeOperation::planOutput(*s, pcmSource(sourceBits, 2), nullptr);
                        // Writability is asked of the container the loop started with. The message
                        // prints the request and the repaired values side by side, so a failing
                        // combination can be reproduced from the log.
                        EXPECT_TRUE(AudioFileService::canWrite(type.fileType, plan.format))
                            << fourCCToString(type.fileType).toStdString() << " asked "
                            << fourCCToString(formatID).toStdString() << " " << depth << " bits, flags " << flag
                            << ", repaired to " << fourCCToString(s->formatID()).toStdString() << " " << s->bitDepth()
                            << " bits, flags " << s->formatFlags() << ", source " << sourceBits;
                    }
                }
    // Guards against a loop that checks nothing, for instance if the service listed no file types.
    // Each type adds 8 * 8 * 5 = 320 records, so at least four types are needed to pass 1000.
    EXPECT_GT(records, 1000);
}
