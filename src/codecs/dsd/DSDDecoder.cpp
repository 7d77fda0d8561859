// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/dsd/DSDDecoder.h"

#include "audio/AudioConverter.h"
#include "platform/ErrorLog.h"
#include "platform/Format.h"
#include "platform/FourCC.h"
#include "platform/Localization.h"
#include "platform/ZNException.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Turns 1-bit DSD blocks from a ZVTDSDFile into interleaved 24-bit PCM in the decoder's ring
// buffer. open() must succeed first: it reads the settings, creates one filter per channel, sizes
// the buffers for one block and sets up the float-to-integer converter. Each fillPCMBuffer() call
// converts any residue, then has decodeNextBlock() read and filter further blocks, up to one
// block's worth of frames. The filters carry history from block to block, so blocks must be
// decoded strictly in file order, without a gap or a repeat.
enum DSDDecimation : uint32_t {
    kDecimation8 = 8,
    kDecimation16 = 16,
    kDecimation32 = 32,
    // For a setting that is none of the three.
    kFallbackDecimation = kDecimation32,
};

constexpr double kMinimumGainDecibels = 0;
constexpr double kMaximumGainDecibels = 6;
constexpr uint32_t kOutputBitsPerChannel = 24;
constexpr uint32_t kFloatBytes = sizeof(float);

// The setting must equal a factor exactly: 16 gives 16, while 16.5, 0 or a value that is not a
// number gives 32.
uint32_t decimationFromSettings(const SettingsSnapshot &settings)
{
    bool ok = false;
    const double value = settings.objectForKey("dsd_decimation").toDouble(&ok);
    for (const uint32_t decimation : {kDecimation8, kDecimation16, kDecimation32})
        if (ok && value == double(decimation))
            return decimation;
    return kFallbackDecimation;
}

float gainFromSettings(const SettingsSnapshot &settings)
{
    bool ok = false;
    double decibels = settings.objectForKey("dsd_gain").toDouble(&ok);
    if (!ok || std::isnan(decibels))
        decibels = kMinimumGainDecibels;
    // NaN compares false with both bounds and would pass through the clamp, so it has to be
    // replaced before this step.
    decibels = std::clamp(decibels, kMinimumGainDecibels, kMaximumGainDecibels);
    // Decibels become an amplitude factor: 6 dB gives about 1.995, and 0 dB gives exactly 1, which
    // lets convertSamplesInBuffer skip its gain loop.
    return float(std::pow(10.0, decibels / 20.0));
}

AudioChannelLayoutPtr layoutFor(uint32_t channels, ZVTDSDFile::SpeakerArrangement arrangement)
{
    // Tested before the channel count, since the switch would give a quadraphonic file the DVD_10
    // layout of any other four-channel file.
    if (arrangement == ZVTDSDFile::SpeakerArrangement::Quadraphonic)
        return channelLayoutWithTag(kAudioChannelLayoutTag_Quadraphonic);
    switch (channels) {
    case 1:
        return channelLayoutWithTag(kAudioChannelLayoutTag_Mono);
    case 2:
        return channelLayoutWithTag(kAudioChannelLayoutTag_Stereo);
    case 3:
        return channelLayoutWithTag(kAudioChannelLayoutTag_MPEG_3_0_A);
    case 4:
        return channelLayoutWithTag(kAudioChannelLayoutTag_DVD_10);
    case 5:
        return channelLayoutWithTag(kAudioChannelLayoutTag_MPEG_5_0_A);
    case 6:
        return channelLayoutWithTag(kAudioChannelLayoutTag_MPEG_5_1_A);
    default:
        return channelLayoutWithTag(kAudioChannelLayoutTag_Unknown);
    }
}

// The converter's input: the whole float buffer, handed over once.
struct ConverterInput {
    float *frames;
    uint32_t count;
    uint32_t channels;
    bool handedOver;
};

// Input callback of the converter. It lends the caller's buffer without copying, so the samples
// must stay in place until the conversion returns. A packet of linear PCM is one frame, hence the
// frame count as packet count; zero packets with status 0 mean the end of input.
OSStatus supplyFloatFrames(AudioConverterRef, uint32_t *ioNumberDataPackets, AudioBufferList *ioData,
                           AudioStreamPacketDescription **, void *userData)
{
    auto *input = static_cast<ConverterInput *>(userData);
    if (input->handedOver) {
        *ioNumberDataPackets = 0;
        return 0;
    }
    ioData->mBuffers[0] = {input->channels, input->count * input->channels * kFloatBytes, input->frames};
    *ioNumberDataPackets = input->count;
    input->handedOver = true;
    return 0;
}

} // namespace

void DSDDecoder::ConverterDisposer::operator()(AudioConverter *converter) const noexcept
{
    AudioConverterDispose(converter);
}

DSDDecoder::DSDDecoder(QString path) : ZNDecoder(std::move(path)) {}

DSDDecoder::~DSDDecoder()
{
    // Destroys the filters under the filter lock; the vector's own destructor would do it without
    // the lock.
    freeDSDProc();
}

bool DSDDecoder::open()
{
    _decimation = decimationFromSettings(settings());
    _gain = gainFromSettings(settings());

    ZVTDSDFile::Error error;
    _file = ZVTDSDFile::initWithFilename(inFilePath(), _decimation, &error);
    if (!_file) {
        ErrorLog::logMessage(error.localizedDescription);
        return false;
    }

    const uint32_t channels = _file->channels();
    // One float per channel and output frame: 4096 bytes per channel at a decimation of 32 make
    // 1024 frames, so 2048 floats in stereo. The residue is part of one block and needs no more.
    const size_t blockFloats = size_t(_file->PCMSamplesPerBlock()) * channels;
    _dsdBuffer.resize(_file->blockSize());
    _dsd2pcmBuffer.resize(blockFloats);
    _residueBuffer.resize(blockFloats);
    {
        std::lock_guard<std::mutex> lock(DSDFilter::filterLock());
        const bool lsbFirst = _file->dsdFormat() == ZVTDSDFile::DSDFormat::DSF;
        for (uint32_t c = 0; c < channels; ++c)
            _dsdProc.push_back(DSDFilter::createDSDFilter(_decimation, lsbFirst));
    }

    const double rate = double(_file->dsdSampleRate() / _decimation);
    if (!setDecodeFormat(rate, channels, kOutputBitsPerChannel)) {
        freeDSDProc();
        _file.reset();
        return false;
    }

    AudioStreamBasicDescription floatFormat = _decodeFormat;
    floatFormat.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    floatFormat.mBitsPerChannel = 8 * kFloatBytes;
    floatFormat.mBytesPerFrame = kFloatBytes * channels;
    floatFormat.mBytesPerPacket = floatFormat.mBytesPerFrame;
    AudioConverterRef converter = nullptr;
    if (AudioConverterNew(&floatFormat, &_decodeFormat, &converter) != 0 || !converter) {
        ErrorLog::logMessage(
            formatString(localizedString("DSDDecoder Unable To Create Audio Converter: %@"), {inFilePath()}));
        freeDSDProc();
        _file.reset();
        return false;
    }
    _audioConverter.reset(converter);

    setChannelLayout(layoutFor(channels, _file->speakerArrangement()));
    _residueSampleCount = 0;
    _currentBlock = 0;
    return true;
}

// Takes filterLock itself, and std::mutex is not recursive, so the caller must not hold it. open()
// ends its locked scope before any path that comes here.
void DSDDecoder::freeDSDProc()
{
    std::lock_guard<std::mutex> lock(DSDFilter::filterLock());
    _dsdProc.clear();
}

int64_t DSDDecoder::totalFrames() const
{
    return _file->totalPCMSamples();
}

OSStatus DSDDecoder::convertSamplesInBuffer(std::span<float> frames, uint32_t count, RingBuffer &ringBuffer)
{
    const uint32_t channels = _decodeFormat.mChannelsPerFrame;
    const std::span<float> samples = frames.first(size_t(count) * channels);
    // The gain is applied in place, so a frame may pass here only once; the residue is copied from
    // frames that have not been converted yet. At a gain of 1 the samples reach the converter
    // without being clipped here.
    if (_gain != 1.0f)
        for (float &sample : samples)
            sample = std::clamp(sample * _gain, -1.0f, 1.0f);

    ConverterInput input{samples.data(), count, channels, false};
    // The converter writes straight into the ring buffer, which must have room for all frames;
    // fillPCMBuffer checks for a whole block before it converts anything.
    AudioBufferList output{1, {{channels, ringBuffer.freeSpaceAvailable(), ringBuffer.exposeBufferForWriting()}}};
    uint32_t produced = count;
    OSStatus status =
        AudioConverterFillComplexBuffer(_audioConverter.get(), supplyFloatFrames, &input, &produced, &output, nullptr);
    // Every frame handed over must come out; fewer would be frames lost.
    if (status == 0 && produced != count)
        status = kAudioConverterErr_InvalidOutputSize;
    if (status == 0)
        ringBuffer.wroteBytes(produced * _decodeFormat.mBytesPerFrame);
    return status;
}

void DSDDecoder::convertSamples(std::span<float> frames, uint32_t count)
{
    // A last block that holds less than one output frame per channel arrives here with zero
    // frames, which is no error.
    if (count == 0)
        return;
    const OSStatus status = convertSamplesInBuffer(frames, count, pcmBuffer());
    if (status != 0)
        throw ZNException::internalInconsistency(
            formatString(localizedString("DSDDecoder Failed To Convert Samples With Error: %@", "Exceptions"),
                         {statusToString(status)}));
    _framesConverted += count;
}

void DSDDecoder::convertResidue(uint32_t count)
{
    const size_t channels = _decodeFormat.mChannelsPerFrame;
    convertSamples(_residueBuffer, count);
    const size_t left = size_t(_residueSampleCount - count) * channels;
    std::memmove(_residueBuffer.data(), _residueBuffer.data() + size_t(count) * channels, left * sizeof(float));
    _residueSampleCount -= count;
}

uint32_t DSDDecoder::decodeNextBlock()
{
    const int64_t block = _currentBlock;
    const bool isLast = block == _file->totalBlocks() - 1;
    const uint32_t frames = isLast ? _file->lastBlockPCMSampleCount() : _file->PCMSamplesPerBlock();
    // Bytes of the data chunk from this block on. The chunk may end inside the last block, and
    // reading a full block would then take in bytes of whatever follows it.
    const uint64_t left = uint64_t(_file->dataSize()) - uint64_t(block) * _file->blockSize();
    const size_t wanted = size_t(std::min<uint64_t>(_file->blockSize(), left));
    const size_t got = _file->read(_dsdBuffer.data(), 1, wanted);
    // A short read is accepted as long as the bytes behind this block's frames have arrived; only
    // the padding after them may be absent.
    if (got < _file->blockBytesUsed(block))
        throw ZNException::internalInconsistency(
            formatString(localizedString("DSDDecoder Read Only %lld Of %lld Frames From File: %@", "Exceptions"),
                         {_framesConverted, _file->totalPCMSamples(), inFilePath()}));
    // Bytes that were not read would still hold the previous block's data, so they are overwritten
    // with the idle pattern.
    std::fill(_dsdBuffer.begin() + ptrdiff_t(got), _dsdBuffer.end(), DSDFilter::kIdlePattern);
    ++_currentBlock;

    const uint32_t channels = _file->channels();
    const bool isDSF = _file->dsdFormat() == ZVTDSDFile::DSDFormat::DSF;
    const std::span<const uint8_t> source(_dsdBuffer);
    const std::span<float> destination(_dsd2pcmBuffer);
    // DSF keeps each channel's bytes together: with a stride of 4096, channel 1 starts at byte
    // 4096 and steps by 1. DSDIFF interleaves single bytes: channel 1 starts at byte 1 and steps
    // by the channel count. The output is interleaved in both cases.
    for (uint32_t c = 0; c < channels; ++c) {
        if (isDSF)
            _dsdProc[c]->runDSDFilter(frames, source.subspan(size_t(c) * _file->DSDStride()), 1, destination.subspan(c),
                                      channels);
        else
            _dsdProc[c]->runDSDFilter(frames, source.subspan(c), channels, destination.subspan(c), channels);
    }
    return frames;
}

void DSDDecoder::fillPCMBuffer()
{
    if (isEndOfFile())
        return;
    RingBuffer &buffer = pcmBuffer();
    const uint32_t blockBytes = _file->PCMSamplesPerBlock() * _decodeFormat.mBytesPerFrame;
    if (buffer.size() < blockBytes)
        buffer.resize(blockBytes);
    // Without room for a whole block nothing is decoded and the end is not flagged, so the caller
    // has to drain the buffer and call again.
    if (buffer.freeSpaceAvailable() < blockBytes)
        return;

    const int64_t convertedBefore = _framesConverted;
    uint32_t wanted = _file->PCMSamplesPerBlock();
    if (_residueSampleCount > 0) {
        if (_residueSampleCount > wanted) {
            convertResidue(wanted);
            return;
        }
        wanted -= uint32_t(_residueSampleCount);
        convertResidue(uint32_t(_residueSampleCount));
    }
    while (wanted > 0 && _currentBlock < _file->totalBlocks()) {
        const uint32_t frames = decodeNextBlock();
        if (wanted < frames) {
            convertSamples(_dsd2pcmBuffer, wanted);
            const size_t channels = _decodeFormat.mChannelsPerFrame;
            std::copy(_dsd2pcmBuffer.begin() + ptrdiff_t(size_t(wanted) * channels),
                      _dsd2pcmBuffer.begin() + ptrdiff_t(size_t(frames) * channels), _residueBuffer.begin());
            _residueSampleCount = frames - wanted;
            return;
        }
        convertSamples(_dsd2pcmBuffer, frames);
        wanted -= frames;
    }
    // A call that found nothing left ends the stream; a last block without
    // whole frames must not leave a call that delivers nothing and no end.
    if (_currentBlock >= _file->totalBlocks() && _residueSampleCount == 0 && _framesConverted == convertedBefore)
        setEndOfFile();
}
