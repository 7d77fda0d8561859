// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/audiofile/AudioFileDecoder.h"

#include "audio/AudioFileService.h"
#include "platform/ErrorLog.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/ZNException.h"

namespace {

// The sample width the decoder delivers a source at. Apple Lossless carries
// its depth in the format flags; every other source gives its bits per
// channel (16 when it gives none). Widths that are not whole bytes are
// delivered in the next whole number of bytes, the samples in the high bits,
// so that nothing is lost; companded sources (µ-law, A-law) expand to 16 bits.
uint32_t decodeBitsForSource(const AudioStreamBasicDescription &source)
{
    if (source.mFormatID == kAudioFormatULaw || source.mFormatID == kAudioFormatALaw)
        return 16;
    uint32_t bits = source.mBitsPerChannel ? source.mBitsPerChannel : 16;
    if (source.mFormatID == kAudioFormatAppleLossless)
        bits = appleLosslessSourceBits(source.mFormatFlags);
    // Double-precision floats decode at the widest integer width there is.
    return bits <= 32 ? (bits + 7) / 8 * 8 : 32;
}

// The standard layout for a channel count, for a bitmap that does not name
// one speaker per channel.
uint32_t standardTagForChannels(uint32_t channels)
{
    switch (channels) {
    case 1:
        return kAudioChannelLayoutTag_Mono;
    case 2:
        return kAudioChannelLayoutTag_Stereo;
    case 3:
        return kAudioChannelLayoutTag_MPEG_3_0_A;
    case 4:
        return kAudioChannelLayoutTag_DVD_10;
    case 5:
        return kAudioChannelLayoutTag_DVD_11;
    case 6:
        return kAudioChannelLayoutTag_MPEG_5_1_A;
    case 7:
        return kAudioChannelLayoutTag_MPEG_6_1_A;
    case 8:
        return kAudioChannelLayoutTag_MPEG_7_1_C;
    default:
        return kAudioChannelLayoutTag_UseChannelBitmap;
    }
}

} // namespace

AudioFileDecoder::AudioFileDecoder(QString path) : ZNDecoder(std::move(path)) {}

AudioFileDecoder::~AudioFileDecoder() = default;

bool AudioFileDecoder::open()
{
    if (inFilePath().isEmpty()) {
        ErrorLog::logMessage(formatString(localizedString("Failed To Make Path Into File URL: %@"), {inFilePath()}));
        return false;
    }

    OSStatus status = 0;
    QString reason;
    _audioFile = AudioFileService::openForReading(inFilePath(), &status, &reason);
    if (!_audioFile) {
        ErrorLog::logMessage(formatString(localizedString("Opening The Audio File Failed With Error: %@ (%@)"),
                                          {reason, statusToString(status)}));
        return false;
    }
    _sourceFormat = _audioFile->dataFormat();

    if (!setDecodeFormat(_sourceFormat.mSampleRate, _sourceFormat.mChannelsPerFrame,
                         decodeBitsForSource(_sourceFormat)))
        return false;

    status = _audioFile->setClientDataFormat(_decodeFormat);
    if (status != 0) {
        ErrorLog::logMessage(
            formatString(localizedString("Setting The Audio File's Client Data Format Failed With Error: %@"),
                         {statusToString(status)}));
        return false;
    }

    AudioChannelLayoutPtr layout = _audioFile->channelLayout();
    if (!layout)
        layout = channelLayoutWithTag(kAudioChannelLayoutTag_Unknown);
    const uint32_t channels = _decodeFormat.mChannelsPerFrame;
    if (layout->mChannelLayoutTag == kAudioChannelLayoutTag_UseChannelBitmap) {
        // Beyond stereo, the mask's own speakers where it names one per
        // channel, as a tag when one has their order: the standard layout for
        // the count would take a quadraphonic WAVE's back pair for centre and
        // LFE, and the back pair of a 7.1 WAVE for its sides. One or two
        // channels are mono or stereo whatever speakers they name.
        const std::vector<uint32_t> labels =
            channels > 2 ? channelLabelsForWaveChannelMask(layout->mChannelBitmap) : std::vector<uint32_t>();
        const uint32_t tag =
            labels.size() == channels ? channelLayoutTagForLabels(labels) : standardTagForChannels(channels);
        if (tag == kAudioChannelLayoutTag_UseChannelDescriptions)
            layout = channelLayoutWithLabels(labels);
        else if (tag != kAudioChannelLayoutTag_UseChannelBitmap)
            layout = channelLayoutWithTag(tag);
    } else if (layout->mChannelLayoutTag == kAudioChannelLayoutTag_UseChannelDescriptions && channels <= 2) {
        layout = channelLayoutWithTag(channels == 1 ? kAudioChannelLayoutTag_Mono : kAudioChannelLayoutTag_Stereo);
    }
    setChannelLayout(std::move(layout));
    return true;
}

QString AudioFileDecoder::errorDescription(OSStatus status) const
{
    const QString &text = _audioFile->errorText();
    return text.isEmpty() ? statusToString(status) : text + QStringLiteral(" (") + statusToString(status) + u')';
}

int64_t AudioFileDecoder::totalFrames() const
{
    int64_t frames = 0;
    OSStatus status = _audioFile->lengthFrames(frames);
    if (status != 0)
        throw ZNException::internalInconsistency(
            formatString(localizedString("Reading The Audio File's Length Failed With Error: %@", "Exceptions"),
                         {errorDescription(status)}));
    return frames;
}

int64_t AudioFileDecoder::declaredFrames() const
{
    const int64_t length = totalFrames();
    const int64_t declared = _audioFile->declaredFrames();
    if (declared > length)
        return declared;
    if (length == 0 && _audioFile->holdsAudioData())
        return -1;
    return length;
}

void AudioFileDecoder::fillPCMBuffer()
{
    if (isEndOfFile())
        return;
    RingBuffer &buffer = pcmBuffer();
    const uint32_t bytesPerFrame = _decodeFormat.mBytesPerFrame;
    if (buffer.freeSpaceAvailable() < bytesPerFrame) {
        // No room for a frame: wait for the reader unless the buffer is too
        // small to hold even one.
        if (buffer.bytesAvailable() > 0)
            return;
        buffer.resize(bytesPerFrame);
    }

    const uint32_t freeSpace = buffer.freeSpaceAvailable();
    AudioBufferList bufferList{};
    bufferList.mNumberBuffers = 1;
    bufferList.mBuffers[0].mNumberChannels = _decodeFormat.mChannelsPerFrame;
    bufferList.mBuffers[0].mDataByteSize = freeSpace;
    bufferList.mBuffers[0].mData = buffer.exposeBufferForWriting();

    uint32_t frames = freeSpace / bytesPerFrame;
    OSStatus status = _audioFile->read(frames, &bufferList);
    buffer.wroteBytes(bufferList.mBuffers[0].mDataByteSize);
    if (status != 0)
        throw ZNException::internalInconsistency(formatString(
            localizedString("Reading The Audio File Failed With Error: %@", "Exceptions"), {errorDescription(status)}));
    if (frames == 0)
        setEndOfFile();
}
