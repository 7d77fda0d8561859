// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/DSDContainerReader.h"

#include <QFile>

namespace {

// Extracts the stream geometry and the raw ID3v2 bytes from a DSF or DSDIFF file without touching
// the audio data. The public entry opens the file, looks at its first four bytes and hands the
// open file to one of two parsers, each of which walks chunk headers from the front. Both parsers
// fetch bytes through the same bounded reader and turn them into integers with one helper,
// little-endian for DSF and big-endian for DSDIFF. A malformed size, a failed header read or
// missing geometry ends the walk with no result, while a missing tag merely leaves the tag bytes
// empty.
constexpr int kMaximumChunks = 4096;
// Upper bound on an accepted channel count; together with the test for zero it keeps the later
// division by the channel count valid.
constexpr uint32_t kMaximumChannels = 64;

// Builds the number from its most significant byte down, so only the index order differs between
// the two byte orders. The little-endian bytes 1C 00 00 00 give 28, as do the big-endian bytes 00
// 00 00 1C. The caller must make sure that offset + size lies within the bytes, and size must not
// exceed 8.
uint64_t readNumber(const QByteArray &bytes, qsizetype offset, int size, bool bigEndian)
{
    uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
        int index = bigEndian ? i : size - 1 - i;
        // The cast to uint8_t matters where char is signed: a byte such as 0xFF would otherwise
        // widen to a negative value and set all the higher bits.
        value = (value << 8) | uint8_t(bytes.at(offset + index));
    }
    return value;
}

// Bounded reads from the container; every failure is reported as nothing.
class ContainerFile {
public:
    explicit ContainerFile(const QString &path) : _file(path) {}
    bool open() { return _file.open(QIODevice::ReadOnly); }
    qint64 size() const { return _file.size(); }

    std::optional<QByteArray> read(qint64 position, qint64 count)
    {
        // The count is compared with the space left rather than adding it to the position, because
        // that sum could overflow for a huge count taken from a header.
        if (position < 0 || count < 0 || position > size() || count > size() - position)
            return std::nullopt;
        if (!_file.seek(position))
            return std::nullopt;
        QByteArray bytes = _file.read(count);
        // A short read counts as a failure, so callers may index up to the count they asked for
        // without another check.
        if (bytes.size() != count)
            return std::nullopt;
        return bytes;
    }

private:
    QFile _file;
};

// The ID3v2 tag that starts at `position`: header, body and optional footer,
// cut to what the file holds.
QByteArray id3v2TagAt(ContainerFile &file, qint64 position, qint64 limit)
{
    // Ten bytes are the fixed ID3v2 header: the marker, two version bytes, a flag byte and four
    // size bytes.
    std::optional<QByteArray> header = file.read(position, 10);
    if (!header || !header->startsWith("ID3"))
        return {};
    // The tag size is stored with seven useful bits per byte. Size bytes 00 00 02 01 give (2 << 7)
    // | 1 = 257, so the whole tag takes 267 bytes, or 277 when flag 0x10 announces a footer.
    qint64 size = 0;
    for (int i = 6; i < 10; ++i)
        size = (size << 7) | (uint8_t(header->at(i)) & 0x7F);
    qint64 total = 10 + size + ((uint8_t(header->at(5)) & 0x10) ? 10 : 0);
    // The limit is the end of the file for DSF and the end of the enclosing chunk for DSDIFF. A
    // tag that claims more is shortened, not rejected.
    total = std::min(total, limit - position);
    return file.read(position, total).value_or(QByteArray());
}

// Walks the chunks after the DSF header until the format chunk is found and returns from there, so
// nothing behind it is visited except the tag, which is reached through its own offset.
std::optional<DSDContainerFacts> readDSF(ContainerFile &file)
{
    std::optional<QByteArray> head = file.read(0, 28);
    if (!head)
        return std::nullopt;
    const uint64_t headerSize = readNumber(*head, 4, 8, false);
    const uint64_t metadataOffset = readNumber(*head, 20, 8, false);
    // This check also makes the later cast to qint64 lossless, since an accepted value is no
    // larger than the file.
    if (headerSize < 28 || headerSize > uint64_t(file.size()))
        return std::nullopt;

    qint64 position = qint64(headerSize);
    for (int i = 0; i < kMaximumChunks; ++i) {
        std::optional<QByteArray> chunk = file.read(position, 12);
        if (!chunk)
            return std::nullopt;
        const uint64_t chunkSize = readNumber(*chunk, 4, 8, false);
        // A DSF chunk size includes its own 12-byte header. Rejecting anything smaller guarantees
        // that each round moves forward.
        if (chunkSize < 12 || chunkSize > uint64_t(file.size() - position))
            return std::nullopt;
        if (chunk->startsWith("fmt ")) {
            // The offsets used below count from the end of the 12-byte chunk header, so offset 12
            // here is byte 24 of the chunk.
            std::optional<QByteArray> fmt = file.read(position + 12, 40);
            if (!fmt)
                return std::nullopt;
            DSDContainerFacts facts;
            facts.isDSF = true;
            facts.channels = uint32_t(readNumber(*fmt, 12, 4, false));
            facts.sampleRate = uint32_t(readNumber(*fmt, 16, 4, false));
            facts.bitsPerSample = uint32_t(readNumber(*fmt, 20, 4, false));
            facts.samplesPerChannel = readNumber(*fmt, 24, 8, false);
            if (facts.channels == 0 || facts.channels > kMaximumChannels || facts.sampleRate == 0 ||
                (facts.bitsPerSample != 1 && facts.bitsPerSample != 8))
                return std::nullopt;
            // Offset 0 means that there is no tag. An offset past the end is treated the same way,
            // and the geometry is still returned.
            if (metadataOffset != 0 && metadataOffset < uint64_t(file.size()))
                facts.id3v2Tag = id3v2TagAt(file, qint64(metadataOffset), file.size());
            return facts;
        }
        position += qint64(chunkSize);
    }
    return std::nullopt;
}

// Collects facts from several chunks before judging them, because properties, sound data and tag
// are separate chunks. Sizes here exclude the 12-byte chunk header, unlike in DSF.
std::optional<DSDContainerFacts> readDSDIFF(ContainerFile &file)
{
    std::optional<QByteArray> form = file.read(0, 16);
    if (!form || form->mid(12, 4) != "DSD ")
        return std::nullopt;
    const uint64_t formSize = readNumber(*form, 4, 8, true);
    if (formSize < 4)
        return std::nullopt;
    // The form size does not count its own 12-byte header, so a size of 1000 ends at byte 1012. A
    // size beyond the file is cut to the file's end. The subtraction cannot wrap, as 16 bytes have
    // already been read.
    const qint64 end = formSize > uint64_t(file.size()) - 12 ? file.size() : qint64(formSize) + 12;

    DSDContainerFacts facts;
    bool haveProperties = false;
    bool compressed = false;
    uint64_t soundBytes = 0;
    bool haveDSDSound = false;
    bool haveDSTSound = false;
    uint64_t dstFrames = 0;
    uint32_t dstFrameRate = 0;

    qint64 position = 16;
    for (int i = 0; i < kMaximumChunks && position + 12 <= end; ++i) {
        std::optional<QByteArray> chunk = file.read(position, 12);
        if (!chunk)
            return std::nullopt;
        const QByteArray id = chunk->left(4);
        const uint64_t size = readNumber(*chunk, 4, 8, true);
        const qint64 body = position + 12;
        // The loop condition keeps end - body at zero or above, so the conversion to unsigned is
        // valid.
        if (size > uint64_t(end - body))
            return std::nullopt;

        // The body starts with a four-byte type, and the sub-chunks follow directly after it.
        if (id == "PROP" && size >= 4) {
            std::optional<QByteArray> type = file.read(body, 4);
            if (type && *type == "SND ") {
                qint64 sub = body + 4;
                const qint64 propEnd = body + qint64(size);
                for (int j = 0; j < kMaximumChunks && sub + 12 <= propEnd; ++j) {
                    std::optional<QByteArray> subChunk = file.read(sub, 12);
                    if (!subChunk)
                        return std::nullopt;
                    const uint64_t subSize = readNumber(*subChunk, 4, 8, true);
                    if (subSize > uint64_t(propEnd - sub - 12))
                        return std::nullopt;
                    const QByteArray subID = subChunk->left(4);
                    if (subID == "FS  " && subSize >= 4) {
                        // A failed read becomes four zero bytes and thus a rate of 0, which the
                        // final check rejects. The channel count below works the same way.
                        facts.sampleRate =
                            uint32_t(readNumber(file.read(sub + 12, 4).value_or(QByteArray(4, 0)), 0, 4, true));
                    } else if (subID == "CHNL" && subSize >= 2) {
                        facts.channels =
                            uint32_t(readNumber(file.read(sub + 12, 2).value_or(QByteArray(2, 0)), 0, 2, true));
                    } else if (subID == "CMPR" && subSize >= 4) {
                        // Anything but the plain type marks the stream as compressed, including a
                        // failed read. Without this sub-chunk the stream counts as uncompressed.
                        compressed = file.read(sub + 12, 4).value_or(QByteArray()) != "DSD ";
                    }
                    // Sub-chunks are padded like the outer chunks: a size of 5 advances by 12 + 5
                    // + 1 = 18 bytes.
                    sub += 12 + qint64(subSize) + qint64(subSize & 1);
                }
                haveProperties = true;
            }
        } else if (id == "DSD ") {
            soundBytes = size;
            haveDSDSound = true;
        } else if (id == "DST ") {
            // A compressed stream: its FRTE chunk gives frames and frame rate.
            if (std::optional<QByteArray> frte = file.read(body, std::min<qint64>(qint64(size), 18));
                frte && frte->size() >= 18 && frte->startsWith("FRTE")) {
                dstFrames = readNumber(*frte, 12, 4, true);
                dstFrameRate = uint32_t(readNumber(*frte, 16, 2, true));
                // Only a nonzero frame rate makes the compressed sound usable, which protects the
                // division by it after the loop.
                haveDSTSound = dstFrameRate != 0;
            }
        } else if (id == "ID3 " && facts.id3v2Tag.isEmpty()) {
            facts.id3v2Tag = id3v2TagAt(file, body, body + qint64(size));
        }
        // Chunks are padded to an even length.
        position = body + qint64(size) + qint64(size & 1);
    }

    // The sound chunk must match the declared compression: a compressed stream needs the frame
    // data, an uncompressed one the plain sound chunk.
    if (!haveProperties || facts.channels == 0 || facts.channels > kMaximumChannels || facts.sampleRate == 0 ||
        !(compressed ? haveDSTSound : haveDSDSound))
        return std::nullopt;
    // Each compressed frame covers rate / frame rate samples per channel: at 2822400 Hz and 75
    // frames per second that is 37632, so 750 frames give 28224000 samples.
    if (compressed)
        facts.samplesPerChannel = dstFrames * (facts.sampleRate / dstFrameRate);
    else
        facts.samplesPerChannel = soundBytes * 8 / facts.channels;
    return facts;
}

} // namespace

// The content decides the parser, not the file name. The file is closed when the local object goes
// out of scope, so the result holds copies of what was read.
std::optional<DSDContainerFacts> DSDContainerReader::read(const QString &path)
{
    ContainerFile file(path);
    if (!file.open())
        return std::nullopt;
    std::optional<QByteArray> magic = file.read(0, 4);
    if (!magic)
        return std::nullopt;
    if (*magic == "DSD ")
        return readDSF(file);
    if (*magic == "FRM8")
        return readDSDIFF(file);
    return std::nullopt;
}
