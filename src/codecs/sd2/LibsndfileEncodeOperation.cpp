// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/sd2/LibsndfileEncodeOperation.h"

#include "audio/AudioFileService.h"
#include "codecs/audiofile/AudioFileEncodeOperation.h"
#include "conversion/EncoderSettings.h"
#include "conversion/ZNDecoder.h"
#include "platform/ErrorLog.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/ZNException.h"

// Encodes a decoder's audio into a Sound Designer II file. The encode step settles the stored
// width, adapts the conversion plan to it, opens a writer on the temporary file and lets the
// conversion loop feed it chunk by chunk. The writer stays in a member while the loop runs, so
// that releasing the codec can drop it, and moves to a local variable for the final close. The
// destructor releases whatever writer is still held.
LibsndfileEncodeOperation::~LibsndfileEncodeOperation()
{
    releaseCodec();
}

uint32_t LibsndfileEncodeOperation::storedBits(uint32_t bitDepth, uint32_t sourceBits)
{
    switch (bitDepth) {
    case 8:
    case 16:
    case 24:
        return bitDepth;
    case 32:
        return 24;
    case 0:
        // A source of 20 or 32 bits is stored as 24, as is any other width except 8 and 16.
        return sourceBits == 8 || sourceBits == 16 ? sourceBits : 24;
    default:
        return 16;
    }
}

void LibsndfileEncodeOperation::encode(ZNDecoder &decoder)
{
    const AudioStreamBasicDescription f = decoder.decodeFormat();
    const size_t bufferSize = readBufferSizeForWidth(f.mBitsPerChannel);
    if (bufferSize == 0 || f.mBytesPerFrame == 0)
        throw ZNException(
            ZNException::IllegalInput,
            formatString(localizedString("Libsndfile Does Not Support Sample Sizes Of %u Bits", "Exceptions"),
                         {f.mBitsPerChannel}));

    const EncoderSettings &s = *settings();
    const uint32_t bits = storedBits(s.bitDepth(), f.mBitsPerChannel);
    ConversionTarget target = planConversion(decoder, [&](uint32_t channels) {
        return AudioFileEncodeOperation::fileLayoutTag(channels, decoder.channelLayout());
    });
    // The stored width replaces the planned one, so everything derived from the width has to be
    // set again below.
    target.bitsPerChannel = bits;
    target.needsConversion = target.sampleRate != f.mSampleRate || bits != f.mBitsPerChannel;
    target.convertedFormat.mBitsPerChannel = bits;
    // This frame size uses the decoder's channel count, while the file's format uses the target's:
    // at 24 bits, six source channels make 18 bytes here, and a stereo target makes 6 in the file.
    target.convertedFormat.mBytesPerFrame = target.convertedFormat.mBytesPerPacket = bits / 8 * f.mChannelsPerFrame;

    std::vector<uint8_t> chunkBuffer;
    try {
        chunkBuffer.resize(bufferSize);
    } catch (const std::bad_alloc &) {
        throw ZNException::internalInconsistency(localizedString("Unable to allocate Buffer memory.", "Exceptions"));
    }

    AudioFileWriteOptions options;
    options.fileType = kAudioFileSoundDesigner2Type;
    options.format.mSampleRate = target.sampleRate;
    options.format.mFormatID = kAudioFormatLinearPCM;
    options.format.mFormatFlags =
        kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked | kAudioFormatFlagIsBigEndian;
    options.format.mBitsPerChannel = bits;
    options.format.mChannelsPerFrame = target.channels;
    options.format.mFramesPerPacket = 1;
    options.format.mBytesPerFrame = options.format.mBytesPerPacket = bits / 8 * target.channels;
    options.channelLayoutTag = target.layoutTag;
    // The same width as in the file format, so the writer is told to expect samples that already
    // have their stored width.
    options.clientBitsPerChannel = bits;

    createTemporaryOutputFile();
    QString reason;
    _writer = AudioFileService::createForWriting(tempFilePath(), options, nullptr, &reason);
    if (!_writer)
        throw ZNException::internalInconsistency(
            formatString(localizedString("Unable to create the output file: %@", "Exceptions"), {reason}));

    // The samples are taken from the first buffer alone, so a chunk must arrive interleaved.
    // Throwing from here ends the loop at the first failed write.
    runConversionLoop(decoder, target, chunkBuffer, [this](const AudioBufferList &chunk, uint32_t frames) {
        const auto *bytes = static_cast<const uint8_t *>(chunk.mBuffers[0].mData);
        if (_writer->write(std::span(bytes, chunk.mBuffers[0].mDataByteSize), frames) != 0)
            throw ZNException::internalInconsistency(formatString(
                localizedString("Unable to write to the output file: %@", "Exceptions"), {_writer->errorText()}));
    });

    // Moving the writer out leaves the member empty, so a later release finds nothing to drop, and
    // the local destroys the writer on either way out.
    const std::unique_ptr<AudioFileWriter> writer = std::move(_writer);
    // A failed close is logged here because the exception thrown for it carries no text, unlike
    // the one for a failed write.
    if (writer->close() != 0) {
        ErrorLog::logMessage(
            formatString(localizedString("Unable to close the output file: %@", "Exceptions"), {writer->errorText()}));
        throw AbortedEncode{};
    }
}

void LibsndfileEncodeOperation::releaseCodec()
{
    // Resetting an empty pointer does nothing, so repeated calls do no harm.
    _writer.reset();
}
