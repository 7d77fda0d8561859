// SPDX-License-Identifier: GPL-3.0-or-later
// The writing side of the audio file service: the catalogue answers exactly
// what creating a file accepts, files read back through FFmpeg (and
// libsndfile) as written, failures carry the library's words and leave no
// file, and the information dictionary and user data go in without touching
// the audio.
#include "DecoderTesting.h"
#include "LossyEncodeTesting.h"
#include "TestSupport.h"

#include "audio/AudioFileService.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sndfile.h>

#include <random>

namespace {

// Byte order is kept apart in `kBig` and or-ed in where needed, so a description without it is
// little-endian. Leaving out `kSigned` altogether means unsigned integers, which the 8-bit WAVE
// row of the lossless test relies on.
constexpr uint32_t kSigned = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
constexpr uint32_t kFloat = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
constexpr uint32_t kBig = kAudioFormatFlagIsBigEndian;

// Fills in the size fields by one rule. Linear PCM has one frame per packet and its sizes follow
// from width and channels, so 24 bits in 6 channels give 24 / 8 * 6 = 18 bytes per frame.
// Compressed formats keep all three at zero, since no fixed frame size applies to them.
AudioStreamBasicDescription describe(uint32_t formatID, uint32_t flags, uint32_t bits, uint32_t channels,
                                     double rate = 44100)
{
    AudioStreamBasicDescription format{};
    format.mSampleRate = rate;
    format.mFormatID = formatID;
    format.mFormatFlags = flags;
    format.mBitsPerChannel = bits;
    format.mChannelsPerFrame = channels;
    format.mFramesPerPacket = formatID == kAudioFormatLinearPCM ? 1 : 0;
    format.mBytesPerFrame = format.mBytesPerPacket = formatID == kAudioFormatLinearPCM ? bits / 8 * channels : 0;
    return format;
}

// `clientBits` is the width of the integer samples handed to the writer and may differ from what
// the file stores, for instance 24-bit samples going into a 32-bit float file. Above two channels
// the layout is left unknown and only the count describes the audio.
AudioFileWriteOptions optionsFor(uint32_t fileType, const AudioStreamBasicDescription &format, uint32_t clientBits)
{
    AudioFileWriteOptions options;
    options.fileType = fileType;
    options.format = format;
    options.clientBitsPerChannel = clientBits;
    options.channelLayoutTag = format.mChannelsPerFrame == 1   ? kAudioChannelLayoutTag_Mono
                               : format.mChannelsPerFrame == 2 ? kAudioChannelLayoutTag_Stereo
                                                               : kAudioChannelLayoutTag_Unknown;
    return options;
}

// Samples that show a sign, alignment or channel-order mistake: the extremes,
// zero and a different pseudo-random walk per channel, `bits` wide.
QByteArray testPCM(uint32_t bits, uint32_t channels, uint32_t frames)
{
    // Worked out in 64 bits so that a width of 32 does not overflow the shift. For 16 bits the
    // range is -32768 to 32767.
    const int64_t high = (int64_t(1) << (bits - 1)) - 1;
    const int64_t low = -(int64_t(1) << (bits - 1));
    // The seed depends only on width and channel count (498 for 16-bit stereo), so a failing run
    // can be repeated and two calls with the same arguments give the same bytes.
    std::mt19937 random(bits * 31 + channels);
    std::uniform_int_distribution<int64_t> any(low, high);
    QByteArray pcm;
    pcm.reserve(int(frames * channels * bits / 8));
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels; ++c) {
            // Frames 0, 1 and 2 hold the highest value, the lowest and zero in every channel.
            // After that each channel draws its own number and divides it by its position plus
            // one, so the second channel has half the range of the first and swapped channels
            // cannot compare equal.
            int64_t value = i == 0 ? high : i == 1 ? low : i == 2 ? 0 : any(random) / int64_t(c + 1);
            // Lowest byte first, whatever the machine's own order: -32768 at 16 bits becomes 00
            // 80. The unsigned cast keeps the sign bits intact while shifting.
            for (uint32_t b = 0; b < bits / 8; ++b)
                pcm.append(char(uint64_t(value) >> (8 * b)));
        }
    return pcm;
}

// Writes `pcm` (client width `clientBits`) through the service; the status of
// the first failing call.
OSStatus writeFile(const QString &path, const AudioFileWriteOptions &options, const QByteArray &pcm,
                   QString *reason = nullptr)
{
    // Returned as it stands when no writer comes back, so a refusal has to set it to something
    // other than zero. A refusal that left it at 0 would look like success to the callers.
    OSStatus status = 0;
    auto writer = AudioFileService::createForWriting(path, options, &status, reason);
    if (!writer)
        return status;
    // Whole frames only; bytes that do not fill a last frame would not be written. `testPCM`
    // yields whole frames as long as its width and channels match the options.
    const uint32_t frames = uint32_t(pcm.size()) / writer->clientBytesPerFrame();
    const auto *bytes = reinterpret_cast<const uint8_t *>(pcm.constData());
    // In uneven pieces, as the chunk loop hands them.
    uint32_t done = 0;
    // The pieces run 1000, 3001, 806, 2419 and so on. The remainder plus one stays between 1 and
    // 4099, so a piece is never empty and the loop always moves on. For 9001 frames the fifth
    // piece is cut down to the 1775 that remain.
    for (uint32_t piece = 1000; done < frames; piece = piece * 3 % 4099 + 1) {
        const uint32_t n = std::min(piece, frames - done);
        status = writer->write(
            std::span(bytes + size_t(done) * writer->clientBytesPerFrame(), size_t(n) * writer->clientBytesPerFrame()),
            n);
        // The words have to be fetched here, while the writer is still in scope; the status alone
        // would not say which library failed or why.
        if (status != 0) {
            if (reason)
                *reason = writer->errorText();
            return status;
        }
        done += n;
    }
    // Closing counts as part of the write: buffered samples and the container's final sizes may
    // only reach the disk now, so its status decides the result even after every write has
    // succeeded.
    status = writer->close();
    if (status != 0 && reason)
        *reason = writer->errorText();
    return status;
}

// Gives the file's samples as packed little-endian integers, the same shape `testPCM` produces, so
// the two can be compared byte for byte. A file that does not open gives an empty array, which
// then fails the comparison.
QByteArray libsndfilePCM(const QString &path, uint32_t bits)
{
    // Zeroed because libsndfile wants the format field to be zero when it opens a file for
    // reading.
    SF_INFO info{};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return {};
    std::vector<int> samples(size_t(info.frames) * size_t(info.channels));
    sf_readf_int(file, samples.data(), info.frames);
    sf_close(file);
    QByteArray pcm;
    // libsndfile scales integer samples to the full 32 bits, so the wanted ones sit at the top.
    // For 24 bits the shifts are 8, 16 and 24; for 16 bits they are 16 and 24.
    for (int sample : samples)
        for (uint32_t b = 0; b < bits / 8; ++b)
            pcm.append(char(uint32_t(sample) >> (32 - bits + 8 * b)));
    return pcm;
}

// A name the service recognises the container by (Sound Designer II by its
// extension alone).
QString extensionFor(uint32_t fileType)
{
    switch (fileType) {
    case kAudioFileSoundDesigner2Type:
        return ".sd2";
    case kAudioFileM4AType:
        return ".m4a";
    case kAudioFileCAFType:
        return ".caf";
    // This ending names no container, so for WAVE, AIFF, 3GP and the others that land here the
    // right `fileType` has to come from the file's contents.
    default:
        return ".audio";
    }
}

// googletest builds a new fixture for each test, so `SetUp` runs before every one of them. Within
// one test the files share the folder, so names must differ unless overwriting is acceptable.
class AudioFileWriting : public ::testing::Test {
protected:
    void SetUp() override { folder = TestSupport::makeTemporaryFolder("writing"); }
    QString folder;
};

} // namespace

// Tries 12 containers against 22 formats, 264 pairs, and compares the outcome of a real write with
// `canWrite`. Accepted files are reopened and must describe themselves as asked; refused ones must
// leave a reason and no file. The last loop goes the other way, from the catalogue's entries to
// `canWrite`.
TEST_F(AudioFileWriting, CreatingAcceptsExactlyWhatTheCatalogueLists)
{
    const uint32_t containers[] = {kAudioFileWAVEType,  kAudioFileAIFFType, kAudioFileAIFCType,
                                   kAudioFileCAFType,   kAudioFileNextType, kAudioFileM4AType,
                                   kAudioFileMPEG4Type, kAudioFile3GPType,  kAudioFile3GP2Type,
                                   kAudioFileAMRType,   kAudioFileMP3Type,  kAudioFileSoundDesigner2Type};
    std::vector<AudioStreamBasicDescription> formats;
    for (uint32_t bits : {8u, 16u, 24u, 32u})
        for (uint32_t order : {0u, kBig})
            formats.push_back(describe(kAudioFormatLinearPCM, kSigned | order, bits, 2));
    for (uint32_t bits : {32u, 64u})
        for (uint32_t order : {0u, kBig})
            formats.push_back(describe(kAudioFormatLinearPCM, kFloat | order, bits, 2));
    for (uint32_t id : {kAudioFormatULaw, kAudioFormatALaw, kAudioFormatAppleIMA4, kAudioFormatMPEG4AAC,
                        kAudioFormatAMR, kAudioFormatMPEGLayer3})
        formats.push_back(describe(id, 0, id == kAudioFormatULaw || id == kAudioFormatALaw ? 8 : 0, 2));
    // The source depth flags are consecutive numbers, for 16, 20, 24 and 32 bits, so counting up
    // visits each depth once.
    for (uint32_t depth = kAppleLosslessFormatFlag_16BitSourceData; depth <= kAppleLosslessFormatFlag_32BitSourceData;
         ++depth)
        formats.push_back(describe(kAudioFormatAppleLossless, depth, 0, 2));

    int written = 0;
    for (uint32_t container : containers)
        for (AudioStreamBasicDescription format : formats) {
            // AMR narrowband is mono at 8000 Hz, so it would be refused for its channels or rate
            // instead of its container. `format` is the loop's own copy, so the change does not
            // carry over to the next container.
            const bool speech = format.mFormatID == kAudioFormatAMR;
            if (speech) {
                format.mChannelsPerFrame = 1;
                format.mSampleRate = 8000;
            }
            const QString name = fourCCToString(container) + "-" + AudioFileService::formatName(format);
            SCOPED_TRACE(name.toStdString());
            // The number goes up for refused pairs as well, so no path is used twice and a file
            // found after a refusal can only come from that attempt.
            const QString path = folder + "/" + QString::number(written++) + extensionFor(container);
            const bool listed = AudioFileService::canWrite(container, format);
            const AudioFileWriteOptions options = optionsFor(container, format, 16);
            QString reason;
            const OSStatus status = writeFile(path, options, testPCM(16, format.mChannelsPerFrame, 4410), &reason);
            // Catches both mistakes: a listed pair that fails and an unlisted one that succeeds.
            // It stops the test, since the checks below assume the two agree.
            ASSERT_EQ(status == 0, listed) << reason.toStdString();
            if (!listed) {
                EXPECT_FALSE(QFile::exists(path)) << "a refused file was left behind";
                EXPECT_FALSE(reason.isEmpty());
                continue;
            }
            // What the file says it is, read back through the service.
            auto reader = AudioFileService::openForReading(path);
            ASSERT_TRUE(reader);
            EXPECT_EQ(reader->fileType(), container);
            const AudioStreamBasicDescription stored = reader->dataFormat();
            // In WAVE, IMA ADPCM is stored in the Intel/DVI variant, so it reads back under a
            // different format ID than the one asked for.
            const uint32_t expectedID = container == kAudioFileWAVEType && format.mFormatID == kAudioFormatAppleIMA4
                                            ? kAudioFormatDVIIntelIMA
                                            : format.mFormatID;
            EXPECT_EQ(stored.mFormatID, expectedID);
            if (format.mFormatID == kAudioFormatLinearPCM) {
                EXPECT_EQ(stored.mBitsPerChannel, format.mBitsPerChannel);
                EXPECT_EQ(stored.mFormatFlags & kAudioFormatFlagIsFloat, format.mFormatFlags & kAudioFormatFlagIsFloat);
                // A single byte has no order, so at 8 bits the big-endian flag may come back
                // either way.
                if (format.mBitsPerChannel > 8) {
                    EXPECT_EQ(stored.mFormatFlags & kBig, format.mFormatFlags & kBig);
                }
            }
            // For Apple Lossless the flags carry the source bit depth, while the bits per channel
            // are zero, so this is the check that the depth survived.
            if (format.mFormatID == kAudioFormatAppleLossless) {
                EXPECT_EQ(stored.mFormatFlags, format.mFormatFlags);
            }
            // An independent reader takes every file but Sound Designer II,
            // whose description only libsndfile finds in the "._" file.
            if (container != kAudioFileSoundDesigner2Type) {
                auto probe = TestSupport::run(
                    "ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", path});
                EXPECT_EQ(probe.exitCode, 0) << probe.standardError.toStdString();
                EXPECT_FALSE(probe.standardOutput.trimmed().isEmpty());
            }
        }

    // The catalogue's entries are what canWrite answers.
    int entries = 0;
    for (const WritableFileType &type : AudioFileService::writableFileTypes()) {
        EXPECT_FALSE(type.extensions.isEmpty());
        for (const WritableFileType::DataFormat &f : type.dataFormats) {
            ++entries;
            EXPECT_TRUE(AudioFileService::canWrite(type.fileType, describe(f.formatID, f.formatFlags, f.bitsPerChannel,
                                                                           f.formatID == kAudioFormatAMR ? 1 : 2)))
                << fourCCToString(type.fileType).toStdString() << " " << fourCCToString(f.formatID).toStdString();
        }
    }
    // Keeps the loop above from passing on an empty or badly shortened catalogue.
    EXPECT_GT(entries, 40);
}

// Checks the encoders' lists against real writes, one value at a time: rates are tried in stereo,
// channel counts at 44100 Hz. An empty list means no restriction, so every value tried must then
// succeed.
TEST_F(AudioFileWriting, EncodersTakeTheRatesAndChannelCountsTheyList)
{
    for (uint32_t formatID : {kAudioFormatMPEG4AAC, kAudioFormatAppleLossless}) {
        const std::vector<uint32_t> rates = AudioFileService::encodeSampleRates(formatID);
        const std::vector<uint32_t> counts = AudioFileService::encodeChannelCounts(formatID);
        const uint32_t flags =
            formatID == kAudioFormatAppleLossless ? uint32_t(kAppleLosslessFormatFlag_16BitSourceData) : 0u;
        for (uint32_t rate : {8000u, 22050u, 44100u, 50000u, 96000u, 192000u}) {
            const bool listed = rates.empty() || std::find(rates.begin(), rates.end(), rate) != rates.end();
            QString reason;
            const OSStatus status = writeFile(folder + "/rate.m4a",
                                              optionsFor(kAudioFileM4AType, describe(formatID, flags, 0, 2, rate), 16),
                                              testPCM(16, 2, 2000), &reason);
            EXPECT_EQ(status == 0, listed) << rate << " " << reason.toStdString();
            // A fitted rate only has meaning where the encoder has a list and the wanted rate is
            // not on it.
            if (rates.empty() || listed)
                continue;
            // The fitted rate is one the encoder takes.
            const uint32_t fitted = AudioFileService::fittedSampleRate(formatID, rate);
            EXPECT_NE(std::find(rates.begin(), rates.end(), fitted), rates.end());
        }
        for (uint32_t channels = 1; channels <= 8; ++channels) {
            const bool listed = counts.empty() || std::find(counts.begin(), counts.end(), channels) != counts.end();
            QString reason;
            const OSStatus status = writeFile(folder + "/channels.m4a",
                                              optionsFor(kAudioFileM4AType, describe(formatID, flags, 0, channels), 16),
                                              testPCM(16, channels, 2000), &reason);
            EXPECT_EQ(status == 0, listed) << channels << " channels: " << reason.toStdString();
        }
    }
    // AAC's bit rates rise with the channels and stay within what AAC carries.
    const auto mono =
        AudioFileService::applicableBitRates(kAudioFormatMPEG4AAC, BitRateControlMode::LongTermAverage, 44100, 1);
    const auto stereo =
        AudioFileService::applicableBitRates(kAudioFormatMPEG4AAC, BitRateControlMode::LongTermAverage, 44100, 2);
    // `back()` on an empty vector is undefined, so these two have to stop the test.
    ASSERT_FALSE(mono.empty());
    ASSERT_FALSE(stereo.empty());
    EXPECT_LT(mono.back().minimum, stereo.back().minimum);
    // The last range is taken as the highest bit rate on offer: 320000 for stereo at 44100 Hz,
    // with mono ending lower.
    EXPECT_EQ(stereo.back().minimum, 320000u);
    EXPECT_TRUE(
        AudioFileService::applicableBitRates(kAudioFormatAppleLossless, BitRateControlMode::LongTermAverage, 44100, 2)
            .empty());
}

// Writes a range of lossless layouts and expects the decoded samples to match the input byte for
// byte.
TEST_F(AudioFileWriting, LosslessFilesDecodeToWhatWasWritten)
{
    // Where the two widths differ, the stored format must still hold every client value: a 32-bit
    // float represents 24-bit integers exactly, and a 64-bit one 32-bit integers. Apple Lossless
    // rows have 0 stored bits because their depth is in the flags.
    const struct {
        uint32_t fileType;
        uint32_t formatID;
        uint32_t flags;
        uint32_t bits;       // stored
        uint32_t clientBits; // handed over and compared
        uint32_t channels;
    } cases[] = {
        {kAudioFileWAVEType, kAudioFormatLinearPCM, kAudioFormatFlagIsPacked, 8, 8, 1},
        {kAudioFileWAVEType, kAudioFormatLinearPCM, kSigned, 16, 16, 2},
        {kAudioFileWAVEType, kAudioFormatLinearPCM, kSigned, 24, 24, 6},
        {kAudioFileWAVEType, kAudioFormatLinearPCM, kSigned, 32, 32, 2},
        {kAudioFileWAVEType, kAudioFormatLinearPCM, kFloat, 32, 24, 2},
        {kAudioFileAIFFType, kAudioFormatLinearPCM, kSigned | kBig, 8, 8, 2},
        {kAudioFileAIFFType, kAudioFormatLinearPCM, kSigned | kBig, 24, 24, 6},
        {kAudioFileAIFCType, kAudioFormatLinearPCM, kSigned, 16, 16, 2},
        {kAudioFileAIFCType, kAudioFormatLinearPCM, kSigned | kBig, 32, 32, 1},
        {kAudioFileCAFType, kAudioFormatLinearPCM, kSigned | kBig, 16, 16, 6},
        {kAudioFileCAFType, kAudioFormatLinearPCM, kFloat, 64, 32, 2},
        {kAudioFileNextType, kAudioFormatLinearPCM, kSigned | kBig, 24, 24, 2},
        {kAudioFileM4AType, kAudioFormatAppleLossless, kAppleLosslessFormatFlag_16BitSourceData, 0, 16, 6},
        {kAudioFileM4AType, kAudioFormatAppleLossless, kAppleLosslessFormatFlag_24BitSourceData, 0, 24, 2},
        {kAudioFileCAFType, kAudioFormatAppleLossless, kAppleLosslessFormatFlag_24BitSourceData, 0, 24, 1},
        {kAudioFileSoundDesigner2Type, kAudioFormatLinearPCM, kSigned | kBig, 16, 16, 2},
    };
    int n = 0;
    for (const auto &c : cases) {
        const AudioStreamBasicDescription format = describe(c.formatID, c.flags, c.bits, c.channels);
        SCOPED_TRACE(fourCCToString(c.fileType).toStdString() + " " +
                     AudioFileService::formatName(format).toStdString() + " " + std::to_string(c.channels));
        const QString path = folder + QString("/lossless-%1").arg(n++) + extensionFor(c.fileType);
        // The odd count reaches the edges: in 8-bit mono the WAVE data is 9001 bytes and needs a
        // pad byte, and with Apple Lossless's usual 4096-frame packets the last one holds only 809
        // frames.
        const QByteArray pcm = testPCM(c.clientBits, c.channels, 9001);
        QString reason;
        ASSERT_EQ(writeFile(path, optionsFor(c.fileType, format, c.clientBits), pcm, &reason), 0)
            << reason.toStdString();
        if (c.fileType == kAudioFileSoundDesigner2Type) {
            // The "._" companion carries the description, so the audio file cannot be read without
            // it. `n` has already moved on, hence `n - 1`.
            EXPECT_TRUE(QFile::exists(QString("%1/._lossless-%2.sd2").arg(folder).arg(n - 1)));
            EXPECT_EQ(libsndfilePCM(path, c.clientBits), pcm);
            continue;
        }
        // 8-bit client samples are signed, from -128 to 127, so FFmpeg is asked for `s8` even
        // where WAVE stores them unsigned.
        EXPECT_EQ(
            DecoderTesting::ffmpegPCM(path, c.clientBits == 8 ? "s8" : DecoderTesting::rawFormatForBits(c.clientBits)),
            pcm);
        // libsndfile reads its integer files back exactly (its float reading
        // scales by 2^31 - 1, so those are compared by FFmpeg alone).
        if (c.formatID == kAudioFormatLinearPCM && !(c.flags & kAudioFormatFlagIsFloat)) {
            EXPECT_EQ(libsndfilePCM(path, c.clientBits), pcm);
        }
    }
}

TEST_F(AudioFileWriting, AFullDiskFailsWithTheLibrarysWordsAndLeavesNoPartialSuccess)
{
    const struct {
        uint32_t fileType;
        AudioStreamBasicDescription format;
        const char *library;
    } cases[] = {
        {kAudioFileWAVEType, describe(kAudioFormatLinearPCM, kSigned, 16, 2), "libsndfile: "},
        {kAudioFileM4AType, describe(kAudioFormatAppleLossless, kAppleLosslessFormatFlag_16BitSourceData, 0, 2),
         "FFmpeg: "},
        {kAudioFileM4AType, describe(kAudioFormatMPEG4AAC, 0, 0, 2), "FFmpeg: "},
    };
    // Four seconds of noise, 705600 bytes as PCM, which lossless coding cannot shrink to anywhere
    // near the 49152-byte limit. AAC reaches the limit only if it averages more than about 98300
    // bits per second, so a much lower default rate or shorter noise would let that case succeed.
    const QByteArray noise = testPCM(16, 2, 44100 * 4);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.library);
        QString reason;
        OSStatus status = 0;
        {
            // The inner block ends the limit's life right after the write, so the checks and the
            // next case run without it.
            LossyEncodeTesting::FileSizeLimit limit(48 * 1024);
            status = writeFile(folder + "/full", optionsFor(c.fileType, c.format, 16), noise, &reason);
        }
        EXPECT_NE(status, 0);
        EXPECT_TRUE(reason.startsWith(c.library)) << reason.toStdString();
        // All cases use the same name, so anything left over is cleared before the next one.
        QFile::remove(folder + "/full");
    }
}

TEST_F(AudioFileWriting, AFileThatCannotBeCreatedIsRefusedWithTheSystemsWords)
{
    // One PCM and one AAC case, so that both the libsndfile and the FFmpeg path have to report the
    // missing parent folder in the system's own wording.
    for (const auto &format :
         {describe(kAudioFormatLinearPCM, kSigned, 16, 2), describe(kAudioFormatMPEG4AAC, 0, 0, 2)}) {
        QString reason;
        OSStatus status = 0;
        const QString path = folder + "/missing/folder/out";
        auto writer = AudioFileService::createForWriting(
            path,
            optionsFor(format.mFormatID == kAudioFormatMPEG4AAC ? kAudioFileM4AType : kAudioFileWAVEType, format, 16),
            &status, &reason);
        EXPECT_FALSE(writer);
        EXPECT_NE(status, 0);
        EXPECT_TRUE(reason.contains("No such file or directory")) << reason.toStdString();
    }
}

TEST_F(AudioFileWriting, InformationDictionaryAndUserDataLeaveTheAudioAlone)
{
    const QByteArray pcm = testPCM(16, 2, 20000);
    const QString caf = folder + "/info.caf";
    ASSERT_EQ(
        writeFile(caf, optionsFor(kAudioFileCAFType, describe(kAudioFormatLinearPCM, kSigned | kBig, 16, 2), 16), pcm),
        0);
    QString reason;
    ASSERT_TRUE(AudioFileService::updateInfoDictionary(caf, {{"artist", "Ærtist"}, {"title", "First"}}, &reason))
        << reason.toStdString();
    // Only the title is passed this time. The artist must still be there afterwards, so an update
    // merges into the existing entries instead of replacing them all.
    ASSERT_TRUE(AudioFileService::updateInfoDictionary(caf, {{"title", "Second ☃"}}, &reason));
    auto reader = AudioFileService::openForReading(caf);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->infoDictionary().value("artist"), QString::fromUtf8("Ærtist"));
    EXPECT_EQ(reader->infoDictionary().value("title"), QString::fromUtf8("Second ☃"));
    // FFmpeg's CAF reader takes the chunk too.
    auto probe = TestSupport::runOrFail("ffprobe", {"-v", "error", "-show_entries", "format_tags", "-of", "json", caf});
    const QJsonObject tags =
        QJsonDocument::fromJson(probe.standardOutput).object().value("format").toObject().value("tags").toObject();
    EXPECT_EQ(tags.value("artist").toString(), QString::fromUtf8("Ærtist"));
    EXPECT_EQ(DecoderTesting::ffmpegPCM(caf, "s16le"), pcm);

    const QString wave = folder + "/bext.wav";
    ASSERT_EQ(writeFile(wave, optionsFor(kAudioFileWAVEType, describe(kAudioFormatLinearPCM, kSigned, 16, 2), 16), pcm),
              0);
    // WAVE files do not take an information dictionary here; user data chunks are tried on them
    // instead.
    EXPECT_FALSE(AudioFileService::updateInfoDictionary(wave, {{"artist", "x"}}, &reason));
    const QByteArray first(603, 'b'); // an odd size takes a pad byte
    const QByteArray second(256, 'c');
    // The second payload is shorter than the first and goes to the same chunk ID, so it must
    // replace the 603 bytes and leave neither a second chunk nor a remainder.
    for (const QByteArray &payload : {first, second}) {
        ASSERT_TRUE(AudioFileService::setUserData(wave, fourCC("bext"), 0, payload, &reason)) << reason.toStdString();
        auto chunks = TestSupport::runOrFail("/usr/bin/python3",
                                             {QString(ZELVANTO_SOURCE_DIR) + "/tests/tools/riffchunks.py", wave});
        const QJsonObject riff = QJsonDocument::fromJson(chunks.standardOutput).object();
        // The RIFF size counts everything after its own 8-byte header. A forgotten pad byte, or a
        // size not updated after the chunk shrank, shows up here.
        EXPECT_EQ(riff.value("riffSize").toInt(), riff.value("fileSize").toInt() - 8);
        QStringList ids;
        for (const QJsonValue &chunk : riff.value("chunks").toArray())
            ids << chunk.toObject().value("id").toString();
        // The chunk sits before the audio, so adding or resizing it moves the samples; the PCM
        // comparison below shows they arrived whole.
        EXPECT_EQ(ids, (QStringList{"fmt ", "bext", "data"}));
        // The chunk's size field leaves out the pad byte: 603 for the first payload, although it
        // takes up 604.
        EXPECT_EQ(riff.value("chunks").toArray().at(1).toObject().value("size").toInt(), payload.size());
        EXPECT_EQ(DecoderTesting::ffmpegPCM(wave, "s16le"), pcm);
    }

    // A damaged file is refused as it is.
    QByteArray bytes = TestSupport::readFile(caf);
    const QString cut = folder + "/cut.caf";
    TestSupport::writeFile(cut, bytes.left(bytes.size() - 100));
    // The audio chunk of a CAF file may run to the end; a cut inside the
    // information chunk of a RIFF file may not.
    const QString cutWave = folder + "/cut.wav";
    bytes = TestSupport::readFile(wave);
    // With a 16-byte `fmt ` chunk the headers take 12 + 24 + 8 = 44 bytes, so 60 ends the file 16
    // bytes into the 256-byte payload.
    TestSupport::writeFile(cutWave, bytes.left(60));
    EXPECT_FALSE(AudioFileService::setUserData(cutWave, fourCC("bext"), 0, first, &reason));
    // Refusing is not enough: the file must also keep exactly the bytes it had.
    EXPECT_EQ(TestSupport::readFile(cutWave), bytes.left(60));
}
