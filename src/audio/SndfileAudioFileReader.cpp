// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/SndfileAudioFileReader.h"

#include "audio/SampleConversion.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QtEndian>
#include <optional>
#include <utility>

#include <algorithm>
#include <cmath>

namespace {

// A list of what is accepted, as libsndfile opens more containers than these; `open` refuses the
// others.
bool isSupportedContainer(int major)
{
    switch (major) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_AU:
    case SF_FORMAT_CAF:
    case SF_FORMAT_SD2:
    case SF_FORMAT_W64:
    case SF_FORMAT_RF64:
        return true;
    default:
        return false;
    }
}

// Each encoding accepted here has a case in `formatFromInfo`. One added here alone would get
// through `open` with a format ID of 0.
bool isSupportedEncoding(int sub)
{
    switch (sub) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
    case SF_FORMAT_ALAC_16:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
    case SF_FORMAT_ALAC_32:
        return true;
    default:
        return false;
    }
}

// The data format from libsndfile's description, for containers the chunk
// walker does not read (NeXT/Sun, Wave64, Sound Designer II).
AudioStreamBasicDescription formatFromInfo(const SF_INFO &info, bool bigEndian)
{
    AudioStreamBasicDescription format{};
    format.mSampleRate = info.samplerate;
    format.mChannelsPerFrame = uint32_t(info.channels);
    // Holds for PCM, µ-law and A-law, where a packet is one frame; the compressed encodings below
    // set their own value.
    format.mFramesPerPacket = 1;
    const uint32_t channels = uint32_t(info.channels);
    auto pcm = [&](uint32_t bits, uint32_t flags) {
        format.mFormatID = kAudioFormatLinearPCM;
        format.mBitsPerChannel = bits;
        // Stereo at 24 bits gives 24 / 8 * 2 = 6 bytes for a frame and for a packet.
        format.mBytesPerFrame = format.mBytesPerPacket = bits / 8 * channels;
        // A single byte has no byte order, so 8-bit samples never get the big-endian flag.
        // Unsigned samples are told by the absence of the signed flag.
        format.mFormatFlags =
            flags | kAudioFormatFlagIsPacked | (bigEndian && bits > 8 ? kAudioFormatFlagIsBigEndian : 0);
    };
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
        pcm(8, kAudioFormatFlagIsSignedInteger);
        break;
    case SF_FORMAT_PCM_U8:
        pcm(8, 0);
        break;
    case SF_FORMAT_PCM_16:
        pcm(16, kAudioFormatFlagIsSignedInteger);
        break;
    case SF_FORMAT_PCM_24:
        pcm(24, kAudioFormatFlagIsSignedInteger);
        break;
    case SF_FORMAT_PCM_32:
        pcm(32, kAudioFormatFlagIsSignedInteger);
        break;
    case SF_FORMAT_FLOAT:
        pcm(32, kAudioFormatFlagIsFloat);
        break;
    case SF_FORMAT_DOUBLE:
        pcm(64, kAudioFormatFlagIsFloat);
        break;
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        format.mFormatID = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_ULAW ? kAudioFormatULaw : kAudioFormatALaw;
        format.mBitsPerChannel = 8;
        format.mBytesPerFrame = format.mBytesPerPacket = channels;
        break;
    case SF_FORMAT_IMA_ADPCM:
        format.mFormatID = kAudioFormatDVIIntelIMA;
        // The block length is not in SF_INFO. Zero here, with the bytes per packet also left at 0,
        // makes `describe` work out the bit rate from data size and duration.
        format.mFramesPerPacket = 0;
        break;
    case SF_FORMAT_MS_ADPCM:
        format.mFormatID = kAudioFormatMicrosoftADPCM;
        format.mFramesPerPacket = 0;
        break;
    case SF_FORMAT_ALAC_16:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
    case SF_FORMAT_ALAC_32:
        format.mFormatID = kAudioFormatAppleLossless;
        // Core Audio's flags for the source depth run from 1 to 4 for 16, 20, 24 and 32 bits, and
        // libsndfile's constants follow one another in the same order: the 24-bit one is 2 above
        // the 16-bit one and gives 3.
        format.mFormatFlags = uint32_t((info.format & SF_FORMAT_SUBMASK) - SF_FORMAT_ALAC_16 + 1);
        format.mFramesPerPacket = 4096;
        break;
    default:
        break;
    }
    return format;
}

} // namespace

// Tries the file with libsndfile and checks container, channel count, rate and encoding before it
// builds a reader. On failure it returns null with `status` and `reason` set, and `walker` still
// belongs to the caller.
std::unique_ptr<AudioFileReader> SndfileAudioFileReader::open(const QString &path,
                                                              std::unique_ptr<AudioChunkWalker> &walker,
                                                              OSStatus &status, QString &reason)
{
    SF_INFO info{};
    SndfilePtr file(sf_open(QFile::encodeName(path).constData(), SFM_READ, &info));
    if (!file) {
        status = kAudioFileUnsupportedFileTypeError;
        // A failed open leaves no handle to ask; with a null one libsndfile tells the error of the
        // last open.
        reason = QStringLiteral("libsndfile: ") + QString::fromUtf8(sf_strerror(nullptr));
        return nullptr;
    }
    // The channel count sizes the buffers and the frame arithmetic, and the duration is divided by
    // the rate, so neither may be zero or negative.
    if (!isSupportedContainer(info.format & SF_FORMAT_TYPEMASK) || info.channels <= 0 || info.samplerate <= 0) {
        status = kAudioFileUnsupportedFileTypeError;
        reason = QStringLiteral("libsndfile: container not read by this reader");
        return nullptr;
    }
    if (!isSupportedEncoding(info.format & SF_FORMAT_SUBMASK)) {
        status = kAudioFileUnsupportedDataFormatError;
        reason = QStringLiteral("libsndfile: encoding not read by this reader");
        return nullptr;
    }
    // The walker is moved only here, after the last check that can refuse the file.
    std::unique_ptr<SndfileAudioFileReader> reader(
        new SndfileAudioFileReader(path, std::move(walker), std::move(file), info));
    // Must run before the first read: it sets `_rawBits`, which picks the path in `readFrames`.
    reader->describe();
    status = 0;
    return reader;
}

SndfileAudioFileReader::SndfileAudioFileReader(const QString &path, std::unique_ptr<AudioChunkWalker> walker,
                                               SndfilePtr file, const SF_INFO &info)
    : AudioFileReader(path, std::move(walker)), _file(std::move(file)), _info(info)
{
    const int sub = info.format & SF_FORMAT_SUBMASK;
    _isFloat = sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
}

SndfileAudioFileReader::~SndfileAudioFileReader() = default;

// Fills in file type, data format, raw width, layout, duration, bit rate and text tags from the
// open file. The data format comes before the bit rate, which is computed from it.
void SndfileAudioFileReader::describe()
{
    const int major = _info.format & SF_FORMAT_TYPEMASK;
    // libsndfile reports AIFF and AIFF-C as one type, so the walker's container decides between
    // them, as it does between RF64 and WAVE.
    const AudioChunkWalker::Container container = walker().container();
    switch (major) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
        _fileType = container == AudioChunkWalker::Container::RF64 ? kAudioFileRF64Type : kAudioFileWAVEType;
        break;
    case SF_FORMAT_AIFF:
        _fileType = container == AudioChunkWalker::Container::AIFC ? kAudioFileAIFCType : kAudioFileAIFFType;
        break;
    case SF_FORMAT_AU:
        _fileType = kAudioFileNextType;
        break;
    case SF_FORMAT_CAF:
        _fileType = kAudioFileCAFType;
        break;
    case SF_FORMAT_SD2:
        _fileType = kAudioFileSoundDesigner2Type;
        break;
    case SF_FORMAT_W64:
        _fileType = kAudioFileWave64Type;
        break;
    default:
        break;
    }

    // An order stated in the format wins; without one, NeXT/Sun, Sound Designer II and AIFF count
    // as big-endian and the rest as little-endian.
    const bool bigEndian = (_info.format & SF_FORMAT_ENDMASK) == SF_ENDIAN_BIG ||
                           ((_info.format & SF_FORMAT_ENDMASK) != SF_ENDIAN_LITTLE &&
                            (major == SF_FORMAT_AU || major == SF_FORMAT_SD2 || major == SF_FORMAT_AIFF));
    setDataFormat(formatFromInfo(_info, bigEndian));
    // Signed integers of 16, 24 or 32 bits in the machine's byte order, the
    // order of the client format, are read without conversion when the client
    // takes their width.
    if (QSysInfo::ByteOrder == QSysInfo::LittleEndian &&
        sf_command(_file.get(), SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0) == SF_FALSE) {
        // Other encodings, 8-bit and floating-point among them, leave `_rawBits` alone, as their
        // bytes need converting.
        switch (_info.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_16:
            _rawBits = 16;
            break;
        case SF_FORMAT_PCM_24:
            _rawBits = 24;
            break;
        case SF_FORMAT_PCM_32:
            _rawBits = 32;
            break;
        default:
            break;
        }
    }
    setLayoutFromFileOrChannelCount(nullptr);

    _estimatedDuration = _info.frames > 0 ? double(_info.frames) / _info.samplerate : 0;
    // With fixed packets the rate is exact: 16-bit stereo at 44100 Hz gives 4 * 8 * 44100 / 1 =
    // 1411200 bits per second. Otherwise it is the average over the duration, and is left unset
    // when either figure is missing.
    if (_dataFormat.mBytesPerPacket && _dataFormat.mFramesPerPacket)
        _bitRate = uint32_t(std::llround(double(_dataFormat.mBytesPerPacket) * 8 * _dataFormat.mSampleRate /
                                         _dataFormat.mFramesPerPacket));
    else if (walker().audioDataSize() > 0 && _estimatedDuration > 0)
        _bitRate = uint32_t(std::llround(double(walker().audioDataSize()) * 8 / _estimatedDuration));

    static const struct {
        int type;
        const char *key;
    } strings[] = {
        {SF_STR_TITLE, "title"},         {SF_STR_ARTIST, "artist"},
        {SF_STR_ALBUM, "album"},         {SF_STR_COMMENT, "comments"},
        {SF_STR_COPYRIGHT, "copyright"}, {SF_STR_SOFTWARE, "encoding application"},
        {SF_STR_DATE, "year"},           {SF_STR_TRACKNUMBER, "track number"},
        {SF_STR_GENRE, "genre"},
    };
    // Absent and empty strings get no entry in the dictionary.
    for (const auto &entry : strings)
        if (const char *text = sf_get_string(_file.get(), entry.type); text && *text)
            _infoDictionary.insert(entry.key, QString::fromUtf8(text));
    finishDescription();
}

namespace {

// The data offset and size of a NeXT/Sun header (".snd" big-endian, "dns."
// little-endian); nothing for another file or an unknown size (all ones).
std::optional<std::pair<int64_t, int64_t>> nextSunData(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Twelve bytes reach as far as needed: the magic at 0, the data offset at 4 and the data size
    // at 8.
    const QByteArray header = file.read(12);
    if (header.size() < 12 || (!header.startsWith(".snd") && !header.startsWith("dns.")))
        return std::nullopt;
    const bool big = header.startsWith(".snd");
    auto field = [&](int at) {
        return big ? qFromBigEndian<quint32>(header.constData() + at)
                   : qFromLittleEndian<quint32>(header.constData() + at);
    };
    if (field(8) == 0xFFFFFFFF)
        return std::nullopt;
    // Widened to 64 bits, so that sizes of 2 GiB and more stay positive.
    return std::make_pair(int64_t(field(4)), int64_t(field(8)));
}

} // namespace

// The length the header claims, whereas `lengthFrames` gives libsndfile's count. For NeXT/Sun
// files the header is read again from disk on each call.
int64_t SndfileAudioFileReader::declaredFrames() const
{
    if ((_info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_AU)
        return AudioFileReader::declaredFrames();
    const auto data = nextSunData(path());
    // -1 stands for a length that cannot be told, because the header has no size or the packets
    // have no fixed one.
    if (!data || _dataFormat.mBytesPerPacket == 0 || _dataFormat.mFramesPerPacket == 0)
        return -1;
    // 400000 bytes of 16-bit stereo are 100000 packets of one frame; an incomplete packet at the
    // end is dropped by the division.
    return packetsToFrames(data->second / _dataFormat.mBytesPerPacket, _dataFormat.mFramesPerPacket);
}

bool SndfileAudioFileReader::holdsAudioData() const
{
    if ((_info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_AU)
        return AudioFileReader::holdsAudioData();
    const auto data = nextSunData(path());
    // The header must claim data and the file must go on past its offset: a file of 24 bytes with
    // its data offset at 24 holds none.
    return data && data->second > 0 && QFileInfo(path()).size() > data->first;
}

OSStatus SndfileAudioFileReader::lengthFrames(int64_t &frames) const
{
    frames = _info.frames;
    return 0;
}

// Takes one of three paths: raw bytes, libsndfile's 16-bit samples, or conversion in blocks
// through the member buffers. `out` needs room for `frames` whole frames at `bits` bits. A short
// count with status 0 is the end of the audio.
OSStatus SndfileAudioFileReader::readFrames(uint8_t *out, uint32_t frames, uint32_t bits, uint32_t &framesRead)
{
    constexpr uint32_t kFramesPerRead = 4096;
    const uint32_t channels = uint32_t(_info.channels);
    const uint32_t bytes = bits / 8;
    framesRead = 0;
    if (bits == _rawBits) {
        // The file's bytes are the client format already: read them as they are.
        const sf_count_t frameBytes = sf_count_t(channels) * bytes;
        // This call counts in bytes, the others here in frames: 4096 stereo frames at 24 bits ask
        // for 24576.
        const sf_count_t got = sf_read_raw(_file.get(), out, sf_count_t(frames) * frameBytes);
        framesRead = got > 0 ? uint32_t(got / frameBytes) : 0;
        // A short read is the end of the file or a failure, and only the handle's error state
        // tells which.
        if (framesRead < frames && sf_error(_file.get()) != SF_ERR_NO_ERROR)
            return failRead();
        return 0;
    }
    // Floating-point files go on to the loop below, so that their rounding and clipping are those
    // of SampleConversion.
    if (!_isFloat && bits == 16 && QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
        // libsndfile's own 16-bit samples are the client format already.
        const sf_count_t got = sf_readf_short(_file.get(), reinterpret_cast<short *>(out), frames);
        framesRead = got > 0 ? uint32_t(got) : 0;
        if (framesRead < frames && sf_error(_file.get()) != SF_ERR_NO_ERROR)
            return failRead();
        return 0;
    }
    const bool singlePrecision = (_info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
    // libsndfile delivers integers with the sample in the high bits, while `storePacked` wants it
    // in the low ones. At 24 bits the shift is 8, and 0x12345600 becomes 0x123456.
    const int shift = 32 - int(bits);
    while (framesRead < frames) {
        // 10000 frames are read as 4096, 4096 and 1808.
        const uint32_t wanted = std::min(kFramesPerRead, frames - framesRead);
        const size_t samples = size_t(wanted) * channels;
        // Sized for both branches: integer files are read straight into it, floating-point ones
        // are converted into it.
        _integers.resize(samples);
        sf_count_t got;
        if (_isFloat) {
            _doubles.resize(samples);
            got = sf_readf_double(_file.get(), _doubles.data(), wanted);
        } else {
            got = sf_readf_int(_file.get(), _integers.data(), wanted);
        }
        if (got <= 0)
            break;
        // Only the frames that arrived are converted; the buffers may hold older samples behind
        // them.
        const size_t count = size_t(got) * channels;
        if (_isFloat && singlePrecision) {
            _floats.resize(count);
            // Every float fits a double exactly, so going back loses nothing and lets the scaling
            // be done in single precision.
            std::copy(_doubles.begin(), _doubles.begin() + ptrdiff_t(count), _floats.begin());
            SampleConversion::floatsToIntegers(_floats.data(), count, bits, _integers.data());
        } else if (_isFloat) {
            SampleConversion::doublesToIntegers(_doubles.data(), count, bits, _integers.data());
        } else {
            // The right shift keeps the sign. Where the file is wider than the client format, the
            // low bits are cut off, not rounded.
            for (size_t i = 0; i < count; ++i)
                _integers[i] >>= shift;
        }
        // Written behind the frames of earlier rounds; `size_t` comes first so that the product is
        // not computed in 32 bits.
        SampleConversion::storePacked(_integers.data(), count, bits, out + size_t(framesRead) * channels * bytes);
        framesRead += uint32_t(got);
        if (got < wanted)
            break;
    }
    // Reached after a full read, the end of the file or an error; frames stored before an error
    // stay counted in `framesRead`.
    if (framesRead < frames && sf_error(_file.get()) != SF_ERR_NO_ERROR)
        return failRead();
    return 0;
}

OSStatus SndfileAudioFileReader::failRead()
{
    // The handle is still open here, so its own error text is used, unlike in `open`.
    setErrorText(QStringLiteral("libsndfile: ") + QString::fromUtf8(sf_strerror(_file.get())));
    return kAudioFileUnspecifiedError;
}
