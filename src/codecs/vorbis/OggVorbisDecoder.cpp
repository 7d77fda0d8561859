// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/vorbis/OggVorbisDecoder.h"

#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/ZNException.h"

#include <QFile>
#include <QtGlobal>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Decodes Ogg Vorbis files to interleaved 16-bit PCM in the ring buffer of the base class. open()
// checks the file, finishes opening it and fixes the output format from the first link; it has to
// succeed before fillPCMBuffer() may run. Each fill reads until the free space is nearly used up
// or the stream ends, and libvorbisfile keeps the position between calls. Errors leave as
// exceptions, with the file closed by the destructor once libvorbisfile owns it.
[[noreturn]] void raise(const char *message)
{
    throw ZNException::internalInconsistency(localizedString(message, "Exceptions"));
}

} // namespace

OggVorbisDecoder::~OggVorbisDecoder()
{
    // A destructor must not throw, so a failure is just logged.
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
    // Set before the second opening stage, so that the destructor still clears the file if that
    // stage throws.
    _fileOpen = true;

    if (ov_test_open(&_oggVorbisFile) != 0)
        raise("Failed ov_test_open.  Could not open input file.");

    vorbis_info *info = ov_info(&_oggVorbisFile, -1);
    if (!info)
        raise("Failed ov_info. Unable to get Ogg Vorbis Info.");

    // A count of zero or less is passed on as 0 and does not wrap to a huge unsigned number.
    const uint32_t channels = info->channels > 0 ? uint32_t(info->channels) : 0;
    // The 16 bits match the word size of 2 bytes asked of ov_read.
    if (!setDecodeFormat(double(info->rate), channels, 16))
        return false;
    setChannelLayout(vorbisChannelLayout(channels));
    _totalFrames = ov_pcm_total(&_oggVorbisFile, -1);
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

    // One ov_read returns no more than one decoded packet, so the loop gathers several. The bytes
    // are reported to the ring once, on leaving.
    uint32_t total = 0;
    for (;;) {
        int bitstream = 0;
        // The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples.
        long n =
            ov_read(&_oggVorbisFile, reinterpret_cast<char *>(out + total), int(space - total), 0, 2, 1, &bitstream);
        if (n < 0)
            raise("ov_read Failed.");
        // A later link with another channel count would shift every frame after it.
        if (n > 0) {
            vorbis_info *info = ov_info(&_oggVorbisFile, bitstream);
            if (info && uint32_t(info->channels) != _decodeFormat.mChannelsPerFrame) {
                // Hands over the frames of the earlier links; the read just made is not yet in
                // total.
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
            return;
        }
        // Stops unless there is more room than the last read took, so the next call has space for
        // at least one frame. With 16384 bytes of space and reads of 4096, it stops at 12288.
        if (total >= space - uint32_t(n)) {
            ring.wroteBytes(total);
            return;
        }
    }
}
