// SPDX-License-Identifier: GPL-3.0-or-later
#include "DecoderTesting.h"

#include "platform/ZNException.h"

#include "TestSupport.h"
#include "conversion/ZNDecoder.h"
#include "platform/ErrorLog.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <vector>

namespace DecoderTesting {

// The "s" suffix makes sox count the synth length in samples, so the file holds exactly `frames`
// frames at any rate. The rate is given for the null input as well as the output, which leaves sox
// nothing to resample.
QString makeWave(const QString &folder, const QString &name, int sampleRate, int bits, int channels, int64_t frames)
{
    const QString path = folder + "/" + name;
    QStringList arguments{
        "-r", QString::number(sampleRate), "-n", "-r",    QString::number(sampleRate), "-b", QString::number(bits),
        "-c", QString::number(channels),   path, "synth", QString("%1s").arg(frames)};
    // sox hands the tones to the channels in order: a stereo file gets 220 Hz and 330 Hz.
    for (int c = 0; c < channels; ++c)
        arguments << "sine" << QString::number(220 + 110 * c);
    arguments << "vol"
              << "0.9";
    TestSupport::runOrFail("sox", arguments);
    return path;
}

namespace {

// Fills the caller's result as it goes instead of returning one, so that what was read before an
// exception survives for decodeUntilFailure.
void decodeInto(ZNDecoder &decoder, uint32_t chunkFrames, DecodeResult &result)
{
    const uint32_t bytesPerFrame = decoder.decodeFormat().mBytesPerFrame;
    std::vector<uint8_t> chunk(size_t(chunkFrames) * bytesPerFrame);
    AudioBufferList list{1, {{0, 0, chunk.data()}}};
    int emptyReads = 0;
    for (;;) {
        // The decoder replaces the byte size with what it delivered, so the full capacity is
        // restored before each read; otherwise one short read would shrink the ones after it.
        list.mBuffers[0].mDataByteSize = uint32_t(chunk.size());
        const uint32_t frames = decoder.readAudio(&list, chunkFrames);
        result.largestRingBufferSize = std::max(result.largestRingBufferSize, decoder.pcmBuffer().size());
        if (frames == 0) {
            if (decoder.isEndOfFile()) {
                result.reachedEnd = true;
                break;
            }
            // Empty reads before the end are tolerated, but the 100001st in a row fails the test
            // and leaves reachedEnd false, so a stuck decoder cannot hang the run.
            if (++emptyReads > 100000) {
                ADD_FAILURE() << "decoder delivers nothing and does not end";
                break;
            }
            continue;
        }
        emptyReads = 0;
        EXPECT_EQ(list.mBuffers[0].mDataByteSize, frames * bytesPerFrame);
        // The list starts with 0 channels, so this holds only if the decoder fills the count in.
        EXPECT_EQ(list.mBuffers[0].mNumberChannels, decoder.decodeFormat().mChannelsPerFrame);
        result.pcm.append(reinterpret_cast<const char *>(chunk.data()), qsizetype(list.mBuffers[0].mDataByteSize));
        result.frames += frames;
    }
    // Counting starts at 0, so the decoder must come in unread and at its first frame. An
    // exception skips this check.
    EXPECT_EQ(decoder.currentFrame(), result.frames);
}

} // namespace

DecodeResult decodeAll(ZNDecoder &decoder, uint32_t chunkFrames)
{
    DecodeResult result;
    decodeInto(decoder, chunkFrames, result);
    return result;
}

DecodeResult decodeUntilFailure(ZNDecoder &decoder, uint32_t chunkFrames)
{
    DecodeResult result;
    try {
        decodeInto(decoder, chunkFrames, result);
    } catch (const ZNException &exception) {
        result.failure = exception.reason();
        result.failureName = exception.name();
    }
    return result;
}

qsizetype logSize()
{
    return ErrorLog::shared().errorLog().size();
}

// Take `firstEntry` from logSize() before the step under test. Clearing the log in between makes
// the index stale, and entries below it are missed.
QStringList logMessagesSince(qsizetype firstEntry)
{
    QStringList messages;
    const auto entries = ErrorLog::shared().errorLog();
    for (qsizetype i = firstEntry; i < entries.size(); ++i)
        messages << entries[i].log;
    return messages;
}

QString make(const QString &output, const QString &program, const QStringList &arguments)
{
    TestSupport::ProcessResult result = TestSupport::run(program, arguments);
    EXPECT_EQ(result.exitCode, 0) << program.toStdString() << " " << arguments.join(' ').toStdString() << "\n"
                                  << result.standardError.toStdString();
    // A missing file has size 0 here, so an empty output fails like an absent one. The path is
    // returned even then, since EXPECT does not stop the test.
    EXPECT_TRUE(QFileInfo(output).size() > 0) << "not made: " << output.toStdString();
    return output;
}

QString makeTone(const QString &output, int channels, int bits, double seconds, int rate,
                 const QStringList &outputOptions)
{
    QStringList arguments{
        "-n", "-r", QString::number(rate), "-c", QString::number(channels), "-b", QString::number(bits)};
    arguments << outputOptions << output;
    // In stereo the first channel sweeps from 300 to 3000 Hz while the second holds 440 Hz.
    arguments << "synth" << QString::number(seconds) << "sine"
              << "300-3000"
              << "sine"
              << "440"
              << "vol"
              << "0.7";
    return make(output, "sox", arguments);
}

Decoded readToEnd(ZNDecoder &decoder, uint32_t chunkFrames)
{
    return decodeAll(decoder, chunkFrames);
}

QByteArray ffmpegPCM(const QString &path, const QString &rawFormat)
{
    TestSupport::ProcessResult result =
        TestSupport::run("ffmpeg", {"-v", "error", "-nostdin", "-i", path, "-f", rawFormat, "-"});
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    return result.standardOutput;
}

QString rawFormatForBits(uint32_t bits)
{
    switch (bits) {
    case 8:
        return "s8";
    case 24:
        return "s24le";
    case 32:
        return "s32le";
    // Every other width, not just 16, is read as 16-bit.
    default:
        return "s16le";
    }
}

QStringList loggedMessages()
{
    QStringList messages;
    for (const auto &entry : ErrorLog::shared().errorLog())
        messages << entry.log;
    return messages;
}

void clearLog()
{
    ErrorLog::shared().clear();
}

QString truncatedCopy(const QString &source, const QString &destination, qint64 size)
{
    // A `size` beyond the end of the source copies the whole file.
    TestSupport::writeFile(destination, TestSupport::readFile(source).left(size));
    return destination;
}

} // namespace DecoderTesting
