// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/AudioTypes.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Reads the chunk structure of the chunked audio containers (RIFF WAVE and
// its big-endian and 64-bit variants, AIFF and AIFF-C, CAF) straight from the
// file: the chunk list, and from the format, layout and information chunks
// the facts that the codec libraries do not hand out. Only headers are read
// while walking; payloads are read on request. Every size is checked against
// the file's size and the number of chunks is bounded, so a damaged or hostile
// file ends the walk instead of sending it past the end of the file.
class AudioChunkWalker {
public:
    enum class Container { Unknown, RIFF, RIFX, RF64, AIFF, AIFC, CAF };

    struct Chunk {
        uint32_t id;
        int64_t offset; // of the payload
        int64_t size;   // of the payload as declared
        bool complete;  // the whole payload lies within the file
    };

    static constexpr int kMaximumChunks = 65536;
    // Payloads above this size are not read into memory.
    static constexpr int64_t kMaximumPayloadSize = 64 << 20;

    // Opens the file read-only and walks it; a file that is not one of the
    // containers gives Container::Unknown and no chunks.
    explicit AudioChunkWalker(const QString &path);

    Container container() const { return _container; }
    const std::vector<Chunk> &chunks() const { return _chunks; }
    const Chunk *firstChunk(uint32_t id) const;
    // The payload of a complete chunk of at most kMaximumPayloadSize bytes.
    std::optional<QByteArray> readPayload(const Chunk &chunk) const;

    // Whether a chunk id carries the container's own structure (format,
    // audio, packet table) rather than user data.
    bool isStructureChunk(uint32_t id) const;

    // The data format the format chunk describes, as a stream description.
    std::optional<AudioStreamBasicDescription> dataFormat() const { return _dataFormat; }
    // The layout the file declares (WAVE channel mask, CAF or AIFF "chan"
    // chunk); nullptr when it declares none.
    AudioChannelLayoutPtr channelLayout() const;
    // Key and value pairs of a CAF "info" chunk, in file order.
    QList<QPair<QString, QString>> cafInformation() const;
    // Bytes of audio data, or -1 when unknown.
    int64_t audioDataSize() const { return _audioDataSize; }
    // Bytes of audio data the audio chunk declares, which may be more than
    // the file holds (a cut file); -1 when it declares none (CAF's "to the
    // end", or the sizes writers leave when they cannot seek back).
    int64_t declaredAudioDataSize() const { return _declaredAudioDataSize; }
    // The valid frames of a CAF packet table, or -1.
    int64_t packetTableValidFrames() const;

private:
    void walkRIFF(bool bigEndian, bool rf64);
    void walkAIFF(bool aifc);
    void walkCAF();
    bool addChunk(uint32_t id, int64_t offset, int64_t size);
    void parseWAVEFormat(const QByteArray &fmt, bool bigEndian);
    void parseAIFFCommon(const QByteArray &comm);
    void parseCAFDescription(const QByteArray &desc);

    mutable QFile _file;
    int64_t _fileSize = 0;
    Container _container = Container::Unknown;
    std::vector<Chunk> _chunks;
    std::optional<AudioStreamBasicDescription> _dataFormat;
    uint32_t _channelMask = 0;
    int64_t _audioDataSize = -1;
    int64_t _declaredAudioDataSize = -1;
    bool _dataChunkToEnd = false;
    static constexpr int64_t kStreamedSizeMark = 0x7F000000;
};
