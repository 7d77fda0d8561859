// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/AudioFileTypes.h"
#include "audio/AudioFileWriteOptions.h"

#include <QString>

#include <cstdint>
#include <span>

// A file being written through the audio file service (AudioFileService::
// createForWriting). The caller hands it packed little-endian signed-integer
// PCM at the file's rate and channel count and at the options' client width;
// the writer converts samples to what its library takes, encodes and writes.
// `close` finishes the file (flushes the encoder, writes the trailer and the
// final sizes); a writer destroyed without `close` leaves an unfinished file,
// which its owner removes. Subclasses bind a library: libsndfile for the PCM
// containers, FFmpeg's encoders and muxers for the compressed formats.
class AudioFileWriter {
public:
    virtual ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter &) = delete;
    AudioFileWriter &operator=(const AudioFileWriter &) = delete;

    const QString &path() const { return _path; }
    const AudioFileWriteOptions &options() const { return _options; }
    // The bytes of one client frame.
    uint32_t clientBytesPerFrame() const;

    // Writes `frames` frames; `pcm` holds at least that many. Non-zero on
    // failure, with the library's words in `errorText`.
    OSStatus write(std::span<const uint8_t> pcm, uint32_t frames);
    // Finishes the file. Non-zero on failure; a second call does nothing.
    OSStatus close();

    int64_t framesWritten() const { return _framesWritten; }
    // Frames an encoder puts before the first sample and after the last
    // one to fill its last packet; 0 for uncompressed formats. Known after
    // `close`.
    uint32_t primingFrames() const { return _primingFrames; }
    uint32_t remainderFrames() const { return _remainderFrames; }

    // The failing library's own words for the last failure ("libsndfile:
    // …", "FFmpeg: …").
    const QString &errorText() const { return _errorText; }

protected:
    AudioFileWriter(QString path, const AudioFileWriteOptions &options);

    virtual OSStatus writeFrames(std::span<const uint8_t> pcm, uint32_t frames) = 0;
    virtual OSStatus finish() = 0;

    OSStatus fail(OSStatus status, const QString &text);

    uint32_t _primingFrames = 0;
    uint32_t _remainderFrames = 0;

private:
    QString _path;
    AudioFileWriteOptions _options;
    int64_t _framesWritten = 0;
    bool _closed = false;
    QString _errorText;
};
