// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/FFmpegAudioFileWriter.h"

#include "audio/AudioFileService.h"
#include "audio/SampleConversion.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// One container FFmpeg may write. The file type is the key for muxerFor, the name is FFmpeg's own
// for the muxer, and the extensions go into the catalogue.
struct Muxer {
    uint32_t fileType;
    const char *name;
    std::initializer_list<const char *> extensions;
    // Says whether the muxer knows the "movflags" option, with which create puts the index in
    // front.
    bool isMPEG4;
};

// One row for each file type, since muxerFor stops at the first match. The catalogue lists the
// types in this order.
const Muxer kMuxers[] = {
    {kAudioFileM4AType, "ipod", {"m4a", "m4b", "m4r"}, true},
    {kAudioFileMPEG4Type, "mp4", {"mp4"}, true},
    {kAudioFile3GPType, "3gp", {"3gp", "3gpp"}, true},
    {kAudioFile3GP2Type, "3g2", {"3g2"}, true},
    {kAudioFileCAFType, "caf", {"caf"}, false},
    {kAudioFileAMRType, "amr", {"amr"}, false},
};

// One encoding FFmpeg may write; Apple Lossless by source depth.
struct Coding {
    // For Apple Lossless the flags tell the source depth and take part in matching; for the others
    // just the format ID counts.
    WritableFileType::DataFormat format;
    AVCodecID codec;
    // Zero for codecs without a source depth. openEncoder chooses the sample format by it and
    // compares it with what the encoder settled on.
    int bitsPerRawSample;
};

// The catalogue tries these against all muxers, so a row here is an offer that tryWriting may turn
// down, not a promise.
const Coding kCodings[] = {
    {{kAudioFormatMPEG4AAC, 0, 0}, AV_CODEC_ID_AAC, 0},
    {{kAudioFormatAppleLossless, kAppleLosslessFormatFlag_16BitSourceData, 0}, AV_CODEC_ID_ALAC, 16},
    {{kAudioFormatAppleLossless, kAppleLosslessFormatFlag_20BitSourceData, 0}, AV_CODEC_ID_ALAC, 20},
    {{kAudioFormatAppleLossless, kAppleLosslessFormatFlag_24BitSourceData, 0}, AV_CODEC_ID_ALAC, 24},
    {{kAudioFormatAppleLossless, kAppleLosslessFormatFlag_32BitSourceData, 0}, AV_CODEC_ID_ALAC, 32},
    {{kAudioFormatAMR, 0, 0}, AV_CODEC_ID_AMR_NB, 0},
};

// Total bit rates offered for AAC, in kbit/s; each list is cut to what the
// encoder takes at a rate and channel count.
constexpr uint32_t kAACBitRates[] = {8,   12,  16,  20,  24,  28,  32,  40,  48,   56,   64,
                                     72,  80,  96,  112, 128, 144, 160, 192, 224,  256,  288,
                                     320, 384, 448, 512, 576, 640, 768, 896, 1024, 1152, 1280};
// Bits per second, unlike the list above. Both lists must ascend, because defaultBitRate takes the
// last entry that does not exceed its target.
constexpr uint32_t kAMRBitRates[] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};

const Muxer *muxerFor(uint32_t fileType)
{
    for (const Muxer &muxer : kMuxers)
        if (muxer.fileType == fileType)
            return &muxer;
    return nullptr;
}

// Flags are compared for Apple Lossless alone, where they separate the four depths; an AAC or AMR
// format matches whatever its flags say.
const Coding *codingFor(const AudioStreamBasicDescription &format)
{
    for (const Coding &coding : kCodings)
        if (coding.format.formatID == format.mFormatID &&
            (format.mFormatID != kAudioFormatAppleLossless || coding.format.formatFlags == format.mFormatFlags))
            return &coding;
    return nullptr;
}

// The first row is enough, as the rows for one format ID name the same codec.
AVCodecID codecIDFor(uint32_t formatID)
{
    for (const Coding &coding : kCodings)
        if (coding.format.formatID == formatID)
            return coding.codec;
    return AV_CODEC_ID_NONE;
}

// av_strerror writes a generic text for codes it does not know, so the result is usable for any
// error.
QString ffmpegText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return QStringLiteral("FFmpeg: ") + QString::fromUtf8(text);
}

// Opening an encoder or writing a header takes out the options it used and leaves the rest in the
// dictionary, which still has to be freed on each way out.
struct DictionaryFreer {
    AVDictionary *dictionary = nullptr;
    ~DictionaryFreer() { av_dict_free(&dictionary); }
};

// FFmpeg knows a back and a side pair. Surround is the back pair in 5.1, giving the mask 0x3F, but
// moves to the side when rear surrounds take the back, giving 0x63F for 7.1. An unknown label
// gives 0.
uint64_t channelBit(uint32_t label, bool hasRearSurround)
{
    switch (label) {
    case kAudioChannelLabel_Left:
        return AV_CH_FRONT_LEFT;
    case kAudioChannelLabel_Right:
        return AV_CH_FRONT_RIGHT;
    case kAudioChannelLabel_Center:
        return AV_CH_FRONT_CENTER;
    case kAudioChannelLabel_LFEScreen:
        return AV_CH_LOW_FREQUENCY;
    case kAudioChannelLabel_LeftSurround:
        return hasRearSurround ? AV_CH_SIDE_LEFT : AV_CH_BACK_LEFT;
    case kAudioChannelLabel_RightSurround:
        return hasRearSurround ? AV_CH_SIDE_RIGHT : AV_CH_BACK_RIGHT;
    case kAudioChannelLabel_CenterSurround:
        return AV_CH_BACK_CENTER;
    case kAudioChannelLabel_RearSurroundLeft:
        return AV_CH_BACK_LEFT;
    case kAudioChannelLabel_RearSurroundRight:
        return AV_CH_BACK_RIGHT;
    default:
        return 0;
    }
}

// The layout the encoder is given: the speakers of the client's layout when
// they are in FFmpeg's order and the encoder takes them, else the encoder's
// first layout with that many channels (the samples keep their order).
bool chooseChannelLayout(const AVCodec *codec, uint32_t layoutTag, uint32_t channels, AVChannelLayout *layout,
                         QString &reason)
{
    AVChannelLayout wanted{};
    const std::vector<uint32_t> labels = channelLabelsForLayoutTag(layoutTag);
    uint64_t mask = 0;
    uint64_t previous = 0;
    // A tag without a known order has no labels, so it fails here for any positive channel count.
    bool ordered = labels.size() == channels;
    const bool hasRear =
        std::find(labels.begin(), labels.end(), uint32_t(kAudioChannelLabel_RearSurroundLeft)) != labels.end();
    for (uint32_t label : labels) {
        const uint64_t bit = channelBit(label, hasRear);
        // A mask implies ascending bits, so labels in another order cannot be expressed by one: L
        // R C gives 1, 2, 4 and passes, C L R gives 4, 1 and fails. Requiring a strict rise also
        // rejects repeated labels and the 0 of an unknown one.
        ordered = ordered && bit > previous;
        mask |= bit;
        previous = bit;
    }
    // Without a usable mask FFmpeg's default for the count stands in, such as stereo for two
    // channels.
    if (!ordered || av_channel_layout_from_mask(&wanted, mask) != 0)
        av_channel_layout_default(&wanted, int(channels));
    // An encoder without a list states no limits, so the wanted layout is passed on; whether it
    // works shows when the encoder is opened.
    if (!codec->ch_layouts)
        return av_channel_layout_copy(layout, &wanted) == 0;
    // The list ends with an entry of zero channels. An exact match is looked for through the whole
    // list before the count alone is accepted below.
    for (const AVChannelLayout *l = codec->ch_layouts; l->nb_channels; ++l)
        if (av_channel_layout_compare(l, &wanted) == 0)
            return av_channel_layout_copy(layout, l) == 0;
    for (const AVChannelLayout *l = codec->ch_layouts; l->nb_channels; ++l)
        if (uint32_t(l->nb_channels) == channels)
            return av_channel_layout_copy(layout, l) == 0;
    reason = QStringLiteral("FFmpeg: the %1 encoder takes no %2-channel audio").arg(codec->name).arg(channels);
    return false;
}

// The encoder for the options, opened; empty with the reason when FFmpeg
// refuses it or would write something else (Apple Lossless at another depth).
CodecContextPtr openEncoder(const AudioFileWriteOptions &options, bool globalHeader, QString &reason)
{
    // The settings below must be complete before avcodec_open2, which reads them once; later
    // changes to the context would not reach the encoder.
    const Coding *coding = codingFor(options.format);
    const AVCodec *codec = coding ? avcodec_find_encoder(coding->codec) : nullptr;
    if (!codec) {
        reason = QStringLiteral("FFmpeg: no encoder for %1").arg(AudioFileService::formatName(options.format));
        return nullptr;
    }
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context) {
        reason = ffmpegText(AVERROR(ENOMEM));
        return nullptr;
    }
    const int rate = int(options.format.mSampleRate);
    // A null list means that the encoder names no limits; otherwise the list ends with a zero.
    if (codec->supported_samplerates) {
        bool found = false;
        for (const int *r = codec->supported_samplerates; *r; ++r)
            found = found || *r == rate;
        if (!found) {
            reason = QStringLiteral("FFmpeg: the %1 encoder does not take %2 Hz").arg(codec->name).arg(rate);
            return nullptr;
        }
    }
    context->sample_rate = rate;
    // One tick is one sample, which lets encode use a plain frame count as the timestamp.
    context->time_base = {1, rate};
    if (!chooseChannelLayout(codec, options.channelLayoutTag, options.format.mChannelsPerFrame, &context->ch_layout,
                             reason))
        return nullptr;
    // Such containers keep the codec's configuration in their header, so the encoder has to
    // produce it on opening instead of placing it in the packets.
    if (globalHeader)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    DictionaryFreer settings;
    switch (coding->codec) {
    case AV_CODEC_ID_AAC:
        // writeFrames has a conversion for each sample format chosen in this switch; a new one
        // needs a case there too.
        context->sample_fmt = AV_SAMPLE_FMT_FLTP;
        if (options.bitRateMode == BitRateControlMode::Variable) {
            // 0 … 127 onto FFmpeg's quality scale 0.1 … 2, beyond which the
            // encoder gains nothing.
            const double quality = 0.1 + 1.9 * std::clamp(double(options.vbrQuality), 0.0, 127.0) / 127.0;
            // The scaled quality takes effect through this flag. Setting 0 gives 0.1 * 118,
            // rounded to 12; 64 gives about 1.057 and so 125; 127 gives 2.0 and so 236.
            context->flags |= AV_CODEC_FLAG_QSCALE;
            context->global_quality = int(std::lround(quality * FF_QP2LAMBDA));
        } else if (options.bitRate != 0) {
            // With a rate of 0 this is skipped and the encoder keeps its own default.
            context->bit_rate = options.bitRate;
        }
        // The fast search below the lowest quality step; the default
        // two-loop search otherwise.
        if (options.codecQuality < 32)
            av_dict_set(&settings.dictionary, "aac_coder", "fast", 0);
        break;
    case AV_CODEC_ID_ALAC:
        // Depths of 20, 24 and 32 bits share the 32-bit planar format; what tells them apart is
        // the raw depth set next.
        context->sample_fmt = coding->bitsPerRawSample > 16 ? AV_SAMPLE_FMT_S32P : AV_SAMPLE_FMT_S16P;
        context->bits_per_raw_sample = coding->bitsPerRawSample;
        context->compression_level = options.codecQuality < 32 ? 1 : 2;
        break;
    default:
        // AMR takes interleaved 16-bit samples and needs a rate from its fixed set, so 12200, the
        // highest, is used when none is given.
        context->sample_fmt = AV_SAMPLE_FMT_S16;
        context->bit_rate = options.bitRate != 0 ? options.bitRate : 12200;
        break;
    }
    if (const int error = avcodec_open2(context.get(), codec, &settings.dictionary); error < 0) {
        reason = ffmpegText(error);
        return nullptr;
    }
    // Opening may overwrite the depth set above. If 20 was asked for and 24 came back, the file
    // would not be what the caller requested, so it is refused.
    if (coding->codec == AV_CODEC_ID_ALAC && context->bits_per_raw_sample != coding->bitsPerRawSample) {
        reason = QStringLiteral("FFmpeg: the alac encoder does not write %1-bit samples").arg(coding->bitsPerRawSample);
        return nullptr;
    }
    return context;
}

// The muxer with the encoder's stream; empty with the reason on failure.
OutputContextPtr allocateOutput(uint32_t fileType, QString &reason)
{
    // The context is not tied to a file yet; the caller attaches the output. tryWriting uses this
    // to attach a sink instead.
    const Muxer *muxer = muxerFor(fileType);
    const AVOutputFormat *format = muxer ? av_guess_format(muxer->name, nullptr, nullptr) : nullptr;
    AVFormatContext *context = nullptr;
    if (!format || avformat_alloc_output_context2(&context, format, nullptr, nullptr) < 0 || !context) {
        reason = QStringLiteral("FFmpeg: no muxer for %1 files").arg(AudioFileService::fileTypeName(fileType));
        return nullptr;
    }
    return OutputContextPtr(context);
}

// The encoder must be open by now, since its configuration data and frame size exist from then on
// and are copied here. The stream belongs to the output context, so the error paths do not free
// it.
AVStream *addStream(AVFormatContext *output, const AVCodecContext *codec, QString &reason)
{
    AVStream *stream = avformat_new_stream(output, nullptr);
    if (!stream) {
        reason = ffmpegText(AVERROR(ENOMEM));
        return nullptr;
    }
    if (const int error = avcodec_parameters_from_context(stream->codecpar, codec); error < 0) {
        reason = ffmpegText(error);
        return nullptr;
    }
    // This is a proposal: the muxer may set another time base when it writes its header, which is
    // why encode rescales the timestamps.
    stream->time_base = codec->time_base;
    return stream;
}

// A seekable sink that keeps nothing, for trying an encoder and muxer pair
// without a file.
class DiscardingOutput {
public:
    // On failure the context stays null, which the user must check. The buffer passes to the
    // context if that is created; otherwise it is freed here.
    DiscardingOutput()
    {
        constexpr int kBufferSize = 4096;
        auto *buffer = static_cast<unsigned char *>(av_malloc(kBufferSize));
        if (buffer)
            _context = avio_alloc_context(buffer, kBufferSize, 1, this, nullptr, &write, &seek);
        if (!_context)
            av_free(buffer);
    }
    ~DiscardingOutput()
    {
        if (_context) {
            // The context does not free its buffer, and FFmpeg may have replaced the original one,
            // so the current pointer is freed, before the context that holds it.
            av_freep(&_context->buffer);
            avio_context_free(&_context);
        }
    }
    // FFmpeg holds the address of this object for the callbacks, and a copy would free the same
    // context twice.
    DiscardingOutput(const DiscardingOutput &) = delete;
    DiscardingOutput &operator=(const DiscardingOutput &) = delete;

    AVIOContext *context() const { return _context; }

private:
    static int write(void *opaque, uint8_t *, int size)
    {
        auto *self = static_cast<DiscardingOutput *>(opaque);
        self->_position += size;
        // The size is the furthest point reached. After writing 100 bytes, going back to 20 and
        // writing 10, the position is 30 and the size still 100.
        self->_size = std::max(self->_size, self->_position);
        return size;
    }
    static int64_t seek(void *opaque, int64_t offset, int whence)
    {
        auto *self = static_cast<DiscardingOutput *>(opaque);
        // AVSEEK_FORCE is a flag added to the mode and has to be masked off before comparing.
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            // This request asks for the size and must leave the position as it is.
            return self->_size;
        case SEEK_SET:
            self->_position = offset;
            break;
        case SEEK_CUR:
            self->_position += offset;
            break;
        case SEEK_END:
            self->_position = self->_size + offset;
            break;
        default:
            return AVERROR(EINVAL);
        }
        return self->_position;
    }

    AVIOContext *_context = nullptr;
    int64_t _position = 0;
    int64_t _size = 0;
};

// Whether FFmpeg writes a container with an encoding: the encoder opens and
// the muxer writes its header for a typical stream.
bool tryWriting(uint32_t fileType, const Coding &coding)
{
    // Spares the setup below when the library was built without this encoder.
    if (!avcodec_find_encoder(coding.codec))
        return false;
    AudioFileWriteOptions options;
    options.fileType = fileType;
    options.format.mFormatID = coding.format.formatID;
    options.format.mFormatFlags = coding.format.formatFlags;
    // AMR narrowband is 8000 Hz mono; the other encodings are tried at 44100 Hz in stereo.
    const bool speech = coding.codec == AV_CODEC_ID_AMR_NB;
    options.format.mSampleRate = speech ? 8000 : 44100;
    options.format.mChannelsPerFrame = speech ? 1 : 2;
    options.channelLayoutTag = speech ? kAudioChannelLayoutTag_Mono : kAudioChannelLayoutTag_Stereo;
    QString reason;
    OutputContextPtr output = allocateOutput(fileType, reason);
    if (!output)
        return false;
    // The output comes first because its format tells whether the encoder must supply a global
    // header.
    CodecContextPtr codec = openEncoder(options, output->oformat->flags & AVFMT_GLOBALHEADER, reason);
    if (!codec || !addStream(output.get(), codec.get(), reason))
        return false;
    DiscardingOutput sink;
    if (!sink.context())
        return false;
    output->pb = sink.context();
    // The header is where a muxer turns down a codec it cannot hold, so no samples and no trailer
    // are needed.
    const bool written = avformat_write_header(output.get(), nullptr) >= 0;
    // The sink is declared last and so destroyed first; the output context must not be left
    // pointing at it.
    output->pb = nullptr;
    return written;
}

const std::vector<WritableFileType> &catalogue()
{
    // The trials run once, on first use, and the result is kept for the life of the program; C++
    // guards this initialization against concurrent callers.
    static const std::vector<WritableFileType> types = [] {
        std::vector<WritableFileType> list;
        for (const Muxer &muxer : kMuxers) {
            WritableFileType type{muxer.fileType, AudioFileService::fileTypeName(muxer.fileType), {}, {}};
            for (const char *extension : muxer.extensions)
                type.extensions << QString::fromLatin1(extension);
            for (const Coding &coding : kCodings)
                if (tryWriting(muxer.fileType, coding))
                    type.dataFormats.push_back(coding.format);
            // A container for which no encoding worked is left out, so a listed type has at least
            // one.
            if (!type.dataFormats.empty())
                list.push_back(type);
        }
        return list;
    }();
    return types;
}

uint32_t maximumAACBitRate(double sampleRate, uint32_t channels)
{
    // 6144 bits per channel and 1024-sample frame is what AAC allows;
    // 160 kbit/s a channel is where it stops improving.
    const double limit = 6144.0 * sampleRate / 1024.0;
    // At 44100 Hz the format allows 264600 bit/s a channel, so 160000 applies and stereo gets
    // 320000. At 8000 Hz the format's 48000 is the lower one.
    return uint32_t(std::min(limit, 160000.0) * channels);
}

} // namespace

// The state of one file being written. Members are destroyed from last to first, so the file is
// closed before the output context goes; that context must have let go of the file by then.
struct FFmpegAudioFileWriter::Encoder {
    OutputContextPtr output;
    IOContextPtr file;
    CodecContextPtr codec;
    FramePtr frame;
    PacketPtr packet;
    // Owned by the output context, not by this struct.
    AVStream *stream = nullptr;
};

std::vector<WritableFileType> FFmpegAudioFileWriter::writableFileTypes()
{
    return catalogue();
}

// Follows the same matching rule as codingFor, so a format accepted here also finds its row there.
bool FFmpegAudioFileWriter::writes(uint32_t fileType, const AudioStreamBasicDescription &format)
{
    for (const WritableFileType &type : catalogue())
        if (type.fileType == fileType)
            for (const WritableFileType::DataFormat &f : type.dataFormats)
                if (f.formatID == format.mFormatID &&
                    (f.formatID != kAudioFormatAppleLossless || f.formatFlags == format.mFormatFlags))
                    return true;
    return false;
}

std::vector<uint32_t> FFmpegAudioFileWriter::encodeSampleRates(uint32_t formatID)
{
    const AVCodecID id = codecIDFor(formatID);
    const AVCodec *codec = id != AV_CODEC_ID_NONE ? avcodec_find_encoder(id) : nullptr;
    std::vector<uint32_t> rates;
    // AMR narrowband falls back to its one rate when no list is to be had; other formats then get
    // an empty result.
    if (codec && codec->supported_samplerates)
        for (const int *r = codec->supported_samplerates; *r; ++r)
            rates.push_back(uint32_t(*r));
    else if (id == AV_CODEC_ID_AMR_NB)
        rates.push_back(8000);
    std::sort(rates.begin(), rates.end());
    return rates;
}

std::vector<uint32_t> FFmpegAudioFileWriter::encodeChannelCounts(uint32_t formatID)
{
    const AVCodecID id = codecIDFor(formatID);
    const AVCodec *codec = id != AV_CODEC_ID_NONE ? avcodec_find_encoder(id) : nullptr;
    std::vector<uint32_t> counts;
    if (codec && codec->ch_layouts)
        for (const AVChannelLayout *l = codec->ch_layouts; l->nb_channels; ++l)
            counts.push_back(uint32_t(l->nb_channels));
    else if (id == AV_CODEC_ID_AMR_NB)
        counts.push_back(1);
    // Several layouts can share a count, and std::unique removes just neighbouring duplicates,
    // hence the sorting first: 2, 1, 2 becomes 1, 2.
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    return counts;
}

std::vector<BitRateControlMode> FFmpegAudioFileWriter::bitRateControlModes(uint32_t formatID)
{
    // FFmpeg's AAC encoder aims at an average rate or codes by quality; it
    // has no constant-rate mode.
    if (formatID == kAudioFormatMPEG4AAC && avcodec_find_encoder(AV_CODEC_ID_AAC))
        return {BitRateControlMode::LongTermAverage, BitRateControlMode::Variable};
    if (formatID == kAudioFormatAMR && avcodec_find_encoder(AV_CODEC_ID_AMR_NB))
        return {BitRateControlMode::Constant};
    // Reached for Apple Lossless too, whose rate follows from the content, and for formats whose
    // encoder is not there.
    return {};
}

std::vector<BitRateRange> FFmpegAudioFileWriter::applicableBitRates(uint32_t formatID, BitRateControlMode mode,
                                                                    double sampleRate, uint32_t channels)
{
    const std::vector<BitRateControlMode> modes = bitRateControlModes(formatID);
    // A mode the format does not offer gives no rates, and so does a channel count of zero.
    if (std::find(modes.begin(), modes.end(), mode) == modes.end() || channels == 0)
        return {};
    std::vector<BitRateRange> ranges;
    // The AMR rates hold whatever sample rate and channel count are passed in.
    if (formatID == kAudioFormatAMR) {
        for (uint32_t rate : kAMRBitRates)
            ranges.push_back({rate, rate});
        return ranges;
    }
    // At least 8 kbit/s a channel. Stereo at 44100 Hz runs from 16 to 320 kbit/s; six channels at
    // 48000 Hz have bounds of 48 and 960, so the list ends at 896.
    const uint32_t minimum = 8000 * channels;
    const uint32_t maximum = maximumAACBitRate(sampleRate, channels);
    for (uint32_t kbit : kAACBitRates)
        if (kbit * 1000 >= minimum && kbit * 1000 <= maximum)
            ranges.push_back({kbit * 1000, kbit * 1000});
    return ranges;
}

uint32_t FFmpegAudioFileWriter::defaultBitRate(uint32_t formatID, BitRateControlMode mode, double sampleRate,
                                               uint32_t channels)
{
    const std::vector<BitRateRange> ranges = applicableBitRates(formatID, mode, sampleRate, channels);
    if (ranges.empty())
        return 0;
    const uint32_t wanted = formatID == kAudioFormatAMR ? 12200 : 64000 * channels;
    // Starting from the lowest rate keeps the answer inside the offered list even if they all lie
    // above the target.
    uint32_t chosen = ranges.front().minimum;
    for (const BitRateRange &range : ranges)
        if (range.minimum <= wanted)
            chosen = range.minimum;
    return chosen;
}

uint32_t FFmpegAudioFileWriter::libraryVersion()
{
    return avcodec_version();
}

std::unique_ptr<AudioFileWriter> FFmpegAudioFileWriter::create(const QString &path,
                                                               const AudioFileWriteOptions &options, OSStatus &status,
                                                               QString &reason)
{
    // This and the encoder setup come before the file is opened, so options that are refused leave
    // an existing file at the path untouched.
    if (!writes(options.fileType, options.format)) {
        status = kAudioFileUnsupportedDataFormatError;
        QString format = AudioFileService::formatName(options.format);
        if (options.format.mFormatID == kAudioFormatAppleLossless)
            format += QStringLiteral(" of %1-bit sources").arg(appleLosslessSourceBits(options.format.mFormatFlags));
        reason = QStringLiteral("FFmpeg: %1 files cannot hold %2")
                     .arg(AudioFileService::fileTypeName(options.fileType), format);
        return nullptr;
    }
    auto encoder = std::make_unique<Encoder>();
    // Set ahead for the three steps below, which report just a reason.
    status = kAudioFileUnsupportedDataFormatError;
    encoder->output = allocateOutput(options.fileType, reason);
    if (!encoder->output)
        return nullptr;
    encoder->codec = openEncoder(options, encoder->output->oformat->flags & AVFMT_GLOBALHEADER, reason);
    if (!encoder->codec)
        return nullptr;
    encoder->stream = addStream(encoder->output.get(), encoder->codec.get(), reason);
    if (!encoder->stream)
        return nullptr;

    const QByteArray fileName = QFile::encodeName(path);
    AVIOContext *file = nullptr;
    // From here on the file exists and is empty, so the failures after this point have to remove
    // it.
    if (const int error = avio_open(&file, fileName.constData(), AVIO_FLAG_WRITE); error < 0) {
        status = error == AVERROR(EACCES) ? kAudioFilePermissionsError : kAudioFileUnspecifiedError;
        reason = ffmpegText(error);
        return nullptr;
    }
    // The handle owns the open file, and pb is a borrowed copy of the pointer. Whoever closes the
    // file must clear pb as well.
    encoder->file.reset(file);
    encoder->output->pb = file;
    // The MPEG-4 muxer reads the file back by its name to put the index in front.
    av_freep(&encoder->output->url);
    // The output context frees this string itself, so it has to come from FFmpeg's allocator.
    encoder->output->url = av_strdup(fileName.constData());

    // Nothing half-made stays behind when the header cannot be written.
    auto discard = [&](int error) {
        status = kAudioFileUnspecifiedError;
        reason = ffmpegText(error);
        // The pointer is cleared first, then the file closed, and just then removed from disk.
        encoder->output->pb = nullptr;
        encoder->file.reset();
        QFile::remove(path);
        return nullptr;
    };
    DictionaryFreer muxerOptions;
    const Muxer *muxer = muxerFor(options.fileType);
    if (muxer && muxer->isMPEG4 && options.indexInFront)
        av_dict_set(&muxerOptions.dictionary, "movflags", "+faststart", 0);
    // Comes after the stream is set up and before any packet. It may change the stream's time
    // base.
    if (const int error = avformat_write_header(encoder->output.get(), &muxerOptions.dictionary); error < 0)
        return discard(error);

    encoder->frame.reset(av_frame_alloc());
    encoder->packet.reset(av_packet_alloc());
    if (!encoder->frame || !encoder->packet)
        return discard(AVERROR(ENOMEM));
    AVFrame *frame = encoder->frame.get();
    // Encoders without a fixed frame size get 4096 samples at a time. writeFrames uses the same
    // fallback for its capacity, and the two must match or it would write past the planes.
    frame->nb_samples = encoder->codec->frame_size > 0 ? encoder->codec->frame_size : 4096;
    frame->format = encoder->codec->sample_fmt;
    frame->sample_rate = encoder->codec->sample_rate;
    if (const int error = av_channel_layout_copy(&frame->ch_layout, &encoder->codec->ch_layout); error < 0)
        return discard(error);
    // Sizes the planes from the sample count, format and layout, which therefore have to be set
    // first.
    if (const int error = av_frame_get_buffer(frame, 0); error < 0)
        return discard(error);

    status = 0;
    return std::unique_ptr<AudioFileWriter>(new FFmpegAudioFileWriter(path, options, std::move(encoder)));
}

FFmpegAudioFileWriter::FFmpegAudioFileWriter(const QString &path, const AudioFileWriteOptions &options,
                                             std::unique_ptr<Encoder> encoder)
    : AudioFileWriter(path, options), _encoder(std::move(encoder))
{
}

FFmpegAudioFileWriter::~FFmpegAudioFileWriter()
{
    // The file handle is destroyed before the output context, which must not keep a pointer to it.
    // After a successful finish it is already null.
    if (_encoder && _encoder->output)
        _encoder->output->pb = nullptr;
}

// Takes interleaved packed samples, converts them into the encoder's format and collects them in
// one reused frame. What does not fill a frame stays there, counted by _filled, for the next call
// or for finish.
OSStatus FFmpegAudioFileWriter::writeFrames(std::span<const uint8_t> pcm, uint32_t frames)
{
    AVFrame *frame = _encoder->frame.get();
    const int capacity = _encoder->codec->frame_size > 0 ? _encoder->codec->frame_size : 4096;
    const uint32_t channels = options().format.mChannelsPerFrame;
    const uint32_t bits = options().clientBitsPerChannel;
    const uint32_t bytes = bits / 8;
    const uint8_t *in = pcm.data();
    uint32_t done = 0;
    while (done < frames) {
        if (_filled == 0) {
            // The encoder may still hold the buffer of the frame sent before; this gives the frame
            // a buffer of its own in that case. It is needed at the start of a frame, not while
            // one is being filled.
            if (const int error = av_frame_make_writable(frame); error < 0)
                return fail(kAudioFileUnspecifiedError, ffmpegText(error));
        }
        // With 1000 of 1024 samples filled and 100 frames given, the first round takes 24 and
        // sends the frame, the second puts 76 into the next.
        const uint32_t count = std::min<uint32_t>(frames - done, uint32_t(capacity - _filled));
        switch (frame->format) {
        case AV_SAMPLE_FMT_FLTP:
            // Planar formats keep each channel apart, so the input is walked once per channel:
            // start at that channel's sample and step by a whole input frame.
            for (uint32_t c = 0; c < channels; ++c) {
                float *plane = reinterpret_cast<float *>(frame->extended_data[c]) + _filled;
                const uint8_t *s = in + size_t(c) * bytes;
                for (uint32_t i = 0; i < count; ++i, s += size_t(bytes) * channels)
                    plane[i] = float(packedSampleHighAligned(s, bits)) * (1.0f / 2147483648.0f);
            }
            break;
        case AV_SAMPLE_FMT_S16P:
            for (uint32_t c = 0; c < channels; ++c) {
                int16_t *plane = reinterpret_cast<int16_t *>(frame->extended_data[c]) + _filled;
                const uint8_t *s = in + size_t(c) * bytes;
                for (uint32_t i = 0; i < count; ++i, s += size_t(bytes) * channels)
                    plane[i] = int16_t(packedSampleHighAligned(s, bits) >> 16);
            }
            break;
        case AV_SAMPLE_FMT_S32P:
            for (uint32_t c = 0; c < channels; ++c) {
                int32_t *plane = reinterpret_cast<int32_t *>(frame->extended_data[c]) + _filled;
                const uint8_t *s = in + size_t(c) * bytes;
                for (uint32_t i = 0; i < count; ++i, s += size_t(bytes) * channels)
                    plane[i] = packedSampleHighAligned(s, bits);
            }
            break;
        default: {
            // The interleaved case, used for AMR: one plane holds the channels in the client's
            // order, so a single loop over count * channels samples does it.
            int16_t *samples = reinterpret_cast<int16_t *>(frame->data[0]) + size_t(_filled) * channels;
            const uint8_t *s = in;
            for (uint32_t i = 0; i < count * channels; ++i, s += bytes)
                samples[i] = int16_t(packedSampleHighAligned(s, bits) >> 16);
            break;
        }
        }
        in += size_t(count) * bytes * channels;
        done += count;
        _filled += int(count);
        // A full frame is sent at once. encode sets _filled back to 0, so the next round starts a
        // new frame.
        if (_filled == capacity)
            if (const OSStatus status = encode(false); status != 0)
                return status;
    }
    return 0;
}

// Sends the collected frame, or with flush the end signal, then writes out the packets the encoder
// has ready, which may be none.
OSStatus FFmpegAudioFileWriter::encode(bool flush)
{
    AVCodecContext *codec = _encoder->codec.get();
    int error = 0;
    if (flush) {
        // A null frame makes the encoder give out what it still holds; it accepts no more samples
        // afterwards.
        error = avcodec_send_frame(codec, nullptr);
    } else {
        AVFrame *frame = _encoder->frame.get();
        const int capacity = frame->nb_samples;
        // A short last frame is sent as it is when the encoder takes one,
        // else filled up with silence.
        if (_filled < capacity && !(codec->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) {
            av_samples_set_silence(frame->extended_data, _filled, capacity - _filled, frame->ch_layout.nb_channels,
                                   AVSampleFormat(frame->format));
        } else {
            // Also the way of a full frame, where this changes nothing.
            frame->nb_samples = _filled;
        }
        frame->pts = _nextPts;
        // Advances by the real samples, so silence added to the last frame is not counted.
        _nextPts += _filled;
        error = avcodec_send_frame(codec, frame);
        // The frame is used again, and nb_samples doubles as its capacity, so a shortened count
        // must not remain.
        frame->nb_samples = capacity;
        _filled = 0;
    }
    if (error < 0)
        return fail(kAudioFileUnspecifiedError, ffmpegText(error));

    AVPacket *packet = _encoder->packet.get();
    for (;;) {
        error = avcodec_receive_packet(codec, packet);
        // Both are normal ends of the loop: the encoder wants more samples, or it has been
        // drained.
        if (error == AVERROR(EAGAIN) || error == AVERROR_EOF)
            return 0;
        if (error < 0)
            return fail(kAudioFileUnspecifiedError, ffmpegText(error));
        // finish works out the padding at the end from this count.
        ++_packets;
        // The encoder counts in samples, the stream in the muxer's ticks: 160 at 1/8000 s become
        // 20 at 1/1000 s.
        av_packet_rescale_ts(packet, codec->time_base, _encoder->stream->time_base);
        packet->stream_index = _encoder->stream->index;
        error = av_write_frame(_encoder->output.get(), packet);
        // av_write_frame leaves the reference with the caller, so it is dropped before the error
        // check and on failure too.
        av_packet_unref(packet);
        if (error < 0)
            return fail(kAudioFileUnspecifiedError, ffmpegText(error));
    }
}

OSStatus FFmpegAudioFileWriter::finish()
{
    // The partly filled frame has to go in before the end signal, or its samples would be lost.
    if (_filled > 0)
        if (const OSStatus status = encode(false); status != 0)
            return status;
    if (const OSStatus status = encode(true); status != 0)
        return status;

    AVCodecContext *codec = _encoder->codec.get();
    // The samples the encoder puts in front of the sound; 0 when it adds none.
    _primingFrames = uint32_t(std::max(codec->initial_padding, 0));
    if (_primingFrames > 0 && codec->frame_size > 0) {
        const int64_t coded = _packets * codec->frame_size;
        // The rest of the coded samples is padding at the end. With 11 packets of 1024, 1024
        // priming and 10000 frames written, 11264 - 1024 - 10000 = 240 remain.
        _remainderFrames = uint32_t(std::max<int64_t>(coded - _primingFrames - framesWritten(), 0));
    }
    // Must follow the last packet and come while the file is open: the muxer completes its index
    // here and moves it to the front if that was asked for.
    if (const int error = av_write_trailer(_encoder->output.get()); error < 0)
        return fail(kAudioFileUnspecifiedError, ffmpegText(error));
    _encoder->output->pb = nullptr;
    // Taken out of the handle and closed by hand, because the last buffered bytes may be written
    // on closing and an error there has to reach the caller.
    AVIOContext *file = _encoder->file.release();
    if (const int error = avio_closep(&file); error < 0)
        return fail(kAudioFileUnspecifiedError, ffmpegText(error));
    return 0;
}
