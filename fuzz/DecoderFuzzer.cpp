// SPDX-License-Identifier: GPL-3.0-or-later
// Decoder selection and decoding: the first byte picks the file's extension
// (so every codec's decoder, and the Ogg probe, is reached), the rest is the
// file. Each input is decoded to its end or to its failure, at most
// kMaximumFrames frames; a failure is a ZNException, never a crash.
#include "FuzzSupport.h"

#include "conversion/ZNDecoder.h"
#include "platform/ErrorLog.h"
#include "platform/UserDefaults.h"
#include "platform/ZNException.h"

#include <vector>

namespace {

constexpr int64_t kMaximumFrames = 1 << 21;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const SettingsSnapshot settings = UserDefaults::standardUserDefaults().snapshot();
    const QString path = FuzzSupport::writeInput(data + 1, size - 1, FuzzSupport::extensionForByte(data[0]));
    try {
        std::unique_ptr<ZNDecoder> decoder = ZNDecoder::decoderWithFilename(path, settings);
        if (decoder) {
            decoder->totalFrames();
            decoder->declaredFrames();
            const uint32_t bytesPerFrame = decoder->decodeFormat().mBytesPerFrame;
            std::vector<uint8_t> chunk(size_t(4096) * bytesPerFrame);
            AudioBufferList list{1, {{0, 0, chunk.data()}}};
            int emptyReads = 0;
            while (decoder->currentFrame() < kMaximumFrames && emptyReads < 1000) {
                list.mBuffers[0].mDataByteSize = uint32_t(chunk.size());
                if (decoder->readAudio(&list, 4096) > 0) {
                    emptyReads = 0;
                } else if (decoder->isEndOfFile()) {
                    break;
                } else {
                    ++emptyReads;
                }
            }
        }
    } catch (const ZNException &) {
    }
    ErrorLog::shared().clear();
    return 0;
}
