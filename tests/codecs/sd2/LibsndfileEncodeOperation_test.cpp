// SPDX-License-Identifier: GPL-3.0-or-later
// Sound Designer II output: read back with libsndfile itself (no other
// reader takes the resource fork) to exactly the source at the stored width,
// the resource fork beside the output and in its attribute, conversions, and
// cancelling without leftovers.
#include "DecoderTesting.h"
#include "LossyEncodeTesting.h"

#include "codecs/sd2/LibsndfileEncodeOperation.h"

#include <QDir>
#include <QFileInfo>
#include <QtEndian>

#include <sndfile.h>
#include <sys/xattr.h>

using namespace LossyEncodeTesting;
using ES = EncoderSettings;

namespace {

// Encodes sox tones to Sound Designer II and compares what comes back with the source bit for bit
// where no rounding is possible. The fixture makes a WAV, run encodes it with the settings built
// here, and readWithLibsndfile turns the output into little-endian PCM. The source's raw PCM goes
// through rewidened first, so that both sides have the stored width. The resource fork is checked
// apart from the audio, as a companion file and as an extended attribute. The last test cancels a
// long encode and looks for leftovers in the output and temporary folders.
std::shared_ptr<ES> soundDesigner(uint32_t bitDepth = 0)
{
    auto s = std::make_shared<ES>();
    s->setEncoderType(CodecId::SoundDesignerII);
    s->setEnabled(true);
    s->setExtension("sd2");
    s->setFileType(ES::kFileTypeSoundDesignerII);
    s->setFormatID(ES::kFormatLinearPCM);
    // Zero leaves the width to the source: the table below then expects 8, 16 and 24 bits kept,
    // and 32 stored as 24. An odd width such as 12 is expected to be stored as 16.
    s->setBitDepth(bitDepth);
    return s;
}

struct Stored {
    // Zeroed because sf_open wants the format field to be 0 when it opens a file for reading.
    SF_INFO info{};
    QByteArray pcm; // at `bits`, little-endian, the top bits of each sample
};

// Reads the whole file as 32-bit integers and keeps the top `bits` of each, so one reader serves
// each stored width. If the file does not open, the result is empty and the caller's comparisons
// fail.
Stored readWithLibsndfile(const QString &path, int bits)
{
    Stored stored;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &stored.info);
    // EXPECT and not ASSERT, since ASSERT can not be used in a function that returns a value;
    // hence the second test of the pointer. With a null handle sf_strerror tells why the last open
    // failed.
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (!file)
        return stored;
    // sf_readf_int counts frames, so the buffer needs frames times channels.
    std::vector<int> samples(size_t(stored.info.frames) * size_t(stored.info.channels));
    sf_readf_int(file, samples.data(), stored.info.frames);
    sf_close(file);
    // libsndfile scales integer samples to the full 32 bits. At 16 bits the shifts are 16 and 24,
    // so 0x12340000 gives the bytes 34 12.
    for (int sample : samples)
        for (int b = 0; b < bits / 8; ++b)
            stored.pcm.append(char(uint32_t(sample) >> (32 - bits + 8 * b)));
    return stored;
}

// Each sample of little-endian PCM of `from` bits widened or cut to `to` bits.
QByteArray rewidened(const QByteArray &pcm, int from, int to)
{
    QByteArray result;
    // The condition leaves out an incomplete sample at the end.
    for (int i = 0; i + from / 8 <= pcm.size(); i += from / 8) {
        uint32_t value = 0;
        // The sample is put at the top of 32 bits: 16-bit 0x1234 becomes 0x12340000. Written at 24
        // bits that gives 00 34 12; going from 24 to 16 bits, the lowest byte is dropped.
        for (int b = 0; b < from / 8; ++b)
            value |= uint32_t(uint8_t(pcm[i + b])) << (32 - from + 8 * b);
        for (int b = 0; b < to / 8; ++b)
            result.append(char(value >> (32 - to + 8 * b)));
    }
    return result;
}

class SoundDesignerEncode : public LossyEncode {
protected:
    // Each channel its own tone, without dither: libsndfile takes the data
    // fork of an SD2 file for another format when its first bytes look like
    // one (0x01 0x04 is an MPC 2000 header), which a dithered start can make.
    QString source(const QString &name, int rate, int bits, int channels, double seconds = 0.4)
    {
        const QString path = folder + "/" + name;
        QStringList arguments{"-D",
                              "-n",
                              "-r",
                              QString::number(rate),
                              "-b",
                              QString::number(bits),
                              "-c",
                              QString::number(channels),
                              path,
                              "synth",
                              QString::number(seconds)};
        // Channel 0 gets 220 Hz, channel 1 gets 330 Hz, channel 5 gets 770 Hz, so swapped channels
        // can not compare equal.
        for (int c = 0; c < channels; ++c)
            arguments << "sine" << QString::number(220 + 110 * c);
        arguments << "vol"
                  << "0.9";
        TestSupport::runOrFail("sox", arguments);
        return path;
    }
    std::shared_ptr<LibsndfileEncodeOperation> run(const QString &path, std::shared_ptr<ES> settings)
    {
        return encode<LibsndfileEncodeOperation>(path, std::move(settings));
    }
    // Names with a leading dot are hidden on Unix, so without QDir::Hidden the list would stay
    // empty whatever was left. Subfolders are not searched.
    QStringList leftoverForks() const { return QDir(QDir::tempPath()).entryList({"._*"}, QDir::Files | QDir::Hidden); }
};

} // namespace

TEST_F(SoundDesignerEncode, ReadsBackAsTheSourceWithItsResourceForkBeside)
{
    const struct {
        int sourceBits;
        uint32_t bitDepth;
        int channels;
        int storedBits;
        int format;
    } cases[] = {
        {8, 0, 1, 8, SF_FORMAT_PCM_S8},    {16, 0, 2, 16, SF_FORMAT_PCM_16},  {24, 0, 6, 24, SF_FORMAT_PCM_24},
        {16, 24, 2, 24, SF_FORMAT_PCM_24}, {24, 16, 2, 16, SF_FORMAT_PCM_16}, {32, 0, 2, 24, SF_FORMAT_PCM_24},
        {16, 12, 1, 16, SF_FORMAT_PCM_16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.sourceBits) + " bits asked " + std::to_string(c.bitDepth) + ", " +
                     std::to_string(c.channels) + " channels");
        const QString wav =
            source(QString("s%1-%2.wav").arg(c.sourceBits).arg(c.channels), 44100, c.sourceBits, c.channels);
        auto op = run(wav, soundDesigner(c.bitDepth));
        ASSERT_TRUE(op->success());
        const QString output = op->outFilePath();
        EXPECT_EQ(QFileInfo(output).suffix(), "sd2");
        const Stored stored = readWithLibsndfile(output, c.storedBits);
        EXPECT_EQ(stored.info.format, SF_FORMAT_SD2 | c.format);
        EXPECT_EQ(stored.info.channels, c.channels);
        EXPECT_EQ(stored.info.samplerate, 44100);
        const QByteArray reference = rewidened(rawPCM(wav, c.sourceBits), c.sourceBits, c.storedBits);
        // Five of the seven rows keep or widen the samples and must match exactly; 24 to 16 and 32
        // to 24 bits are compared by size alone.
        if (c.storedBits >= c.sourceBits) {
            EXPECT_EQ(stored.pcm, reference);
        } else {
            // Narrowed by the converter, which may round where a cut would not.
            EXPECT_EQ(stored.pcm.size(), reference.size());
        }

        // The fork is beside the output, and in its attribute.
        const QString companion = QFileInfo(output).absolutePath() + "/._" + QFileInfo(output).fileName();
        const QByteArray fork = TestSupport::readFile(companion);
        // Needed for the comparison below: if getxattr fails it returns -1, left(-1) is empty, and
        // an empty fork would then compare equal to a missing attribute.
        EXPECT_FALSE(fork.isEmpty());
        // getxattr fails when the value is larger than the buffer, so a fork beyond 4096 bytes
        // would fail the test.
        QByteArray attribute(4096, '\0');
        const ssize_t size = ::getxattr(QFile::encodeName(output).constData(), "user.com.apple.ResourceFork",
                                        attribute.data(), size_t(attribute.size()));
        EXPECT_EQ(attribute.left(int(size)), fork);
        // The second and fourth rows both encode s16-2.wav, so nothing of one row may be there for
        // the next.
        QFile::remove(output);
        QFile::remove(companion);
    }
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());
    EXPECT_TRUE(leftoverForks().isEmpty());
}

TEST_F(SoundDesignerEncode, HeaderAndSamplesAgreeAfterConversion)
{
    // Rate and width both change here, from 96000 Hz and 24 bits to 44100 Hz and 16 bits.
    const QString hires = source("hires.wav", 96000, 24, 2);
    auto settings = soundDesigner(16);
    settings->setSampleRate(44100);
    auto op = run(hires, settings);
    ASSERT_TRUE(op->success());
    Stored stored = readWithLibsndfile(op->outFilePath(), 16);
    EXPECT_EQ(stored.info.samplerate, 44100);
    EXPECT_EQ(stored.info.format, SF_FORMAT_SD2 | SF_FORMAT_PCM_16);
    // 0.4 seconds are 17640 frames; the resampler may end a frame or two off.
    EXPECT_NEAR(double(stored.info.frames), 44100 * 0.4, 2);

    const QString six = source("six.wav", 44100, 16, 6);
    const QString surround = folder + "/six.flac";
    // FLAC defines which speaker each of six channels is, which the mix to stereo can go by.
    TestSupport::runOrFail("flac", {"-s", "-f", "-o", surround, six});
    const QString mono = source("mono.wav", 44100, 16, 1);
    for (const QString &from : {surround, mono}) {
        SCOPED_TRACE(from.toStdString());
        auto stereo = soundDesigner();
        stereo->setChannelMode(ES::Stereo);
        auto mixed = run(from, stereo);
        ASSERT_TRUE(mixed->success());
        stored = readWithLibsndfile(mixed->outFilePath(), 16);
        EXPECT_EQ(stored.info.channels, 2);
        // The rate stays the same, so the length is exact: 17640 frames of 2 channels and 2 bytes,
        // 70560 bytes.
        EXPECT_EQ(stored.pcm.size(), int(44100 * 0.4) * 2 * 2);
        // Both channels carry sound.
        int loudest[2] = {0, 0};
        for (int i = 0; i + 4 <= stored.pcm.size(); i += 4)
            for (int c = 0; c < 2; ++c)
                loudest[c] =
                    std::max(loudest[c], std::abs(int(qFromLittleEndian<qint16>(stored.pcm.constData() + i + 2 * c))));
        // About a tenth of the 16-bit full scale, far above what a silent channel could reach.
        EXPECT_GT(loudest[0], 3000);
        EXPECT_GT(loudest[1], 3000);
        QFile::remove(mixed->outFilePath());
    }
}

TEST_F(SoundDesignerEncode, CancellingLeavesNoFileAndNoFork)
{
    const QString longer = source("long.wav", 44100, 16, 2, 60.0);
    auto op = encodeAndCancel<LibsndfileEncodeOperation>(longer, soundDesigner());
    // A cancelled encode does not count as failed.
    EXPECT_TRUE(op->success());
    // Without QDir::Hidden a companion fork, whose name starts with a dot, would go unnoticed.
    EXPECT_TRUE(QDir(out).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());
    EXPECT_TRUE(leftoverForks().isEmpty());
}
