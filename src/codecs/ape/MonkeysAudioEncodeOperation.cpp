// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/ape/MonkeysAudioEncodeOperation.h"

#include "conversion/EncoderSettings.h"
#include "conversion/ZNDecoder.h"
#include "metadata/APETagWriter.h"
#include "metadata/AudioMetadata.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/ZNException.h"

#include <QFile>

#include <taglib/apefile.h>
#include <taglib/apeproperties.h>

#include <algorithm>
#include <span>

namespace {

// Runs a Monkey's Audio encode from planning to tagging. encode settles the output format, starts
// the compressor on a temporary file, lets the conversion loop pass chunks to encodeChunk and then
// finishes the stream. encodeChunk measures and converts chunks with sourceBytesPerFrame and
// sourceBitsPerChannel, so encode sets both before the loop starts. Compressor errors are turned
// into exceptions that carry the error code and the compressor's own text. writeTags works
// separately on a file name, through taglib.
[[noreturn]] void raise(const char *text, std::initializer_list<FormatArgument> arguments = {})
{
    throw ZNException::internalInconsistency(formatString(localizedString(text, "Exceptions"), arguments));
}

} // namespace

// The virtual call resolves to this class's own version here, since any derived part is already
// destroyed. A second release changes nothing, because both members are then empty.
MonkeysAudioEncodeOperation::~MonkeysAudioEncodeOperation()
{
    releaseCodec();
}

// encode takes the 0 as its signal to throw, before a buffer, compressor or file has been created.
size_t MonkeysAudioEncodeOperation::chunkBufferSizeForWidth(uint32_t bits)
{
    switch (bits) {
    case 8:
    case 24:
        return 32768;
    case 16:
        return 65536;
    default:
        return 0;
    }
}

void MonkeysAudioEncodeOperation::raiseCompressorError(const char *text, MonkeysAudioCompressor::Error error) const
{
    // The error code fills the %d of the localized text, so every text passed in needs that
    // placeholder.
    QString message = formatString(localizedString(text, "Exceptions"), {int(error)});
    // The joint depends on how the first part ends: "Error: 5." is followed by a space, "Error 5"
    // by a colon and a space.
    if (_compressor && !_compressor->errorText().isEmpty())
        message += (message.endsWith('.') ? " " : ": ") + _compressor->errorText() + ".";
    throw ZNException::internalInconsistency(message);
}

void MonkeysAudioEncodeOperation::encode(ZNDecoder &decoder)
{
    // One or two channels: the descriptor's limit folds a source of more
    // down to stereo.
    ConversionTarget target = planConversion(decoder, [](uint32_t channels) {
        return channels == 1 ? kAudioChannelLayoutTag_Mono : kAudioChannelLayoutTag_Stereo;
    });
    sourceBitsPerChannel = target.bitsPerChannel;
    sourceSampleRate = target.sampleRate;
    // Whole bytes per sample times channels: 24-bit stereo gives 24 / 8 * 2 = 6.
    sourceBytesPerFrame = target.bitsPerChannel / 8 * target.channels;

    const size_t chunkBytes = chunkBufferSizeForWidth(target.bitsPerChannel);
    if (chunkBytes == 0)
        throw ZNException(ZNException::IllegalInput,
                          formatString(localizedString("Monkey's Audio Does Not Support %u Bit Files.", "Exceptions"),
                                       {target.bitsPerChannel}));
    std::vector<uint8_t> chunkBuffer;
    try {
        chunkBuffer.resize(chunkBytes);
    } catch (const std::bad_alloc &) {
        raise("Unable to allocate buffer.");
    }
    try {
        _compressor = std::make_unique<MonkeysAudioCompressor>();
    } catch (const std::bad_alloc &) {
        raise("Unable to create the Monkey's Audio compressor.");
    }

    MonkeysAudioWaveFormat format;
    // Converting a double outside the range of uint32_t is undefined in C++, so the rate is
    // limited first. A fraction is dropped: 44100.5 becomes 44100.
    format.sampleRate = uint32_t(std::clamp(target.sampleRate, 0.0, 4294967295.0));
    format.channels = uint16_t(target.channels);
    format.bitsPerSample = uint16_t(target.bitsPerChannel);

    // The expected length only sizes the seek table; an unknown one costs a
    // move of the frame data at the end.
    const int64_t expectedBytes =
        totalFrames() >= 1 ? int64_t(sourceBytesPerFrame) * totalFrames() : MonkeysAudioCompressor::kUnknownLength;
    // Has to come before start, which is given this file's path.
    createTemporaryOutputFile();
    if (const auto error = _compressor->start(tempFilePath(), format, expectedBytes, settings()->macCompressionLevel());
        error != MonkeysAudioCompressor::Error::None)
        raiseCompressorError("Unable to start the Monkey's Audio compressor. Error %d", error);

    runConversionLoop(decoder, target, chunkBuffer,
                      [this](const AudioBufferList &chunk, uint32_t frames) { encodeChunk(chunk, frames); });

    // Unfinished, the compressor removes its file when it is released.
    if (isCancelled())
        return;
    if (const auto error = _compressor->finish(); error != MonkeysAudioCompressor::Error::None)
        raiseCompressorError("Monkey's Audio Finish Failed With Error: %d.", error);
}

void MonkeysAudioEncodeOperation::encodeChunk(const AudioBufferList &chunk, uint32_t frameCount)
{
    // Widened before multiplying, so a large frame count cannot wrap in 32 bits and slip past the
    // check below.
    const size_t bytes = size_t(frameCount) * sourceBytesPerFrame;
    ZNRequire(bytes <= chunk.mBuffers[0].mDataByteSize, "frameCount * sourceBytesPerFrame <= mDataByteSize");
    std::span<const uint8_t> pcm(static_cast<const uint8_t *>(chunk.mBuffers[0].mData), bytes);
    // Flipping the top bit adds 128 modulo 256: -128 (0x80) becomes 0, 0 becomes 128 and 127
    // (0x7F) becomes 255. The chunk is const, so the result goes to a member buffer that is reused
    // from chunk to chunk.
    if (sourceBitsPerChannel == 8) {
        _unsignedSamples.resize(bytes);
        std::transform(pcm.begin(), pcm.end(), _unsignedSamples.begin(), [](uint8_t s) { return uint8_t(s ^ 0x80); });
        // pcm now points into the member buffer, which must not be resized until addData has
        // returned.
        pcm = _unsignedSamples;
    }
    if (const auto error = _compressor->addData(pcm); error != MonkeysAudioCompressor::Error::None)
        raiseCompressorError("Monkey's Audio AddData Failed With Error: %d.", error);
}

void MonkeysAudioEncodeOperation::releaseCodec()
{
    _compressor.reset();
    _unsignedSamples = {};
}

std::optional<QString> MonkeysAudioEncodeOperation::encodedByText() const
{
    return EncodeOperation::encodedByText("MAC %s via Zelvanto %@", MonkeysAudioCompressor::kVersionString);
}

void MonkeysAudioEncodeOperation::writeTags(const QByteArray &fileName, const AudioMetadata &record)
{
    // taglib takes any file for a Monkey's Audio file when it does not read
    // the header, and would append a tag to it; the header must be there.
    TagLib::APE::File file(fileName.constData(), true, TagLib::AudioProperties::Fast);
    const TagLib::APE::Properties *properties = file.audioProperties();
    // A positive version and channel count serve as the evidence that a header was really read;
    // isValid alone does not show that.
    if (!file.isValid() || !properties || properties->version() <= 0 || properties->channels() <= 0)
        raise("taglib could not read %@ as a Monkey's Audio file.", {displayName(QFile::decodeName(fileName))});
    const std::optional<QString> encodedBy = encodedByText();
    const std::optional<QString> comment = commentText();
    // Passing true makes taglib create an APE tag when the file has none. The tag belongs to the
    // file object, so it is filled and saved while that object is alive.
    APETagWriter::fillOutAPETag(record, file.APETag(true), encodedBy, comment);
    if (!file.save())
        raise("taglib could not save the APEv2 tag of %@.", {displayName(QFile::decodeName(fileName))});
}
