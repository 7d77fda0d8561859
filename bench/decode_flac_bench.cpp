// SPDX-License-Identifier: GPL-3.0-or-later
// Decodes a file to nowhere the way an encode operation reads it: readAudio in
// chunks of 4096 frames, discarding them. Prints the frames read and the
// largest ring-buffer size seen.
#include "conversion/ZNDecoder.h"
#include "platform/ZNException.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: decode_flac_bench FILE\n");
        return 2;
    }
    try {
        std::unique_ptr<ZNDecoder> decoder = ZNDecoder::decoderWithFilename(QString::fromLocal8Bit(argv[1]));
        if (!decoder)
            return 1;
        constexpr uint32_t kChunkFrames = 4096;
        std::vector<uint8_t> chunk(size_t(kChunkFrames) * decoder->decodeFormat().mBytesPerFrame);
        AudioBufferList list{1, {{0, 0, chunk.data()}}};
        int64_t frames = 0;
        uint32_t largestBuffer = 0;
        for (;;) {
            list.mBuffers[0].mDataByteSize = uint32_t(chunk.size());
            const uint32_t read = decoder->readAudio(&list, kChunkFrames);
            largestBuffer = std::max(largestBuffer, decoder->pcmBuffer().size());
            if (read == 0 && decoder->isEndOfFile())
                break;
            frames += read;
        }
        std::printf("frames %lld ring-buffer %u\n", static_cast<long long>(frames), largestBuffer);
    } catch (const ZNException &exception) {
        std::fprintf(stderr, "%s\n", exception.what());
        return 1;
    }
    return 0;
}
