// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/dsd/ZVTDSDFile.h"

#include "platform/Format.h"
#include "platform/FourCC.h"
#include "platform/Localization.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens a DSF or DSDIFF file, validates its headers and works out how the audio data divides into
// blocks. initWithFilename() picks the parser from the first four bytes; the parser finds its
// chunks through findChunk() and readChunkHeader(), records where the data lies and passes the
// sample count to setGeometry(). The decimation and the channel count must be set before
// setGeometry() derives the block and frame counts from them. Parsing moves the shared stream
// position freely, so the stream is placed at the data start last, and read() simply continues
// from there.
constexpr int64_t kChunkHeaderSize = 12;
constexpr uint64_t kDSFHeaderSize = 28;
// Format version … block size per channel.
constexpr uint64_t kDSFFormatFieldsSize = 36;
constexpr uint32_t kDSFFormatVersion = 1;
constexpr uint32_t kDSFFormatRawDSD = 0;
constexpr uint32_t kDSFChannelTypeQuad = 4;
constexpr uint64_t kDSDIFFMinimumFormSize = 16;
// The chunks follow the identifier (4 bytes), the form size (8) and the form type (4).
constexpr int64_t kDSDIFFFirstChunk = 16;
constexpr uint64_t kDSDIFFMinimumPropertySize = 5;
// DSDIFF interleaves single bytes and has no blocks of its own, so this only sets how much is read
// at a time. It is divisible by 1, 2 and 4, the bytes per output frame that setGeometry() can ask
// for.
constexpr uint32_t kDSDIFFBytesPerChannelPerBlock = 16384;

constexpr std::array<uint32_t, 3> kDSFSampleRates = {2822400, 5644800, 11289600};
constexpr std::array<uint32_t, 2> kDSDIFFSampleRates = {2822400, 5644800};
constexpr std::array<uint32_t, 4> kDSDIFFQuadChannels = {fourCC("MLFT"), fourCC("MRGT"), fourCC("LS  "),
                                                         fourCC("RS  ")};

// Bounds on what a header may ask for. Real files have at most six channels
// and 4096 bytes per channel and block, and a handful of chunks.
constexpr uint32_t kMaximumChannels = 64;
constexpr uint32_t kMaximumBlockSizePerChannel = 65536;
constexpr int kMaximumChunks = 4096;

// Gathers the value from its most significant byte down: the bytes 01 02 give 0x0102 as big-endian
// and 0x0201 as little-endian. More than 8 bytes would shift the first ones out.
uint64_t readNumber(const uint8_t *bytes, int size, bool bigEndian)
{
    uint64_t value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | bytes[bigEndian ? i : size - 1 - i];
    return value;
}

// Owns a descriptor until a stream takes it over.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : _descriptor(descriptor) {}
    ~Descriptor()
    {
        // Negative after release() and also when open() failed; neither leaves anything to close.
        if (_descriptor >= 0)
            ::close(_descriptor);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return _descriptor; }
    void release() { _descriptor = -1; }

private:
    int _descriptor;
};

template <size_t N> bool contains(const std::array<uint32_t, N> &values, uint32_t value)
{
    for (uint32_t v : values)
        if (v == value)
            return true;
    return false;
}

} // namespace

// Where a chunk lies, in absolute file offsets. `next` also skips a DSDIFF pad byte, so it can be
// one more than the end of the payload.
struct ZVTDSDFile::Chunk {
    uint32_t identifier = 0;
    int64_t payloadStart = 0;
    uint64_t payloadSize = 0;
    int64_t next = 0;
};

std::unique_ptr<ZVTDSDFile> ZVTDSDFile::initWithFilename(const QString &path, uint32_t decimation, Error *error)
{
    auto fail = [&](const char *message) -> std::unique_ptr<ZVTDSDFile> {
        if (error)
            *error = {Error::kDomain, Error::kFailed, formatString(localizedString(message), {path})};
        return nullptr;
    };

    std::unique_ptr<ZVTDSDFile> file(new ZVTDSDFile);
    // The filters know 8, 16 and 32; anything else (0 included) is 8.
    file->_decimation = decimation == 16 || decimation == 32 ? decimation : 8;

    // Opened without blocking and only as a regular file: a FIFO or a device
    // named like a DSD file would otherwise stall or never end.
    Descriptor descriptor(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    // The status comes from the open descriptor, so it describes the very file that will be read.
    // A directory passes here and is refused below with the message for an unreadable file.
    if (descriptor.get() < 0 || ::fstat(descriptor.get(), &status) != 0 ||
        !(S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)))
        return fail("DSDDecoder Unable To Open File: %@");
    file->_f.reset(::fdopen(descriptor.get(), "rb"));
    if (!file->_f)
        return fail("DSDDecoder Unable To Open File: %@");
    // The stream owns the descriptor from here on. Releasing it before the null check would leak
    // it whenever fdopen fails.
    descriptor.release();
    file->_fileSize = int64_t(status.st_size);

    uint8_t magic[4];
    if (S_ISDIR(status.st_mode) || !file->readBytes(magic, sizeof magic))
        return fail("DSDDecoder Unable To Read File: %@");
    const uint32_t identifier = uint32_t(readNumber(magic, 4, true));
    bool parsed;
    if (identifier == fourCC("DSD ")) {
        file->_dsdFormat = DSDFormat::DSF;
        parsed = file->parseDSF();
    } else if (identifier == fourCC("FRM8")) {
        file->_dsdFormat = DSDFormat::DSDIFF;
        parsed = file->parseDSDIFF();
    } else {
        return fail("DSDDecoder Not A Vaild DSD File: %@");
    }
    if (!parsed || !file->seek(file->_dataStart))
        return fail("DSDDecoder Unable To Parse DSD File: %@");
    return file;
}

size_t ZVTDSDFile::read(void *destination, size_t size, size_t count)
{
    return std::fread(destination, size, count, _f.get());
}

bool ZVTDSDFile::readBytes(void *destination, size_t count)
{
    return std::fread(destination, 1, count, _f.get()) == count;
}

// fseeko accepts positions past the end, so they are refused here. The end itself is allowed, as
// an empty data chunk may start there.
bool ZVTDSDFile::seek(int64_t position)
{
    return position >= 0 && position <= _fileSize && ::fseeko(_f.get(), off_t(position), SEEK_SET) == 0;
}

// Reads the chunk header at `position`; the chunk must lie inside the file.
// DSF sizes count the 12-byte header, DSDIFF sizes do not.
bool ZVTDSDFile::readChunkHeader(int64_t position, Chunk &chunk)
{
    uint8_t header[kChunkHeaderSize];
    // The header size is subtracted from the file size so that the position cannot overflow. In a
    // file shorter than 12 bytes the limit is negative and every position is refused.
    if (position < 0 || position > _fileSize - kChunkHeaderSize || !seek(position) || !readBytes(header, sizeof header))
        return false;
    const bool isDSF = _dsdFormat == DSDFormat::DSF;
    const uint64_t size = readNumber(header + 4, 8, !isDSF);
    const uint64_t room = uint64_t(_fileSize - position);
    chunk.identifier = uint32_t(readNumber(header, 4, true));
    chunk.payloadStart = position + kChunkHeaderSize;
    if (isDSF) {
        // A size below 12 would wrap round in the subtraction that follows. At position 28 a DSF
        // size of 52 gives a payload of 40 bytes from offset 40 and the next chunk at 80; DSDIFF
        // would store 40 for the same payload.
        if (size < uint64_t(kChunkHeaderSize) || size > room)
            return false;
        chunk.payloadSize = size - kChunkHeaderSize;
    } else {
        if (size > room - kChunkHeaderSize)
            return false;
        chunk.payloadSize = size;
    }
    chunk.next = chunk.payloadStart + int64_t(chunk.payloadSize);
    // DSDIFF pads odd chunks to an even length without counting the pad byte;
    // some writers leave it out. A zero byte cannot start an identifier, so
    // one after an odd chunk is its pad.
    if (!isDSF && (chunk.payloadSize & 1) && chunk.next < _fileSize) {
        uint8_t pad = 0xFF;
        if (!seek(chunk.next) || !readBytes(&pad, 1))
            return false;
        if (pad == 0)
            ++chunk.next;
    }
    return true;
}

// Finds the first chunk with the identifier, from `firstChunk` on. Every step moves at least 12
// bytes forward, and the walk fails at the first header that does not fit, which includes reaching
// the end of the file. After a failure `chunk` may hold the last header read.
bool ZVTDSDFile::findChunk(int64_t firstChunk, uint32_t identifier, Chunk &chunk)
{
    int64_t position = firstChunk;
    for (int i = 0; i < kMaximumChunks; ++i) {
        if (!readChunkHeader(position, chunk))
            return false;
        if (chunk.identifier == identifier)
            return true;
        position = chunk.next;
    }
    return false;
}

bool ZVTDSDFile::parseDSF()
{
    // initWithFilename() has already consumed the 4-byte identifier, so index 0 here is file
    // offset 4.
    uint8_t header[kDSFHeaderSize - 4];
    if (!readBytes(header, sizeof header))
        return false;
    // The total file size and the metadata offset that follow are not needed.
    const uint64_t headerSize = readNumber(header, 8, false);
    if (headerSize < kDSFHeaderSize || headerSize > uint64_t(_fileSize))
        return false;
    const int64_t firstChunk = int64_t(headerSize);

    Chunk format;
    if (!findChunk(firstChunk, fourCC("fmt "), format) || format.payloadSize < kDSFFormatFieldsSize)
        return false;
    uint8_t fields[kDSFFormatFieldsSize];
    if (!seek(format.payloadStart) || !readBytes(fields, sizeof fields))
        return false;
    const uint32_t version = uint32_t(readNumber(fields, 4, false));
    const uint32_t formatIdentifier = uint32_t(readNumber(fields + 4, 4, false));
    const uint32_t channelType = uint32_t(readNumber(fields + 8, 4, false));
    const uint32_t channels = uint32_t(readNumber(fields + 12, 4, false));
    const uint32_t sampleRate = uint32_t(readNumber(fields + 16, 4, false));
    const uint32_t bitsPerSample = uint32_t(readNumber(fields + 20, 4, false));
    const uint64_t sampleCount = readNumber(fields + 24, 8, false);
    const uint32_t blockSizePerChannel = uint32_t(readNumber(fields + 32, 4, false));
    // Samples come least significant bit first in 1-bit files only.
    if (version != kDSFFormatVersion || formatIdentifier != kDSFFormatRawDSD || bitsPerSample != 1 ||
        !contains(kDSFSampleRates, sampleRate) || channels == 0 || channels > kMaximumChannels)
        return false;
    _channels = channels;
    _dsdSampleRate = sampleRate;
    if (channels == 4 && channelType == kDSFChannelTypeQuad)
        _speakerArrangement = SpeakerArrangement::Quadraphonic;

    Chunk data;
    // Searched from the first chunk again rather than from the format chunk on, so the two may
    // come in either order.
    if (!findChunk(firstChunk, fourCC("data"), data))
        return false;
    _dataStart = data.payloadStart;
    _dataSize = int64_t(data.payloadSize);
    return setGeometry(sampleCount, blockSizePerChannel, data.payloadSize);
}

bool ZVTDSDFile::parseDSDIFF()
{
    uint8_t header[12];
    if (!readBytes(header, sizeof header))
        return false;
    const uint64_t formSize = readNumber(header, 8, true);
    if (formSize < kDSDIFFMinimumFormSize || readNumber(header + 8, 4, true) != fourCC("DSD "))
        return false;

    Chunk properties;
    // The properties have to be parsed before the data: they set the channel count, checked to be
    // nonzero, by which the sample count below is divided.
    if (!findChunk(kDSDIFFFirstChunk, fourCC("PROP"), properties) || !parseDSDIFFProperties(properties))
        return false;

    Chunk data;
    if (!findChunk(kDSDIFFFirstChunk, fourCC("DSD "), data))
        return false;
    _dataStart = data.payloadStart;
    _dataSize = int64_t(data.payloadSize);
    // The sample count is derived from the data size, 8 samples to a byte shared among the
    // channels: 1000000 bytes in stereo give 4000000 samples per channel.
    return setGeometry(8 * data.payloadSize / _channels, kDSDIFFBytesPerChannelPerBlock, data.payloadSize);
}

bool ZVTDSDFile::parseDSDIFFProperties(const Chunk &properties)
{
    uint8_t type[4];
    if (properties.payloadSize < kDSDIFFMinimumPropertySize || !seek(properties.payloadStart) ||
        !readBytes(type, sizeof type) || readNumber(type, 4, true) != fourCC("SND "))
        return false;

    uint32_t sampleRate = 0;
    uint32_t channels = 0;
    bool uncompressed = false;
    bool quadraphonic = false;
    // Bytes of the property payload walked so far, beginning with the 4-byte type read above.
    uint64_t accounted = 4;
    for (int i = 0; accounted < properties.payloadSize; ++i) {
        Chunk chunk;
        if (i == kMaximumChunks || properties.payloadSize - accounted < uint64_t(kChunkHeaderSize) ||
            !readChunkHeader(properties.payloadStart + int64_t(accounted), chunk))
            return false;
        // Includes a pad byte, so after the last sub-chunk it can exceed the payload size by one;
        // the loop condition copes with that.
        const uint64_t chunkEnd = uint64_t(chunk.next - properties.payloadStart);
        // readChunkHeader() only keeps a chunk inside the file; a sub-chunk must also end inside
        // its parent.
        if (chunk.payloadStart + int64_t(chunk.payloadSize) > properties.payloadStart + int64_t(properties.payloadSize))
            return false;
        uint8_t fields[2 + 4 * kDSDIFFQuadChannels.size()];
        // The least payload each sub-chunk of interest must have; 0 means the sub-chunk is
        // skipped. If one occurs twice, the later one counts.
        const size_t wanted = chunk.identifier == fourCC("FS  ")   ? 4
                              : chunk.identifier == fourCC("CHNL") ? 2
                              : chunk.identifier == fourCC("CMPR") ? 4
                                                                   : 0;
        if (wanted > 0) {
            if (chunk.payloadSize < wanted || !seek(chunk.payloadStart))
                return false;
            const size_t available = size_t(std::min<uint64_t>(chunk.payloadSize, sizeof fields));
            if (!readBytes(fields, available))
                return false;
            if (chunk.identifier == fourCC("FS  ")) {
                sampleRate = uint32_t(readNumber(fields, 4, true));
            } else if (chunk.identifier == fourCC("CHNL")) {
                channels = uint32_t(readNumber(fields, 2, true));
                // Needs the count and all four identifiers, 2 + 16 bytes, in exactly the listed
                // order; otherwise the file still opens, as plain four-channel.
                quadraphonic = channels == 4 && available == sizeof fields;
                for (size_t c = 0; quadraphonic && c < kDSDIFFQuadChannels.size(); ++c)
                    quadraphonic = readNumber(fields + 2 + 4 * c, 4, true) == kDSDIFFQuadChannels[c];
            } else {
                uncompressed = readNumber(fields, 4, true) == fourCC("DSD ");
            }
        }
        accounted = chunkEnd;
    }
    // The starting values fail this test, so a file lacking the sample rate, channel or
    // compression sub-chunk is refused.
    if (!contains(kDSDIFFSampleRates, sampleRate) || !uncompressed || channels == 0 || channels > kMaximumChannels)
        return false;
    _dsdSampleRate = sampleRate;
    _channels = channels;
    if (quadraphonic)
        _speakerArrangement = SpeakerArrangement::Quadraphonic;
    return true;
}

// Derives the block geometry and checks that the data the header declares is
// present. A block size per channel that is not a whole number of output
// frames would drop samples at every block end, so it is refused.
bool ZVTDSDFile::setGeometry(uint64_t samplesPerChannel, uint32_t bytesPerChannelPerBlock, uint64_t dataBytesAvailable)
{
    const uint32_t bytesPerFrame = _decimation / 8;
    if (bytesPerFrame == 0 || bytesPerChannelPerBlock == 0 || bytesPerChannelPerBlock > kMaximumBlockSizePerChannel ||
        bytesPerChannelPerBlock % bytesPerFrame != 0)
        return false;
    // Each channel needs samplesPerChannel / 8 bytes; bounding that by the
    // file keeps every product below from overflowing.
    if (samplesPerChannel / 8 > uint64_t(_fileSize))
        return false;

    const bool isDSF = _dsdFormat == DSDFormat::DSF;
    _DSDStride = isDSF ? bytesPerChannelPerBlock : 1;
    _blockSize = _channels * bytesPerChannelPerBlock;
    _DSDSamplesPerBlock = 8 * bytesPerChannelPerBlock;
    _PCMSamplesPerBlock = bytesPerChannelPerBlock / bytesPerFrame;
    _totalDSDSamples = int64_t(samplesPerChannel);
    _totalPCMSamples = int64_t(samplesPerChannel / 8 / bytesPerFrame);
    // At a decimation of 32 and 4096 bytes per channel a block has 32768 samples. 100000 samples
    // then fill 3 blocks and leave 1696, which make a fourth block of 1696 / 8 / 4 = 53 frames; 3
    // × 1024 + 53 is the total of 3125. A remainder under 8 samples is not a whole byte and adds
    // no block.
    const uint64_t remainder = samplesPerChannel % _DSDSamplesPerBlock;
    _totalBlocks = int64_t(samplesPerChannel / _DSDSamplesPerBlock) + (remainder >= 8 ? 1 : 0);
    _lastBlockPCMSampleCount = remainder >= 8 ? uint32_t(remainder / 8 / bytesPerFrame) : _PCMSamplesPerBlock;

    // Every block but the last must be present in full, the last only up to its final used byte,
    // so missing padding at the end is accepted. blockBytesUsed() relies on the fields set above,
    // and zero blocks must be ruled out before 1 is subtracted.
    return _totalBlocks == 0 ||
           uint64_t(_totalBlocks - 1) * _blockSize + blockBytesUsed(_totalBlocks - 1) <= dataBytesAvailable;
}

// Bytes from the block's start to the last one its frames need. With 53 frames of 4 bytes in
// stereo, DSF at a stride of 4096 needs 4096 + 212 = 4308, as the last channel starts one stride
// in; byte-interleaved DSDIFF needs 2 × 212 = 424.
uint64_t ZVTDSDFile::blockBytesUsed(int64_t block) const
{
    if (block < _totalBlocks - 1)
        return _blockSize;
    const uint64_t frameBytes = uint64_t(_lastBlockPCMSampleCount) * (_decimation / 8);
    // Without whole frames nothing is needed, whereas the DSF formula would still ask for the
    // strides of the earlier channels.
    if (frameBytes == 0)
        return 0;
    return _dsdFormat == DSDFormat::DSF ? uint64_t(_channels - 1) * _DSDStride + frameBytes : frameBytes * _channels;
}
