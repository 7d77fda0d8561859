// SPDX-License-Identifier: GPL-3.0-or-later
#include "WaveFileWriter.h"

#include "platform/FileSystem.h"
#include "platform/Localization.h"
#include "platform/TemporaryFiles.h"
#include "platform/ZNException.h"

#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds a WAVE file in three calls that must come in order: `open`, `writeFrames` as often as
// needed, then `finish`. `open` writes a header for zero bytes of audio, `writeFrames` adds to
// `_dataBytes`, and `finish` writes the header again over the first one with the sizes that count
// gives. A non-empty `_temporary` marks an unfinished file, and `removeTemporary` acts only then.
constexpr uint16_t kWaveFormatPCM = 0x0001;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
// KSDATAFORMAT_SUBTYPE_PCM, 00000001-0000-0010-8000-00AA00389B71, in file order.
constexpr uint8_t kSubtypePCM[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                     0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// `channelMask` compares these values, so their numeric order matters: the back pair (0x10, 0x20)
// comes before the side pair (0x200, 0x400).
enum : uint32_t {
    kSpeakerFrontLeft = 0x1,
    kSpeakerFrontRight = 0x2,
    kSpeakerFrontCenter = 0x4,
    kSpeakerLowFrequency = 0x8,
    kSpeakerBackLeft = 0x10,
    kSpeakerBackRight = 0x20,
    kSpeakerBackCenter = 0x100,
    kSpeakerSideLeft = 0x200,
    kSpeakerSideRight = 0x400,
};

// The mask a plain PCM header implies: 0x4 for mono, 0x3 for stereo. `isExtensible` compares the
// real mask with it.
uint32_t defaultMask(uint32_t channels)
{
    return channels == 1 ? kSpeakerFrontCenter : channels == 2 ? kSpeakerFrontLeft | kSpeakerFrontRight : 0;
}

void append16(QByteArray &bytes, uint16_t value)
{
    // The explicit length keeps zero bytes: 1 becomes 01 00, and an append that stops at a
    // terminator would lose the second byte.
    char le[2];
    qToLittleEndian(value, le);
    bytes.append(le, 2);
}

void append32(QByteArray &bytes, uint32_t value)
{
    char le[4];
    qToLittleEndian(value, le);
    bytes.append(le, 4);
}

} // namespace

WaveFileWriter::WaveFileWriter(const QString &path, const AudioStreamBasicDescription &format,
                               const AudioChannelLayout *layout)
    : _target(path), _format(format), _channelMask(channelMask(layout, format.mChannelsPerFrame))
{
}

WaveFileWriter::~WaveFileWriter()
{
    removeTemporary();
}

void WaveFileWriter::removeTemporary()
{
    if (_temporary.isEmpty())
        return;
    // Closing flushes what is still buffered, so this comes before the removal and while `_buffer`
    // is alive.
    _file.reset();
    QFile::remove(_temporary);
    TemporaryFiles::forget(_temporary);
    _temporary.clear();
}

bool WaveFileWriter::write(const void *data, size_t size)
{
    // With an item size of 1 the result counts bytes, so a short write shows as a difference.
    // Success may only mean that the bytes reached the buffer; a full disk can show up as late as
    // the flush in `finish`.
    return std::fwrite(data, 1, size, _file.get()) == size;
}

bool WaveFileWriter::fail()
{
    // Read first, because closing and removing the file can overwrite errno.
    _errorString = QString::fromLocal8Bit(std::strerror(errno));
    removeTemporary();
    return false;
}

uint32_t WaveFileWriter::channelMask(const AudioChannelLayout *layout, uint32_t channels)
{
    const std::vector<uint32_t> labels = channelLabelsForLayout(layout);
    if (labels.size() != channels)
        return 0;
    // A rear pair moves the surround pair to the side speakers. Left, right, center, LFE, left and
    // right surround give 0x3F; with the rear pair placed before the surrounds the mask is 0x63F.
    // With the rear pair last, 0x10 follows 0x400 and the result is 0.
    bool hasRear = false;
    for (uint32_t label : labels)
        hasRear =
            hasRear || label == kAudioChannelLabel_RearSurroundLeft || label == kAudioChannelLabel_RearSurroundRight;

    uint32_t mask = 0;
    uint32_t previous = 0;
    for (uint32_t label : labels) {
        uint32_t speaker = 0;
        switch (label) {
        case kAudioChannelLabel_Left:
            speaker = kSpeakerFrontLeft;
            break;
        case kAudioChannelLabel_Right:
            speaker = kSpeakerFrontRight;
            break;
        case kAudioChannelLabel_Center:
            speaker = kSpeakerFrontCenter;
            break;
        case kAudioChannelLabel_LFEScreen:
            speaker = kSpeakerLowFrequency;
            break;
        case kAudioChannelLabel_LeftSurround:
            speaker = hasRear ? kSpeakerSideLeft : kSpeakerBackLeft;
            break;
        case kAudioChannelLabel_RightSurround:
            speaker = hasRear ? kSpeakerSideRight : kSpeakerBackRight;
            break;
        case kAudioChannelLabel_CenterSurround:
            speaker = kSpeakerBackCenter;
            break;
        case kAudioChannelLabel_RearSurroundLeft:
            speaker = kSpeakerBackLeft;
            break;
        case kAudioChannelLabel_RearSurroundRight:
            speaker = kSpeakerBackRight;
            break;
        default:
            return 0;
        }
        // WAVE channels come in ascending speaker order; any other order has no mask.
        if (speaker <= previous)
            return 0;
        // The test above also refuses a repeated speaker, so a finished mask has exactly one bit
        // per channel.
        previous = speaker;
        mask |= speaker;
    }
    return mask;
}

bool WaveFileWriter::isExtensible() const
{
    // 16-bit stereo in left, right order has mask 0x3 and stays plain; in right, left order the
    // mask is 0, which differs from 0x3 and makes it extensible.
    return _format.mChannelsPerFrame > 2 || _format.mBitsPerChannel > 16 ||
           _channelMask != defaultMask(_format.mChannelsPerFrame);
}

QByteArray WaveFileWriter::header() const
{
    const bool extensible = isExtensible();
    const uint32_t fmtSize = extensible ? 40 : 16;
    // Chunks are padded to an even length. The pad byte counts in the RIFF size but not in the
    // data size.
    const uint32_t pad = uint32_t(_dataBytes & 1);
    const uint32_t blockAlign = _format.mBytesPerFrame;
    const auto sampleRate = uint32_t(std::lround(_format.mSampleRate));

    QByteArray bytes;
    bytes.append("RIFF");
    // Everything after this field: "WAVE", the fmt chunk, the data chunk and the pad. 1000 bytes
    // of plain PCM give 4 + 8 + 16 + 8 + 1000 = 1036, in a file of 1044 bytes.
    append32(bytes, uint32_t(4 + 8 + fmtSize + 8 + _dataBytes + pad));
    bytes.append("WAVE");
    bytes.append("fmt ");
    append32(bytes, fmtSize);
    append16(bytes, extensible ? kWaveFormatExtensible : kWaveFormatPCM);
    append16(bytes, uint16_t(_format.mChannelsPerFrame));
    append32(bytes, sampleRate);
    append32(bytes, sampleRate * blockAlign);
    append16(bytes, uint16_t(blockAlign));
    append16(bytes, uint16_t(_format.mBitsPerChannel));
    if (extensible) {
        // The bytes of the extension that follow: 2 for the valid bits, 4 for the mask and 16 for
        // the subtype.
        append16(bytes, 22);
        append16(bytes, uint16_t(_format.mBitsPerChannel));
        append32(bytes, _channelMask);
        bytes.append(reinterpret_cast<const char *>(kSubtypePCM), sizeof kSubtypePCM);
    }
    bytes.append("data");
    append32(bytes, uint32_t(_dataBytes));
    return bytes;
}

bool WaveFileWriter::open()
{
    // The header stores the channel count and the bytes per frame in 16 bits.
    if (_format.mChannelsPerFrame == 0 || _format.mChannelsPerFrame > 0xFFFF || _format.mBytesPerFrame > 0xFFFF) {
        _errorString = localizedString("The Audio Format Cannot Be Stored In A WAVE File.");
        return false;
    }
    try {
        _temporary = createTemporaryFileBeside(_target);
    } catch (const ZNException &e) {
        _errorString = e.reason();
        return false;
    }
    _file.reset(std::fopen(QFile::encodeName(_temporary).constData(), "wb"));
    if (!_file)
        return fail();
    constexpr size_t kBufferBytes = 256 * 1024;
    _buffer.reset(new char[kBufferBytes]);
    // Must come before the first read or write on the stream.
    std::setvbuf(_file.get(), _buffer.get(), _IOFBF, kBufferBytes);
    // The header's length depends on the format and mask alone, so the final one covers this one
    // exactly.
    const QByteArray placeholder = header();
    if (!write(placeholder.constData(), size_t(placeholder.size())))
        return fail();
    return true;
}

bool WaveFileWriter::writeFrames(uint8_t *data, uint32_t byteCount)
{
    // RIFF sizes are 32-bit: the whole file must stay below 4 GiB.
    const uint64_t limit = 0xFFFFFFFFull - (4 + 8 + 40 + 8 + 1);
    // The limit assumes the longer header and a pad byte for every file. The sum is 64-bit and
    // cannot wrap. No system call failed here, so `fail` is not used and the temporary file stays
    // until the destructor.
    if (_dataBytes + byteCount > limit) {
        _errorString = localizedString("The Decoded Audio Is Too Long For A WAVE File.");
        return false;
    }
    // Flipping the top bit maps -128 to 0, 0 to 128 and 127 to 255. The caller's buffer keeps the
    // converted samples.
    if (_format.mBitsPerChannel == 8)
        for (uint32_t i = 0; i < byteCount; ++i)
            data[i] ^= 0x80;
    if (!write(data, byteCount))
        return fail();
    _dataBytes += byteCount;
    return true;
}

bool WaveFileWriter::finish()
{
    // Three frames of 24-bit mono are 9 bytes and need a pad. `_dataBytes` stays 9, as the data
    // size must not include it.
    if (_dataBytes & 1 && !write("", 1))
        return fail();
    const QByteArray complete = header();
    if (std::fseek(_file.get(), 0, SEEK_SET) != 0 || !write(complete.constData(), size_t(complete.size())) ||
        std::fflush(_file.get()) != 0)
        return fail();
    // Follows the flush, since it covers only data the stream has already handed to the system.
    if (_sync && ::fdatasync(fileno(_file.get())) != 0)
        return fail();
    if (!closeFile(_file))
        return fail();
    giveNewFilePermissions(_temporary);
    // The error arrives as a return value, so it is reported directly and not through `fail`,
    // which reads errno.
    if (const int error = renameReplacing(_temporary, _target); error != 0) {
        _errorString = QString::fromLocal8Bit(std::strerror(error));
        removeTemporary();
        return false;
    }
    TemporaryFiles::forget(_temporary);
    // The file now belongs to the target path; clearing the name turns the destructor's cleanup
    // into a no-op.
    _temporary.clear();
    return true;
}
