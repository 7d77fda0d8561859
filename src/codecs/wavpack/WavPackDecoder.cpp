// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/wavpack/WavPackDecoder.h"

#include "audio/SampleConversion.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/ZNException.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace {
// Decodes a WavPack file into packed PCM in the ring buffer the base class provides. open() must
// succeed first: it creates the library context, declares the decode format and sizes the scratch
// array that filling relies on. Each fill then unpacks whole frames into that array, checks for
// damage, and packs the samples into the buffer at the declared width. A running frame count,
// compared with the declared length, tells a normal end from a truncated file.
constexpr uint32_t kSamplesPerFill = 1024;
} // namespace

WavPackDecoder::WavPackDecoder(QString path) : ZNDecoder(std::move(path)) {}

WavPackDecoder::~WavPackDecoder() = default;

bool WavPackDecoder::open()
{
    char error[80] = {};
    // The library writes its failure text into `error`, which must hold 80 bytes. OPEN_NORMALIZE
    // scales float data to ±1.0.
    _wpc.reset(WavpackOpenFileInput(QFile::encodeName(inFilePath()).constData(), error,
                                    OPEN_WVC | OPEN_DSD_AS_PCM | OPEN_NORMALIZE, 0));
    if (!_wpc)
        throw ZNException::internalInconsistency(
            formatString(localizedString("can't open file: %s.", "Exceptions"), {error}));

    _isFloat = (WavpackGetMode(_wpc.get()) & MODE_FLOAT) != 0;
    const uint32_t channels = uint32_t(std::max(0, WavpackGetNumChannels(_wpc.get())));
    // Float files are declared as 32 bits because the fill turns them into 32-bit integers. The
    // clamp to 0 keeps a negative count from wrapping to a huge unsigned one.
    const uint32_t bits = _isFloat ? 32 : uint32_t(std::max(0, WavpackGetBitsPerSample(_wpc.get())));
    if (!setDecodeFormat(WavpackGetSampleRate(_wpc.get()), channels, bits))
        return false;
    setChannelLayout(channelLayoutForChannelCount(channels));
    // Room for at least one frame, however many channels.
    _samples.resize(std::max<size_t>(kSamplesPerFill, channels));
    return true;
}

int64_t WavPackDecoder::totalFrames() const
{
    const int64_t samples = WavpackGetNumSamples64(_wpc.get());
    // -1 stands for an unknown length; the fill then skips its truncation test.
    return samples >= 0 ? samples : -1;
}

void WavPackDecoder::fillPCMBuffer()
{
    if (isEndOfFile())
        return;
    const uint32_t channels = _decodeFormat.mChannelsPerFrame;
    const uint32_t bits = _decodeFormat.mBitsPerChannel;
    const uint32_t bytes = bits / 8;
    // Six channels give 1024 / 6 = 170 frames, or 1020 samples; above 1024 channels the division
    // gives 0, so one frame is the minimum.
    const uint32_t frames = std::max<uint32_t>(1, kSamplesPerFill / channels);
    RingBuffer &buffer = pcmBuffer();
    const uint32_t needed = std::max<uint32_t>(bytes * kSamplesPerFill, frames * channels * bytes);
    // Unread data is left to drain first; the buffer is enlarged only when it is empty and still
    // too small.
    if (buffer.freeSpaceAvailable() < needed) {
        if (buffer.bytesAvailable() > 0)
            return;
        buffer.resize(needed);
    }

    const uint32_t unpacked = WavpackUnpackSamples(_wpc.get(), _samples.data(), frames);
    _framesUnpacked += unpacked;
    // Damaged blocks (which the library replaces with silence) and a file
    // that ends before its declared length are errors, not the end.
    const int64_t declared = totalFrames();
    // With 1000 frames declared and 600 unpacked, a call returning 0 raises here.
    if (WavpackGetNumErrors(_wpc.get()) > 0 || (unpacked == 0 && declared > 0 && _framesUnpacked < declared))
        throw ZNException::internalInconsistency(formatString(
            localizedString("WavPack Decoding Failed After %lld Frames.", "Exceptions"), {_framesUnpacked}));
    if (unpacked == 0) {
        setEndOfFile();
        return;
    }
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        throw ZNException(ZNException::IllegalInput,
                          formatString(localizedString("WavPack Does Not Support %u Bit Files", "Exceptions"), {bits}));

    uint8_t *out = buffer.exposeBufferForWriting();
    const size_t count = size_t(unpacked) * channels;
    // Converted in place, so the packing below gets integers for both kinds of file.
    if (_isFloat) {
        // The unpacked words carry the floats' bits.
        SampleConversion::floatsToIntegers(reinterpret_cast<const float *>(_samples.data()), count, 32,
                                           _samples.data());
    }
    SampleConversion::storePacked(_samples.data(), count, bits, out);
    buffer.wroteBytes(uint32_t(count * bytes));
}
