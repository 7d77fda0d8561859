// SPDX-License-Identifier: GPL-3.0-or-later
#include "MonkeysAudioFileWriter.h"

#include <QCryptographicHash>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Builds the file around a frame stream whose final length is not known at the start. The calls
// run open, appendFrame for each frame, then finish; discard or the destructor deletes the output
// if finish has not succeeded. Frames pass through staging_, which writeWords reverses word by
// word and writes after the reserved space, with written_ counting the bytes on disk. finish
// settles the real layout, moves the data if needed, and writes the descriptor last because it
// holds the checksum of the rest. Methods that can fail return false and leave the reason in
// errorText_.
constexpr uint16_t kFileVersion = 3990;
// Equals the 36 bytes of fields that finish writes plus the 16-byte MD5. Changing the fields means
// changing this size too, as the offsets below build on it.
constexpr uint32_t kDescriptorBytes = 52;
constexpr uint32_t kHeaderBytes = 24;
constexpr qint64 kHeaderOffset = kDescriptorBytes;
// 52 + 24 = 76; the seek table follows the header without a gap, which lets finish write both in
// one piece.
constexpr qint64 kSeekTableOffset = kDescriptorBytes + kHeaderBytes;
constexpr uint32_t kWaveHeaderBytes = 44;
constexpr uint16_t kWaveFormatPCM = 1;
// Header flag: no WAVE header is stored; a decoder writes one of its own.
constexpr uint16_t kCreateWaveHeader = 32;
// Seek entries, and so frame offsets, are 32-bit.
constexpr uint64_t kLargestOffset = 0xFFFFFFFFu;
// A multiple of four, so a full buffer consists of whole words and writeWords empties it
// completely.
constexpr size_t kStagingBytes = 1 << 20;
constexpr qint64 kCopyBytes = 1 << 20;

// Appends integers low byte first whatever the host's byte order, and returns itself so that
// fields can be chained in file order. It keeps a reference, so the vector must outlive it.
class LittleEndian {
public:
    explicit LittleEndian(std::vector<uint8_t> &out) : out_(out) {}
    LittleEndian &u16(uint16_t v)
    {
        out_.push_back(uint8_t(v));
        out_.push_back(uint8_t(v >> 8));
        return *this;
    }
    // Low half first: 0x12345678 is stored as 78 56 34 12.
    LittleEndian &u32(uint32_t v)
    {
        u16(uint16_t(v));
        return u16(uint16_t(v >> 16));
    }
    // The array of five is four characters plus the terminator, which is not written. A literal of
    // another length does not compile.
    LittleEndian &tag(const char (&text)[5])
    {
        for (int i = 0; i < 4; ++i)
            out_.push_back(uint8_t(text[i]));
        return *this;
    }

private:
    std::vector<uint8_t> &out_;
};

} // namespace

// After a successful finish open_ is false, so the completed file stays.
MonkeysAudioFileWriter::~MonkeysAudioFileWriter()
{
    discard();
}

std::vector<uint8_t> MonkeysAudioFileWriter::waveHeader(const MonkeysAudioWaveFormat &format, uint64_t pcmBytes)
{
    // The RIFF size leaves out its own first 8 bytes, hence 36 rather than 44, and includes the
    // pad byte of odd data. For 5 bytes of PCM it is 36 + 5 + 1 = 42, while the data field still
    // says 5.
    const uint64_t riffBytes = 36 + pcmBytes + (pcmBytes & 1);
    const uint64_t byteRate = uint64_t(format.sampleRate) * format.blockAlign();
    std::vector<uint8_t> header;
    if (riffBytes > kLargestOffset || byteRate > kLargestOffset)
        return header;
    LittleEndian(header)
        .tag("RIFF")
        .u32(uint32_t(riffBytes))
        .tag("WAVE")
        .tag("fmt ")
        .u32(16)
        .u16(kWaveFormatPCM)
        .u16(format.channels)
        .u32(format.sampleRate)
        .u32(uint32_t(byteRate))
        .u16(uint16_t(format.blockAlign()))
        .u16(format.bitsPerSample)
        .tag("data")
        .u32(uint32_t(pcmBytes));
    return header;
}

// Returns false in every case, so callers can report and leave in one statement.
bool MonkeysAudioFileWriter::fail(const QString &what)
{
    errorText_ = QString("%1 %2: %3").arg(what, file_.fileName(), file_.errorString());
    return false;
}

bool MonkeysAudioFileWriter::open(const QString &path, uint32_t expectedFrames)
{
    file_.setFileName(path);
    // Read access is needed because finish reads the frame data back to move and hash it.
    if (!file_.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered))
        return fail("Cannot create");
    // Set only once the file has been opened; from here on discard will delete it.
    open_ = true;
    staging_.reserve(kStagingBytes);
    // For 10 expected frames this is 76 + 4 * 10 + 44 = 160. It is only an estimate, and finish
    // compares it with the real start.
    reservedDataStart_ = kSeekTableOffset + 4 * qint64(expectedFrames) + kWaveHeaderBytes;
    if (!file_.resize(reservedDataStart_))
        return fail("Cannot write");
    return true;
}

bool MonkeysAudioFileWriter::writeAt(qint64 offset, std::span<const uint8_t> bytes)
{
    if (!file_.seek(offset))
        return fail("Cannot write");
    // A short write (a full disk) sets no error; writing the rest makes the
    // system say why.
    while (!bytes.empty()) {
        const qint64 written = file_.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
        if (written <= 0)
            return fail("Cannot write");
        bytes = bytes.subspan(size_t(written));
    }
    return true;
}

bool MonkeysAudioFileWriter::appendFrame(std::span<const uint8_t> frame)
{
    // Everything after this frame (its seek entry, padding, the pad byte) must
    // still leave every offset within 32 bits.
    const uint64_t projected = uint64_t(kSeekTableOffset) + 4 * (frameOffsets_.size() + 1) + kWaveHeaderBytes +
                               streamBytes_ + frame.size() + 4 + 1;
    // Checked before any state changes, so a refused frame leaves no seek entry and no bytes
    // behind. The sum allows for the largest padding of 4 and a pad byte.
    if (projected > kLargestOffset) {
        tooLarge_ = true;
        errorText_ = QString("%1 would exceed the 4 GiB a Monkey's Audio file can address").arg(file_.fileName());
        return false;
    }
    // Relative to the start of the stream, since the data may still move; finish adds the final
    // start.
    frameOffsets_.push_back(uint32_t(streamBytes_));
    streamBytes_ += frame.size();
    while (!frame.empty()) {
        // Takes no more than the free space, so a frame larger than the buffer is written in
        // several rounds.
        const size_t piece = std::min(frame.size(), kStagingBytes - staging_.size());
        staging_.insert(staging_.end(), frame.begin(), frame.begin() + qsizetype(piece));
        frame = frame.subspan(piece);
        if (staging_.size() == kStagingBytes && !writeWords(false))
            return false;
    }
    return true;
}

// Without final, only whole words go out and up to three bytes wait for the next frame: of 10
// staged bytes, 10 & ~3 = 8 are written. With final, everything goes, and finish must have padded
// the stream to whole words first, or the swaps would run past the end.
bool MonkeysAudioFileWriter::writeWords(bool final)
{
    const size_t count = final ? staging_.size() : staging_.size() & ~size_t(3);
    for (size_t i = 0; i < count; i += 4) {
        std::swap(staging_[i], staging_[i + 3]);
        std::swap(staging_[i + 1], staging_[i + 2]);
    }
    // Words are reversed in place before this write, so after a failure the staged bytes are no
    // longer in logical order and the call cannot be repeated.
    if (!writeAt(reservedDataStart_ + written_, std::span(staging_).first(count)))
        return false;
    written_ += qint64(count);
    staging_.erase(staging_.begin(), staging_.begin() + qint64(count));
    return true;
}

bool MonkeysAudioFileWriter::moveData(qint64 from, qint64 to, qint64 length)
{
    std::vector<char> buffer(size_t(std::min(length, kCopyBytes)));
    // Copies from the end when moving towards the end, so no byte is
    // overwritten before it has been read.
    const bool backwards = to > from;
    for (qint64 done = 0; done < length;) {
        const qint64 piece = std::min(length - done, kCopyBytes);
        // Moving 3 MiB towards the end copies the pieces at 2, 1 and 0 MiB. Overlap within a piece
        // does not matter, because it is read whole before it is written.
        const qint64 offset = backwards ? length - done - piece : done;
        if (!file_.seek(from + offset) || file_.read(buffer.data(), piece) != piece)
            return fail("Cannot read back");
        if (!file_.seek(to + offset) || file_.write(buffer.data(), piece) != piece)
            return fail("Cannot write");
        done += piece;
    }
    return true;
}

bool MonkeysAudioFileWriter::hashRange(QCryptographicHash &hash, qint64 offset, qint64 length)
{
    std::vector<char> buffer(size_t(std::min(std::max<qint64>(length, 1), kCopyBytes)));
    if (!file_.seek(offset))
        return fail("Cannot read back");
    for (qint64 done = 0; done < length;) {
        const qint64 piece = std::min(length - done, kCopyBytes);
        if (file_.read(buffer.data(), piece) != piece)
            return fail("Cannot read back");
        hash.addData(QByteArrayView(buffer.data(), piece));
        done += piece;
    }
    return true;
}

bool MonkeysAudioFileWriter::finish(const StreamInfo &info)
{
    const uint32_t frames = frameCount();
    // Never zero: a stream of 10 bytes gets 2, one of 8 bytes gets 4.
    const size_t padding = 4 - streamBytes_ % 4;
    staging_.insert(staging_.end(), padding, 0);
    if (!writeWords(true))
        return false;
    const qint64 dataBytes = written_;

    const std::vector<uint8_t> wave = waveHeader(info.format, info.pcmBytes);
    // One zero byte when a WAVE header is stored and the PCM length is odd, matching the byte that
    // waveHeader counted in the RIFF size.
    const std::vector<uint8_t> terminating(!wave.empty() && (info.pcmBytes & 1) ? 1 : 0, 0);
    // With 12 frames where 10 were expected, the start becomes 76 + 48 + 44 = 168 and the data
    // moves 8 bytes on from 160. Without a WAVE header the 44 bytes fall away.
    const qint64 dataStart = kSeekTableOffset + 4 * qint64(frames) + qint64(wave.size());
    const qint64 end = dataStart + dataBytes + qint64(terminating.size());
    if (uint64_t(end) > kLargestOffset) {
        tooLarge_ = true;
        errorText_ = QString("%1 would exceed the 4 GiB a Monkey's Audio file can address").arg(file_.fileName());
        return false;
    }
    if (dataStart != reservedDataStart_ && !moveData(reservedDataStart_, dataStart, dataBytes))
        return false;
    if (!writeAt(dataStart + dataBytes, terminating))
        return false;
    // Cuts off what remains past the end after the data has moved towards the front.
    if (!file_.resize(end))
        return fail("Cannot write");

    std::vector<uint8_t> headerAndSeekTable;
    LittleEndian(headerAndSeekTable)
        .u16(info.level)
        .u16(wave.empty() ? kCreateWaveHeader : 0)
        .u32(info.blocksPerFrame)
        .u32(info.finalFrameBlocks)
        .u32(frames)
        .u16(info.format.bitsPerSample)
        .u16(info.format.channels)
        .u32(info.format.sampleRate);
    // Entries are absolute file offsets, so the first one equals dataStart.
    for (uint32_t offset : frameOffsets_)
        LittleEndian(headerAndSeekTable).u32(uint32_t(dataStart + offset));
    if (!writeAt(kHeaderOffset, headerAndSeekTable) || !writeAt(dataStart - qint64(wave.size()), wave))
        return false;

    // Covered: WAVE header, frame data, terminating bytes, then the header
    // and seek table; not the descriptor that holds the sum.
    QCryptographicHash md5(QCryptographicHash::Md5);
    // Both ranges go into one hash, so their order is part of the result. They must be on disk in
    // final form by now.
    if (!hashRange(md5, dataStart - qint64(wave.size()), end - (dataStart - qint64(wave.size()))) ||
        !hashRange(md5, kHeaderOffset, qint64(headerAndSeekTable.size())))
        return false;
    const QByteArray sum = md5.result();

    std::vector<uint8_t> descriptor;
    LittleEndian(descriptor)
        .tag("MAC ")
        .u16(kFileVersion)
        .u16(0)
        .u32(kDescriptorBytes)
        .u32(kHeaderBytes)
        .u32(4 * frames)
        .u32(uint32_t(wave.size()))
        .u32(uint32_t(uint64_t(dataBytes)))
        .u32(uint32_t(uint64_t(dataBytes) >> 32))
        .u32(uint32_t(terminating.size()));
    descriptor.insert(descriptor.end(), sum.begin(), sum.end());
    if (!writeAt(0, descriptor))
        return false;

    file_.close();
    // An error that shows up only on closing still fails the call, and open_ stays true so that
    // discard removes the file.
    if (file_.error() != QFileDevice::NoError)
        return fail("Cannot write");
    open_ = false;
    return true;
}

void MonkeysAudioFileWriter::discard()
{
    // Only a file this writer created or truncated is removed: a path that
    // could not be opened may name somebody else's file.
    if (!open_)
        return;
    file_.close();
    file_.remove();
    open_ = false;
}
