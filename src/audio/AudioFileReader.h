// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/AudioChunkWalker.h"
#include "audio/AudioFileTypes.h"
#include "audio/AudioTypes.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// A file opened read-only by the audio file service (AudioFileService). It
// answers the container-level questions (type, data format, layout, length,
// duration, bit rate, information dictionary, user-data chunks) and reads the
// audio as packed little-endian signed-integer PCM in a client format of the
// caller's choosing. Subclasses bind a codec library; the chunk-level facts of
// RIFF, AIFF and CAF files come from the shared chunk walker, whichever
// library decodes the audio.
class AudioFileReader {
public:
    virtual ~AudioFileReader();
    AudioFileReader(const AudioFileReader &) = delete;
    AudioFileReader &operator=(const AudioFileReader &) = delete;

    const QString &path() const { return _path; }
    // Container type code ("WAVE", "AIFF", "caff", "m4af", ...).
    uint32_t fileType() const { return _fileType; }
    // The file's own data format: "lpcm" with its flags and width, or a
    // compressed format ("alac" with the source depth in its flags, ".mp3",
    // "aac ", "ulaw", ...).
    AudioStreamBasicDescription dataFormat() const { return _dataFormat; }
    // The channel layout the file declares; without one, Mono or Stereo for
    // one or two channels and the Unknown tag otherwise.
    AudioChannelLayoutPtr channelLayout() const;
    // Frames that reading delivers, at the file's rate.
    virtual OSStatus lengthFrames(int64_t &frames) const = 0;
    // Frames the container declares, which a cut file no longer holds: the
    // audio chunk's declared size in whole packets for formats of fixed-size
    // packets; -1 when it declares none. (A CAF packet table is no measure:
    // FFmpeg counts whole packets in its valid frames.)
    virtual int64_t declaredFrames() const;
    // Whether the file holds audio bytes, so that delivering no frame from it
    // is a failure rather than an empty file.
    virtual bool holdsAudioData() const { return walker().audioDataSize() > 0; }
    double estimatedDuration() const { return _estimatedDuration; }
    // Bits per second; 0 when unknown.
    uint32_t bitRate() const { return _bitRate; }
    // The information dictionary, by the keys "artist",
    // "album", "title", "comments", "copyright", "genre", "composer", "year",
    // "track number", "tempo", "key signature", "encoding application",
    // "ISRC", "approximate duration in seconds".
    const QMap<QString, QString> &infoDictionary() const { return _infoDictionary; }

    // User-data chunks: every chunk of a RIFF, AIFF or CAF file but those that
    // carry the format, the audio and the packet table.
    std::vector<uint32_t> userDataIDs() const;
    uint32_t userDataCount(uint32_t id) const;
    std::optional<int64_t> userDataSize(uint32_t id, uint32_t index) const;
    // The payload; nothing for a missing, truncated or oversized chunk.
    std::optional<QByteArray> userData(uint32_t id, uint32_t index) const;

    // Reading. The client format is linear PCM with flags 12 (signed, packed,
    // little-endian), 8, 16, 24 or 32 bits, the file's rate and channel count.
    AudioStreamBasicDescription clientDataFormat() const { return _clientFormat; }
    OSStatus setClientDataFormat(const AudioStreamBasicDescription &format);
    // Reads up to ioNumberFrames frames into the first buffer (bounded by its
    // mDataByteSize); fewer only at the end. ioNumberFrames and the buffer's
    // mDataByteSize come back with what was read.
    OSStatus read(uint32_t &ioNumberFrames, AudioBufferList *ioData);

    // The width a reader delivers the file at by nature: the source's width
    // when it is 8, 16, 24 or 32 bits (Apple Lossless by its depth flag,
    // 20 bits in 24), otherwise 16.
    uint32_t naturalClientBits() const;

    // The failing library's own words for the last failed call ("libsndfile:
    // …", "FFmpeg: …"); empty when it gave none.
    const QString &errorText() const { return _errorText; }

protected:
    AudioFileReader(QString path, std::unique_ptr<AudioChunkWalker> walker);

    // Decodes up to `frames` frames at the client width into `out`.
    virtual OSStatus readFrames(uint8_t *out, uint32_t frames, uint32_t bits, uint32_t &framesRead) = 0;

    // Takes the file's own description where the walker read one, unless it
    // disagrees with what the library delivers (`delivered`).
    void setDataFormat(const AudioStreamBasicDescription &delivered);
    // Completes the information dictionary with what every file has and sets
    // the default client format, once the other facts are known.
    void finishDescription();
    // The walker's layout, or Mono, Stereo or Unknown by channel count.
    void setLayoutFromFileOrChannelCount(AudioChannelLayoutPtr fromCodec);

    const AudioChunkWalker &walker() const { return *_walker; }
    // packets × framesPerPacket, at most INT64_MAX.
    static int64_t packetsToFrames(int64_t packets, uint32_t framesPerPacket);
    void setErrorText(const QString &text) const { _errorText = text; }

    uint32_t _fileType = 0;
    AudioStreamBasicDescription _dataFormat{};
    AudioChannelLayoutPtr _channelLayout;
    double _estimatedDuration = 0;
    uint32_t _bitRate = 0;
    QMap<QString, QString> _infoDictionary;
    AudioStreamBasicDescription _clientFormat{};

private:
    const AudioChunkWalker::Chunk *userDataChunk(uint32_t id, uint32_t index) const;

    QString _path;
    std::unique_ptr<AudioChunkWalker> _walker;
    mutable QString _errorText;
};
