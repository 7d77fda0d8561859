// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/tta/TrueAudioEncodeOperation.h"

#include "conversion/EncoderSettings.h"
#include "conversion/ZNDecoder.h"
#include "metadata/AudioMetadata.h"
#include "metadata/ID3v1TagWriter.h"
#include "metadata/ID3v2TagWriter.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/ZNException.h"

#include <taglib/trueaudiofile.h>

extern "C" {
#include <libavutil/avutil.h>
}

namespace {

// Converts a decoder's audio to a True Audio file and writes its ID3 tags. encode settles the
// target format and buffer before it creates the temporary file and the writer, then passes
// converted chunks to the writer and finishes the file. Failures leave encode as exceptions, with
// the writer's own text added where there is one. The writer belongs to the operation, so
// releaseCodec and the destructor can close it after an exception.
[[noreturn]] void raiseTTA(const char *text, const QString &libraryText = {})
{
    QString reason = localizedString(text, "Exceptions");
    if (!libraryText.isEmpty())
        reason += QStringLiteral(" (%1)").arg(libraryText);
    throw ZNException(ZNException::TTA, reason, {{"errorString", libraryText}});
}

// These are the widths TrueAudioFileWriter accepts. encode tests the source with it before
// planning and the target after, since the conversion may change the width.
bool isTrueAudioWidth(uint32_t bits)
{
    return bits == 8 || bits == 16 || bits == 24;
}

} // namespace

TrueAudioEncodeOperation::~TrueAudioEncodeOperation()
{
    releaseCodec();
}

void TrueAudioEncodeOperation::encode(ZNDecoder &decoder)
{
    const AudioStreamBasicDescription f = decoder.decodeFormat();
    if (!isTrueAudioWidth(f.mBitsPerChannel))
        throw ZNException(ZNException::IllegalInput,
                          formatString(localizedString("True Audio Does Not Support %u Bit Files.", "Exceptions"),
                                       {f.mBitsPerChannel}));

    // The source's channels in the source's order, whatever the channel mode.
    const uint32_t sourceTag =
        decoder.channelLayout() ? decoder.channelLayout()->mChannelLayoutTag : kAudioChannelLayoutTag_Unknown;
    // The callback ignores the channel count it is offered and always answers with the source's
    // layout tag.
    ConversionTarget target = planConversion(decoder, [&](uint32_t) { return sourceTag; });
    // The plan's channels and layout are replaced by the source's before the mixer is chosen,
    // because channelMixerFor works from the target as it then stands.
    target.channels = f.mChannelsPerFrame;
    target.layoutTag = sourceTag;
    target.mixer = channelMixerFor(decoder, target);
    if (!isTrueAudioWidth(target.bitsPerChannel))
        throw ZNException(ZNException::IllegalInput,
                          formatString(localizedString("True Audio Does Not Support %u Bit Files.", "Exceptions"),
                                       {target.bitsPerChannel}));

    const size_t frameBytes = target.bitsPerChannel / 8 * f.mChannelsPerFrame;
    std::vector<uint8_t> chunkBuffer;
    try {
        // Sized by the larger of the source and target frames, so a chunk fits in either form.
        // From 16-bit to 24-bit stereo, the frames take 4 and 6 bytes, which gives 2 * 5120 * 6 =
        // 61440 bytes.
        chunkBuffer.resize((f.mBitsPerChannel == 16 ? 2 : 1) * 5120 * std::max(frameBytes, size_t(f.mBytesPerFrame)));
    } catch (const std::bad_alloc &) {
        throw ZNException::internalInconsistency(localizedString("Unable to allocate buffer.", "Exceptions"));
    }

    createTemporaryOutputFile();
    TrueAudioFileWriter::Failure failure = TrueAudioFileWriter::Failure::None;
    QString reason;
    // totalFrames decides how much seek table is reserved. A wrong figure does not spoil the file
    // but makes finish write it a second time.
    _writer = TrueAudioFileWriter::create(tempFilePath(), uint32_t(target.sampleRate), target.channels,
                                          target.bitsPerChannel, totalFrames(), failure, reason);
    // Every failure case throws, and raiseTTA never returns, so no case runs into the next and a
    // writer exists after the switch.
    switch (failure) {
    case TrueAudioFileWriter::Failure::None:
        break;
    case TrueAudioFileWriter::Failure::OpenFile:
        throw ZNException::internalInconsistency(
            formatString(localizedString("Unable to open output file: %@", "Exceptions"), {reason}));
    case TrueAudioFileWriter::Failure::InitialiseEncoder:
        raiseTTA("TTA Encoder Initilization Error", reason);
    case TrueAudioFileWriter::Failure::UnsupportedFormat:
        raiseTTA("TTA Set Info Error - Unsupported Format", reason);
    }

    runConversionLoop(decoder, target, chunkBuffer, [this](const AudioBufferList &chunk, uint32_t frames) {
        const auto *bytes = static_cast<const uint8_t *>(chunk.mBuffers[0].mData);
        if (!_writer->write(std::span(bytes, chunk.mBuffers[0].mDataByteSize), frames))
            raiseTTA("TTA Encoder Process Stream Error", _writer->errorText());
    });

    // A cancelled stream is left unfinished; its file is removed.
    if (!isCancelled() && !_writer->finish())
        raiseTTA("TTA Encoder Finalization Error", _writer->errorText());
    // Closes the file before encode returns. When an exception skips this line, releaseCodec or
    // the destructor does it.
    _writer.reset();
}

void TrueAudioEncodeOperation::releaseCodec()
{
    _writer.reset();
}

std::optional<QString> TrueAudioEncodeOperation::encodedByText() const
{
    // The version is that of the libavutil in use at run time. The local byte array keeps the text
    // alive during the call below.
    const QByteArray library = QByteArray("FFmpeg ") + av_version_info();
    return EncodeOperation::encodedByText("%s via Zelvanto %@", library.constData());
}

void TrueAudioEncodeOperation::writeTags(const QByteArray &fileName, const AudioMetadata &record)
{
    // Passing false skips reading the audio properties, since only the tags are needed.
    TagLib::TrueAudio::File file(fileName.constData(), false);
    if (!file.isValid())
        return;
    const std::optional<QString> comment = commentText();
    // Passing true creates the ID3v1 tag when the file has none, whereas the ID3v2 tag is touched
    // only if already present.
    ID3v1TagWriter::fillOutID3v1Tag(record, file.ID3v1Tag(true), comment);
    if (file.hasID3v2Tag())
        ID3v2TagWriter::fillOutID3v2Tag(record, file.ID3v2Tag(), 4, TagLib::String::UTF8, encodedByText(), comment);
    file.save();
}
