// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/AudioTypes.h"

#include "platform/Handle.h"

#include <QString>

#include <cstdint>
#include <memory>

// Writes decoder output (packed little-endian signed PCM) as a RIFF WAVE
// file. The data goes to a hidden temporary file beside the target, which only
// `finish` renames into place, so that a failure or an interrupt leaves no
// output file; the destructor removes an unfinished one. The rename keeps the
// file whole without a flush to disk, which `setSync` asks for.
// Mono and stereo up to 16 bits in their usual order are plain PCM; every
// other stream is WAVE_FORMAT_EXTENSIBLE with a channel mask, which is 0 (no
// speaker assignment) when the channel order is not WAVE's.
class WaveFileWriter {
public:
    WaveFileWriter(const QString &path, const AudioStreamBasicDescription &format, const AudioChannelLayout *layout);
    ~WaveFileWriter();
    WaveFileWriter(const WaveFileWriter &) = delete;
    WaveFileWriter &operator=(const WaveFileWriter &) = delete;

    // Whether `finish` flushes the data to the disk before the rename.
    void setSync(bool sync) { _sync = sync; }

    // Creates the temporary file; false with `errorString` set on failure.
    bool open();
    // Appends frames as the decoder delivered them (8-bit samples are
    // converted to WAVE's unsigned form in place); false on failure.
    bool writeFrames(uint8_t *data, uint32_t byteCount);
    // Completes the header and renames the file into place.
    bool finish();
    QString errorString() const { return _errorString; }

    // The WAVE speaker mask for a layout's channel order, 0 when the order is
    // not WAVE's ascending speaker order or a channel has no WAVE speaker.
    static uint32_t channelMask(const AudioChannelLayout *layout, uint32_t channels);
    bool isExtensible() const;

private:
    QByteArray header() const;
    bool write(const void *data, size_t size);
    // Keeps the system's reason for the failure and removes the temporary file.
    bool fail();
    void removeTemporary();

    QString _target;
    QString _temporary;
    // The stream's buffer: large, so that the audio goes to the system in a
    // few big writes. Declared before the stream, which it outlives.
    std::unique_ptr<char[]> _buffer;
    FileHandle _file;
    bool _sync = false;
    AudioStreamBasicDescription _format;
    uint32_t _channelMask;
    uint64_t _dataBytes = 0;
    QString _errorString;
};
