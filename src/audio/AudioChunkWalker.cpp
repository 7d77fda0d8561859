// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/AudioChunkWalker.h"

#include "audio/AudioFileTypes.h"

#include <QtEndian>

#include <cmath>
#include <cstring>

namespace {

// Format codes of the WAVE "fmt " chunk, matched in the switch of parseWAVEFormat.
// kFormatTagExtensible has no case there: it is replaced by the code inside the sub-format GUID
// before the switch, or falls to the default when the chunk is too short to hold one.
constexpr uint32_t kFormatTagPCM = 0x0001;
constexpr uint32_t kFormatTagMicrosoftADPCM = 0x0002;
constexpr uint32_t kFormatTagFloat = 0x0003;
constexpr uint32_t kFormatTagALaw = 0x0006;
constexpr uint32_t kFormatTagULaw = 0x0007;
constexpr uint32_t kFormatTagIMAADPCM = 0x0011;
constexpr uint32_t kFormatTagMPEG = 0x0050;
constexpr uint32_t kFormatTagMPEGLayer3 = 0x0055;
constexpr uint32_t kFormatTagExtensible = 0xFFFE;

// Format chunks and layout chunks larger than this are not parsed.
constexpr int64_t kMaximumHeaderChunkSize = 1 << 20;

// The three walks stop at the first identifier with a byte outside 0x20 to 0x7E, so zero padding
// or stray bytes behind the last chunk are not taken for another chunk.
bool isPrintableID(const char *id)
{
    for (int i = 0; i < 4; ++i)
        if (uint8_t(id[i]) < 0x20 || uint8_t(id[i]) > 0x7E)
            return false;
    return true;
}

// The four read helpers accept unaligned pointers, which the odd offsets inside chunks need. They
// check no bounds: callers compare the size of the buffer first.
uint32_t readBE32(const char *p)
{
    return qFromBigEndian<uint32_t>(p);
}
uint16_t readBE16(const char *p)
{
    return qFromBigEndian<uint16_t>(p);
}
uint32_t readLE32(const char *p)
{
    return qFromLittleEndian<uint32_t>(p);
}
uint16_t readLE16(const char *p)
{
    return qFromLittleEndian<uint16_t>(p);
}

// The 80-bit extended float of an AIFF COMM chunk.
double extendedToDouble(const char *p)
{
    // The 15 exponent bits are biased by 16383, and the 64-bit mantissa carries its integer bit
    // explicitly, so the value is mantissa * 2^(exponent - 16383 - 63). For 44100 Hz the exponent
    // is 0x400E (16398) and the mantissa 0xAC44 followed by zeros, that is 44100 * 2^48; scaling
    // by 2^(15 - 63) gives 44100.
    int exponent = ((uint8_t(p[0]) & 0x7F) << 8) | uint8_t(p[1]);
    uint64_t mantissa = qFromBigEndian<uint64_t>(p + 2);
    if (exponent == 0 && mantissa == 0)
        return 0;
    // This exponent encodes infinity and NaN, which are no sample rate; they become 0 like a true
    // zero.
    if (exponent == 0x7FFF)
        return 0;
    double value = std::ldexp(double(mantissa), exponent - 16383 - 63);
    return (uint8_t(p[0]) & 0x80) ? -value : value;
}

// Linear PCM flags for an integer format of `bits` valid bits in
// `containerBytes` bytes per sample.
uint32_t integerFlags(uint32_t bits, uint32_t containerBytes, bool isSigned, bool bigEndian)
{
    uint32_t flags = isSigned ? kAudioFormatFlagIsSignedInteger : 0;
    // Packed means that the valid bits fill the container: 24 bits in 3 bytes are packed, 20 bits
    // in 3 bytes are aligned high.
    flags |= bits == containerBytes * 8 ? kAudioFormatFlagIsPacked : kAudioFormatFlagIsAlignedHigh;
    // A one-byte sample has no byte order, so the flag stays off for it.
    if (bigEndian && containerBytes > 1)
        flags |= kAudioFormatFlagIsBigEndian;
    return flags;
}

// In linear PCM a packet is one frame, so the same byte count serves for both.
AudioStreamBasicDescription linearPCM(double rate, uint32_t channels, uint32_t bits, uint32_t bytesPerFrame,
                                      uint32_t flags)
{
    AudioStreamBasicDescription format{};
    format.mSampleRate = rate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = flags;
    format.mBytesPerPacket = bytesPerFrame;
    format.mFramesPerPacket = 1;
    format.mBytesPerFrame = bytesPerFrame;
    format.mChannelsPerFrame = channels;
    format.mBitsPerChannel = bits;
    return format;
}

// Bytes per frame, bits per channel and the flags stay 0, since a frame of a compressed format has
// no fixed size. Callers also pass 0 for a packet size or frame count that the header does not
// give.
AudioStreamBasicDescription compressed(double rate, uint32_t channels, uint32_t formatID, uint32_t bytesPerPacket,
                                       uint32_t framesPerPacket)
{
    AudioStreamBasicDescription format{};
    format.mSampleRate = rate;
    format.mFormatID = formatID;
    format.mBytesPerPacket = bytesPerPacket;
    format.mFramesPerPacket = framesPerPacket;
    format.mChannelsPerFrame = channels;
    return format;
}

// A-law and µ-law store one byte per sample, so a packet is one frame of `channels` bytes: 2 for
// stereo.
AudioStreamBasicDescription companded(double rate, uint32_t channels, uint32_t formatID)
{
    AudioStreamBasicDescription format = compressed(rate, channels, formatID, channels, 1);
    format.mBytesPerFrame = channels;
    format.mBitsPerChannel = 8;
    return format;
}

} // namespace

// Does the whole scan at construction: the first 12 bytes choose a walk, the walk hands each chunk
// to addChunk, and addChunk records it and picks up the data format and the audio data size on the
// way. A file that cannot be opened, is shorter than 12 bytes or has another signature leaves the
// chunk list empty. The file stays open, because the query methods read payloads from it later.
AudioChunkWalker::AudioChunkWalker(const QString &path) : _file(path)
{
    if (!_file.open(QIODevice::ReadOnly))
        return;
    _fileSize = _file.size();
    // Twelve bytes hold the identifier, size and form type of RIFF and FORM files. The CAF header
    // has only 8, so walkCAF starts over at byte 8.
    QByteArray header = _file.read(12);
    if (header.size() < 12)
        return;
    const char *h = header.constData();
    if (std::memcmp(h + 8, "WAVE", 4) == 0) {
        if (std::memcmp(h, "RIFF", 4) == 0)
            walkRIFF(false, false);
        else if (std::memcmp(h, "RIFX", 4) == 0)
            walkRIFF(true, false);
        else if (std::memcmp(h, "RF64", 4) == 0 || std::memcmp(h, "BW64", 4) == 0)
            walkRIFF(false, true);
    } else if (std::memcmp(h, "FORM", 4) == 0 &&
               (std::memcmp(h + 8, "AIFF", 4) == 0 || std::memcmp(h + 8, "AIFC", 4) == 0)) {
        walkAIFF(std::memcmp(h + 8, "AIFC", 4) == 0);
    } else if (std::memcmp(h, "caff", 4) == 0 && readBE16(h + 4) == 1) {
        // Reached for version 1 of the CAF header only; a file of another version gets no chunks.
        walkCAF();
    }
}

// The first match in file order, or null. The pointer leads into _chunks, so it is valid only as
// long as the walker lives and no chunk is appended.
const AudioChunkWalker::Chunk *AudioChunkWalker::firstChunk(uint32_t id) const
{
    for (const Chunk &chunk : _chunks)
        if (chunk.id == id)
            return &chunk;
    return nullptr;
}

// Gives the whole payload or nothing. The size limit is checked before the read, so a huge
// declared size allocates no memory. The call moves the file position, which is why the walks seek
// anew for each chunk.
std::optional<QByteArray> AudioChunkWalker::readPayload(const Chunk &chunk) const
{
    if (!chunk.complete || chunk.size < 0 || chunk.size > kMaximumPayloadSize)
        return std::nullopt;
    if (!_file.seek(chunk.offset))
        return std::nullopt;
    // A short read, for example when the file shrank after the scan, counts as a failure and not
    // as a shorter payload.
    QByteArray payload = _file.read(chunk.size);
    if (payload.size() != chunk.size)
        return std::nullopt;
    return payload;
}

// True for the chunks that describe or hold the audio itself, judged by the container: "data"
// counts in RIFF and CAF files but not in AIFF files, where the audio is in "SSND". With an
// unknown container the answer is false.
bool AudioChunkWalker::isStructureChunk(uint32_t id) const
{
    switch (_container) {
    case Container::RIFF:
    case Container::RIFX:
    case Container::RF64:
        return id == fourCC("fmt ") || id == fourCC("data") || id == fourCC("ds64");
    case Container::AIFF:
    case Container::AIFC:
        return id == fourCC("COMM") || id == fourCC("SSND");
    case Container::CAF:
        return id == fourCC("desc") || id == fourCC("data") || id == fourCC("pakt");
    case Container::Unknown:
        break;
    }
    return false;
}

// Records a chunk and takes from it what the walker needs; the result tells the walk whether to go
// on. A chunk that runs past the end of the file is still recorded, as incomplete, but ends the
// walk, since no position behind it can be relied on.
bool AudioChunkWalker::addChunk(uint32_t id, int64_t offset, int64_t size)
{
    // The size is compared with the room left rather than added to the offset, because a 64-bit
    // size from the file could overflow the sum. In a file of 1000 bytes a chunk at offset 44 is
    // complete up to a size of 956.
    Chunk chunk{id, offset, size, size >= 0 && offset <= _fileSize && size <= _fileSize - offset};
    _chunks.push_back(chunk);

    const bool small = chunk.complete && size <= kMaximumHeaderChunkSize;
    const bool isRIFF = _container == Container::RIFF || _container == Container::RIFX || _container == Container::RF64;
    // The first format chunk that parses wins. One that is too short or invalid leaves _dataFormat
    // unset, so a later one gets its chance.
    if (isRIFF && id == fourCC("fmt ") && small && !_dataFormat) {
        if (auto payload = readPayload(chunk))
            parseWAVEFormat(*payload, _container == Container::RIFX);
    } else if ((_container == Container::AIFF || _container == Container::AIFC) && id == fourCC("COMM") && small &&
               !_dataFormat) {
        if (auto payload = readPayload(chunk))
            parseAIFFCommon(*payload);
    } else if (_container == Container::CAF && id == fourCC("desc") && small && !_dataFormat) {
        if (auto payload = readPayload(chunk))
            parseCAFDescription(*payload);
    }

    // The part of the chunk that is really in the file: with 1000 bytes, offset 44 and a declared
    // size of 5000 it is 956.
    const int64_t available = std::max<int64_t>(0, std::min(size, _fileSize - offset));
    // A negative size means that no audio chunk was met yet, so later ones do not change the
    // values. _audioDataSize counts the bytes present, _declaredAudioDataSize what the header
    // claims, with -1 for no claim.
    if (_audioDataSize < 0) {
        // Writers that cannot seek back leave 0, all ones or nearly 2 GiB
        // (sox) in a 32-bit size: those sizes declare nothing.
        const bool streamed = size == 0 || (size >= kStreamedSizeMark && size <= 0xFFFFFFFF);
        if (isRIFF && id == fourCC("data")) {
            _audioDataSize = available;
            // RF64 is exempt because walkRIFF has already replaced its 0xFFFFFFFF placeholder by
            // the 64-bit size.
            _declaredAudioDataSize = streamed && _container != Container::RF64 ? -1 : size;
        } else if (_container == Container::CAF && id == fourCC("data")) {
            _audioDataSize = std::max<int64_t>(0, available - 4); // after the edit count
            _declaredAudioDataSize = _dataChunkToEnd ? -1 : std::max<int64_t>(0, size - 4);
        } else if ((_container == Container::AIFF || _container == Container::AIFC) && id == fourCC("SSND")) {
            _audioDataSize = std::max<int64_t>(0, available - 8); // after offset and block size
            _declaredAudioDataSize = streamed ? -1 : std::max<int64_t>(0, size - 8);
        }
    }
    // The chunk that reaches kMaximumChunks is still stored, then the walk ends; this bounds the
    // list for a file made of countless tiny chunks.
    return chunk.complete && int(_chunks.size()) < kMaximumChunks;
}

// Walks by the chunk headers up to the end of the file; the size in the RIFF header itself is not
// consulted. `bigEndian` affects sizes and fields, while `rf64` turns on the 64-bit sizes of the
// "ds64" chunk.
void AudioChunkWalker::walkRIFF(bool bigEndian, bool rf64)
{
    _container = bigEndian ? Container::RIFX : rf64 ? Container::RF64 : Container::RIFF;
    int64_t dataSize64 = -1;
    std::vector<std::pair<uint32_t, int64_t>> sizeTable;

    int64_t position = 12;
    while (position + 8 <= _fileSize) {
        if (!_file.seek(position))
            return;
        QByteArray header = _file.read(8);
        if (header.size() < 8 || !isPrintableID(header.constData()))
            return;
        // Identifiers are read big-endian even in little-endian files, so that their characters
        // compare in order with fourCC.
        const uint32_t id = readBE32(header.constData());
        const uint32_t size32 = bigEndian ? readBE32(header.constData() + 4) : readLE32(header.constData() + 4);
        int64_t size = size32;
        // In RF64 this value says that the real size is in "ds64": in its own field for "data", in
        // the table for other chunks. A matching table entry overrides the field, and the last
        // match counts. If neither knows the chunk, it is taken to reach the end of the file.
        if (rf64 && size32 == 0xFFFFFFFF) {
            size = -1;
            if (id == fourCC("data"))
                size = dataSize64;
            for (const auto &[tableID, tableSize] : sizeTable)
                if (tableID == id)
                    size = tableSize;
            if (size < 0)
                size = _fileSize - (position + 8);
        }
        // The file position is still right behind the chunk header, so the payload can be read
        // without a seek. This must come before addChunk, which may move the position, and it
        // serves only the chunks that follow.
        if (rf64 && id == fourCC("ds64") && size >= 24 && size <= kMaximumHeaderChunkSize) {
            QByteArray ds64 = _file.read(size);
            if (ds64.size() == size) {
                // Masking the top bit keeps the size from turning negative, since a negative one
                // means "unknown" above.
                dataSize64 = int64_t(qFromLittleEndian<uint64_t>(ds64.constData() + 8) & INT64_MAX);
                const uint32_t entries = ds64.size() >= 28 ? readLE32(ds64.constData() + 24) : 0;
                // The table starts at byte 28 with 12 bytes per entry: a 4-byte identifier and an
                // 8-byte size. The declared count is not enough, so each entry must also fit: a
                // payload of 52 bytes holds two (28 + 24), however many are declared.
                for (uint32_t i = 0; i < entries && 28 + 12 * int64_t(i + 1) <= size; ++i) {
                    const char *entry = ds64.constData() + 28 + 12 * i;
                    sizeTable.emplace_back(readBE32(entry),
                                           int64_t(qFromLittleEndian<uint64_t>(entry + 4) & INT64_MAX));
                }
            }
        }
        if (!addChunk(id, position + 8, size))
            return;
        // A chunk of odd size is followed by a pad byte that its size does not count: size 5
        // advances by 8 + 5 + 1 = 14. The sum cannot overflow, as addChunk has just confirmed that
        // the chunk lies within the file.
        position += 8 + size + (size & 1);
    }
}

// Like walkRIFF, but every number is big-endian and there are no 64-bit sizes. AIFF and AIFC
// differ here only in the container recorded, which later decides whether parseAIFFCommon looks
// for a compression type.
void AudioChunkWalker::walkAIFF(bool aifc)
{
    _container = aifc ? Container::AIFC : Container::AIFF;

    int64_t position = 12;
    while (position + 8 <= _fileSize) {
        if (!_file.seek(position))
            return;
        QByteArray chunkHeader = _file.read(8);
        if (chunkHeader.size() < 8 || !isPrintableID(chunkHeader.constData()))
            return;
        const uint32_t id = readBE32(chunkHeader.constData());
        const int64_t size = readBE32(chunkHeader.constData() + 4);
        if (!addChunk(id, position + 8, size))
            return;
        position += 8 + size + (size & 1);
    }
}

// CAF chunks have a 12-byte header, a 4-byte identifier and a signed 64-bit size, and no pad byte
// after an odd size.
void AudioChunkWalker::walkCAF()
{
    _container = Container::CAF;
    int64_t position = 8;
    while (position + 12 <= _fileSize) {
        if (!_file.seek(position))
            return;
        QByteArray header = _file.read(12);
        if (header.size() < 12 || !isPrintableID(header.constData()))
            return;
        const uint32_t id = readBE32(header.constData());
        int64_t size = int64_t(qFromBigEndian<uint64_t>(header.constData() + 4));
        // A size of -1 is allowed for "data" alone and means up to the end of the file. The flag
        // must be set before addChunk, which reads it to report the declared size as unknown.
        _dataChunkToEnd = size == -1 && id == fourCC("data");
        if (_dataChunkToEnd)
            size = _fileSize - (position + 12);
        // Any other negative size would move the position backwards, so the walk ends without
        // recording the chunk.
        if (size < 0)
            return;
        if (!addChunk(id, position + 12, size))
            return;
        position += 12 + size;
    }
}

// Sets _dataFormat, and _channelMask for the extensible form. It sets neither when the 16 bytes
// common to all forms are missing.
void AudioChunkWalker::parseWAVEFormat(const QByteArray &fmt, bool bigEndian)
{
    if (fmt.size() < 16)
        return;
    const char *p = fmt.constData();
    auto read16 = [&](int offset) { return bigEndian ? readBE16(p + offset) : readLE16(p + offset); };
    auto read32 = [&](int offset) { return bigEndian ? readBE32(p + offset) : readLE32(p + offset); };

    uint32_t tag = read16(0);
    const uint32_t channels = read16(2);
    const double rate = read32(4);
    const uint32_t blockAlign = read16(12);
    const uint32_t containerBits = read16(14);
    uint32_t validBits = containerBits;
    const uint32_t extraSize = fmt.size() >= 18 ? read16(16) : 0;
    // The extensible fields end at byte 40: 18 bytes up to and including the extra size, then 22
    // more. A valid-bits field of 0 says nothing, so the container's bits stay in force.
    if (tag == kFormatTagExtensible && extraSize >= 22 && fmt.size() >= 40) {
        if (read16(18) != 0)
            validBits = read16(18);
        _channelMask = read32(20);
        tag = read16(24); // the first two bytes of the sub-format GUID
    }
    // Shares offset 18 with the valid bits of the extensible form; which meaning applies depends
    // on the tag. Only the two ADPCM cases use it, and it is 0 when the chunk ends before it.
    const uint32_t samplesPerBlock = extraSize >= 2 && fmt.size() >= 20 ? read16(18) : 0;

    switch (tag) {
    case kFormatTagPCM: {
        if (channels == 0 || validBits == 0 || validBits > containerBits)
            return;
        // Rounds up to whole bytes: a 12-bit container takes 2.
        const uint32_t containerBytes = (containerBits + 7) / 8;
        // WAVE stores samples of up to 8 bits unsigned and wider ones signed, hence the
        // comparison. The frame size is the header's block alignment, not a product of channels
        // and bytes.
        _dataFormat = linearPCM(rate, channels, validBits, blockAlign,
                                integerFlags(validBits, containerBytes, containerBits > 8, bigEndian));
        break;
    }
    case kFormatTagFloat:
        _dataFormat = linearPCM(rate, channels, containerBits, blockAlign,
                                kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked |
                                    (bigEndian ? kAudioFormatFlagIsBigEndian : 0));
        break;
    case kFormatTagALaw:
        _dataFormat = companded(rate, channels, kAudioFormatALaw);
        break;
    case kFormatTagULaw:
        _dataFormat = companded(rate, channels, kAudioFormatULaw);
        break;
    case kFormatTagIMAADPCM:
        _dataFormat = compressed(rate, channels, kAudioFormatDVIIntelIMA, blockAlign, samplesPerBlock);
        break;
    case kFormatTagMicrosoftADPCM:
        _dataFormat = compressed(rate, channels, kAudioFormatMicrosoftADPCM, blockAlign, samplesPerBlock);
        break;
    case kFormatTagMPEGLayer3:
        // MPEG packets vary in size, so the byte count is 0. Layer 3 has 576 frames per packet at
        // the low sample rates, such as 22050 Hz, and 1152 from 32000 Hz up.
        _dataFormat = compressed(rate, channels, kAudioFormatMPEGLayer3, 0, rate < 32000 ? 576 : 1152);
        break;
    case kFormatTagMPEG:
        _dataFormat = compressed(rate, channels, kAudioFormatMPEGLayer2, 0, 1152);
        break;
    default:
        // An unlisted tag is kept in the low 16 bits of the format identifier, so callers can
        // still tell such formats apart: tag 0x0161 gives 0x6D730161.
        _dataFormat = compressed(rate, channels, 0x6D730000 | (tag & 0xFFFF), blockAlign, 0);
        break;
    }
}

// The 18 bytes common to AIFF and AIFC hold the channels, the frame count (not read here), the
// bits and the 10-byte sample rate; in AIFC the compression type follows at byte 18.
void AudioChunkWalker::parseAIFFCommon(const QByteArray &comm)
{
    if (comm.size() < 18)
        return;
    const char *p = comm.constData();
    const uint32_t channels = readBE16(p);
    const uint32_t bits = readBE16(p + 6);
    const double rate = extendedToDouble(p + 8);
    // Plain AIFF has no compression field and is uncompressed; an AIFC chunk too short to hold one
    // is treated the same way.
    uint32_t compression = fourCC("NONE");
    if (_container == Container::AIFC && comm.size() >= 22)
        compression = readBE32(p + 18);
    if (channels == 0)
        return;

    // Samples take whole bytes: 12 bits give 2 bytes and the aligned-high flag, 16 bits give 2
    // bytes and the packed flag.
    const uint32_t bytes = (bits + 7) / 8;
    switch (compression) {
    case fourCC("NONE"):
    case fourCC("twos"):
        if (bits == 0 || bits > 32)
            return;
        _dataFormat = linearPCM(rate, channels, bits, bytes * channels, integerFlags(bits, bytes, true, true));
        break;
    // The same integers as "twos", but little-endian.
    case fourCC("sowt"):
        if (bits == 0 || bits > 32)
            return;
        _dataFormat = linearPCM(rate, channels, bits, bytes * channels, integerFlags(bits, bytes, true, false));
        break;
    case fourCC("raw "):
        // Without the signed flag these 8-bit samples are unsigned, unlike 8-bit samples under
        // "NONE".
        _dataFormat = linearPCM(rate, channels, 8, channels, kAudioFormatFlagIsPacked);
        break;
    // From here on the compression type fixes the sample width, and the chunk's bits field is
    // ignored. The reversed spellings "42ni" and "23ni" are the little-endian forms of "in24" and
    // "in32".
    case fourCC("in24"):
        _dataFormat = linearPCM(rate, channels, 24, 3 * channels, integerFlags(24, 3, true, true));
        break;
    case fourCC("42ni"):
        _dataFormat = linearPCM(rate, channels, 24, 3 * channels, integerFlags(24, 3, true, false));
        break;
    case fourCC("in32"):
        _dataFormat = linearPCM(rate, channels, 32, 4 * channels, integerFlags(32, 4, true, true));
        break;
    case fourCC("23ni"):
        _dataFormat = linearPCM(rate, channels, 32, 4 * channels, integerFlags(32, 4, true, false));
        break;
    case fourCC("fl32"):
    case fourCC("FL32"):
        _dataFormat = linearPCM(rate, channels, 32, 4 * channels,
                                kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsBigEndian);
        break;
    case fourCC("fl64"):
    case fourCC("FL64"):
        _dataFormat = linearPCM(rate, channels, 64, 8 * channels,
                                kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsBigEndian);
        break;
    case fourCC("ulaw"):
    case fourCC("ULAW"):
        _dataFormat = companded(rate, channels, kAudioFormatULaw);
        break;
    case fourCC("alaw"):
    case fourCC("ALAW"):
        _dataFormat = companded(rate, channels, kAudioFormatALaw);
        break;
    case fourCC("ima4"):
        // Each channel contributes a block of 34 bytes for 64 frames, so a stereo packet has 68
        // bytes.
        _dataFormat = compressed(rate, channels, kAudioFormatAppleIMA4, 34 * channels, 64);
        break;
    default:
        // An unlisted type becomes the format identifier itself; packet size and frame count stay
        // 0 for unknown.
        _dataFormat = compressed(rate, channels, compression, 0, 0);
        break;
    }
}

// Most fields of the 32-byte description go over as they are. The linear PCM flags do not: CAF
// numbers them its own way, so they are translated.
void AudioChunkWalker::parseCAFDescription(const QByteArray &desc)
{
    if (desc.size() < 32)
        return;
    const char *p = desc.constData();
    AudioStreamBasicDescription format{};
    format.mSampleRate = qFromBigEndian<double>(p);
    format.mFormatID = readBE32(p + 8);
    const uint32_t flags = readBE32(p + 12);
    format.mBytesPerPacket = readBE32(p + 16);
    format.mFramesPerPacket = readBE32(p + 20);
    format.mChannelsPerFrame = readBE32(p + 24);
    format.mBitsPerChannel = readBE32(p + 28);
    if (format.mFormatID == kAudioFormatLinearPCM) {
        // CAF's own flags: 1 float, 2 little-endian.
        const bool isFloat = flags & 1;
        const bool littleEndian = flags & 2;
        // At least 1, so that a channel count of 0 does not divide by zero. Stereo with 6 bytes
        // per packet gives 3-byte containers, which 24 bits fill as packed.
        const uint32_t channels = std::max<uint32_t>(1, format.mChannelsPerFrame);
        const uint32_t containerBytes = format.mBytesPerPacket / channels;
        format.mBytesPerFrame = format.mBytesPerPacket;
        if (isFloat)
            format.mFormatFlags =
                kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | (littleEndian ? 0 : kAudioFormatFlagIsBigEndian);
        else
            format.mFormatFlags = integerFlags(format.mBitsPerChannel, containerBytes, true, !littleEndian);
    } else {
        // For other formats the flags have a meaning of their own to each format and are passed on
        // unchanged.
        format.mFormatFlags = flags;
        if (format.mFormatID == kAudioFormatULaw || format.mFormatID == kAudioFormatALaw)
            format.mBytesPerFrame = format.mBytesPerPacket;
    }
    _dataFormat = format;
}

// RIFF files give the layout as the channel mask of the "fmt " chunk, CAF and AIFF files as a
// chunk with the layout structure in big-endian form. The result is null when the file names no
// layout or its chunk cannot be read.
AudioChannelLayoutPtr AudioChunkWalker::channelLayout() const
{
    uint32_t chunkID = 0;
    switch (_container) {
    case Container::RIFF:
    case Container::RIFX:
    case Container::RF64:
        // A mask of 0 assigns no speakers; it also stands for a "fmt " chunk without the
        // extensible fields.
        if (_channelMask == 0)
            return nullptr;
        {
            AudioChannelLayoutPtr layout = channelLayoutWithTag(kAudioChannelLayoutTag_UseChannelBitmap);
            layout->mChannelBitmap = _channelMask;
            return layout;
        }
    case Container::CAF:
        chunkID = fourCC("chan");
        break;
    case Container::AIFF:
    case Container::AIFC:
        chunkID = fourCC("CHAN");
        break;
    case Container::Unknown:
        return nullptr;
    }
    const Chunk *chunk = firstChunk(chunkID);
    // Twelve bytes are the fixed part: tag, bitmap and number of descriptions.
    if (!chunk || chunk->size < 12 || chunk->size > kMaximumHeaderChunkSize)
        return nullptr;
    std::optional<QByteArray> payload = readPayload(*chunk);
    if (!payload)
        return nullptr;
    const char *p = payload->constData();
    const uint32_t declared = readBE32(p + 8);
    // The declared count is cut to the 20-byte descriptions that really follow: a payload of 52
    // bytes has room for (52 - 12) / 20 = 2, even if it declares 100. Without this the loop would
    // read past the payload.
    const uint32_t descriptions = std::min<uint32_t>(declared, uint32_t((payload->size() - 12) / 20));
    // The labels are placeholders that give the layout its number of descriptions; the tag, the
    // bitmap and each description are then overwritten from the chunk.
    std::vector<uint32_t> labels(descriptions);
    AudioChannelLayoutPtr layout = channelLayoutWithLabels(labels);
    layout->mChannelLayoutTag = readBE32(p);
    layout->mChannelBitmap = readBE32(p + 4);
    for (uint32_t i = 0; i < descriptions; ++i) {
        const char *d = p + 12 + 20 * i;
        AudioChannelDescription &description = layout->mChannelDescriptions[i];
        description.mChannelLabel = readBE32(d);
        description.mChannelFlags = readBE32(d + 4);
        for (int c = 0; c < 3; ++c) {
            // The coordinates are big-endian floats: the bytes are put in order as an integer,
            // then the bits are copied into the float without a numeric conversion.
            uint32_t bits = readBE32(d + 8 + 4 * c);
            std::memcpy(&description.mCoordinates[c], &bits, sizeof bits);
        }
    }
    return layout;
}

// The number of valid frames from the CAF packet table, or -1 when there is none. Only the 24-byte
// header is read, not the payload, so a table larger than the limit of readPayload still gives its
// count.
int64_t AudioChunkWalker::packetTableValidFrames() const
{
    if (_container != Container::CAF)
        return -1;
    const Chunk *chunk = firstChunk(fourCC("pakt"));
    if (!chunk || !chunk->complete || chunk->size < 24 || !_file.seek(chunk->offset))
        return -1;
    const QByteArray header = _file.read(24);
    if (header.size() < 24)
        return -1;
    const int64_t valid = int64_t(qFromBigEndian<uint64_t>(header.constData() + 8));
    // Any negative count is reported as the one value for "unknown".
    return valid >= 0 ? valid : -1;
}

// Key and value pairs in file order, with duplicate keys kept. The list is empty for other
// containers and for an "info" chunk that is missing, incomplete or over the size limit.
QList<QPair<QString, QString>> AudioChunkWalker::cafInformation() const
{
    QList<QPair<QString, QString>> entries;
    if (_container != Container::CAF)
        return entries;
    const Chunk *chunk = firstChunk(fourCC("info"));
    if (!chunk)
        return entries;
    std::optional<QByteArray> payload = readPayload(*chunk);
    if (!payload || payload->size() < 4)
        return entries;
    const QByteArray &bytes = *payload;
    // Zero-terminated strings from byte 4; an unterminated last string ends at
    // the end of the chunk.
    auto nextString = [&](qsizetype &position) {
        qsizetype end = bytes.indexOf('\0', position);
        if (end < 0)
            end = bytes.size();
        QString text = QString::fromUtf8(bytes.constData() + position, end - position);
        // Steps over the terminator. For an unterminated string this gives size + 1, which the
        // loop below uses to notice that the chunk ran out.
        position = end + 1;
        return text;
    };
    // The first 4 bytes hold the number of entries, which is not consulted; the strings are read
    // until the bytes run out. A payload of 8 bytes with "a", zero, "b", zero from byte 4 moves
    // the position to 6 and then 8, giving one pair.
    qsizetype position = 4;
    while (position < bytes.size()) {
        QString key = nextString(position);
        // The key had no terminator, so no value can follow and the key is dropped. A key that
        // ends exactly with the chunk passes this test and gets an empty value.
        if (position > bytes.size())
            break;
        QString value = nextString(position);
        entries.append({key, value});
    }
    return entries;
}
