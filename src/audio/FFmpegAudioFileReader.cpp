// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/FFmpegAudioFileReader.h"

#include "audio/FFmpegHandles.h"

#include "audio/FFmpegAudioStream.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
}

#include <cstring>

namespace {

// Demuxers whose containers the audio file service reads through FFmpeg.
bool isSupportedContainer(const char *demuxer)
{
    // The whole demuxer name is compared, so the entry with commas is one string: the name FFmpeg
    // gives its single MOV and MP4 demuxer.
    static const char *const names[] = {
        "mp3", "mov,mp4,m4a,3gp,3g2,mj2", "aac", "amr", "amrnb", "amrwb", "ac3", "eac3", "caf", "wav", "aiff", "au",
        "w64"};
    for (const char *name : names)
        if (std::strcmp(demuxer, name) == 0)
            return true;
    return false;
}

// Each codec accepted here has a case in `formatFromCodec`. One added here alone would open with a
// format ID of zero.
bool isSupportedCodec(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_AAC_LATM:
    case AV_CODEC_ID_ALAC:
    case AV_CODEC_ID_AMR_NB:
    case AV_CODEC_ID_AMR_WB:
    case AV_CODEC_ID_AC3:
    case AV_CODEC_ID_EAC3:
    case AV_CODEC_ID_ILBC:
    case AV_CODEC_ID_QCELP:
    case AV_CODEC_ID_GSM:
    case AV_CODEC_ID_GSM_MS:
    case AV_CODEC_ID_ADPCM_IMA_QT:
    case AV_CODEC_ID_ADPCM_IMA_WAV:
    case AV_CODEC_ID_ADPCM_MS:
    case AV_CODEC_ID_QDM2:
    case AV_CODEC_ID_QDMC:
    case AV_CODEC_ID_MACE3:
    case AV_CODEC_ID_MACE6:
    case AV_CODEC_ID_PCM_MULAW:
    case AV_CODEC_ID_PCM_ALAW:
    case AV_CODEC_ID_PCM_S8:
    case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S24BE:
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_S32BE:
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F32BE:
    case AV_CODEC_ID_PCM_F64LE:
    case AV_CODEC_ID_PCM_F64BE:
        return true;
    default:
        return false;
    }
}

// Maps the demuxer to a file type. Where one demuxer covers several types, the codec, the chunk
// walker's container or the MPEG-4 brand decides.
uint32_t fileTypeFor(const AVFormatContext *ic, const AVCodecParameters *par, const AudioChunkWalker &walker)
{
    const char *demuxer = ic->iformat->name;
    // FFmpeg's mp3 demuxer delivers all three MPEG layers, so the codec tells them apart, with
    // layer 3 as the fallback.
    if (std::strcmp(demuxer, "mp3") == 0)
        return par->codec_id == AV_CODEC_ID_MP1   ? kAudioFileMP1Type
               : par->codec_id == AV_CODEC_ID_MP2 ? kAudioFileMP2Type
                                                  : kAudioFileMP3Type;
    if (std::strcmp(demuxer, "aac") == 0)
        return kAudioFileAAC_ADTSType;
    // Comparing three characters covers "amr", "amrnb" and "amrwb" at once.
    if (std::strncmp(demuxer, "amr", 3) == 0)
        return kAudioFileAMRType;
    if (std::strcmp(demuxer, "ac3") == 0)
        return kAudioFileAC3Type;
    if (std::strcmp(demuxer, "eac3") == 0)
        return kAudioFileEnhancedAC3Type;
    if (std::strcmp(demuxer, "caf") == 0)
        return kAudioFileCAFType;
    if (std::strcmp(demuxer, "au") == 0)
        return kAudioFileNextType;
    if (std::strcmp(demuxer, "w64") == 0)
        return kAudioFileWave64Type;
    // FFmpeg reads RF64 with its wav demuxer and AIFF-C with its aiff demuxer, so the difference
    // comes from the walker's own look at the file.
    if (std::strcmp(demuxer, "wav") == 0)
        return walker.container() == AudioChunkWalker::Container::RF64 ? kAudioFileRF64Type : kAudioFileWAVEType;
    if (std::strcmp(demuxer, "aiff") == 0)
        return walker.container() == AudioChunkWalker::Container::AIFC ? kAudioFileAIFCType : kAudioFileAIFFType;

    // Of the containers `isSupportedContainer` lets through, only the MOV and MP4 family gets this
    // far, and its major brand names the variant.
    const AVDictionaryEntry *brand = av_dict_get(ic->metadata, "major_brand", nullptr, 0);
    const QByteArray major = brand ? QByteArray(brand->value) : QByteArray();
    if (major.startsWith("M4A") || major.startsWith("M4P"))
        return kAudioFileM4AType;
    if (major.startsWith("M4B"))
        return kAudioFileM4BType;
    // This test must precede the one for "3g": a brand such as "3g2a" starts with both, while
    // "3gp5" matches only the second.
    if (major.startsWith("3g2"))
        return kAudioFile3GP2Type;
    if (major.startsWith("3g"))
        return kAudioFile3GPType;
    // A file without a brand, or with a general one such as "isom", counts as plain MPEG-4.
    return kAudioFileMPEG4Type;
}

// The source depth and frame length from an Apple Lossless magic cookie, with
// or without the atom header in front of it.
void readAppleLosslessCookie(const AVCodecParameters *par, uint32_t &depth, uint32_t &frameLength)
{
    const uint8_t *cookie = par->extradata;
    int size = par->extradata_size;
    // The atom header takes 12 bytes (size, "alac", version and flags) before the 24 of the
    // configuration, hence 36. Skipping it puts both forms at the same offsets.
    if (size >= 36 && std::memcmp(cookie + 4, "alac", 4) == 0) {
        cookie += 12;
        size -= 12;
    }
    // A cookie that is too short leaves both arguments untouched, so callers must preset them;
    // both use 16 bits and 4096 frames.
    if (size < 24)
        return;
    // The configuration starts with the big-endian frame length in bytes 0 to 3; byte 4 is a
    // version and byte 5 the bit depth.
    frameLength = AV_RB32(cookie);
    depth = cookie[5];
}

// Builds the description from the codec parameters alone. Fields that a codec's case does not set
// stay zero, which in this structure means variable or not applicable.
AudioStreamBasicDescription formatFromCodec(const AVCodecParameters *par)
{
    AudioStreamBasicDescription format{};
    format.mSampleRate = par->sample_rate;
    format.mChannelsPerFrame = uint32_t(par->ch_layout.nb_channels);
    const uint32_t channels = format.mChannelsPerFrame;
    // FFmpeg gives zero when it knows no fixed frame size. The cases below overwrite this where
    // the codec itself settles the count.
    format.mFramesPerPacket = par->frame_size > 0 ? uint32_t(par->frame_size) : 0;

    // Fills in the fields of packed PCM, where a packet is one frame. For 24-bit stereo that is 24
    // / 8 * 2 = 6 bytes per frame and per packet.
    auto pcm = [&](uint32_t flags) {
        const uint32_t bits = uint32_t(av_get_bits_per_sample(par->codec_id));
        format.mFormatID = kAudioFormatLinearPCM;
        format.mBitsPerChannel = bits;
        format.mFramesPerPacket = 1;
        format.mBytesPerFrame = format.mBytesPerPacket = bits / 8 * channels;
        format.mFormatFlags = flags | kAudioFormatFlagIsPacked;
    };
    constexpr uint32_t S = kAudioFormatFlagIsSignedInteger;
    constexpr uint32_t B = kAudioFormatFlagIsBigEndian;
    constexpr uint32_t F = kAudioFormatFlagIsFloat;
    switch (par->codec_id) {
    case AV_CODEC_ID_MP1:
        format.mFormatID = kAudioFormatMPEGLayer1;
        break;
    case AV_CODEC_ID_MP2:
        format.mFormatID = kAudioFormatMPEGLayer2;
        break;
    case AV_CODEC_ID_MP3:
        format.mFormatID = kAudioFormatMPEGLayer3;
        break;
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_AAC_LATM:
        // The profile selects the format ID; one that is unknown or not listed is reported as
        // plain AAC.
        switch (par->profile) {
        case FF_PROFILE_AAC_HE:
            format.mFormatID = kAudioFormatMPEG4AAC_HE;
            break;
        case FF_PROFILE_AAC_HE_V2:
            format.mFormatID = kAudioFormatMPEG4AAC_HE_V2;
            break;
        case FF_PROFILE_AAC_LD:
            format.mFormatID = kAudioFormatMPEG4AAC_LD;
            break;
        case FF_PROFILE_AAC_ELD:
            format.mFormatID = kAudioFormatMPEG4AAC_ELD;
            break;
        default:
            format.mFormatID = kAudioFormatMPEG4AAC;
            break;
        }
        break;
    case AV_CODEC_ID_ALAC: {
        // These values stand if the cookie is missing or too short.
        uint32_t depth = 16;
        uint32_t frameLength = 4096;
        readAppleLosslessCookie(par, depth, frameLength);
        format.mFormatID = kAudioFormatAppleLossless;
        // The flags can express four source depths only, so anything other than 20, 24 or 32 is
        // reported as 16.
        format.mFormatFlags = depth == 20   ? kAppleLosslessFormatFlag_20BitSourceData
                              : depth == 24 ? kAppleLosslessFormatFlag_24BitSourceData
                              : depth == 32 ? kAppleLosslessFormatFlag_32BitSourceData
                                            : kAppleLosslessFormatFlag_16BitSourceData;
        format.mFramesPerPacket = frameLength;
        break;
    }
    case AV_CODEC_ID_AMR_NB:
        format.mFormatID = kAudioFormatAMR;
        break;
    case AV_CODEC_ID_AMR_WB:
        format.mFormatID = kAudioFormatAMR_WB;
        break;
    case AV_CODEC_ID_AC3:
        format.mFormatID = kAudioFormatAC3;
        break;
    case AV_CODEC_ID_EAC3:
        format.mFormatID = kAudioFormatEnhancedAC3;
        break;
    case AV_CODEC_ID_ILBC:
        format.mFormatID = kAudioFormatiLBC;
        break;
    case AV_CODEC_ID_QCELP:
        format.mFormatID = kAudioFormatQUALCOMM;
        break;
    case AV_CODEC_ID_GSM:
        format.mFormatID = kAudioFormatGSM610;
        break;
    case AV_CODEC_ID_GSM_MS:
        format.mFormatID = kAudioFormatMicrosoftGSM;
        break;
    case AV_CODEC_ID_ADPCM_IMA_QT:
        format.mFormatID = kAudioFormatAppleIMA4;
        // A QuickTime IMA packet has 34 bytes per channel: 2 of header and 32 holding 64 four-bit
        // samples. A stereo packet is therefore 68 bytes for 64 frames.
        format.mBytesPerPacket = 34 * channels;
        format.mFramesPerPacket = 64;
        break;
    case AV_CODEC_ID_ADPCM_IMA_WAV:
        format.mFormatID = kAudioFormatDVIIntelIMA;
        // The block size from the file already covers all channels, so it is not multiplied by the
        // channel count.
        format.mBytesPerPacket = uint32_t(par->block_align);
        break;
    case AV_CODEC_ID_ADPCM_MS:
        format.mFormatID = kAudioFormatMicrosoftADPCM;
        format.mBytesPerPacket = uint32_t(par->block_align);
        break;
    case AV_CODEC_ID_QDM2:
        format.mFormatID = kAudioFormatQDesign2;
        break;
    case AV_CODEC_ID_QDMC:
        format.mFormatID = kAudioFormatQDesign;
        break;
    case AV_CODEC_ID_MACE3:
        format.mFormatID = kAudioFormatMACE3;
        break;
    case AV_CODEC_ID_MACE6:
        format.mFormatID = kAudioFormatMACE6;
        break;
    case AV_CODEC_ID_PCM_MULAW:
    case AV_CODEC_ID_PCM_ALAW:
        format.mFormatID = par->codec_id == AV_CODEC_ID_PCM_MULAW ? kAudioFormatULaw : kAudioFormatALaw;
        // Eight bits is the size of the companded sample as stored, so a frame has as many bytes
        // as channels.
        format.mBitsPerChannel = 8;
        format.mFramesPerPacket = 1;
        format.mBytesPerFrame = format.mBytesPerPacket = channels;
        break;
    case AV_CODEC_ID_PCM_S8:
        pcm(S);
        break;
    case AV_CODEC_ID_PCM_U8:
        // Without the signed flag the samples count as unsigned, as 8-bit WAVE stores them.
        pcm(0);
        break;
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S32LE:
        // Little-endian has no flag of its own; leaving out the big-endian one says it.
        pcm(S);
        break;
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_S24BE:
    case AV_CODEC_ID_PCM_S32BE:
        pcm(S | B);
        break;
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F64LE:
        pcm(F);
        break;
    case AV_CODEC_ID_PCM_F32BE:
    case AV_CODEC_ID_PCM_F64BE:
        pcm(F | B);
        break;
    default:
        break;
    }
    return format;
}

// The samples an Apple Lossless packet decodes to: the count its first
// element's header gives for a short frame, else the configured frame length.
int64_t appleLosslessPacketSamples(const uint8_t *data, int size, uint32_t frameLength)
{
    // The header fields take 23 bits, which need three bytes. Zero tells `lengthFrames` that the
    // packet gave no length.
    if (size < 3)
        return 0;
    // Element tag (3 bits), instance (4), unused (12), has-size flag (1),
    // shift (2), escape flag (1), then the 32-bit sample count if flagged.
    uint64_t bits = 0;
    // Loads the first eight bytes big-endian, with zeros past the end of the packet, so that the
    // packet's first bit lands at bit 63.
    for (int i = 0; i < 8; ++i)
        bits = (bits << 8) | (i < size ? data[i] : 0);
    // Tag, instance and unused bits are 3 + 4 + 12 = 19 bits, so the flag is at bit 63 - 19 = 44.
    const bool hasSize = (bits >> (63 - 19)) & 1;
    if (!hasSize)
        return frameLength;
    // Header and count together are 23 + 32 = 55 bits, which need seven bytes.
    if (size < 7)
        return 0;
    // Shifting right by 64 - 55 = 9 brings the count's last bit to bit 0; the mask drops the
    // header above it.
    return int64_t((bits >> (64 - 23 - 32)) & 0xFFFFFFFFu);
}

// The information dictionary's keys and the FFmpeg metadata keys
// they are taken from, in order of preference.
const struct {
    const char *key;
    // Rows with fewer than three names end in null pointers, which `describe` skips.
    const char *sources[3];
} kInfoKeys[] = {
    {"title", {"title"}},
    {"artist", {"artist"}},
    {"album", {"album"}},
    {"composer", {"composer"}},
    {"genre", {"genre"}},
    {"comments", {"comment"}},
    {"copyright", {"copyright"}},
    {"year", {"date", "year"}},
    {"track number", {"track"}},
    {"encoding application", {"encoder", "encoded_by"}},
    {"tempo", {"TBPM", "tmpo", "bpm"}},
    {"key signature", {"TKEY", "initialkey"}},
    {"ISRC", {"TSRC", "ISRC"}},
};

} // namespace

// Checks container and codec before building the reader. `walker` is moved from only when
// everything was accepted, so after a nullptr the caller still has it and can try another reader.
// `reason` is written on failure only.
std::unique_ptr<AudioFileReader> FFmpegAudioFileReader::open(const QString &path,
                                                             std::unique_ptr<AudioChunkWalker> &walker,
                                                             OSStatus &status, QString &reason)
{
    FFmpegAudioStream::OpenResult opened = FFmpegAudioStream::open(path, {});
    // Input that could not be opened is a file type error; a missing stream or decoder, or a codec
    // that would not open, is a data format error.
    if (!opened.stream) {
        status = opened.failure == FFmpegAudioStream::Failure::OpenInput ? kAudioFileUnsupportedFileTypeError
                                                                         : kAudioFileUnsupportedDataFormatError;
        reason = QStringLiteral("FFmpeg: ") + FFmpegAudioStream::failureText(opened);
        return nullptr;
    }
    const AVCodecParameters *par = opened.stream->stream()->codecpar;
    if (!isSupportedContainer(opened.stream->formatContext()->iformat->name)) {
        status = kAudioFileUnsupportedFileTypeError;
        reason = QStringLiteral("FFmpeg: container \"%1\" not read by this reader")
                     .arg(QString::fromUtf8(opened.stream->formatContext()->iformat->name));
        return nullptr;
    }
    // The last condition compares the opened decoder's channel count with the container's. The
    // format is described from the container's count and `readFrames` asks for that many, so a
    // difference would drop channels or fill them with silence.
    if (!isSupportedCodec(par->codec_id) || par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0 ||
        opened.stream->channels() != par->ch_layout.nb_channels) {
        status = kAudioFileUnsupportedDataFormatError;
        reason = QStringLiteral("FFmpeg: codec \"%1\" not read by this reader")
                     .arg(QString::fromUtf8(avcodec_get_name(par->codec_id)));
        return nullptr;
    }
    // The constructor is private, so `std::make_unique` could not call it.
    std::unique_ptr<FFmpegAudioFileReader> reader(
        new FFmpegAudioFileReader(path, std::move(walker), std::move(opened.stream)));
    reader->describe();
    status = 0;
    return reader;
}

FFmpegAudioFileReader::FFmpegAudioFileReader(const QString &path, std::unique_ptr<AudioChunkWalker> walker,
                                             std::unique_ptr<FFmpegAudioStream> stream)
    : AudioFileReader(path, std::move(walker)), _stream(std::move(stream))
{
}

// Defined here because the header only forward-declares `FFmpegAudioStream`, and destroying the
// `unique_ptr` needs the complete type.
FFmpegAudioFileReader::~FFmpegAudioFileReader() = default;

void FFmpegAudioFileReader::describe()
{
    const AVFormatContext *ic = _stream->formatContext();
    const AVStream *st = _stream->stream();
    const AVCodecParameters *par = st->codecpar;

    _fileType = fileTypeFor(ic, par, walker());
    setDataFormat(formatFromCodec(par));

    AudioChannelLayoutPtr codecLayout;
    const AVChannelLayout &layout = _stream->codecContext()->ch_layout;
    // Only a native-order mask says which speakers the channels feed. For mono, stereo and other
    // orders the pointer stays null.
    if (layout.nb_channels > 2 && layout.order == AV_CHANNEL_ORDER_NATIVE && layout.u.mask) {
        codecLayout = channelLayoutWithTag(kAudioChannelLayoutTag_UseChannelBitmap);
        // Keeps the 18 low bits, front left to top back right, which stand for the same speakers
        // in FFmpeg's mask and in the channel bitmap. A 5.1 mask of 0x3F passes unchanged.
        codecLayout->mChannelBitmap = uint32_t(layout.u.mask & 0x3FFFF);
    }
    setLayoutFromFileOrChannelCount(std::move(codecLayout));

    // The container's duration is in units of 1 / AV_TIME_BASE, so 2500000 gives 2.5 seconds; the
    // stream's needs its own time base.
    if (ic->duration > 0)
        _estimatedDuration = double(ic->duration) / AV_TIME_BASE;
    else if (st->duration > 0)
        _estimatedDuration = double(st->duration) * av_q2d(st->time_base);
    // The codec's own rate is preferred, since the container's also counts overhead and other
    // streams. An unknown rate, or one beyond 32 bits, becomes 0.
    const int64_t bitRate = par->bit_rate > 0 ? par->bit_rate : ic->bit_rate;
    _bitRate = bitRate > 0 && bitRate <= UINT32_MAX ? uint32_t(bitRate) : 0;

    for (const auto &entry : kInfoKeys) {
        for (const char *source : entry.sources) {
            // The first source with text wins: for "year", "date" is used before "year" is looked
            // at.
            if (!source || _infoDictionary.contains(entry.key))
                continue;
            // File-level tags go before the stream's. The stream is asked only if the file lacks
            // the key altogether, not if its value is empty.
            const AVDictionaryEntry *found = av_dict_get(ic->metadata, source, nullptr, 0);
            if (!found)
                found = av_dict_get(st->metadata, source, nullptr, 0);
            // An empty value is not stored, which leaves the key open for the next source.
            if (found && *found->value)
                _infoDictionary.insert(entry.key, QString::fromUtf8(found->value));
        }
    }
    finishDescription();
}

OSStatus FFmpegAudioFileReader::lengthFrames(int64_t &frames) const
{
    // The count reads through the whole file, so the result is kept for later calls.
    if (_length) {
        frames = *_length;
        return 0;
    }
    // A second format context does the reading, so that the position of the stream being decoded
    // does not move. It is given the demuxer found on opening.
    const QByteArray fileName = QFile::encodeName(path());
    const FormatContextPtr ic = openFormatContext(fileName.constData(), _stream->formatContext()->iformat, nullptr);
    if (!ic)
        return kAudioFileUnspecifiedError;
    // The demuxer alone, without the stream analysis (which decodes); the
    // codec parameters come from the analysis already made on opening.
    const int index = _stream->streamIndex();
    // Some demuxers create their streams only while packets are read, so the index may not exist
    // yet without the analysis.
    if (index >= int(ic->nb_streams))
        return kAudioFileUnspecifiedError;
    const AVStream *st = ic->streams[index];
    const AVCodecParameters *par = _stream->stream()->codecpar;
    // The time base of one sample; its denominator is the sample rate and serves as such further
    // down.
    const AVRational samples{1, _stream->codecContext()->sample_rate};
    uint32_t depth = 16;
    uint32_t frameLength = 4096;
    if (par->codec_id == AV_CODEC_ID_ALAC)
        readAppleLosslessCookie(par, depth, frameLength);

    // Samples per packet as the decoder produces them (the container's
    // durations may already be trimmed where the decoder does not trim),
    // less the trimming FFmpeg attaches to the packets.
    const PacketPtr packet(av_packet_alloc());
    int64_t total = 0;
    int64_t trimmed = 0;
    bool complete = true;
    while (packet && av_read_frame(ic.get(), packet.get()) >= 0) {
        if (packet->stream_index == index && packet->size > 0) {
            // An Apple Lossless packet may be shorter than the configured frame, typically the
            // last one, so its own header is read. For other codecs FFmpeg works the length out
            // from the parameters and the packet size.
            int64_t duration = par->codec_id == AV_CODEC_ID_ALAC
                                   ? appleLosslessPacketSamples(packet->data, packet->size, frameLength)
                                   : av_get_audio_frame_duration2(const_cast<AVCodecParameters *>(par), packet->size);
            // The container's duration is the second choice: 20 units of 1/1000 second at 8000 Hz
            // are 160 samples.
            if (duration <= 0 && packet->duration > 0)
                duration = av_rescale_q(packet->duration, st->time_base, samples);
            // One packet of unknown length makes the sum useless, so the fallback after the loop
            // replaces it.
            if (duration <= 0)
                complete = false;
            total += duration;
            size_t sideSize = 0;
            const uint8_t *side = av_packet_get_side_data(packet.get(), AV_PKT_DATA_SKIP_SAMPLES, &sideSize);
            // The side data holds two little-endian 32-bit counts, samples to skip at the start
            // and to discard at the end, and two reason bytes: ten in all.
            if (side && sideSize >= 10) {
                trimmed += AV_RL32(side);
                const int64_t padding = AV_RL32(side + 4);
                // Padding counts only if it fits in its packet. Three packets of 1152 samples with
                // a skip of 1105 and a padding of 500 leave 3456 - 1605 = 1851 frames.
                if (padding <= duration)
                    trimmed += padding;
            }
        }
        // Releases packets of other streams too; the packet is reused for the next read.
        av_packet_unref(packet.get());
    }
    if (!complete) {
        // Packets that do not tell their length: the packet table's count
        // of valid frames, or the stream's duration.
        total = walker().packetTableValidFrames();
        // The packet table's valid frames already leave out priming and padding, so subtracting
        // the trimming would count it twice.
        trimmed = 0;
        if (total < 0 && st->duration > 0)
            total = av_rescale_q(st->duration, st->time_base, samples);
        // The last resort is seconds times the sample rate: 2.5 seconds at 44100 Hz give 110250
        // frames.
        if (total < 0)
            total = int64_t(_estimatedDuration * samples.den);
    }
    _length = std::max<int64_t>(0, total - trimmed);
    frames = *_length;
    return 0;
}

// Asks the stream again until `frames` are there or the stream ends. Reaching the end is no error:
// it shows as a short count, and since `_ended` stays set, later calls deliver zero frames.
OSStatus FFmpegAudioFileReader::readFrames(uint8_t *out, uint32_t frames, uint32_t bits, uint32_t &framesRead)
{
    // A packet that fails to decode is dropped and decoding goes on, as
    // FFmpeg's own tools do; a long run of failures ends the stream.
    constexpr int kMaximumConsecutiveErrors = 1000;
    framesRead = 0;
    int errors = 0;
    const uint32_t bytesPerFrame = bits / 8 * _dataFormat.mChannelsPerFrame;
    while (!_ended && framesRead < frames) {
        uint32_t got = 0;
        int status = _stream->readPacked(out + size_t(framesRead) * bytesPerFrame, frames - framesRead,
                                         int(_dataFormat.mChannelsPerFrame), bits, got);
        // Added before the status is looked at, because `readPacked` can deliver frames and report
        // an error in the same call.
        framesRead += got;
        if (status == AVERROR_EOF) {
            _ended = true;
        } else if (status < 0) {
            // Frames delivered before the error break the run, so this error is the first of a new
            // one.
            errors = got ? 1 : errors + 1;
            if (errors >= kMaximumConsecutiveErrors) {
                _ended = true;
                setErrorText(QStringLiteral("FFmpeg: ") + FFmpegAudioStream::errorText(status));
                return kAudioFileInvalidFileError;
            }
        } else {
            errors = 0;
        }
    }
    return 0;
}

// Takes the larger of the base class's count and the stream's duration less a margin.
int64_t FFmpegAudioFileReader::declaredFrames() const
{
    const int64_t declared = AudioFileReader::declaredFrames();
    const AVStream *st = _stream->stream();
    const int rate = _stream->codecContext()->sample_rate;
    // A duration estimated from the bit rate declares nothing.
    if (st->duration == AV_NOPTS_VALUE || st->duration <= 0 || rate <= 0 ||
        _stream->formatContext()->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
        return declared;
    // The container counts whole packets and the codec's delay, which the
    // decoder trims: two packets and 10 ms cover both.
    const int64_t duration = av_rescale_q(st->duration, st->time_base, {1, rate});
    const int frameSize = _stream->codecContext()->frame_size;
    // For AAC with 1024 samples per frame at 44100 Hz the margin is 2048 + 441 = 2489, so a
    // declared 441000 counts as 438511. Without a known frame size 4096 stands in.
    const int64_t margin = 2 * int64_t(frameSize > 0 ? frameSize : 4096) + rate / 100;
    // The margin lowers the stream's figure only; the base class's count is never reduced.
    return std::max(declared, duration - margin);
}
