// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/ZNDecoder.h"

#include "platform/ErrorLog.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/ZNException.h"

#include <cmath>
#include <utility>
#include <vector>

ZNDecoder::ZNDecoder(QString path) : _inFilePath(std::move(path)) {}

bool ZNDecoder::setDecodeFormat(double sampleRate, uint32_t channels, uint32_t bitsPerChannel)
{
    // Cleared first, so that a refused rate leaves an empty format and not the one from an earlier
    // call.
    _decodeFormat = {};
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused along with zero and negative rates; infinity needs the second test.
    if (!(sampleRate > 0) || !std::isfinite(sampleRate)) {
        ErrorLog::logMessage(
            formatString(localizedString("The File %@ Declares A Sample Rate Of %@ Hz, Which Cannot Be Decoded."),
                         {_inFilePath, QString::number(sampleRate)}));
        return false;
    }
    _decodeFormat.mSampleRate = sampleRate;
    _decodeFormat.mFormatID = kAudioFormatLinearPCM;
    _decodeFormat.mFormatFlags = kDecoderOutputFormatFlags;
    _decodeFormat.mFramesPerPacket = 1;
    _decodeFormat.mChannelsPerFrame = channels;
    _decodeFormat.mBitsPerChannel = bitsPerChannel;
    // Whole bytes per sample: 24 bits in stereo give 3 * 2 = 6. No channels or a width below 8
    // bits give 0, which is refused below.
    _decodeFormat.mBytesPerFrame = (bitsPerChannel / 8) * channels;
    _decodeFormat.mBytesPerPacket = _decodeFormat.mBytesPerFrame;
    if (_decodeFormat.mBytesPerFrame == 0) {
        ErrorLog::logMessage(localizedString("Failed To Determine mBytesPerFrame."));
        return false;
    }
    return true;
}

uint32_t ZNDecoder::readAudio(AudioBufferList *bufferList, uint32_t frameCount)
{
    ZNRequire(nullptr != bufferList, "NULL != bufferList");
    ZNRequire(0 < bufferList->mNumberBuffers, "0 < bufferList->mNumberBuffers");
    ZNRequire(0 < frameCount, "0 < frameCount");

    // Multiplied in 64 bits because 2^30 frames of 4 bytes would wrap to 0 in 32 bits and pass the
    // size check. After that check the amount fits the 32-bit byteCount.
    uint64_t wanted = uint64_t(frameCount) * _decodeFormat.mBytesPerFrame;
    ZNRequire(bufferList->mBuffers[0].mDataByteSize >= wanted, "bufferList->mBuffers[0].mDataByteSize >= byteCount");
    uint32_t byteCount = uint32_t(wanted);

    // At most one refill per call, so a read may return fewer frames than asked, or none, before
    // the end of the file.
    if (_pcmBuffer.bytesAvailable() < byteCount)
        fillPCMBuffer();
    if (_pcmBuffer.bytesAvailable() < byteCount)
        byteCount = _pcmBuffer.bytesAvailable();

    uint32_t copied = byteCount ? _pcmBuffer.getData(bufferList->mBuffers[0].mData, byteCount) : 0;
    bufferList->mBuffers[0].mNumberChannels = _decodeFormat.mChannelsPerFrame;
    // This field holds the capacity on entry and the delivered bytes on return, so a caller
    // reusing the list must set it again before each read, as readToEnd does.
    bufferList->mBuffers[0].mDataByteSize = copied;
    if (_pcmTap && copied != 0)
        _pcmTap({static_cast<const std::byte *>(bufferList->mBuffers[0].mData), copied});

    uint32_t frames = _decodeFormat.mBytesPerFrame ? copied / _decodeFormat.mBytesPerFrame : 0;
    _currentFrame += frames;
    // The end flag alone is not enough: the ring buffer may still hold audio after the decoder
    // sets it. Only an empty read with the flag set is the end.
    if (frames == 0 && _isEndOfFile)
        checkDeliveredLength();
    return frames;
}

ZNDecoder::ReadEnd ZNDecoder::readToEnd(uint32_t chunkFrames, int maximumEmptyReads, const ChunkTaker &take)
{
    std::vector<uint8_t> chunk(size_t(chunkFrames) * _decodeFormat.mBytesPerFrame);
    AudioBufferList list{1, {{_decodeFormat.mChannelsPerFrame, 0, chunk.data()}}};
    for (int emptyReads = 0;;) {
        list.mBuffers[0].mDataByteSize = uint32_t(chunk.size());
        const uint32_t frames = readAudio(&list, chunkFrames);
        if (frames == 0) {
            if (_isEndOfFile)
                return ReadEnd::Complete;
            // The limit must be at least 1, since the count is already 1 at its first comparison.
            if (++emptyReads == maximumEmptyReads)
                return ReadEnd::Stalled;
            continue;
        }
        emptyReads = 0;
        if (!take(std::span(chunk.data(), list.mBuffers[0].mDataByteSize), frames))
            return ReadEnd::Stopped;
    }
}

void ZNDecoder::checkDeliveredLength()
{
    // Marked as done before anything can throw, so a further read at the end returns 0 frames and
    // does not throw again.
    if (std::exchange(_lengthChecked, true))
        return;
    const int64_t declared = declaredFrames();
    // With 44100 frames declared, 44000 delivered throws, while more than 44100 passes. A declared
    // length of exactly 0 passes both tests, so a file that says it is empty may be.
    if (declared > 0 && _currentFrame < declared)
        throw ZNException(
            ZNException::IllegalInput,
            formatString(localizedString("The File %@ Ended After %lld Of Its %lld Frames.", "Exceptions"),
                         {_inFilePath, _currentFrame, declared}));
    if (declared < 0 && _currentFrame == 0)
        throw ZNException(ZNException::IllegalInput,
                          formatString(localizedString("The File %@ Holds No Audio That Can Be Decoded.", "Exceptions"),
                                       {_inFilePath}));
}
