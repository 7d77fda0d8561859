// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/audiofile/AudioFileEncodeOperation.h"

#include "audio/AudioFileService.h"
#include "audio/MPEG4IndexMover.h"
#include "conversion/BatchOptions.h"
#include "conversion/EncoderSettings.h"
#include "conversion/ZNDecoder.h"
#include "metadata/AudioMetadata.h"
#include "metadata/ID3v2TagWriter.h"
#include "metadata/MP4TagWriter.h"
#include "metadata/ZNWAVFile.h"
#include "platform/ErrorLog.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/TaggingThread.h"
#include "platform/ZNException.h"

#include <QCoreApplication>
#include <QFile>
#include <QtEndian>

#include <taglib/aifffile.h>
#include <taglib/mp4file.h>
#include <taglib/mp4item.h>
#include <taglib/wavfile.h>

#include <algorithm>

namespace {

using ES = EncoderSettings;

// Turns a decoder's audio into a file of the audio file service, then tags it. encode() works out
// the output format from the record and the source, opens a writer on the temporary file, lets the
// conversion loop feed it and closes it; only after that are the priming and remainder counts read
// for the gapless item. writeTags() chooses a tag writer by container, both for new files and for
// updates of existing ones. The MPEG-4 index of a new file moves to the front after the last
// change to its contents: in encode() when no tags follow, in writeTags() otherwise.
[[noreturn]] void raise(const char *text, std::initializer_list<FormatArgument> arguments = {})
{
    // The bare text is looked up first and the arguments go in afterwards, so callers pass the
    // placeholder text, not a finished message.
    throw ZNException::internalInconsistency(formatString(localizedString(text, "Exceptions"), arguments));
}

// The narrower test, for the two containers that get the AAC items. M4B and 3GP pass only
// isMPEG4Family(), so they get atoms and the index move but not those items.
bool isMPEG4(uint32_t fileType)
{
    return fileType == kAudioFileM4AType || fileType == kAudioFileMPEG4Type;
}

bool isMPEG4Family(uint32_t fileType)
{
    return isMPEG4(fileType) || fileType == kAudioFileM4BType || fileType == kAudioFile3GPType ||
           fileType == kAudioFile3GP2Type;
}

// Apple Lossless states its source depth in the format flags. Depths other than 20, 24 and 32,
// among them 0 for a source without a depth and 8, take the 16-bit flag.
uint32_t appleLosslessFlagsForDepth(uint32_t bits)
{
    switch (bits) {
    case 20:
        return kAppleLosslessFormatFlag_20BitSourceData;
    case 24:
        return kAppleLosslessFormatFlag_24BitSourceData;
    case 32:
        return kAppleLosslessFormatFlag_32BitSourceData;
    default:
        return kAppleLosslessFormatFlag_16BitSourceData;
    }
}

// The client width for a file width: the nearest of the converter's widths
// at or above it (64-bit floats are made from 32-bit integers).
uint32_t clientWidthFor(uint32_t bits)
{
    // A 20-bit file gets 24-bit client samples, since 20 is above 16 and not above 24.
    return bits <= 8 ? 8 : bits <= 16 ? 16 : bits <= 24 ? 24 : 32;
}

// What the service encodes: the encoders that take only some rates and
// bit rates are fitted to them.
void fitToEncoder(AudioStreamBasicDescription &format, uint32_t &bitRate, BitRateControlMode mode)
{
    const std::vector<uint32_t> counts = AudioFileService::encodeChannelCounts(format.mFormatID);
    uint32_t channels = format.mChannelsPerFrame;
    // The last count that fits wins, which is the largest as long as the service lists them in
    // rising order. With 1, 2 and 6 listed, a request for 5 becomes 2. When nothing fits or
    // nothing is listed, the request stands.
    for (uint32_t count : counts)
        if (count <= format.mChannelsPerFrame)
            channels = count;
    format.mChannelsPerFrame = channels;

    // An empty list is taken as no restriction, so the rate then stays as asked for.
    if (!AudioFileService::encodeSampleRates(format.mFormatID).empty())
        format.mSampleRate = AudioFileService::fittedSampleRate(format.mFormatID, uint32_t(format.mSampleRate));

    // The ranges depend on the rate and the channel count, so both have to be fitted before this
    // query. Without ranges the bit rate is left alone.
    const std::vector<BitRateRange> ranges =
        AudioFileService::applicableBitRates(format.mFormatID, mode, format.mSampleRate, channels);
    if (ranges.empty())
        return;
    // No rate asked for is the encoder's own, not its lowest.
    if (bitRate == 0)
        bitRate = AudioFileService::defaultBitRate(format.mFormatID, mode, format.mSampleRate, channels);
    // A bit rate is named by the minimum of its range, as in the row's menu, so the upper limit is
    // the last range's minimum and not its maximum. If the last range starts at 256000, a request
    // for 320000 becomes 256000. Both limits rely on the ranges being in rising order.
    bitRate = std::max(bitRate, ranges.front().minimum);
    bitRate = std::min(bitRate, ranges.back().minimum);
}

} // namespace

AudioFileEncodeOperation::~AudioFileEncodeOperation()
{
    // In a destructor the virtual call reaches this class's own releaseCodec(), so a writer left
    // by an interrupted encode is let go before the base class is torn down.
    releaseCodec();
}

bool AudioFileEncodeOperation::writesLosslessly() const
{
    const uint32_t formatID = settings()->formatID();
    return formatID == ES::kFormatLinearPCM || formatID == ES::kFormatAppleLossless;
}

bool AudioFileEncodeOperation::isAAC(uint32_t formatID)
{
    switch (formatID) {
    case ES::kFormatAAC:
    case ES::kFormatHEAAC:
    case ES::kFormatAACLowDelay:
    case ES::kFormatHEAACv2:
    case ES::kFormatAACEnhancedLowDelay:
    case ES::kFormatAACEnhancedLowDelaySBR:
        return true;
    default:
        return false;
    }
}

BitRateControlMode AudioFileEncodeOperation::bitRateControlMode(EncoderSettings::BitrateMethod method)
{
    switch (method) {
    case ES::ConstantBitrate:
        return BitRateControlMode::Constant;
    case ES::VariableBitrate:
        return BitRateControlMode::Variable;
    case ES::ConstrainedVariableBitrate:
        return BitRateControlMode::VariableConstrained;
    default:
        return BitRateControlMode::LongTermAverage;
    }
}

uint32_t AudioFileEncodeOperation::fileLayoutTag(uint32_t channels, const AudioChannelLayout *sourceLayout)
{
    static constexpr uint32_t kWaveOrder[] = {kAudioChannelLayoutTag_Mono,       kAudioChannelLayoutTag_Stereo,
                                              kAudioChannelLayoutTag_MPEG_3_0_A, kAudioChannelLayoutTag_Quadraphonic,
                                              kAudioChannelLayoutTag_MPEG_5_0_A, kAudioChannelLayoutTag_MPEG_5_1_A};
    // The table is indexed by the channel count less one, so three channels take the third entry.
    // The range test keeps 0 and counts above six from reading outside it.
    const uint32_t waveTag =
        channels >= 1 && channels <= std::size(kWaveOrder) ? kWaveOrder[channels - 1] : kAudioChannelLayoutTag_Unknown;
    std::vector<uint32_t> labels = channelLabelsForLayout(sourceLayout);
    // The label count differs when the channel mode or the encoder's limits changed the number of
    // channels. A six-channel layout says nothing about a two-channel file, which then gets plain
    // stereo.
    if (!sourceLayout || labels.size() != channels)
        return waveTag;
    // The same speakers in another order are put in WAVE's order; any other
    // layout stays as it is, so that nothing is mixed.
    std::vector<uint32_t> waveLabels = channelLabelsForLayoutTag(waveTag);
    // Sorting both lists compares the speakers without their order. A 5.1 source with the centre
    // in second place therefore still matches, and WAVE's tag is returned for it.
    std::sort(labels.begin(), labels.end());
    std::sort(waveLabels.begin(), waveLabels.end());
    return labels == waveLabels ? waveTag : sourceLayout->mChannelLayoutTag;
}

// The order of the steps matters. Rate, format and channel count are requested first,
// fitToEncoder() may then change them, and the frame size, client width and layout are derived
// from the fitted values. Derived earlier, they could describe a channel count the encoder does
// not take.
AudioFileEncodeOperation::OutputPlan AudioFileEncodeOperation::planOutput(const EncoderSettings &s,
                                                                          const AudioStreamBasicDescription &f,
                                                                          const AudioChannelLayout *sourceLayout)
{
    OutputPlan plan;
    AudioStreamBasicDescription &o = plan.format;
    // A rate of 0 in the record means the source's rate.
    o.mSampleRate = s.sampleRate() != 0 ? double(s.sampleRate()) : f.mSampleRate;
    o.mFormatID = s.formatID();
    // Linear PCM at the source's depth takes the width and the sample kind from the source, but
    // the byte order from the record. A 24-bit signed source with a big-endian record gives 24-bit
    // signed big-endian output.
    if (s.bitDepth() == 0 && s.formatID() == ES::kFormatLinearPCM) {
        o.mBitsPerChannel = f.mBitsPerChannel;
        o.mFormatFlags = (f.mFormatFlags & ~kAudioFormatFlagIsBigEndian) |
                         (s.formatFlags() & ES::kFormatFlagIsBigEndian ? kAudioFormatFlagIsBigEndian : 0);
    } else {
        o.mBitsPerChannel = s.bitDepth();
        o.mFormatFlags = s.formatFlags();
    }
    switch (s.channelMode()) {
    case ES::Mono:
        o.mChannelsPerFrame = 1;
        break;
    case ES::Stereo:
        o.mChannelsPerFrame = 2;
        break;
    default:
        o.mChannelsPerFrame = f.mChannelsPerFrame;
        break;
    }

    plan.bitRateMode = bitRateControlMode(s.bitrateMethod());
    // The record's value is wider than the encoder's. A negative one becomes 0, which
    // fitToEncoder() treats as no rate asked for.
    plan.bitRate = uint32_t(std::clamp<int64_t>(s.bitrate(), 0, UINT32_MAX));
    fitToEncoder(o, plan.bitRate, plan.bitRateMode);

    switch (o.mFormatID) {
    case ES::kFormatAppleLossless: {
        const uint32_t depth = s.bitDepth() != 0 ? s.bitDepth() : f.mBitsPerChannel;
        // The depth moves into the flags and the bits per channel become 0, as Core Audio
        // describes Apple Lossless. The client width is then read back from the flags, so it
        // follows the depth really encoded: a source of 8 bits is encoded as 16 and handed over as
        // 16.
        o.mFormatFlags = appleLosslessFlagsForDepth(depth);
        o.mBitsPerChannel = 0;
        plan.clientBitsPerChannel = clientWidthFor(appleLosslessSourceBits(o.mFormatFlags));
        break;
    }
    case ES::kFormatLinearPCM:
        o.mFramesPerPacket = 1;
        // Linear PCM has one frame in a packet, so both sizes are equal. For 24 bits and two
        // channels they are 24 / 8 * 2 = 6 bytes.
        o.mBytesPerFrame = o.mBytesPerPacket = o.mBitsPerChannel / 8 * o.mChannelsPerFrame;
        plan.clientBitsPerChannel = clientWidthFor(o.mBitsPerChannel);
        break;
    default:
        // Encoders take any width; the source's needs no conversion.
        plan.clientBitsPerChannel = f.mBitsPerChannel;
        break;
    }

    switch (s.channelMode()) {
    case ES::Mono:
        plan.layoutTag = kAudioChannelLayoutTag_Mono;
        break;
    case ES::Stereo:
        plan.layoutTag = kAudioChannelLayoutTag_Stereo;
        break;
    default:
        // This takes the fitted channel count, not the source's, so that the layout and the format
        // describe the same number of channels.
        plan.layoutTag = fileLayoutTag(o.mChannelsPerFrame, sourceLayout);
        break;
    }
    return plan;
}

QByteArray AudioFileEncodeOperation::encodingParameters(BitRateControlMode mode, uint32_t bitRate,
                                                        uint32_t codecVersion)
{
    // Four fields of eight bytes fill the buffer exactly: a four-letter key without its
    // terminator, then a big-endian number. A bit rate of 256000 is stored as 00 03 E8 00. Another
    // field would need a larger buffer.
    QByteArray bytes(32, '\0');
    char *p = bytes.data();
    const struct {
        const char *key;
        uint32_t value;
    } fields[] = {{"vers", 1}, {"acbf", uint32_t(mode)}, {"brat", bitRate}, {"cdcv", codecVersion}};
    for (const auto &field : fields) {
        std::memcpy(p, field.key, 4);
        qToBigEndian(field.value, p + 4);
        p += 8;
    }
    return bytes;
}

QString AudioFileEncodeOperation::gaplessInformation(uint32_t primingFrames, uint32_t remainderFrames, int64_t frames)
{
    // The numbers are in hexadecimal with fixed widths. Priming 2112, remainder 960 and 441000
    // frames give 00000840, 000003C0 and 000000000006BAA8. A negative frame count is written as 0.
    QString text = QString::asprintf(" 00000000 %08X %08X %016llX", primingFrames, remainderFrames,
                                     static_cast<unsigned long long>(std::max<int64_t>(frames, 0)));
    for (int i = 0; i < 8; ++i)
        text += " 00000000";
    return text;
}

QString AudioFileEncodeOperation::decoderRaisedFormat() const
{
    return "Aborting Audio File Encode Operation.  Could Not Initialize Any Decoder for: %@ Error: %@";
}

QString AudioFileEncodeOperation::noDecoderFormat() const
{
    return "Aborting Audio File Encode Operation.  Could Not Initialize Any Decoder for: %@";
}

QString AudioFileEncodeOperation::failureMessage(EncodePhase phase, const QString &reason) const
{
    // The two texts take their arguments in opposite order: the file and then the reason while
    // encoding, the reason and then the file otherwise.
    if (phase == EncodePhase::Encoding)
        return formatString(localizedString("Audio File Encode Operation Exception: %@. Error: %@"),
                            {inFilePath(), reason});
    return formatString(localizedString("Audio File Encode Operation Exception: %@. File: %@"), {reason, inFilePath()});
}

void AudioFileEncodeOperation::encode(ZNDecoder &decoder)
{
    const EncoderSettings &s = *settings();
    const AudioStreamBasicDescription f = decoder.decodeFormat();
    const size_t bufferSize = readBufferSizeForWidth(f.mBitsPerChannel);
    // Both values are needed to cut the audio into chunks. The check comes before the temporary
    // file is made, so a refused source leaves nothing behind.
    if (bufferSize == 0 || f.mBytesPerFrame == 0)
        throw ZNException(
            ZNException::IllegalInput,
            formatString(localizedString("%u bit Files Not Supported.", "Exceptions"), {f.mBitsPerChannel}));

    const OutputPlan plan = planOutput(s, f, decoder.channelLayout());
    // The planned target is then overwritten with the fitted rate, width, channels and layout.
    // They have to agree with the options given to the writer below, or it would receive samples
    // in another format than it was told to expect.
    ConversionTarget target = planConversion(decoder, [&](uint32_t) { return plan.layoutTag; });
    target.sampleRate = plan.format.mSampleRate;
    target.bitsPerChannel = plan.clientBitsPerChannel;
    target.channels = plan.format.mChannelsPerFrame;
    target.layoutTag = plan.layoutTag;
    // Only rate and width count here. The channel count and order are passed on in their own
    // fields.
    target.needsConversion = target.sampleRate != f.mSampleRate || target.bitsPerChannel != f.mBitsPerChannel;
    target.convertedFormat.mSampleRate = target.sampleRate;
    target.convertedFormat.mBitsPerChannel = target.bitsPerChannel;
    // The frame is sized by the source's channel count, not the file's. A six-channel source at 24
    // bits takes 18 bytes here even when the file gets two channels.
    target.convertedFormat.mBytesPerFrame = target.convertedFormat.mBytesPerPacket =
        target.bitsPerChannel / 8 * f.mChannelsPerFrame;
    const int64_t decoderTotal = decoder.totalFrames();
    // The total is counted at the output's rate: 441000 frames at 44100 Hz become 480000 at 48000
    // Hz. A source rate of 0 would divide by zero, so the decoder's count is then used as it is.
    setTotalFrames(f.mSampleRate != 0 ? int64_t(double(decoderTotal) * target.sampleRate / f.mSampleRate)
                                      : decoderTotal);

    std::vector<uint8_t> chunkBuffer;
    try {
        chunkBuffer.resize(bufferSize);
    } catch (const std::bad_alloc &) {
        raise("Audio File Encode Operation Could Not Allocate Buffer.");
    }

    AudioFileWriteOptions options;
    options.fileType = s.fileType();
    options.format = plan.format;
    options.channelLayoutTag = plan.layoutTag;
    options.clientBitsPerChannel = plan.clientBitsPerChannel;
    options.bitRateMode = plan.bitRateMode;
    options.bitRate = plan.bitRate;
    options.vbrQuality = uint32_t(std::clamp<int64_t>(s.vbrQuality(), 0, 127));
    options.codecQuality = uint32_t(std::clamp<int64_t>(s.quality(), 0, 127));
    // The index goes in front once the tags are in (MPEG4IndexMover).
    options.indexInFront = false;

    // The writer opens tempFilePath(), so the temporary file has to be made first.
    createTemporaryOutputFile();
    OSStatus status = 0;
    QString reason;
    _writer = AudioFileService::createForWriting(tempFilePath(), options, &status, &reason);
    if (!_writer)
        raise("Creating The Output File Failed: %@", {reason});

    // The writer stays in the member during the loop, so that releaseCodec() can reach it if an
    // exception ends the encode. The samples are interleaved, which is why one buffer holds all
    // channels. A failed write throws and so leaves the loop.
    runConversionLoop(decoder, target, chunkBuffer, [this](const AudioBufferList &chunk, uint32_t frames) {
        const auto *bytes = static_cast<const uint8_t *>(chunk.mBuffers[0].mData);
        if (_writer->write(std::span(bytes, chunk.mBuffers[0].mDataByteSize), frames) != 0)
            raise("Writing The Output File Failed: %@", {_writer->errorText()});
    });

    // The member gives up the writer here, so a later releaseCodec() finds nothing to release. The
    // local one lives on after close(), because its frame counts are still needed below.
    const std::unique_ptr<AudioFileWriter> writer = std::move(_writer);
    if (writer->close() != 0) {
        const QString closeFailed =
            formatString(localizedString("Closing The Output File Failed: %@", "Exceptions"), {writer->errorText()});
        // The message is logged here because AbortedEncode is thrown without one.
        ErrorLog::logMessage(failureMessage(EncodePhase::AfterEncoding, closeFailed));
        throw AbortedEncode{};
    }
    if (isCancelled())
        return;
    // The items go in after close(), since TagLib opens the same file by its path. The lambda
    // holds references to locals of this method, so it has to finish before perform() returns.
    if (isMPEG4(s.fileType()) && isAAC(s.formatID()))
        TaggingThread::perform([&] {
            writeAACBitrateInformation(plan.bitRateMode, plan.bitRate, writer->primingFrames(),
                                       writer->remainderFrames(), writer->framesWritten());
        });
    // Without tags to come the index moves now; otherwise after them.
    if (isMPEG4Family(s.fileType()) && !batchOptions()->writeMetadata)
        MPEG4IndexMover::moveIndexToFront(tempFilePath());
}

void AudioFileEncodeOperation::releaseCodec()
{
    // A writer still open here belongs to a failed or abandoned encode,
    // whose temporary file the skeleton removes.
    _writer.reset();
}

void AudioFileEncodeOperation::writeAACBitrateInformation(BitRateControlMode mode, uint32_t bitRate,
                                                          uint32_t primingFrames, uint32_t remainderFrames,
                                                          int64_t frames)
{
    TagLib::MP4::File file(QFile::encodeName(tempFilePath()).constData(), false);
    // A file whose tag cannot be opened stays without the two items, and the encode carries on.
    if (!file.isValid() || !file.tag())
        return;
    const QByteArray parameters = encodingParameters(mode, bitRate, AudioFileService::encoderVersion(ES::kFormatAAC));
    TagLib::ByteVectorList data;
    data.append(TagLib::ByteVector(parameters.constData(), unsigned(parameters.size())));
    TagLib::MP4::Item item(data);
    // The parameters are raw bytes, so the item gets the implicit type. The gapless item below is
    // built from a string list and is stored as text.
    item.setAtomDataType(TagLib::MP4::TypeImplicit);
    file.tag()->setItem("----:com.apple.iTunes:Encoding Params", item);
    const QString gapless = gaplessInformation(primingFrames, remainderFrames, frames);
    file.tag()->setItem("----:com.apple.iTunes:iTunSMPB",
                        TagLib::MP4::Item(TagLib::StringList(TagLib::String(gapless.toStdString()))));
    file.save();
}

std::optional<QString> AudioFileEncodeOperation::encodedByText() const
{
    // No value, as opposed to an empty text, tells the tag writers that the option is off.
    // writeInfoDictionary() then leaves its entry out.
    if (!batchOptions()->writeEncodedByMetadataTag)
        return std::nullopt;
    return formatString(localizedString("Zelvanto %@"), {QCoreApplication::applicationVersion()});
}

void AudioFileEncodeOperation::writeTags(const QByteArray &fileName, const AudioMetadata &record)
{
    const QString path = QFile::decodeName(fileName);
    const bool metadataOnly = settings()->encoderAction() == ES::UpdateMetadataOnly;
    uint32_t container = settings()->fileType();
    if (metadataOnly) {
        // The file's own container, whatever the record says.
        std::unique_ptr<AudioFileReader> reader = AudioFileService::openForReading(path);
        if (!reader)
            return;
        // The reader belongs to this block, so it is gone before a tag writer opens the same file
        // to change it.
        container = reader->fileType();
    }

    bool written = false;
    // The tag writers for MPEG-4, AIFF and WAVE return only success or failure, so this text
    // stands for them. writeInfoDictionary() can replace it with the service's own reason.
    QString reason = localizedString("The File Could Not Be Opened For Its Tags");
    if (isMPEG4Family(container)) {
        written = writeMPEG4Metadata(fileName, record);
        // A new file's index is still at its end, where the tags went in
        // without moving the audio; now it goes in front.
        if (!metadataOnly)
            MPEG4IndexMover::moveIndexToFront(path);
    } else if (container == kAudioFileAIFFType || container == kAudioFileAIFCType)
        written = writeAIFFMetadata(fileName, record);
    else if (container == kAudioFileWAVEType)
        written = writeWAVEMetadata(fileName, record);
    else
        written = writeInfoDictionary(path, record, reason);

    // A new file of a container without tags simply has none; an update
    // that writes nothing has failed.
    if (!written && metadataOnly) {
        ErrorLog::logMessage(formatString(localizedString("Audio File Encode Operation Could Not Write The "
                                                          "Metadata Of %@: %@"),
                                          {path, reason}));
        setSuccess(false);
    }
}

bool AudioFileEncodeOperation::writeMPEG4Metadata(const QByteArray &fileName, const AudioMetadata &record)
{
    TagLib::MP4::File file(fileName.constData(), false);
    if (!file.isValid() || !file.tag())
        return false;
    MP4TagWriter::fillOutMP4Tag(record, file.tag(), encodedByText(), commentText());
    return file.save();
}

bool AudioFileEncodeOperation::writeAIFFMetadata(const QByteArray &fileName, const AudioMetadata &record)
{
    TagLib::RIFF::AIFF::File file(fileName.constData(), false);
    if (!file.isValid())
        return false;
    // The tag is saved as ID3v2.4, the first version that allows UTF-8 text, so the encoding here
    // and the version given to save() belong together.
    ID3v2TagWriter::fillOutID3v2Tag(record, file.tag(), 4, TagLib::String::UTF8, encodedByText(), commentText());
    return file.save(TagLib::ID3v2::v4);
}

// Three writers change the file in turn: the service sets the broadcast chunk, TagLib writes the
// ID3v2 tag, and ZNWAVFile removes the filler chunk. The first failure ends the sequence with
// false, leaving the steps already done in the file.
bool AudioFileEncodeOperation::writeWAVEMetadata(const QByteArray &fileName, const AudioMetadata &record)
{
    const QString path = QFile::decodeName(fileName);
    if (batchOptions()->settings.boolForKey("preserveBroadcastWavData")) {
        const std::optional<AudioMetadata::UserData> userData = record.userData();
        const QList<QByteArray> broadcast = userData ? userData->value("bext") : QList<QByteArray>();
        // A record without broadcast data is no failure; the step is passed over and the tags are
        // still written.
        if (!broadcast.isEmpty() && !broadcast.first().isEmpty() &&
            !AudioFileService::setUserData(path, fourCC("bext"), 0, broadcast.first()))
            return false;
    }
    {
        // The enclosing block closes TagLib's file before removeChunk() works on the same path.
        TagLib::RIFF::WAV::File file(fileName.constData(), false);
        if (!file.isValid())
            return false;
        ID3v2TagWriter::fillOutID3v2Tag(record, file.ID3v2Tag(), 4, TagLib::String::UTF8, encodedByText(),
                                        commentText());
        // Only the ID3v2 tag is written, and StripNone leaves an information chunk already in the
        // file where it is.
        if (!file.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4))
            return false;
    }
    return ZNWAVFile(path).removeChunk("FLLR");
}

bool AudioFileEncodeOperation::writeInfoDictionary(const QString &path, const AudioMetadata &record, QString &reason)
{
    QMap<QString, QString> entries;
    // A missing value adds no entry, so a track without an artist does not get an empty one.
    // number() passes a missing number on as missing, which keeps an unknown year from being
    // written as 0.
    auto put = [&](const char *key, const std::optional<QString> &value) {
        if (value)
            entries.insert(QString::fromLatin1(key), *value);
    };
    auto number = [](const std::optional<long long> &value) {
        return value ? std::optional<QString>(QString::number(*value)) : std::nullopt;
    };
    put("encoding application", encodedByText());
    put("artist", record.trackArtist());
    put("album", record.albumTitle());
    put("track number", number(record.trackNumber()));
    put("year", number(record.trackYear()));
    put("tempo", number(record.bpm()));
    put("composer", record.trackComposer());
    put("copyright", record.trackCopyright());
    put("genre", record.trackGenre());
    put("title", record.trackTitle());
    put("comments", commentText());
    return AudioFileService::updateInfoDictionary(path, entries, &reason);
}
