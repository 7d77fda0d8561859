// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/vorbis/OggVorbisDecoder.h"

#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/ZNException.h"

#include <QFile>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

[[noreturn]] void raise(const char *message)
{
    throw ZNException::internalInconsistency(localizedString(message, "Exceptions"));
}

// Whether the file's last Ogg page is complete and ends its stream: a file
// cut anywhere lacks that page, and libvorbisfile would end quietly at the
// last complete page before the cut.
bool endsWithLastPage(const QString &path)
{
    // An Ogg page has at most 27 header bytes, 255 segment sizes and 255 * 255 = 65025 body bytes,
    // so a final page always fits in this tail.
    constexpr qint64 kTail = 65536 + 27 + 255;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    const qint64 start = std::max<qint64>(0, size - kTail);
    if (!file.seek(start))
        return false;
    const QByteArray tail = file.read(size - start);
    // Searches backwards for the last page header. The guard at 0 matters because lastIndexOf
    // takes -1 as "from the last byte" and the loop would start over.
    for (qsizetype at = tail.lastIndexOf("OggS"); at >= 0; at = at > 0 ? tail.lastIndexOf("OggS", at - 1) : -1) {
        // "OggS" can also occur inside packet data, so a match counts only with a whole fixed
        // header and stream version 0 behind it.
        if (tail.size() - at < 27 || tail[at + 4] != 0)
            continue;
        const int segments = uint8_t(tail[at + 26]);
        if (tail.size() - at < 27 + segments)
            continue;
        // The segment table holds the body's size: three segments of 255, 255 and 40 bytes give 27
        // + 3 + 550 = 580.
        qsizetype length = 27 + segments;
        for (int i = 0; i < segments; ++i)
            length += uint8_t(tail[at + 27 + i]);
        // The last plausible header decides alone: its page must lie wholly in the file and carry
        // the end-of-stream flag, 0x04. Bytes after the page are tolerated.
        return at + length <= tail.size() && (uint8_t(tail[at + 5]) & 0x04) != 0;
    }
    return false;
}

} // namespace

OggVorbisDecoder::~OggVorbisDecoder()
{
    if (_fileOpen && ov_clear(&_oggVorbisFile) != 0)
        qWarning("ov_clear failed");
}

bool OggVorbisDecoder::open()
{
    FILE *file = std::fopen(QFile::encodeName(inFilePath()).constData(), "r");
    if (!file)
        throw ZNException::internalInconsistency(
            formatString(localizedString("Opening Input File Failed: %s.", "Exceptions"),
                         {QString::fromLocal8Bit(std::strerror(errno))}));

    // Until ov_test succeeds the file is ours to close; afterwards ov_clear closes it.
    if (ov_test(file, &_oggVorbisFile, nullptr, 0) != 0) {
        std::fclose(file);
        raise("Failed ov_test.  Not a vaild Ogg Vorbis file.");
    }
    // Set before the next steps, so that the destructor clears the libvorbisfile state and closes
    // the file if one of them throws.
    _fileOpen = true;

    if (ov_test_open(&_oggVorbisFile) != 0)
        raise("Failed ov_test_open.  Could not open input file.");

    vorbis_info *info = ov_info(&_oggVorbisFile, -1);
    if (!info)
        raise("Failed ov_info. Unable to get Ogg Vorbis Info.");

    const uint32_t channels = info->channels > 0 ? uint32_t(info->channels) : 0;
    if (!setDecodeFormat(double(info->rate), channels, 16))
        return false;
    setChannelLayout(vorbisChannelLayout(channels));
    _totalFrames = ov_pcm_total(&_oggVorbisFile, -1);
    // Reads through its own file handle, so libvorbisfile's position is untouched. The result is
    // used only when decoding reaches the end.
    _endsWithLastPage = endsWithLastPage(inFilePath());
    return true;
}

void OggVorbisDecoder::fillPCMBuffer()
{
    RingBuffer &ring = pcmBuffer();
    uint8_t *out = ring.exposeBufferForWriting();
    const uint32_t space = ring.freeSpaceAvailable();
    const uint32_t bytesPerFrame = _decodeFormat.mBytesPerFrame;
    // libvorbisfile rejects a read with no room for one frame; a buffer that
    // full needs emptying, not filling.
    if (space < bytesPerFrame)
        return;

    uint32_t total = 0;
    for (;;) {
        int bitstream = 0;
        // Little-endian, 2 bytes per sample, signed, matching the 16 bits set in open(). One call
        // may return far less than asked, hence the loop.
        long n =
            ov_read(&_oggVorbisFile, reinterpret_cast<char *>(out + total), int(space - total), 0, 2, 1, &bitstream);
        if (n < 0)
            raise("ov_read Failed.");
        // A later link with another channel count would shift every frame after it.
        if (n > 0) {
            vorbis_info *info = ov_info(&_oggVorbisFile, bitstream);
            if (info && uint32_t(info->channels) != _decodeFormat.mChannelsPerFrame) {
                // Hands over the frames of earlier reads before throwing; the read in the new
                // format is left out.
                ring.wroteBytes(total);
                throw ZNException::internalInconsistency(formatString(
                    localizedString("Chained Ogg Vorbis Stream Changes From %d To %d Channels.", "Exceptions"),
                    {_decodeFormat.mChannelsPerFrame, info->channels}));
            }
        }
        total += uint32_t(n);
        if (n == 0) {
            setEndOfFile();
            ring.wroteBytes(total);
            if (!_endsWithLastPage)
                throw ZNException(
                    ZNException::IllegalInput,
                    formatString(localizedString("The Ogg Vorbis Stream Of File %@ Ends Before Its Last Page After "
                                                 "%lld Frames.",
                                                 "Exceptions"),
                                 {inFilePath(), currentFrame() + int64_t(total / bytesPerFrame)}));
            return;
        }
        // Stops once the room left is no more than the last read. With 16384 bytes of space and
        // reads of 4096, that is after 12288. Going on therefore means room for at least one more
        // frame, which ov_read needs.
        if (total >= space - uint32_t(n)) {
            ring.wroteBytes(total);
            return;
        }
    }
}
