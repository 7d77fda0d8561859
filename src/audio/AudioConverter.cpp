// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/AudioConverter.h"

#include "platform/ZNException.h"

#include <soxr.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

// Converts linear PCM between sample formats and rates behind a C-style API that pulls its input
// through a callback. AudioConverterNew checks both formats and creates a resampler only if the
// rates differ. Each fill call then loops: it asks the callback for input, takeInput decodes it
// into pending doubles, and produce turns those into output through encode until the request is
// met or input runs out. Pending frames and the resampler's state carry over between calls, so one
// converter serves one continuous stream until it is reset.
static_assert(std::endian::native == std::endian::little, "the sample codecs read and write host-order words");

namespace {

// Only signed integers and 32-bit floats have a kind here, because describeFormat rejects
// everything else.
enum class SampleKind { Int8, Int16, Int24, Int32, Float32 };

// One side of a conversion, checked and reduced to what the sample loops need.
struct PCMFormat {
    SampleKind kind = SampleKind::Int16;
    uint32_t bytesPerSample = 2;
    uint32_t channels = 0;
    bool interleaved = true;
    double rate = 0;

    // Planar audio has one buffer per channel, interleaved audio a single one for all.
    uint32_t buffers() const { return interleaved ? 1 : channels; }
    // Bytes of one frame within one buffer.
    uint32_t bytesPerBufferFrame() const { return interleaved ? bytesPerSample * channels : bytesPerSample; }
};

constexpr uint32_t kMaximumChannels = 1024;

// Fills in the format and returns true only if the sample loops can handle the description. On
// false the format may be partly written and must not be used.
bool describeFormat(const AudioStreamBasicDescription &description, PCMFormat &format)
{
    if (description.mFormatID != kAudioFormatLinearPCM)
        return false;
    const uint32_t flags = description.mFormatFlags;
    if (flags & kAudioFormatFlagIsBigEndian)
        return false;
    if (description.mFramesPerPacket != 1)
        return false;
    if (description.mChannelsPerFrame == 0 || description.mChannelsPerFrame > kMaximumChannels)
        return false;

    if (flags & kAudioFormatFlagIsFloat) {
        if ((flags & kAudioFormatFlagIsSignedInteger) || description.mBitsPerChannel != 32)
            return false;
        format.kind = SampleKind::Float32;
    } else {
        if (!(flags & kAudioFormatFlagIsSignedInteger))
            return false;
        switch (description.mBitsPerChannel) {
        case 8:
            format.kind = SampleKind::Int8;
            break;
        case 16:
            format.kind = SampleKind::Int16;
            break;
        case 24:
            format.kind = SampleKind::Int24;
            break;
        case 32:
            format.kind = SampleKind::Int32;
            break;
        default:
            return false;
        }
    }
    format.bytesPerSample = description.mBitsPerChannel / 8;
    format.channels = description.mChannelsPerFrame;
    // This must be set, along with the sample size and channel count, before the frame size is
    // computed below.
    format.interleaved = !(flags & kAudioFormatFlagIsNonInterleaved);
    format.rate = description.mSampleRate;
    // Packed samples only: every bit of a frame's bytes belongs to a sample.
    const uint32_t frameBytes = format.bytesPerBufferFrame();
    // For 16-bit stereo a frame is 4 bytes interleaved, but 2 bytes planar, as it is counted per
    // buffer. 24-bit samples in 4-byte containers fail here, since interleaved stereo would
    // declare 8 bytes where 6 are expected.
    return description.mBytesPerFrame == frameBytes && description.mBytesPerPacket == frameBytes;
}

// The finite check also rules out NaN. The rates are later divided by each other and passed to the
// resampler, so 0 must not get through.
bool isUsableRate(double rate)
{
    return std::isfinite(rate) && rate > 0;
}

// Integer full scale is −1 … 1 in float: a b-bit sample x stands for x / 2^(b−1).
constexpr double kScale8 = 128.0;
// Dividing by a power of two is exact in a double. -32768 becomes -1.0, and 32767 becomes slightly
// less than 1.
constexpr double kScale16 = 32768.0;
constexpr double kScale24 = 8388608.0;
constexpr double kScale32 = 2147483648.0;

inline int32_t readInt24(const uint8_t *p)
{
    // Only the top byte is sign-extended before the parts are joined. The bytes FF FF FF give
    // 0xFFFF0000 | 0xFF00 | 0xFF, which is -1.
    return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(int8_t(p[2])) << 16));
}

// Rounds to the nearest integer and saturates to [lo, hi].
inline long saturate(double value, double lo, double hi)
{
    // The limits are tested before rounding, because the result of lrint is unspecified when it
    // does not fit a long. A float sample of 1.0 scales to 32768 for 16 bits and is stored as
    // 32767.
    if (value >= hi)
        return long(hi);
    if (value <= lo)
        return long(lo);
    // Uses the current rounding mode, which by default takes ties to the even neighbour: 2.5
    // becomes 2.
    return std::lrint(value);
}

// Reads `frames` frames of one buffer's samples (`stride` samples apart) into
// doubles, `outStride` apart.
void decodeSamples(SampleKind kind, const uint8_t *in, size_t samples, size_t stride, double *out, size_t outStride)
{
    switch (kind) {
    case SampleKind::Int8:
        for (size_t i = 0; i < samples; ++i)
            out[i * outStride] = double(int8_t(in[i * stride])) / kScale8;
        break;
    case SampleKind::Int16:
        for (size_t i = 0; i < samples; ++i) {
            int16_t v;
            // The samples are copied out bytewise because the caller's buffer is only known as
            // bytes and may not be aligned for the sample type.
            std::memcpy(&v, in + i * stride * 2, 2);
            out[i * outStride] = double(v) / kScale16;
        }
        break;
    case SampleKind::Int24:
        for (size_t i = 0; i < samples; ++i)
            out[i * outStride] = double(readInt24(in + i * stride * 3)) / kScale24;
        break;
    case SampleKind::Int32:
        for (size_t i = 0; i < samples; ++i) {
            int32_t v;
            std::memcpy(&v, in + i * stride * 4, 4);
            out[i * outStride] = double(v) / kScale32;
        }
        break;
    case SampleKind::Float32:
        for (size_t i = 0; i < samples; ++i) {
            float v;
            std::memcpy(&v, in + i * stride * 4, 4);
            // A NaN or an infinity would spread through the whole filter:
            // NaN is silence, an infinity the largest float of its sign.
            if (!std::isfinite(v))
                v = std::isnan(v) ? 0.0f : std::copysign(std::numeric_limits<float>::max(), v);
            out[i * outStride] = double(v);
        }
        break;
    }
}

// Writes doubles (`inStride` apart) as samples `stride` samples apart.
void encodeSamples(SampleKind kind, const double *in, size_t inStride, size_t samples, uint8_t *out, size_t stride)
{
    switch (kind) {
    case SampleKind::Int8:
        for (size_t i = 0; i < samples; ++i)
            out[i * stride] = uint8_t(int8_t(saturate(in[i * inStride] * kScale8, -128.0, 127.0)));
        break;
    case SampleKind::Int16:
        for (size_t i = 0; i < samples; ++i) {
            int16_t v = int16_t(saturate(in[i * inStride] * kScale16, -32768.0, 32767.0));
            std::memcpy(out + i * stride * 2, &v, 2);
        }
        break;
    case SampleKind::Int24:
        for (size_t i = 0; i < samples; ++i) {
            // Converting a negative value to unsigned keeps its two's complement bits, so the low
            // three bytes are the 24-bit sample. -1 is stored as FF FF FF.
            uint32_t v = uint32_t(saturate(in[i * inStride] * kScale24, -8388608.0, 8388607.0));
            uint8_t *p = out + i * stride * 3;
            p[0] = uint8_t(v);
            p[1] = uint8_t(v >> 8);
            p[2] = uint8_t(v >> 16);
        }
        break;
    case SampleKind::Int32:
        for (size_t i = 0; i < samples; ++i) {
            int32_t v = int32_t(saturate(in[i * inStride] * kScale32, -2147483648.0, 2147483647.0));
            std::memcpy(out + i * stride * 4, &v, 4);
        }
        break;
    case SampleKind::Float32:
        for (size_t i = 0; i < samples; ++i) {
            // Float output is not clamped, so values beyond full scale keep their size.
            float v = float(in[i * inStride]);
            std::memcpy(out + i * stride * 4, &v, 4);
        }
        break;
    }
}

} // namespace

// Input from the callback is decoded at once into interleaved doubles (exact
// for every integer width), so the callback's buffers are never held after it
// returns. Equal rates copy those doubles straight to the output encoding;
// different rates pass them through libsoxr (very high quality, linear phase,
// double precision), whose output is encoded in blocks. Output samples are
// rounded to nearest and saturated; no dither is added.
class AudioConverter {
public:
    static OSStatus create(const AudioStreamBasicDescription &source, const AudioStreamBasicDescription &destination,
                           AudioConverterRef &converter);
    ~AudioConverter();
    AudioConverter(const AudioConverter &) = delete;
    AudioConverter &operator=(const AudioConverter &) = delete;

    OSStatus setProperty(AudioConverterPropertyID property, uint32_t size, const void *data);
    OSStatus fillComplexBuffer(AudioConverterComplexInputDataProc inputProc, void *userData, uint32_t *ioFrames,
                               AudioBufferList *output);
    void reset();

private:
    // Frames of resampler output encoded per step.
    static constexpr size_t kBlockFrames = 4096;

    // Private, because the formats have to pass the checks in create first. Nothing here validates
    // them again.
    AudioConverter(const PCMFormat &source, const PCMFormat &destination) : _source(source), _destination(destination)
    {
    }

    OSStatus takeInput(const AudioBufferList *input, uint32_t frames);
    OSStatus produce(AudioBufferList *output, uint32_t offset, uint32_t wanted, uint32_t &made);
    // Expects frames in interleaved order whatever the output layout is, and an offset counted in
    // output frames.
    void encode(const double *frames, size_t count, AudioBufferList *output, uint32_t offset) const;
    uint32_t inputFramesFor(uint32_t outputFrames) const;

    PCMFormat _source;
    PCMFormat _destination;
    // Stays null when both rates are equal, and produce uses that to choose the direct path.
    soxr_t _resampler = nullptr;

    // Reused for each callback. It has as many buffers as the source format needs.
    AudioBufferListPtr _inputList;
    std::vector<double> _pending; // interleaved input not yet converted
    size_t _pendingOffset = 0;    // in frames
    size_t _pendingFrames = 0;
    std::vector<double> _block; // resampler output
    unsigned _zeroCounts = 0;   // consecutive callbacks without input
    bool _draining = false;     // input ended; the resampler's last frames are coming out
    bool _ended = false;        // input ended and everything is out
};

OSStatus AudioConverter::create(const AudioStreamBasicDescription &sourceDescription,
                                const AudioStreamBasicDescription &destinationDescription, AudioConverterRef &converter)
{
    PCMFormat source;
    PCMFormat destination;
    // Channels are converted one to one, so there is no mixing and the counts must match.
    if (!describeFormat(sourceDescription, source) || !describeFormat(destinationDescription, destination) ||
        source.channels != destination.channels)
        return kAudioConverterErr_FormatNotSupported;
    if (!isUsableRate(source.rate))
        return kAudioConverterErr_InputSampleRateOutOfRange;
    if (!isUsableRate(destination.rate))
        return kAudioConverterErr_OutputSampleRateOutOfRange;

    // Until release, the unique_ptr frees the converter on each early return and on exceptions,
    // including a resampler that was already created.
    std::unique_ptr<AudioConverter> made(new AudioConverter(source, destination));
    made->_inputList = allocateAudioBufferList(source.buffers());
    if (source.rate != destination.rate) {
        soxr_error_t error = nullptr;
        // Both sides of the resampler use interleaved doubles, the same form in which the pending
        // input is kept.
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, SOXR_LINEAR_PHASE);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        made->_resampler = soxr_create(source.rate, destination.rate, source.channels, &error, &io, &quality, &runtime);
        if (!made->_resampler || error)
            return kAudioConverterErr_FormatNotSupported;
        // Sized once for a full block, so converting does not allocate for resampler output.
        // Stereo needs 4096 * 2 = 8192 doubles.
        made->_block.resize(kBlockFrames * source.channels);
    }
    // Ownership passes to the caller, who gives it back through AudioConverterDispose.
    converter = made.release();
    return 0;
}

AudioConverter::~AudioConverter()
{
    if (_resampler)
        soxr_delete(_resampler);
}

// Checks the value and accepts it, but stores nothing: the resampler's quality is fixed when it is
// created.
OSStatus AudioConverter::setProperty(AudioConverterPropertyID property, uint32_t size, const void *data)
{
    if (property != kAudioConverterSampleRateConverterComplexity &&
        property != kAudioConverterSampleRateConverterQuality)
        return kAudioConverterErr_PropertyNotSupported;
    if (size != sizeof(uint32_t) || !data)
        return kAudioConverterErr_BadPropertySizeError;
    uint32_t value;
    // The data pointer has no type, so the value is copied out in case it is not aligned.
    std::memcpy(&value, data, sizeof value);
    if (property == kAudioConverterSampleRateConverterComplexity) {
        if (value != kAudioConverterSampleRateConverterComplexity_Linear &&
            value != kAudioConverterSampleRateConverterComplexity_Normal &&
            value != kAudioConverterSampleRateConverterComplexity_Mastering)
            return kAudio_ParamError;
    } else if (value > kAudioConverterQuality_Max) {
        return kAudio_ParamError;
    }
    return 0;
}

// Makes the converter ready for an unrelated stream. Pending input and the resampler's history are
// both dropped, as otherwise the end of the old stream would bleed into the new one. The input
// list is left alone, so fillComplexBuffer can call this between the callback and takeInput.
void AudioConverter::reset()
{
    _pendingOffset = 0;
    _pendingFrames = 0;
    _zeroCounts = 0;
    _draining = false;
    _ended = false;
    if (_resampler)
        soxr_clear(_resampler);
}

uint32_t AudioConverter::inputFramesFor(uint32_t outputFrames) const
{
    // From 44100 to 48000 Hz, 480 output frames need 480 * 44100 / 48000 = 441 input frames.
    // Rounding up and the minimum of 1 keep the request from being 0. It is only a hint, as the
    // callback may report another count.
    double frames = std::ceil(double(outputFrames) * _source.rate / _destination.rate);
    return uint32_t(std::clamp(frames, 1.0, double(UINT32_MAX)));
}

// Must run only when nothing is pending, since it writes from the start of the pending buffer.
OSStatus AudioConverter::takeInput(const AudioBufferList *input, uint32_t frames)
{
    if (input->mNumberBuffers != _source.buffers())
        return kAudioConverterErr_InvalidInputSize;
    // Computed in 64 bits, because the frame count comes from the callback and the product could
    // overflow 32 bits.
    const uint64_t bytes = uint64_t(frames) * _source.bytesPerBufferFrame();
    for (uint32_t b = 0; b < input->mNumberBuffers; ++b)
        if (!input->mBuffers[b].mData || input->mBuffers[b].mDataByteSize < bytes)
            return kAudioConverterErr_InvalidInputSize;

    const uint32_t channels = _source.channels;
    // The buffer only grows, so calls of varying size do not keep resizing it. The frame count,
    // not the vector's size, says how much of it is valid.
    _pending.resize(std::max(_pending.size(), size_t(frames) * channels));
    for (uint32_t c = 0; c < channels; ++c) {
        const uint32_t buffer = _source.interleaved ? 0 : c;
        // Interleaved channels share buffer 0 and start one sample apart. Planar ones start at
        // sample 0 of their own buffer. With 16-bit stereo, the second channel starts at byte 2
        // with a stride of 2 samples.
        const uint32_t first = _source.interleaved ? c : 0;
        const auto *data = static_cast<const uint8_t *>(input->mBuffers[buffer].mData);
        const size_t stride = _source.interleaved ? channels : 1;
        decodeSamples(_source.kind, data + size_t(first) * _source.bytesPerSample, frames, stride, _pending.data() + c,
                      channels);
    }
    _pendingOffset = 0;
    _pendingFrames = frames;
    return 0;
}

void AudioConverter::encode(const double *frames, size_t count, AudioBufferList *output, uint32_t offset) const
{
    const uint32_t channels = _destination.channels;
    for (uint32_t c = 0; c < channels; ++c) {
        const uint32_t buffer = _destination.interleaved ? 0 : c;
        const uint32_t first = _destination.interleaved ? c : 0;
        // The mirror image of takeInput: the offset skips frames written earlier in the same fill
        // call, and the channel is then chosen by buffer or by sample position.
        auto *data = static_cast<uint8_t *>(output->mBuffers[buffer].mData) +
                     size_t(offset) * _destination.bytesPerBufferFrame();
        const size_t stride = _destination.interleaved ? channels : 1;
        encodeSamples(_destination.kind, frames + c, channels, count,
                      data + size_t(first) * _destination.bytesPerSample, stride);
    }
}

// Makes up to `wanted` frames at `offset` from pending input or, while
// draining, from the resampler's remainder; `made` may be 0 while the
// resampler fills its filter.
OSStatus AudioConverter::produce(AudioBufferList *output, uint32_t offset, uint32_t wanted, uint32_t &made)
{
    const uint32_t channels = _source.channels;
    // With equal rates the frames are only re-encoded, and whatever does not fit stays pending for
    // the next call.
    if (!_resampler) {
        made = uint32_t(std::min<size_t>(wanted, _pendingFrames));
        encode(_pending.data() + _pendingOffset * channels, made, output, offset);
        _pendingOffset += made;
        _pendingFrames -= made;
        return 0;
    }

    // The block buffer holds no more than this. The loop in fillComplexBuffer calls again for the
    // rest.
    const size_t blockFrames = std::min<size_t>(wanted, kBlockFrames);
    size_t used = 0;
    size_t out = 0;
    soxr_error_t error;
    // Passing no input tells libsoxr that the stream has ended, so it gives out the frames still
    // held in its filter.
    if (_draining)
        error = soxr_process(_resampler, nullptr, 0, nullptr, _block.data(), blockFrames, &out);
    else
        error = soxr_process(_resampler, _pending.data() + _pendingOffset * channels, _pendingFrames, &used,
                             _block.data(), blockFrames, &out);
    if (error)
        return kAudioConverterErr_UnspecifiedError;
    if (!_draining && used == 0 && out == 0)
        return kAudioConverterErr_UnspecifiedError; // no progress: never loop on it
    // The resampler may take only part of the input, and the remainder is offered again next time.
    // While draining, used stays 0.
    _pendingOffset += used;
    _pendingFrames -= used;
    encode(_block.data(), out, output, offset);
    made = uint32_t(out);
    return 0;
}

// Returns fewer frames than asked when the input pauses, ends or fails. The frame count and the
// buffers' byte sizes then tell how much was made, even when an error is returned after some
// output.
OSStatus AudioConverter::fillComplexBuffer(AudioConverterComplexInputDataProc inputProc, void *userData,
                                           uint32_t *ioFrames, AudioBufferList *output)
{
    if (!ioFrames || !output)
        return kAudio_ParamError;
    uint32_t wanted = *ioFrames;
    *ioFrames = 0;
    if (output->mNumberBuffers != _destination.buffers())
        return kAudio_ParamError;
    for (uint32_t b = 0; b < output->mNumberBuffers; ++b) {
        // The smallest buffer limits the request. With 4-byte frames, 1000 bytes hold 250 frames,
        // even if 512 were asked for.
        wanted = std::min(wanted, output->mBuffers[b].mDataByteSize / _destination.bytesPerBufferFrame());
        if (wanted > 0 && !output->mBuffers[b].mData)
            return kAudio_ParamError;
    }
    if (wanted > 0 && !inputProc)
        return kAudio_ParamError;

    OSStatus status = 0;
    uint32_t produced = 0;
    while (produced < wanted && status == 0) {
        // Existing input is used up before the callback is asked for more, so takeInput does not
        // overwrite pending frames.
        if (_draining || _pendingFrames > 0) {
            uint32_t made = 0;
            status = produce(output, produced, wanted - produced, made);
            produced += made;
            // When draining gives nothing more, the filter is empty and the stream is over.
            if (_draining && made == 0 && status == 0) {
                _draining = false;
                _ended = true;
                break;
            }
            continue;
        }

        // The buffers are cleared before each callback, which has to set the data pointers itself.
        // A pointer left from an earlier call could refer to memory that is no longer valid.
        for (uint32_t b = 0; b < _source.buffers(); ++b)
            _inputList->mBuffers[b] = {_source.interleaved ? _source.channels : 1, 0, nullptr};
        _inputList->mNumberBuffers = _source.buffers();
        uint32_t frames = inputFramesFor(wanted - produced);
        status = inputProc(this, &frames, _inputList.get(), nullptr, userData);
        // A callback error ends this call but keeps the converter's state, so a later call can
        // carry on where it stopped.
        if (status != 0)
            break;
        if (frames == 0) {
            ++_zeroCounts;
            // Frames already made are returned first. The count of empty callbacks is kept, so the
            // next call starts draining if its first callback is empty too.
            if (_ended || produced > 0)
                break;
            // One empty callback may be just a gap in the input, so the callback is asked once
            // more. Two in a row mean the end.
            if (_zeroCounts < 2)
                continue;
            // Without a resampler no frames are held back, so there is nothing to drain.
            if (!_resampler)
                break;
            _draining = true;
            continue;
        }
        if (_ended) {
            reset(); // input after the end is a fresh stream
        }
        // Any input breaks the run of empty callbacks, so only consecutive ones count as the end.
        _zeroCounts = 0;
        status = takeInput(_inputList.get(), frames);
    }

    // The byte sizes change from capacity to bytes written, so the caller must set them again
    // before the next call.
    for (uint32_t b = 0; b < output->mNumberBuffers; ++b)
        output->mBuffers[b].mDataByteSize = produced * _destination.bytesPerBufferFrame();
    *ioFrames = produced;
    return status;
}

// The result pointer is cleared before anything can fail, so it is null after an error past the
// argument check. Exceptions for lack of memory become status codes here and do not reach the
// caller.
OSStatus AudioConverterNew(const AudioStreamBasicDescription *inSourceFormat,
                           const AudioStreamBasicDescription *inDestinationFormat, AudioConverterRef *outAudioConverter)
{
    if (!inSourceFormat || !inDestinationFormat || !outAudioConverter)
        return kAudio_ParamError;
    *outAudioConverter = nullptr;
    try {
        return AudioConverter::create(*inSourceFormat, *inDestinationFormat, *outAudioConverter);
    } catch (const std::bad_alloc &) {
        return kAudio_MemFullError;
    } catch (const ZNException &) {
        return kAudio_MemFullError;
    }
}

OSStatus AudioConverterSetProperty(AudioConverterRef inAudioConverter, AudioConverterPropertyID inPropertyID,
                                   uint32_t inPropertyDataSize, const void *inPropertyData)
{
    if (!inAudioConverter)
        return kAudio_ParamError;
    return inAudioConverter->setProperty(inPropertyID, inPropertyDataSize, inPropertyData);
}

// Sizes are given in packets, but for linear PCM a packet is one frame, so the count is passed on
// unchanged. The packet descriptions are ignored for the same reason.
OSStatus AudioConverterFillComplexBuffer(AudioConverterRef inAudioConverter,
                                         AudioConverterComplexInputDataProc inInputDataProc,
                                         void *inInputDataProcUserData, uint32_t *ioOutputDataPacketSize,
                                         AudioBufferList *outOutputData, AudioStreamPacketDescription *)
{
    if (!inAudioConverter)
        return kAudio_ParamError;
    try {
        // Memory can run out here when takeInput grows the pending buffer. An exception from the
        // callback of another type is not caught.
        return inAudioConverter->fillComplexBuffer(inInputDataProc, inInputDataProcUserData, ioOutputDataPacketSize,
                                                   outOutputData);
    } catch (const std::bad_alloc &) {
        return kAudio_MemFullError;
    } catch (const ZNException &) {
        return kAudio_MemFullError;
    }
}

// Needed after a seek, for example, when the next input does not continue the previous one.
OSStatus AudioConverterReset(AudioConverterRef inAudioConverter)
{
    if (!inAudioConverter)
        return kAudio_ParamError;
    inAudioConverter->reset();
    return 0;
}

OSStatus AudioConverterDispose(AudioConverterRef inAudioConverter)
{
    if (!inAudioConverter)
        return kAudio_ParamError;
    // The destructor also frees the resampler, so the reference must not be used after this.
    delete inAudioConverter;
    return 0;
}

AudioBufferListPtr allocateAudioBufferList(uint32_t buffers)
{
    // AudioBufferList ends in an array that is allocated past its declared length. At least one
    // element is reserved, so that even a list of 0 buffers has room for the whole struct.
    const size_t size = offsetof(AudioBufferList, mBuffers) + sizeof(AudioBuffer) * std::max(buffers, 1u);
    // Cleared first so that an old error code is not reported. ENOMEM stands in if calloc fails
    // without setting one.
    errno = 0;
    // The zeroed memory gives every buffer a null data pointer and a size of 0. Only the list is
    // allocated, not the sample memory.
    void *block = std::calloc(1, size);
    if (!block)
        throw ZNException::allocationFailure(errno ? errno : ENOMEM);
    auto *list = static_cast<AudioBufferList *>(block);
    list->mNumberBuffers = buffers;
    return AudioBufferListPtr(list);
}
