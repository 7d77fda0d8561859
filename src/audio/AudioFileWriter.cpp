// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/AudioFileWriter.h"

#include "platform/ZNException.h"

// Checks and counts what callers write, leaving the encoding to a subclass's writeFrames and
// finish. A subclass reports trouble by returning fail(), which keeps the text for errorText.
// Writes must come before close.
AudioFileWriter::AudioFileWriter(QString path, const AudioFileWriteOptions &options)
    : _path(std::move(path)), _options(options)
{
}

AudioFileWriter::~AudioFileWriter() = default;

uint32_t AudioFileWriter::clientBytesPerFrame() const
{
    // 24-bit stereo gives 24 / 8 * 2 = 6 bytes.
    return _options.clientBitsPerChannel / 8 * _options.format.mChannelsPerFrame;
}

OSStatus AudioFileWriter::write(std::span<const uint8_t> pcm, uint32_t frames)
{
    ZNRequire(!_closed, "!closed");
    ZNRequire(pcm.size() >= size_t(frames) * clientBytesPerFrame(), "pcm.size >= frames * bytesPerFrame");
    if (frames == 0)
        return 0;
    const OSStatus status = writeFrames(pcm.first(size_t(frames) * clientBytesPerFrame()), frames);
    if (status == 0)
        _framesWritten += frames;
    return status;
}

OSStatus AudioFileWriter::close()
{
    if (_closed)
        return 0;
    // Set before finish runs, so a failed finish is not retried: a second close returns 0.
    _closed = true;
    return finish();
}

OSStatus AudioFileWriter::fail(OSStatus status, const QString &text)
{
    _errorText = text;
    return status;
}
