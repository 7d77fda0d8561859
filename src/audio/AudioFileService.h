// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/AudioFileReader.h"
#include "audio/AudioFileTypes.h"
#include "audio/AudioFileWriteOptions.h"
#include "audio/AudioFileWriter.h"
#include "audio/AudioTypes.h"
#include "audio/BitRateRange.h"
#include "audio/WritableFileType.h"

#include <QMap>
#include <QString>

#include <memory>
#include <vector>

// The audio file service: opening the common audio file formats (WAVE, AIFF,
// CAF, NeXT/Sun, Sound Designer II, MP3, MPEG-4, 3GP, AMR, …) and telling what
// they are. The PCM containers go to libsndfile, the compressed formats to
// FFmpeg (in its module, opened the first time a file needs it; when it
// cannot be loaded, its text is the reason); the caller sees one kind of
// reader, with four-character container, format and status codes, and the
// failing library's own text.
//
// Writing goes the same two ways: libsndfile for linear PCM, µ-law, A-law and
// IMA ADPCM, FFmpeg's encoders and muxers for AAC, Apple Lossless and AMR.
// The capability answers (the catalogue of writable containers and their
// encodings, the encoders' rates, channel counts and bit rates) come from
// what the two libraries of this build accept, asked once per process, so
// that nothing is offered that creating a file would refuse.
class AudioFileService {
public:
    AudioFileService() = delete;

    // Opens a file read-only. On failure nullptr and the status: -43 for a
    // missing file, "prm?" for one that cannot be read, "typ?" for content of
    // no known type, "dta?" for a known container that cannot be parsed,
    // "fmt?" for a known container holding a codec outside the set. `reason`
    // gets the system's or each library's own words for the failure.
    static std::unique_ptr<AudioFileReader> openForReading(const QString &path, OSStatus *status = nullptr,
                                                           QString *reason = nullptr);

    // The service's name for a container type ("WAVE", "AIFF", "CAF",
    // "MPEG Layer 3", "Apple MPEG-4 Audio", ...); empty for unknown codes.
    static QString fileTypeName(uint32_t fileType);
    // The service's name for a data format identifier and its flags
    // ("Linear PCM, 24-bit little-endian signed integer", "AAC",
    // "Apple Lossless", ...).
    static QString formatName(const AudioStreamBasicDescription &format);

    // Creates a file for writing; nullptr with the status and the library's
    // reason when the combination is not written or the file cannot be made
    // (nothing is left at `path` then).
    static std::unique_ptr<AudioFileWriter> createForWriting(const QString &path, const AudioFileWriteOptions &options,
                                                             OSStatus *status = nullptr, QString *reason = nullptr);

    // Every container the service writes, with the encodings each holds,
    // sorted by name ignoring case.
    static const std::vector<WritableFileType> &writableFileTypes();
    // Whether FFmpeg's writer may add encodings to the container (the MPEG-4
    // family, 3GP, 3GPP-2, CAF, AMR). Every other container's entry is
    // libsndfile's alone, and asking about it (writableFileType,
    // canWriteFileType, sndfileWritableFileTypes) does not open FFmpeg's
    // module.
    static bool mayWriteThroughFFmpeg(uint32_t fileType);
    // libsndfile's part of the catalogue, sorted the same way.
    static const std::vector<WritableFileType> &sndfileWritableFileTypes();
    static const WritableFileType *writableFileType(uint32_t fileType);
    static bool canWriteFileType(uint32_t fileType);
    // Whether the container holds the data format (identifier; for linear
    // PCM the width, float or integer and the byte order of wider samples;
    // for Apple Lossless the depth in the flags).
    static bool canWrite(uint32_t fileType, const AudioStreamBasicDescription &format);

    // An encoder's sample rates, ascending; empty when it takes any rate
    // (linear PCM and the other uncompressed encodings).
    static std::vector<uint32_t> encodeSampleRates(uint32_t formatID);
    // The encoder's rate for a requested one: the lowest it takes at or above
    // the request, else its highest; the request itself when it takes any.
    static uint32_t fittedSampleRate(uint32_t formatID, uint32_t sampleRate);
    // An encoder's channel counts, ascending; empty when it takes any count.
    static std::vector<uint32_t> encodeChannelCounts(uint32_t formatID);
    static std::vector<BitRateControlMode> bitRateControlModes(uint32_t formatID);
    static std::vector<BitRateRange> applicableBitRates(uint32_t formatID, BitRateControlMode mode, double sampleRate,
                                                        uint32_t channels);
    // The bit rate the encoder picks itself; 0 when it has none.
    static uint32_t defaultBitRate(uint32_t formatID, BitRateControlMode mode, double sampleRate, uint32_t channels);

    // The version of the library that encodes a format (libavcodec's for
    // FFmpeg's encoders, libsndfile's otherwise), as one number.
    static uint32_t encoderVersion(uint32_t formatID);

    // Sets entries of a file's information dictionary, keeping the others
    // (CAF files: the "info" chunk). False with the reason for a container
    // without one.
    static bool updateInfoDictionary(const QString &path, const QMap<QString, QString> &entries,
                                     QString *reason = nullptr);
    // Stores a user-data chunk (WAVE and CAF): replaces the index-th chunk of
    // the identifier, or adds one.
    static bool setUserData(const QString &path, uint32_t id, uint32_t index, const QByteArray &data,
                            QString *reason = nullptr);
};
