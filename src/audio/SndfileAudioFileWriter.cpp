// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/SndfileAudioFileWriter.h"

#include "audio/AudioFileService.h"
#include "audio/SampleConversion.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Writes PCM to uncompressed and simply coded audio files through libsndfile. One table of
// container and encoding pairs, reduced to those the linked libsndfile accepts, serves both the
// list of offered file types and the choice made in create(), so what is offered and what can be
// opened agree. create() picks the table row, checks rate and channels, opens the file and sets
// scaling and channel map before any audio is written. writeFrames() then widens the client's
// samples to 32 bits and lets libsndfile convert them to the stored encoding; finish() closes the
// file and reports late errors.
constexpr uint32_t kSigned = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
constexpr uint32_t kSignedBig = kSigned | kAudioFormatFlagIsBigEndian;
constexpr uint32_t kFloat = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
constexpr uint32_t kFloatBig = kFloat | kAudioFormatFlagIsBigEndian;
// Core Audio has no flag for unsigned integers: leaving out both the signed and the float flag
// says it.
constexpr uint32_t kUnsigned = kAudioFormatFlagIsPacked;
constexpr uint32_t kUnsignedBig = kUnsigned | kAudioFormatFlagIsBigEndian;

// One encoding of one container as libsndfile writes it. 8-bit entries carry
// the container's byte order so that the options show it, though a byte has
// none.
struct Candidate {
    uint32_t fileType;
    // What is offered to the user and compared in matches().
    WritableFileType::DataFormat format;
    // Container, encoding and byte order joined into the one value SF_INFO::format takes.
    int sndfileFormat;
};

// Each argument set becomes one table row. SF_ENDIAN_FILE leaves the byte order to the container;
// for AIFF that choice decides between the plain form and AIFF-C.
#define LPCM(type, flags, bits, major, sub, endian)                                                                    \
    {                                                                                                                  \
        type, {kAudioFormatLinearPCM, flags, bits}, (major) | (sub) | (endian)                                         \
    }
// Has no byte-order argument, so the NeXT/Sun rows below add SF_ENDIAN_BIG to the encoding
// instead.
#define CODED(type, id, bits, major, sub)                                                                              \
    {                                                                                                                  \
        type, {id, 0, bits}, (major) | (sub)                                                                           \
    }

// Row order counts: file types and their formats are listed in it, and sndfileFormat() takes the
// first match. As matches() ignores the byte order of 8-bit samples, an 8-bit CAF request gets the
// big-endian row, which comes first, even when it carries the little-endian flags.
const Candidate kCandidates[] = {
    // AIFF: plain AIFF holds signed big-endian integers only.
    LPCM(kAudioFileAIFFType, kSignedBig, 8, SF_FORMAT_AIFF, SF_FORMAT_PCM_S8, SF_ENDIAN_FILE),
    LPCM(kAudioFileAIFFType, kSignedBig, 16, SF_FORMAT_AIFF, SF_FORMAT_PCM_16, SF_ENDIAN_FILE),
    LPCM(kAudioFileAIFFType, kSignedBig, 24, SF_FORMAT_AIFF, SF_FORMAT_PCM_24, SF_ENDIAN_FILE),
    LPCM(kAudioFileAIFFType, kSignedBig, 32, SF_FORMAT_AIFF, SF_FORMAT_PCM_32, SF_ENDIAN_FILE),
    // AIFF-C: libsndfile writes it for a forced byte order ("twos", "sowt",
    // "in24", "in32"), unsigned bytes ("raw "), floats and the codecs. Its
    // little-endian 24- and 32-bit kinds ("42n1", "23ni") are left out: no
    // other reader knows them.
    LPCM(kAudioFileAIFCType, kUnsignedBig, 8, SF_FORMAT_AIFF, SF_FORMAT_PCM_U8, SF_ENDIAN_FILE),
    LPCM(kAudioFileAIFCType, kSignedBig, 16, SF_FORMAT_AIFF, SF_FORMAT_PCM_16, SF_ENDIAN_BIG),
    LPCM(kAudioFileAIFCType, kSigned, 16, SF_FORMAT_AIFF, SF_FORMAT_PCM_16, SF_ENDIAN_LITTLE),
    LPCM(kAudioFileAIFCType, kSignedBig, 24, SF_FORMAT_AIFF, SF_FORMAT_PCM_24, SF_ENDIAN_BIG),
    LPCM(kAudioFileAIFCType, kSignedBig, 32, SF_FORMAT_AIFF, SF_FORMAT_PCM_32, SF_ENDIAN_BIG),
    LPCM(kAudioFileAIFCType, kFloatBig, 32, SF_FORMAT_AIFF, SF_FORMAT_FLOAT, SF_ENDIAN_FILE),
    LPCM(kAudioFileAIFCType, kFloatBig, 64, SF_FORMAT_AIFF, SF_FORMAT_DOUBLE, SF_ENDIAN_FILE),
    CODED(kAudioFileAIFCType, kAudioFormatULaw, 8, SF_FORMAT_AIFF, SF_FORMAT_ULAW),
    CODED(kAudioFileAIFCType, kAudioFormatALaw, 8, SF_FORMAT_AIFF, SF_FORMAT_ALAW),
    CODED(kAudioFileAIFCType, kAudioFormatAppleIMA4, 0, SF_FORMAT_AIFF, SF_FORMAT_IMA_ADPCM),
    // WAVE: little-endian only (RIFX is not WAVE to most readers).
    LPCM(kAudioFileWAVEType, kUnsigned, 8, SF_FORMAT_WAV, SF_FORMAT_PCM_U8, SF_ENDIAN_FILE),
    LPCM(kAudioFileWAVEType, kSigned, 16, SF_FORMAT_WAV, SF_FORMAT_PCM_16, SF_ENDIAN_FILE),
    LPCM(kAudioFileWAVEType, kSigned, 24, SF_FORMAT_WAV, SF_FORMAT_PCM_24, SF_ENDIAN_FILE),
    LPCM(kAudioFileWAVEType, kSigned, 32, SF_FORMAT_WAV, SF_FORMAT_PCM_32, SF_ENDIAN_FILE),
    LPCM(kAudioFileWAVEType, kFloat, 32, SF_FORMAT_WAV, SF_FORMAT_FLOAT, SF_ENDIAN_FILE),
    LPCM(kAudioFileWAVEType, kFloat, 64, SF_FORMAT_WAV, SF_FORMAT_DOUBLE, SF_ENDIAN_FILE),
    CODED(kAudioFileWAVEType, kAudioFormatULaw, 8, SF_FORMAT_WAV, SF_FORMAT_ULAW),
    CODED(kAudioFileWAVEType, kAudioFormatALaw, 8, SF_FORMAT_WAV, SF_FORMAT_ALAW),
    CODED(kAudioFileWAVEType, kAudioFormatAppleIMA4, 0, SF_FORMAT_WAV, SF_FORMAT_IMA_ADPCM),
    // CAF: both byte orders.
    LPCM(kAudioFileCAFType, kSignedBig, 8, SF_FORMAT_CAF, SF_FORMAT_PCM_S8, SF_ENDIAN_BIG),
    LPCM(kAudioFileCAFType, kSigned, 8, SF_FORMAT_CAF, SF_FORMAT_PCM_S8, SF_ENDIAN_LITTLE),
    LPCM(kAudioFileCAFType, kSignedBig, 16, SF_FORMAT_CAF, SF_FORMAT_PCM_16, SF_ENDIAN_BIG),
    LPCM(kAudioFileCAFType, kSigned, 16, SF_FORMAT_CAF, SF_FORMAT_PCM_16, SF_ENDIAN_LITTLE),
    LPCM(kAudioFileCAFType, kSignedBig, 24, SF_FORMAT_CAF, SF_FORMAT_PCM_24, SF_ENDIAN_BIG),
    LPCM(kAudioFileCAFType, kSigned, 24, SF_FORMAT_CAF, SF_FORMAT_PCM_24, SF_ENDIAN_LITTLE),
    LPCM(kAudioFileCAFType, kSignedBig, 32, SF_FORMAT_CAF, SF_FORMAT_PCM_32, SF_ENDIAN_BIG),
    LPCM(kAudioFileCAFType, kSigned, 32, SF_FORMAT_CAF, SF_FORMAT_PCM_32, SF_ENDIAN_LITTLE),
    LPCM(kAudioFileCAFType, kFloatBig, 32, SF_FORMAT_CAF, SF_FORMAT_FLOAT, SF_ENDIAN_BIG),
    LPCM(kAudioFileCAFType, kFloat, 32, SF_FORMAT_CAF, SF_FORMAT_FLOAT, SF_ENDIAN_LITTLE),
    LPCM(kAudioFileCAFType, kFloatBig, 64, SF_FORMAT_CAF, SF_FORMAT_DOUBLE, SF_ENDIAN_BIG),
    LPCM(kAudioFileCAFType, kFloat, 64, SF_FORMAT_CAF, SF_FORMAT_DOUBLE, SF_ENDIAN_LITTLE),
    CODED(kAudioFileCAFType, kAudioFormatULaw, 8, SF_FORMAT_CAF, SF_FORMAT_ULAW),
    CODED(kAudioFileCAFType, kAudioFormatALaw, 8, SF_FORMAT_CAF, SF_FORMAT_ALAW),
    // NeXT/Sun: big-endian (".snd"), the classic form.
    LPCM(kAudioFileNextType, kSignedBig, 8, SF_FORMAT_AU, SF_FORMAT_PCM_S8, SF_ENDIAN_BIG),
    LPCM(kAudioFileNextType, kSignedBig, 16, SF_FORMAT_AU, SF_FORMAT_PCM_16, SF_ENDIAN_BIG),
    LPCM(kAudioFileNextType, kSignedBig, 24, SF_FORMAT_AU, SF_FORMAT_PCM_24, SF_ENDIAN_BIG),
    LPCM(kAudioFileNextType, kSignedBig, 32, SF_FORMAT_AU, SF_FORMAT_PCM_32, SF_ENDIAN_BIG),
    LPCM(kAudioFileNextType, kFloatBig, 32, SF_FORMAT_AU, SF_FORMAT_FLOAT, SF_ENDIAN_BIG),
    LPCM(kAudioFileNextType, kFloatBig, 64, SF_FORMAT_AU, SF_FORMAT_DOUBLE, SF_ENDIAN_BIG),
    CODED(kAudioFileNextType, kAudioFormatULaw, 8, SF_FORMAT_AU, SF_FORMAT_ULAW | SF_ENDIAN_BIG),
    CODED(kAudioFileNextType, kAudioFormatALaw, 8, SF_FORMAT_AU, SF_FORMAT_ALAW | SF_ENDIAN_BIG),
    // Sound Designer II: big-endian integers; the description goes into
    // the resource fork, which libsndfile keeps in an AppleDouble file
    // "._<name>" beside the data.
    LPCM(kAudioFileSoundDesigner2Type, kSignedBig, 8, SF_FORMAT_SD2, SF_FORMAT_PCM_S8, SF_ENDIAN_BIG),
    LPCM(kAudioFileSoundDesigner2Type, kSignedBig, 16, SF_FORMAT_SD2, SF_FORMAT_PCM_16, SF_ENDIAN_BIG),
    LPCM(kAudioFileSoundDesigner2Type, kSignedBig, 24, SF_FORMAT_SD2, SF_FORMAT_PCM_24, SF_ENDIAN_BIG),
    LPCM(kAudioFileSoundDesigner2Type, kSignedBig, 32, SF_FORMAT_SD2, SF_FORMAT_PCM_32, SF_ENDIAN_BIG),
};

#undef LPCM
#undef CODED

// sf_format_check wants a complete description, so a common rate and stereo stand in here. The
// real rate and channel count are checked in create().
bool libsndfileWrites(int format)
{
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = format;
    return sf_format_check(&info) != 0;
}

// Worked out once, on first use, as the answers of the linked library do not change while the
// program runs. The pointers refer to the static table and stay valid until the program ends.
const std::vector<const Candidate *> &writableCandidates()
{
    static const std::vector<const Candidate *> candidates = [] {
        std::vector<const Candidate *> list;
        for (const Candidate &candidate : kCandidates)
            if (libsndfileWrites(candidate.sndfileFormat))
                list.push_back(&candidate);
        return list;
    }();
    return candidates;
}

// Whether a requested format is the candidate's: the identifier, and for
// linear PCM the width, float or integer and, for more than one byte, the
// byte order. Integers wider than a byte are signed in every container, and a
// byte is stored the way its container stores bytes.
bool matches(const Candidate &candidate, uint32_t fileType, const AudioStreamBasicDescription &format)
{
    if (candidate.fileType != fileType || candidate.format.formatID != format.mFormatID)
        return false;
    // No container in the table has two rows for the same codec, so the identifier settles it.
    if (format.mFormatID != kAudioFormatLinearPCM)
        return true;
    if (candidate.format.bitsPerChannel != format.mBitsPerChannel)
        return false;
    // Width alone is not enough: 32 bits may be integer or float.
    const bool isFloat = format.mFormatFlags & kAudioFormatFlagIsFloat;
    if (isFloat != bool(candidate.format.formatFlags & kAudioFormatFlagIsFloat))
        return false;
    // A signed 8-bit request for WAVE therefore matches its unsigned row; libsndfile makes the
    // change of sign when it stores the samples.
    if (format.mBitsPerChannel == 8)
        return true;
    const bool big = format.mFormatFlags & kAudioFormatFlagIsBigEndian;
    // A byte order the container lacks finds no row: little-endian 16-bit matches AIFF-C but not
    // plain AIFF.
    return big == bool(candidate.format.formatFlags & kAudioFormatFlagIsBigEndian);
}

// AIFF-C shares "aiff" and "aif" with AIFF, so an extension does not identify the file type by
// itself. An unlisted type gives an empty list.
QStringList extensionsForType(uint32_t fileType)
{
    switch (fileType) {
    case kAudioFileAIFFType:
        return {"aiff", "aif"};
    case kAudioFileAIFCType:
        return {"aifc", "aiff", "aif"};
    case kAudioFileWAVEType:
        return {"wav", "wave"};
    case kAudioFileCAFType:
        return {"caf"};
    case kAudioFileNextType:
        return {"snd", "au"};
    case kAudioFileSoundDesigner2Type:
        return {"sd2"};
    default:
        return {};
    }
}

// The surround pair has no fixed place: with a separate rear pair, as in 7.1, it sits at the
// sides, and without one, as in 5.1, at the rear. Mapping it to the rear in both cases would give
// two channels the same position.
int channelMapPosition(uint32_t label, bool hasRearSurround)
{
    switch (label) {
    case kAudioChannelLabel_Left:
        return SF_CHANNEL_MAP_LEFT;
    case kAudioChannelLabel_Right:
        return SF_CHANNEL_MAP_RIGHT;
    case kAudioChannelLabel_Center:
        return SF_CHANNEL_MAP_CENTER;
    case kAudioChannelLabel_LFEScreen:
        return SF_CHANNEL_MAP_LFE;
    case kAudioChannelLabel_LeftSurround:
        return hasRearSurround ? SF_CHANNEL_MAP_SIDE_LEFT : SF_CHANNEL_MAP_REAR_LEFT;
    case kAudioChannelLabel_RightSurround:
        return hasRearSurround ? SF_CHANNEL_MAP_SIDE_RIGHT : SF_CHANNEL_MAP_REAR_RIGHT;
    case kAudioChannelLabel_CenterSurround:
        return SF_CHANNEL_MAP_REAR_CENTER;
    case kAudioChannelLabel_RearSurroundLeft:
        return SF_CHANNEL_MAP_REAR_LEFT;
    case kAudioChannelLabel_RearSurroundRight:
        return SF_CHANNEL_MAP_REAR_RIGHT;
    default:
        return SF_CHANNEL_MAP_INVALID;
    }
}

// libsndfile's speaker positions for the client's channels; empty when the
// layout has no known labels for every channel.
std::vector<int> channelMap(uint32_t layoutTag, uint32_t channels)
{
    const std::vector<uint32_t> labels = channelLabelsForLayoutTag(layoutTag);
    if (labels.size() != channels)
        return {};
    // Found before the loop, since the place of the surround channels depends on labels that may
    // come later in the list.
    const bool hasRear =
        std::find(labels.begin(), labels.end(), uint32_t(kAudioChannelLabel_RearSurroundLeft)) != labels.end();
    std::vector<int> map;
    for (uint32_t label : labels) {
        const int position = channelMapPosition(label, hasRear);
        // One unknown label drops the whole map, because libsndfile expects a position for every
        // channel and a partial list would not line up with the audio.
        if (position == SF_CHANNEL_MAP_INVALID)
            return {};
        map.push_back(position);
    }
    return map;
}

// A null `file` gives the error of the last failed open, which has no handle to ask.
QString libsndfileText(SNDFILE *file)
{
    return QStringLiteral("libsndfile: ") + QString::fromUtf8(sf_strerror(file));
}

} // namespace

// Groups the accepted rows by file type, keeping the table's order for the types and for the
// formats within each.
std::vector<WritableFileType> SndfileAudioFileWriter::writableFileTypes()
{
    std::vector<WritableFileType> types;
    for (const Candidate *candidate : writableCandidates()) {
        auto type = std::find_if(types.begin(), types.end(),
                                 [&](const WritableFileType &t) { return t.fileType == candidate->fileType; });
        if (type == types.end()) {
            types.push_back({candidate->fileType,
                             AudioFileService::fileTypeName(candidate->fileType),
                             extensionsForType(candidate->fileType),
                             {}});
            // push_back may have moved the elements, so the iterator from the search is no longer
            // usable.
            type = types.end() - 1;
        }
        type->dataFormats.push_back(candidate->format);
    }
    return types;
}

// 0 can stand for "no match" because every container constant in the table is non-zero.
int SndfileAudioFileWriter::sndfileFormat(uint32_t fileType, const AudioStreamBasicDescription &format)
{
    for (const Candidate *candidate : writableCandidates())
        if (matches(*candidate, fileType, format))
            return candidate->sndfileFormat;
    return 0;
}

// Nothing is created on disk until the format, rate and channel count have passed; each earlier
// return leaves `path` untouched.
std::unique_ptr<AudioFileWriter> SndfileAudioFileWriter::create(const QString &path,
                                                                const AudioFileWriteOptions &options, OSStatus &status,
                                                                QString &reason)
{
    int format = sndfileFormat(options.fileType, options.format);
    if (format == 0) {
        status = kAudioFileUnsupportedDataFormatError;
        reason =
            QStringLiteral("libsndfile: %1 files cannot hold %2")
                .arg(AudioFileService::fileTypeName(options.fileType), AudioFileService::formatName(options.format));
        return nullptr;
    }
    const uint32_t channels = options.format.mChannelsPerFrame;
    const std::vector<int> map = channelMap(options.channelLayoutTag, channels);
    // A plain WAVE header has no place for speaker positions, so more than two channels use the
    // extensible form. The mask replaces the container bits and keeps encoding and byte order, and
    // the check below then sees the final format.
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV && channels > 2)
        format = (format & ~SF_FORMAT_TYPEMASK) | SF_FORMAT_WAVEX;

    SF_INFO info{};
    // The fraction of the rate is cut off; a rate below 1 Hz becomes 0 and is refused below.
    info.samplerate = int(options.format.mSampleRate);
    info.channels = int(channels);
    info.format = format;
    if (info.samplerate <= 0 || info.channels <= 0 || !sf_format_check(&info)) {
        status = kAudioFileUnsupportedDataFormatError;
        reason = QStringLiteral("libsndfile: %1 Hz and %2 channels are not valid for this format")
                     .arg(info.samplerate)
                     .arg(info.channels);
        return nullptr;
    }
    // Cleared so that an EACCES left by an earlier call is not taken for the result of this open.
    errno = 0;
    SndfilePtr file(sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info));
    if (!file) {
        // libsndfile's own error does not map to a permission status, so the system's reason is
        // read from errno straight after the open, before another call can change it.
        status = errno == EACCES ? kAudioFilePermissionsError : kAudioFileUnspecifiedError;
        reason = libsndfileText(nullptr);
        return nullptr;
    }
    // Integers become floats in [-1, 1); libsndfile would otherwise store
    // their raw values.
    const int sub = format & SF_FORMAT_SUBMASK;
    // Has to be set before the first frames, since writeFrames() passes integers for every
    // encoding. A full-scale 16-bit −32768 arrives as −2^31 and is stored as −1.0.
    if (sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE)
        sf_command(file.get(), SFC_SET_SCALE_INT_FLOAT_WRITE, nullptr, SF_TRUE);
    // Mono and stereo go without a map. libsndfile takes a non-const pointer and the length in
    // bytes, 24 for six channels with 4-byte integers; the map must be in place before audio
    // follows the header.
    if (channels > 2 && !map.empty())
        sf_command(file.get(), SFC_SET_CHANNEL_MAP_INFO, const_cast<int *>(map.data()), int(map.size() * sizeof(int)));
    status = 0;
    return std::unique_ptr<AudioFileWriter>(new SndfileAudioFileWriter(path, options, std::move(file)));
}

SndfileAudioFileWriter::SndfileAudioFileWriter(const QString &path, const AudioFileWriteOptions &options,
                                               SndfilePtr file)
    : AudioFileWriter(path, options), _file(std::move(file))
{
}

SndfileAudioFileWriter::~SndfileAudioFileWriter() = default;

// `pcm` must hold frames * channels samples at the client's width, interleaved; the conversion
// reads that many without looking at the span's length.
OSStatus SndfileAudioFileWriter::writeFrames(std::span<const uint8_t> pcm, uint32_t frames)
{
    const uint32_t channels = options().format.mChannelsPerFrame;
    // Widened before multiplying, so a large block does not overflow 32 bits.
    const size_t count = size_t(frames) * channels;
    try {
        // The vector is kept between calls, so blocks of equal size allocate once. Running out of
        // memory is turned into a status like any other write error.
        _samples.resize(count);
    } catch (const std::bad_alloc &) {
        return fail(kAudioFileUnspecifiedError,
                    QStringLiteral("libsndfile: ") + QString::fromLocal8Bit(std::strerror(ENOMEM)));
    }
    // sf_writef_int takes full scale as 32 bits, so narrower samples are moved to the top: the
    // 16-bit 0x1234 becomes 0x12340000. Passed unshifted it would be close to silence.
    packedSamplesHighAligned(pcm.data(), options().clientBitsPerChannel, count, _samples.data());
    const sf_count_t written = sf_writef_int(_file.get(), _samples.data(), sf_count_t(frames));
    // Fewer frames than asked means the write failed, for example on a full disk.
    if (written != sf_count_t(frames))
        return fail(kAudioFileUnspecifiedError, libsndfileText(_file.get()));
    return 0;
}

// Call once, after the last writeFrames(): the handle is given up here, and later calls would have
// no file to work on.
OSStatus SndfileAudioFileWriter::finish()
{
    // Flushing writes the final sizes into the header; a failure there
    // (a full disk) leaves a file that claims less than it holds.
    sf_write_sync(_file.get());
    // Error and text are fetched before closing, as both belong to the handle and go with it.
    const int error = sf_error(_file.get());
    const QString text = libsndfileText(_file.get());
    // release() hands the pointer over, so the destructor does not close the file a second time.
    // The close happens even after an error, so the handle is not leaked.
    const int closed = sf_close(_file.release());
    // The earlier error is reported first, as a failed close is often just its consequence.
    if (error != SF_ERR_NO_ERROR)
        return fail(kAudioFileUnspecifiedError, text);
    // With the handle gone, the text comes from the error number that sf_close returned.
    if (closed != 0)
        return fail(kAudioFileUnspecifiedError,
                    QStringLiteral("libsndfile: ") + QString::fromUtf8(sf_error_number(closed)));
    return 0;
}
