// SPDX-License-Identifier: GPL-3.0-or-later
// Decodes each file named on the command line to its end through decoder
// selection, as an encode operation reads it (length first, then chunks),
// and prints the decoder and the frames delivered and expected. The PCM
// itself is discarded.
#include "conversion/ZNDecoder.h"
#include "platform/ZNException.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        try {
            std::unique_ptr<ZNDecoder> decoder = ZNDecoder::decoderWithFilename(path);
            if (!decoder) {
                std::fprintf(stderr, "%s: no decoder\n", argv[i]);
                status = 1;
                continue;
            }
            const int64_t expected = decoder->totalFrames(); // as encode operations ask first
            const uint32_t chunkFrames = 8192;
            std::vector<uint8_t> chunk(size_t(chunkFrames) * decoder->decodeFormat().mBytesPerFrame);
            int64_t frames = 0;
            for (;;) {
                AudioBufferList list{};
                list.mNumberBuffers = 1;
                list.mBuffers[0].mDataByteSize = uint32_t(chunk.size());
                list.mBuffers[0].mData = chunk.data();
                const uint32_t got = decoder->readAudio(&list, chunkFrames);
                if (got == 0 && decoder->isEndOfFile())
                    break;
                frames += got;
            }
            std::printf("%s %s %lld frames (%lld expected)\n", argv[i], decoder->decoderName(),
                        static_cast<long long>(frames), static_cast<long long>(expected));
        } catch (const ZNException &exception) {
            std::fprintf(stderr, "%s: %s\n", argv[i], exception.what());
            status = 1;
        }
    }
    return status;
}
