// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/opus/OggOpusEncodeOperation.h"

#include "codecs/opus/OpusLinearPredictor.h"
#include "conversion/EncoderSettings.h"
#include "conversion/ZNDecoder.h"
#include "metadata/AudioMetadata.h"
#include "metadata/XiphCommentWriter.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/ZNException.h"

#include <QFile>

#include <taglib/opusfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <cerrno>

namespace {

// Encodes decoded audio as Ogg Opus. encode() prepares the conversion to float, opens the output
// and calls setUpEncoder(), which fixes the pre-skip and writes both header packets before any
// audio. encodeChunk() then collects source frames, resampled to a rate Opus accepts where needed,
// and encodes full frames while holding some back. finalizeEncoding() extends the signal, encodes
// the remainder and marks the last packet with the exact final granule position. Buffer fill
// levels are counted in frames per channel, while the vectors hold interleaved samples.
constexpr int32_t kGranuleRate = 48000;
constexpr int32_t kDefaultFrameSize = 960; // 20 ms at 48 kHz
// Channel counts up to this use family 0, up to kLargestVorbisLayout family 1.
constexpr uint32_t kLargestStereoLayout = 2;
constexpr uint32_t kLargestVorbisLayout = 8;
// A packet holds at most three 1275-byte frames and their lengths, per stream.
constexpr int kMaximumPacketBytesPerStream = 1275 * 3 + 7;
constexpr int32_t kLowestBitrate = 501;
constexpr int64_t kInsaneBitratePerChannel = 1024000;
constexpr int32_t kHighestBitratePerChannel = 256000;
constexpr int kResamplerQuality = 5;
// Source frames the resampler buffer collects before it resamples, and how
// many of them it keeps back for the end padding.
constexpr size_t kResamplerBatch = 2048;
constexpr size_t kResamplerHoldBack = 1024;
// Frames the resampler writes at most in one pass, so that a source at a
// very low rate does not make one chunk into an unbounded block.
constexpr size_t kLargestResamplerPass = 65536;
// Rates above this (the highest PCM rates in use) would make the resampler's
// filter, sized by the rate ratio, unbounded.
constexpr double kHighestSourceRate = 768000;
constexpr size_t kPredictorOrder = 32;
// Fewer pending frames than this are too few to predict from; the end is
// padded with silence instead.
constexpr size_t kFewestPredictorFrames = 65;
// The frame durations libopus takes, in 48 kHz samples: 2.5 to 60 ms, and 80
// to 120 ms made of several 20 ms frames.
constexpr int32_t kFrameDurations[] = {120, 240, 480, 960, 1920, 2880, 3840, 4800, 5760};
// Frames shorter than this (10 ms at 48 kHz) call for the low-delay mode.
constexpr int32_t kShortestAudioFrame = 480;

[[noreturn]] void raise(const char *text, std::initializer_list<FormatArgument> arguments = {})
{
    // The texts of libopus's tools end in a line break, which the error
    // log's own line end takes the place of.
    QString reason = formatString(localizedString(text, "Exceptions"), arguments);
    while (reason.endsWith('\n'))
        reason.chop(1);
    throw ZNException::internalInconsistency(reason);
}

// The enum value returned here is also handed to libopus as its mapping family number.
OpusMappingFamily mappingFamilyForChannels(uint32_t channels)
{
    if (channels <= kLargestStereoLayout)
        return OpusMappingFamily::MonoOrStereo;
    if (channels <= kLargestVorbisLayout)
        return OpusMappingFamily::Vorbis;
    return OpusMappingFamily::Unidentified;
}

void checkRequest(int status, const char *failureText)
{
    if (status != OPUS_OK)
        raise(failureText, {opus_strerror(status)});
}

} // namespace

OggOpusEncodeOperation::~OggOpusEncodeOperation()
{
    releaseCodec();
}

// Picks the lowest Opus rate that is not below the source rate, so no bandwidth is lost up to 48
// kHz: 22050 gives 24000 and 44100 gives 48000. Higher source rates are brought down to 48000.
int32_t OggOpusEncodeOperation::codingRateForSampleRate(double sampleRate)
{
    if (sampleRate > 24000)
        return 48000;
    if (sampleRate > 16000)
        return 24000;
    if (sampleRate > 12000)
        return 16000;
    if (sampleRate > 8000)
        return 12000;
    return 8000;
}

// Refuses implausible rates but caps merely high ones. For stereo, 600000 becomes 512000, while
// 2048000 or more, and 500 or less, give no value.
std::optional<int32_t> OggOpusEncodeOperation::encoderBitrate(int64_t bitrate, uint32_t channels)
{
    if (bitrate < kLowestBitrate || bitrate >= int64_t(channels) * kInsaneBitratePerChannel)
        return std::nullopt;
    return int32_t(std::min<int64_t>(bitrate, int64_t(channels) * kHighestBitratePerChannel));
}

// Builds a minimal comment header with the vendor string and no comments; writeTags() fills in the
// tags once the file exists.
std::vector<uint8_t> OggOpusEncodeOperation::commentHeaderPacket(const char *vendor)
{
    const auto vendorLength = uint32_t(std::strlen(vendor));
    std::vector<uint8_t> packet = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
    // The length is stored with its low byte first: 300 becomes 44, 1, 0, 0.
    for (int i = 0; i < 4; ++i)
        packet.push_back(uint8_t(vendorLength >> (8 * i)));
    packet.insert(packet.end(), vendor, vendor + vendorLength);
    packet.insert(packet.end(), 4, 0); // no user comments
    return packet;
}

// Only ever grows the buffer, so its size says nothing about how many frames are valid; the
// separate counters do. Growing can move the storage, so take pointers and spans after this call.
void OggOpusEncodeOperation::reserveFrames(std::vector<float> &buffer, size_t frames) const
{
    const size_t samples = frames * _sourceChannels;
    if (buffer.size() < samples)
        buffer.resize(samples, 0.0f);
}

// The steps depend on their order: the target fixes the channel count, the page writer needs the
// open file, and setUpEncoder() needs both before the first chunk arrives.
void OggOpusEncodeOperation::encode(ZNDecoder &decoder)
{
    const AudioStreamBasicDescription format = decoder.decodeFormat();
    // Refused before any frame count is derived from it.
    if (format.mBytesPerFrame == 0)
        raise("Invalid Audio Input (0 Bytes Per Frame)");
    const size_t bufferSize = readBufferSizeForWidth(format.mBitsPerChannel);
    if (bufferSize == 0)
        throw ZNException(ZNException::IllegalInput,
                          formatString(localizedString("Opus Does Not Support Sample Sizes Of %u Bits", "Exceptions"),
                                       {format.mBitsPerChannel}));
    std::vector<uint8_t> readBuffer;
    try {
        readBuffer.assign(bufferSize, 0);
    } catch (const std::bad_alloc &) {
        raise("Unable to allocate Buffer memory.");
    }

    ConversionTarget target;
    target.sourceFormat = format;
    switch (settings()->channelMode()) {
    case EncoderSettings::Stereo:
        target.channels = 2;
        target.layoutTag = kAudioChannelLayoutTag_Stereo;
        break;
    case EncoderSettings::Mono:
        target.channels = 1;
        target.layoutTag = kAudioChannelLayoutTag_Mono;
        break;
    default: {
        // Keeps the source's channel count but asks for Vorbis channel order, which Opus mapping
        // family 1 uses. Explicit labels are passed on only when the layout has no tag of its own.
        target.channels = format.mChannelsPerFrame;
        AudioChannelLayoutPtr layout = vorbisChannelLayout(target.channels);
        target.layoutTag = layout->mChannelLayoutTag;
        if (target.layoutTag == kAudioChannelLayoutTag_UseChannelDescriptions)
            target.layoutLabels = channelLabelsForLayout(layout.get());
        break;
    }
    }
    // Only the sample format changes in the converter: the resampler here
    // takes the rate to the coding rate.
    target.bitsPerChannel = 32;
    target.sampleRate = format.mSampleRate;
    target.convertedFormat = format;
    target.convertedFormat.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    target.convertedFormat.mBitsPerChannel = 32;
    target.convertedFormat.mBytesPerFrame = target.convertedFormat.mBytesPerPacket = 4 * format.mChannelsPerFrame;
    target.convertedFormat.mFramesPerPacket = 1;
    target.needsConversion = true;
    // This is the count after any downmix, not the source file's. Every interleaved buffer here is
    // indexed with it.
    _sourceChannels = target.channels;
    _sourceSampleRate = format.mSampleRate;
    setTotalFrames(decoder.totalFrames());

    createTemporaryOutputFile();
    _fout.reset(std::fopen(QFile::encodeName(tempFilePath()).constData(), "wb"));
    if (!_fout)
        raise("Opus could not open output file");
    _pages = std::make_unique<OggOpusPageWriter>(_fout.get(), OggStream::serialNumberForThisSecond());
    if (!_pages->initialised())
        raise("ogg_stream_init failed");

    setUpEncoder(target.channels);

    // A chunk arrives as interleaved floats in a single buffer, so the span covers frames times
    // channels.
    runConversionLoop(decoder, target, readBuffer, [this](const AudioBufferList &chunk, uint32_t frames) {
        const auto *samples = static_cast<const float *>(chunk.mBuffers[0].mData);
        encodeChunk({samples, size_t(frames) * _sourceChannels}, frames);
    });
    finalizeEncoding();

    // Buffered data may fail to reach the disk only now, so a failed close counts as a failed
    // encode.
    if (!closeFile(_fout))
        raiseOutputError("Unable to close the output file.", errno);
}

// Derives the sizes and the header from the settings and the source rate, then configures the
// encoder. The pre-skip depends on the delays of both encoder and resampler, so the headers can be
// written only after both exist.
void OggOpusEncodeOperation::setUpEncoder(uint32_t channels)
{
    const EncoderSettings &s = *settings();
    // Written as a negated range so that NaN, for which every comparison is false, is refused too.
    if (!(_sourceSampleRate >= 1 && _sourceSampleRate <= kHighestSourceRate))
        raise("Opus Error: speex resampler error: %s\n", {speex_resampler_strerror(RESAMPLER_ERR_INVALID_ARG)});
    _codingRate = codingRateForSampleRate(_sourceSampleRate);
    // Whole for every coding rate, since each divides 48000: 24000 gives 2 and 16000 gives 3.
    const int32_t granulesPerSample = kGranuleRate / _codingRate;
    const int64_t frameDuration = s.framesPerPacket() != 0 ? int64_t(s.framesPerPacket()) : kDefaultFrameSize;
    // libopus refuses other lengths; refused here, before anything is
    // encoded, with the encoder's own words.
    if (std::find(std::begin(kFrameDurations), std::end(kFrameDurations), frameDuration) == std::end(kFrameDurations))
        raise("Encoding failed: %s. Aborting.\n", {opus_strerror(OPUS_BAD_ARG)});
    // The setting is in 48 kHz samples, the encoder counts at its own rate: 960 at 16 kHz becomes
    // 320.
    _frameSize = int32_t(frameDuration) / granulesPerSample;

    _header = OpusHeader{};
    _header.channels = uint8_t(std::min<uint32_t>(channels, 255));
    _header.gain = 0;
    _header.inputSampleRate = uint32_t(std::min(_sourceSampleRate, 4294967295.0));
    _header.channelMapping = mappingFamilyForChannels(channels);

    // Of the accepted lengths, only 120 and 240 fall below the threshold and select the low-delay
    // mode.
    const int application =
        frameDuration < kShortestAudioFrame ? OPUS_APPLICATION_RESTRICTED_LOWDELAY : OPUS_APPLICATION_AUDIO;
    int streams = 0;
    int coupled = 0;
    int error = OPUS_OK;
    // libopus chooses the number of streams, the coupled pairs and the channel mapping. All three
    // go into the header, because a decoder needs them to put the channels back in place.
    _st.reset(opus_multistream_surround_encoder_create(_codingRate, int(channels), int(_header.channelMapping),
                                                       &streams, &coupled, _header.streamMap.data(), application,
                                                       &error));
    // A null encoder without an error code is reported as an allocation failure.
    if (error != OPUS_OK || !_st) {
        _st.reset();
        raise("Error cannot create encoder: %s\n", {opus_strerror(error != OPUS_OK ? error : OPUS_ALLOC_FAIL)});
    }
    _header.nbStreams = uint8_t(streams);
    _header.nbCoupled = uint8_t(coupled);

    const std::optional<int32_t> bitrate = encoderBitrate(s.bitrate(), channels);
    if (!bitrate)
        raise("Error: Bitrate %d bits/sec is insane.\nDid you mistake bits for kilobits?\n", {s.bitrate()});
    checkRequest(opus_multistream_encoder_ctl(_st.get(), OPUS_SET_BITRATE(*bitrate)),
                 "Error OPUS_SET_BITRATE returned: %s\n");
    const bool variable = s.bitrateMethod() != EncoderSettings::ConstantBitrate;
    checkRequest(opus_multistream_encoder_ctl(_st.get(), OPUS_SET_VBR(variable ? 1 : 0)),
                 "Error OPUS_SET_VBR returned: %s\n");
    // Constrained mode is the libopus default for variable bitrate, so plain variable bitrate has
    // to switch it off explicitly.
    if (variable)
        checkRequest(opus_multistream_encoder_ctl(
                         _st.get(), OPUS_SET_VBR_CONSTRAINT(
                                        s.bitrateMethod() == EncoderSettings::ConstrainedVariableBitrate ? 1 : 0)),
                     "Error OPUS_SET_VBR_CONSTRAINT returned: %s\n");
    checkRequest(opus_multistream_encoder_ctl(_st.get(), OPUS_SET_COMPLEXITY(int(s.quality()))),
                 "Error OPUS_SET_COMPLEXITY returned: %s\n");
    opus_int32 lookahead = 0;
    checkRequest(opus_multistream_encoder_ctl(_st.get(), OPUS_GET_LOOKAHEAD(&lookahead)),
                 "Error OPUS_GET_LOOKAHEAD returned: %s\n");

    if (_sourceSampleRate != double(_codingRate)) {
        int resamplerError = RESAMPLER_ERR_SUCCESS;
        _resampler.reset(speex_resampler_init(channels, spx_uint32_t(_sourceSampleRate), spx_uint32_t(_codingRate),
                                              kResamplerQuality, &resamplerError));
        if (resamplerError != RESAMPLER_ERR_SUCCESS || !_resampler)
            raise("Opus Error: speex resampler error: %s\n", {speex_resampler_strerror(resamplerError)});
        // Both delays are counted in samples at the coding rate, so they can be added.
        lookahead += speex_resampler_get_output_latency(_resampler.get());
        // Upper bound on output frames per source frame, used by resample() to size its output:
        // 44100 to 48000 gives 2, 96000 to 48000 gives 1.
        _resamplerRatio = uint32_t(double(_codingRate) / _sourceSampleRate + 1);
    }
    // Pre-skip is expressed at 48 kHz: a delay of 160 samples at 24 kHz is stored as 320.
    _header.preskip = uint16_t(granulesPerSample * lookahead);

    try {
        // Sized for the worst case of each stream, 3832 bytes, so two streams get 7664.
        _packet.assign(size_t(kMaximumPacketBytesPerStream) * size_t(streams), 0);
    } catch (const std::bad_alloc &) {
        raise("Could Not Allocate Buffer.");
    }

    const char *vendor = opus_get_version_string();
    _pages->writeHeaders(_header.toPacket(), commentHeaderPacket(vendor));

    // encodeFrame() increments this before use, so the first audio packet has index 0.
    _pid = -1;
    _originalSamples = 0;
    _encGranulepos = 0;
    _bufferedSamples = 0;
    _readPosition = 0;
    _bufferedResamplerSamples = 0;
    _endOfStreamWritten = false;
}

// Resamples up to the given number of source frames onto the end of _input and returns how many it
// consumed. Callers treat 0 as no progress and leave their loop.
uint32_t OggOpusEncodeOperation::resample(uint32_t frames)
{
    // Limits one pass to about 65536 output frames: with a ratio of 2, at most 32768 source frames
    // are taken. The lower bound of 1 keeps very low source rates moving.
    spx_uint32_t consumed =
        std::min<uint32_t>(frames, uint32_t(std::max<size_t>(1, kLargestResamplerPass / _resamplerRatio)));
    spx_uint32_t produced = consumed * _resamplerRatio;
    reserveFrames(_input, _bufferedSamples + produced);
    speex_resampler_process_interleaved_float(_resampler.get(), _resamplerBuffer.data(), &consumed,
                                              _input.data() + _bufferedSamples * _sourceChannels, &produced);
    // Speex has replaced consumed with the real count. What it left is moved to the front, where
    // encodeChunk() appends the next frames.
    const size_t left = _bufferedResamplerSamples - consumed;
    std::copy_n(_resamplerBuffer.begin() + long(size_t(consumed) * _sourceChannels), left * _sourceChannels,
                _resamplerBuffer.begin());
    _bufferedResamplerSamples = left;
    _bufferedSamples += produced;
    return consumed;
}

void OggOpusEncodeOperation::encodeChunk(std::span<const float> frames, uint32_t frameCount)
{
    const size_t c = _sourceChannels;
    // Counts source frames before resampling or padding; finalizeEncoding() derives the exact
    // stream length from this.
    _originalSamples += frameCount;
    if (_resampler) {
        reserveFrames(_resamplerBuffer, _bufferedResamplerSamples + frameCount);
        std::copy_n(frames.begin(), size_t(frameCount) * c,
                    _resamplerBuffer.begin() + long(_bufferedResamplerSamples * c));
        _bufferedResamplerSamples += frameCount;
        // At least 1024 source frames stay behind for the end padding.
        while (_bufferedResamplerSamples >= kResamplerBatch) {
            // With 5000 frames pending, 3976 are offered to the resampler and 1024 stay.
            if (resample(uint32_t(_bufferedResamplerSamples - kResamplerHoldBack)) == 0)
                break;
            // The source's length is not known yet, so no frame may be marked as the last.
            encodeBufferedFrames(std::nullopt);
        }
    } else {
        reserveFrames(_input, _bufferedSamples + frameCount);
        std::copy_n(frames.begin(), size_t(frameCount) * c, _input.begin() + long(_bufferedSamples * c));
        _bufferedSamples += frameCount;
        encodeBufferedFrames(std::nullopt);
    }
}

// Encodes what can be spared and moves the rest to the front of _input. With frames of 960 and
// 3000 pending, two are encoded and 1080 frames stay.
void OggOpusEncodeOperation::encodeBufferedFrames(std::optional<int64_t> finalGranule)
{
    // Between one and two frames stay behind for the end of the stream.
    const size_t frameSize = size_t(_frameSize);
    while (!_endOfStreamWritten && _bufferedSamples - _readPosition >= 2 * frameSize)
        encodeFrame(finalGranule);
    const size_t c = _sourceChannels;
    const size_t left = _bufferedSamples - _readPosition;
    std::copy_n(_input.begin() + long(_readPosition * c), left * c, _input.begin());
    _bufferedSamples = left;
    _readPosition = 0;
}

// Encodes the _frameSize frames at _readPosition, so the caller must make sure that _input holds
// them. It advances the read position and the granule position together.
void OggOpusEncodeOperation::encodeFrame(std::optional<int64_t> finalGranule)
{
    ++_pid;
    const auto *pcm = _input.data() + _readPosition * _sourceChannels;
    const int bytes =
        opus_multistream_encode_float(_st.get(), pcm, _frameSize, _packet.data(), opus_int32(_packet.size()));
    if (bytes < 0)
        raise("Encoding failed: %s. Aborting.\n", {opus_strerror(bytes)});
    _readPosition += size_t(_frameSize);
    // Granule positions count at 48 kHz whatever the coding rate: 320 samples at 16 kHz advance by
    // 960.
    const int64_t frameDuration = int64_t(_frameSize) * kGranuleRate / _codingRate;
    _encGranulepos += frameDuration;
    // The last packet carries the final position rather than the end of its frame, which tells a
    // decoder how much padding to drop.
    const bool endOfStream = finalGranule && _encGranulepos >= *finalGranule;
    // The two header packets hold numbers 0 and 1, so audio packets start at 2.
    _pages->writeAudioPacket({_packet.data(), size_t(bytes)}, _pid + 2, endOfStream ? *finalGranule : _encGranulepos,
                             _encGranulepos, frameDuration, endOfStream);
    _endOfStreamWritten = endOfStream;
}

// Call once, after the last chunk. For 44100 source frames at 44.1 kHz and a pre-skip of 312, the
// final granule position is 312 + 48000 = 48312.
void OggOpusEncodeOperation::finalizeEncoding()
{
    const size_t c = _sourceChannels;
    const size_t frameSize = size_t(_frameSize);

    // Continue the signal for the encoder's delay, at the source rate, and
    // for what the resampler holds back, so that every source frame reaches
    // the encoder.
    size_t extra = size_t(_sourceSampleRate / kGranuleRate * double(_header.preskip));
    if (_resampler)
        extra += size_t(speex_resampler_get_input_latency(_resampler.get()));
    // The padding goes where source frames are still waiting: before the resampler if there is
    // one, otherwise straight into the encoder's input.
    std::vector<float> &pending = _resampler ? _resamplerBuffer : _input;
    size_t &pendingFrames = _resampler ? _bufferedResamplerSamples : _bufferedSamples;
    if (extra > 0) {
        reserveFrames(pending, pendingFrames + extra);
        if (pendingFrames >= kFewestPredictorFrames) {
            for (size_t channel = 0; channel < c; ++channel) {
                // Taken after reserveFrames(), which may move the storage. The offset selects the
                // channel and the stride c steps over the others.
                std::span<float> samples(pending.data() + channel, pending.size() - channel);
                OpusLinearPredictor(samples, pendingFrames, c, kPredictorOrder)
                    .extend(samples, pendingFrames, extra, c);
            }
        } else {
            std::fill_n(pending.begin() + long(pendingFrames * c), extra * c, 0.0f);
        }
        pendingFrames += extra;
    }

    // The final granule position: the pre-skip and the source's length at
    // 48 kHz, rounded up, so that a decoder trimming to it and converting
    // back to the source rate gives exactly the source's frames.
    const int64_t finalGranule =
        int64_t(double(_header.preskip) +
                std::floor((double(_originalSamples) * kGranuleRate + _sourceSampleRate - 1) / _sourceSampleRate));

    // Passes are limited in size, so several may be needed. Encoding after each one keeps _input
    // short, and the final position lets the last frame be recognised.
    while (_resampler && _bufferedResamplerSamples > 0) {
        if (resample(uint32_t(_bufferedResamplerSamples)) == 0)
            break;
        encodeBufferedFrames(finalGranule);
    }

    // Frames until the granule positions reach the final one; a short last
    // frame, or frames past what is buffered, are completed with silence.
    while (!_endOfStreamWritten) {
        reserveFrames(_input, _readPosition + frameSize);
        // A padded frame moves _readPosition past the buffered frames, and a plain subtraction of
        // these unsigned counts would wrap around.
        const size_t available = _bufferedSamples > _readPosition ? _bufferedSamples - _readPosition : 0;
        // The region may still hold samples from earlier frames, since reserveFrames() clears only
        // what it newly adds.
        if (available < frameSize)
            std::fill(_input.begin() + long((_readPosition + available) * c),
                      _input.begin() + long((_readPosition + frameSize) * c), 0.0f);
        encodeFrame(finalGranule);
    }
}

// The page writer was given the raw file pointer, so it is destroyed before the file is closed.
void OggOpusEncodeOperation::releaseCodec()
{
    _st.reset();
    _pages.reset();
    _fout.reset();
    _resampler.reset();
    _packet = {};
    _input = {};
    _resamplerBuffer = {};
}

// Rewrites the comment header through TagLib. Audio properties are not read, as only the tag is
// needed, and a file that TagLib cannot parse is left as it is.
void OggOpusEncodeOperation::writeTags(const QByteArray &fileName, const AudioMetadata &record)
{
    TagLib::Ogg::Opus::File file(fileName.constData(), false, TagLib::AudioProperties::Average);
    if (!file.isValid())
        return;
    XiphCommentWriter::fillOutXiphComment(
        record, file.tag(), EncodeOperation::encodedByText("%s via Zelvanto %@", opus_get_version_string()),
        commentText(), true);
    file.save();
}
