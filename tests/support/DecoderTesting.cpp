// SPDX-License-Identifier: GPL-3.0-or-later
#include "DecoderTesting.h"

#include "TestSupport.h"

#include "application/ErrorLogWindowController.h"
#include "conversion/ZNDecoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace DecoderTesting {


QString makeWave(const QString& folder, const QString& name, int sampleRate, int bits, int channels, int64_t frames)
{
    const QString path = folder + "/" + name;
    QStringList arguments{"-r", QString::number(sampleRate), "-n", "-r", QString::number(sampleRate), "-b",
                          QString::number(bits), "-c", QString::number(channels), path, "synth",
                          QString("%1s").arg(frames)};
    for (int c = 0; c < channels; ++c)
        arguments << "sine" << QString::number(220 + 110 * c);
    arguments << "vol" << "0.9";
    TestSupport::runOrFail("sox", arguments);
    return path;
}

DecodeResult decodeAll(ZNDecoder& decoder, uint32_t chunkFrames)
{
    DecodeResult result;
    const uint32_t bytesPerFrame = decoder.decodeFormat().mBytesPerFrame;
    std::vector<uint8_t> chunk(size_t(chunkFrames) * bytesPerFrame);
    AudioBufferList list{1, {{0, 0, chunk.data()}}};
    int emptyReads = 0;
    for (;;) {
        list.mBuffers[0].mDataByteSize = uint32_t(chunk.size());
        const uint32_t frames = decoder.readAudio(&list, chunkFrames);
        result.largestRingBufferSize = std::max(result.largestRingBufferSize, decoder.pcmBuffer().size());
        if (frames == 0) {
            if (decoder.isEndOfFile())
                break;
            if (++emptyReads > 100) {
                ADD_FAILURE() << "decoder delivers nothing and does not end";
                break;
            }
            continue;
        }
        emptyReads = 0;
        EXPECT_EQ(list.mBuffers[0].mDataByteSize, frames * bytesPerFrame);
        EXPECT_EQ(list.mBuffers[0].mNumberChannels, decoder.decodeFormat().mChannelsPerFrame);
        result.pcm.append(reinterpret_cast<const char*>(chunk.data()), qsizetype(list.mBuffers[0].mDataByteSize));
        result.frames += frames;
    }
    EXPECT_EQ(decoder.currentFrame(), result.frames);
    return result;
}

qsizetype logSize() { return ErrorLogWindowController::sharedController().errorLog().size(); }

QStringList logMessagesSince(qsizetype firstEntry)
{
    QStringList messages;
    const auto entries = ErrorLogWindowController::sharedController().errorLog();
    for (qsizetype i = firstEntry; i < entries.size(); ++i)
        messages << entries[i].log;
    return messages;
}

} // namespace DecoderTesting
