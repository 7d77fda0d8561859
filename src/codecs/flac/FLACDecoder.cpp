// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/flac/FLACDecoder.h"

#include "audio/SampleConversion.h"
#include "platform/ErrorLog.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/ZNException.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <utility>

// Turns a FLAC file into interleaved PCM in the ring buffer by driving libFLAC, which hands its
// results back through static callbacks. open() must run first: it reads the metadata, and
// metadataCallback() records the stream's shape and length, which the size check, the decode
// format and the later frame checks rely on. After that fillPCMBuffer() pulls one frame at a time,
// and writeFrame() puts its samples into the ring until another frame might not fit. At the end of
// the stream finishStream() marks the end of file and settles the MD5 check.
FLACDecoder::~FLACDecoder() {}

// Records the rate in _decodeFormat without applying it; open() later passes the three recorded
// values to setDecodeFormat() together.
void FLACDecoder::setSampleRate(double sampleRate)
{
    _decodeFormat.mSampleRate = sampleRate;
}

void FLACDecoder::setBitsPerChannel(uint32_t bitsPerChannel)
{
    // writeFrame() compares each frame's width with this value, so it has to come from STREAMINFO
    // before the first frame is decoded.
    _decodeFormat.mBitsPerChannel = bitsPerChannel;
}

void FLACDecoder::setChannelsPerFrame(uint32_t channelsPerFrame)
{
    _decodeFormat.mChannelsPerFrame = channelsPerFrame;
}

// The tags are chosen to match FLAC's own channel order, so no samples need reordering:
// MPEG_5_1_A, for example, is left, right, centre, LFE, left surround, right surround. Seven and
// eight channels, which FLAC allows, get the Unknown tag.
AudioChannelLayoutPtr FLACDecoder::channelLayoutForChannelCount(uint32_t channels)
{
    switch (channels) {
    case 1:
        return channelLayoutWithTag(kAudioChannelLayoutTag_Mono);
    case 2:
        return channelLayoutWithTag(kAudioChannelLayoutTag_Stereo);
    case 3:
        return channelLayoutWithTag(kAudioChannelLayoutTag_MPEG_3_0_A);
    case 4:
        return channelLayoutWithTag(kAudioChannelLayoutTag_Quadraphonic);
    case 5:
        return channelLayoutWithTag(kAudioChannelLayoutTag_MPEG_5_0_A);
    case 6:
        return channelLayoutWithTag(kAudioChannelLayoutTag_MPEG_5_1_A);
    default:
        return channelLayoutWithTag(kAudioChannelLayoutTag_Unknown);
    }
}

// `this` travels through libFLAC as the client data, which is how the static callbacks find their
// object again.
FLAC__StreamDecoderInitStatus FLACDecoder::initialiseDecoder(const QByteArray &fileName)
{
    return FLAC__stream_decoder_init_file(_flac.get(), fileName.constData(), writeCallback, metadataCallback,
                                          errorCallback, this);
}

// Most failures are logged and return false, but an exception kept by metadataCallback() is thrown
// from here, so callers meet both kinds.
bool FLACDecoder::open()
{
    _flac.reset(FLAC__stream_decoder_new());
    if (!_flac) {
        ErrorLog::logMessage(
            formatString(localizedString("Could Not Create FLAC Decoder For File: %@"), {inFilePath()}));
        return false;
    }

    // libFLAC accepts this setting only before the decoder is initialised.
    FLAC__stream_decoder_set_md5_checking(_flac.get(), checksEmbeddedChecksums());
    FLAC__StreamDecoderInitStatus status = initialiseDecoder(QFile::encodeName(inFilePath()));
    if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        ErrorLog::logMessage(
            formatString(localizedString("Initialization of FLAC Decoder Failed For File: %@ Error: %d"),
                         {inFilePath(), int(status)}));
        return false;
    }

    bool processed = FLAC__stream_decoder_process_until_end_of_metadata(_flac.get());
    // Checked before `processed`, because the metadata callback returns void and cannot make
    // libFLAC stop: the call may succeed although an exception is waiting. The exchange clears the
    // member, so a later check does not raise the same exception again.
    if (_callbackError)
        std::rethrow_exception(std::exchange(_callbackError, nullptr));
    if (!processed) {
        ErrorLog::logMessage(formatString(
            localizedString("FLAC Stream Decoder Failed To Process Metadata For File: %@"), {inFilePath()}));
        return false;
    }

    // Needs the length and block size from STREAMINFO, so it cannot move above the metadata step.
    if (!headerFitsFile())
        return false;
    return setDecodeFormat(_decodeFormat.mSampleRate, _decodeFormat.mChannelsPerFrame, _decodeFormat.mBitsPerChannel);
}

// Rejects a declared length that the file could not hold. A file of 1,000,000 bytes with blocks of
// up to 4096 samples may declare at most (100,000 + 1) * 4096 = 409,604,096 samples. An unknown
// length, 0, passes.
bool FLACDecoder::headerFitsFile() const
{
    // The smallest FLAC frame (a 6-byte header, one byte of subframe header
    // and a constant sample per channel, the CRC-16) takes ten bytes, so a
    // file cannot hold more than its size / 10 frames of the largest block.
    constexpr uint64_t kSmallestFrameBytes = 10;
    const uint64_t fileBytes = uint64_t(std::max<qint64>(0, QFileInfo(inFilePath()).size()));
    // 65535 is the largest block size FLAC can express; it stands in when STREAMINFO gives 0,
    // which would otherwise bring the limit down to zero.
    const uint64_t blockSize = _maximumBlockSize ? _maximumBlockSize : 65535;
    // The + 1 makes up for the fraction lost in the integer division, so the limit errs on the
    // generous side.
    const uint64_t mostSamples = (fileBytes / kSmallestFrameBytes + 1) * blockSize;
    if (_totalSamples <= mostSamples)
        return true;
    ErrorLog::logMessage(formatString(
        localizedString("The FLAC Header Of File %@ Declares %lld Samples, More Than Its %lld Bytes Can Hold."),
        {inFilePath(), int64_t(_totalSamples), int64_t(fileBytes)}));
    return false;
}

void FLACDecoder::metadataCallback(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *metadata, void *clientData)
{
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;
    auto *self = static_cast<FLACDecoder *>(clientData);
    const FLAC__StreamMetadata_StreamInfo &info = metadata->data.stream_info;
    // This length counts samples per channel, so stereo does not double it.
    self->setTotalSamples(info.total_samples);
    self->setMaximumBlockSize(info.max_blocksize);
    self->setSampleRate(double(info.sample_rate));
    self->setBitsPerChannel(info.bits_per_sample);
    self->setChannelsPerFrame(info.channels);
    try {
        self->setAudioChannelLayout(channelLayoutForChannelCount(info.channels));
    } catch (...) {
        self->_callbackError = std::current_exception();
    }
}

// libFLAC refuses to initialise without an error callback, so one is supplied although it takes no
// action.
void FLACDecoder::errorCallback(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *)
{
    // Lost sync, bad headers and CRC mismatches are left to libFLAC's
    // recovery: it skips ahead (a frame with a bad CRC comes out silent).
}

FLAC__StreamDecoderWriteStatus FLACDecoder::writeCallback(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                                          const FLAC__int32 *const buffer[], void *clientData)
{
    auto *self = static_cast<FLACDecoder *>(clientData);
    try {
        return self->writeFrame(frame, buffer);
    } catch (...) {
        self->_callbackError = std::current_exception();
        // Aborting makes the process call in fillPCMBuffer() return false; the kept exception is
        // looked at first there, so the real cause is what gets reported.
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
}

// `buffer` holds one array per channel with blockSize samples each. The frame is checked, cut to
// the declared length and interleaved into the ring.
FLAC__StreamDecoderWriteStatus FLACDecoder::writeFrame(const FLAC__Frame *frame, const FLAC__int32 *const buffer[])
{
    const uint32_t blockSize = frame->header.blocksize;
    const uint32_t channels = frame->header.channels;
    const uint32_t bits = frame->header.bits_per_sample;

    // Only whole-byte widths pass, since the size computed below uses bits / 8; a 20-bit stream,
    // valid in FLAC, is refused here.
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        throw ZNException(ZNException::IllegalInput,
                          formatString(localizedString("FLAC Does Not Support %d Bit Files", "Exceptions"), {bits}));
    // A frame whose shape differs from the stream's would shift every later
    // frame in the delivered PCM.
    if (channels != _decodeFormat.mChannelsPerFrame || bits != _decodeFormat.mBitsPerChannel)
        throw ZNException(
            ZNException::IllegalInput,
            formatString(localizedString("FLAC Frame With %d Channels Of %d Bits Does Not Match The Stream's %d "
                                         "Channels Of %d Bits.",
                                         "Exceptions"),
                         {channels, bits, _decodeFormat.mChannelsPerFrame, _decodeFormat.mBitsPerChannel}));

    // Past the declared length nothing is delivered (a damaged block size
    // would otherwise invent audio); the frames are still decoded, for the
    // MD5 check.
    uint32_t delivered = blockSize;
    // With 10,000 samples declared and 8192 already decoded, a block of 4096 delivers 1808. The
    // inner min keeps the unsigned subtraction from wrapping once more samples than declared have
    // been decoded; it then yields 0.
    if (_totalSamples > 0)
        delivered = uint32_t(std::min<uint64_t>(blockSize, _totalSamples - std::min(_totalSamples, _decodedSamples)));
    // Adds the whole block, including samples held back, so later blocks also deliver nothing and
    // finishStream() sees how much was really decoded.
    _decodedSamples += blockSize;
    if (delivered == 0)
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;

    const uint32_t needed = delivered * channels * (bits / 8);
    RingBuffer &ring = pcmBuffer();
    // fillPCMBuffer() reserves room based on earlier frames, so the first frame, or one larger
    // than those before it, may need the ring to grow here.
    if (ring.freeSpaceAvailable() < needed)
        ring.resize(ring.size() + needed);

    uint8_t *out = ring.exposeBufferForWriting();
    SampleConversion::storeInterleaved(buffer, 1, channels, delivered, bits, out);
    // The samples were written straight into the ring's storage, so their byte count has to be
    // reported separately.
    ring.wroteBytes(needed);

    _largestFrameBytes = std::max(_largestFrameBytes, needed);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// The end of file is marked before anything can throw, so a further fillPCMBuffer() call returns
// at once instead of finishing the stream twice.
void FLACDecoder::finishStream()
{
    setEndOfFile();
    // libFLAC ends a stream that stops in the middle quietly; one that
    // declared its length and delivered less fails in ZNDecoder's check.
    // A complete stream is checked against its MD5: finishing reports a
    // mismatch (a stream without MD5 passes).
    if (_totalSamples > 0 && _decodedSamples < _totalSamples)
        return;
    // Finishing reports false for a mismatch only if MD5 checking was switched on in open(). A
    // stream of unknown length also gets this far.
    if (!FLAC__stream_decoder_finish(_flac.get()))
        throw ZNException(ZNException::IllegalInput,
                          formatString(localizedString("The Audio Of File %@ Does Not Match The MD5 Signature In Its "
                                                       "FLAC Header.",
                                                       "Exceptions"),
                                       {inFilePath()}));
}

void FLACDecoder::fillPCMBuffer()
{
    if (isEndOfFile())
        return;
    // The loop below processes before it tests the state, so a stream already at its end has to be
    // caught here.
    if (FLAC__stream_decoder_get_state(_flac.get()) == FLAC__STREAM_DECODER_END_OF_STREAM) {
        finishStream();
        return;
    }

    RingBuffer &ring = pcmBuffer();
    do {
        // Describes the frame libFLAC decoded last: 4096 samples, 2 channels and 24 bits give 4096
        // * 2 * 3 = 24,576 bytes.
        const uint32_t lastFrameBytes = FLAC__stream_decoder_get_blocksize(_flac.get()) *
                                        FLAC__stream_decoder_get_channels(_flac.get()) *
                                        (FLAC__stream_decoder_get_bits_per_sample(_flac.get()) / 8);
        // Taking the maximum keeps a short block from lowering the reserve below what an earlier,
        // larger one needed.
        const uint32_t need = std::max(lastFrameBytes, _largestFrameBytes);
        // A ring smaller than one frame would fail the space test below even when empty, and
        // decoding would make no progress.
        if (ring.size() < need)
            ring.resize(need);
        // Returning here leaves libFLAC between two frames, so the next call carries on with the
        // following one.
        if (ring.freeSpaceAvailable() < need)
            return;

        bool processed = FLAC__stream_decoder_process_single(_flac.get());
        // Comes before the test of `processed`, which is also false after an aborted write, so the
        // specific exception wins over the general message below.
        if (_callbackError)
            std::rethrow_exception(std::exchange(_callbackError, nullptr));
        if (!processed)
            throw ZNException::internalInconsistency(
                formatString(localizedString("FLAC__stream_decoder_process_single failed: %s", "Exceptions"),
                             {FLAC__stream_decoder_get_resolved_state_string(_flac.get())}));
    } while (FLAC__stream_decoder_get_state(_flac.get()) != FLAC__STREAM_DECODER_END_OF_STREAM);

    finishStream();
}
