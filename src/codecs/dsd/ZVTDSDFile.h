// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <cstdio>
#include <memory>

// The sample geometry of a DSF or DSDIFF file for DSD decoding, and the open
// stream positioned at the first sample byte. Both containers are reduced to
// one shape: blocks of `blockSize` bytes holding every channel, each block
// `PCMSamplesPerBlock` PCM frames after decimation, the last one possibly
// shorter. DSF blocks hold each channel's bytes together (`DSDStride` apart,
// earliest sample in the least significant bit); DSDIFF interleaves single
// bytes (earliest sample in the most significant bit) and is cut into blocks
// of 16384 bytes per channel here.
//
// Every size read from the file is checked against the file before it is
// used: chunk walks stay inside the file, the sample data the header declares
// must be present, and the channel count and block size are bounded so that a
// hostile header cannot ask for a large allocation. Files whose data is
// shorter than declared are refused at once rather than decoded part-way.
class ZVTDSDFile {
public:
    enum class DSDFormat : uint32_t { DSDIFF = 0, DSF = 1 };
    // How the channels of a file are arranged where the count alone does not
    // say: four channels may be front and rear pairs instead of
    // left, right, centre and LFE.
    enum class SpeakerArrangement { ByChannelCount, Quadraphonic };

    struct Error {
        static constexpr const char *kDomain = "ZVTDSDFileErrorDomain";
        enum Code : int { kFailed = 100 };

        QString domain;
        int code = 0;
        QString localizedDescription;
    };

    // Opens and parses the container for a decimation of 8, 16 or 32 (any
    // other value, 0 included, is taken as 8). Returns nullptr with `error`
    // filled when the file cannot be opened or read, is no DSD container, or
    // breaks a rule of its format.
    static std::unique_ptr<ZVTDSDFile> initWithFilename(const QString &path, uint32_t decimation, Error *error);

    // Reads up to `count` items of `size` bytes from the current position of
    // the stream; returns the items read.
    size_t read(void *destination, size_t size, size_t count);

    DSDFormat dsdFormat() const { return _dsdFormat; }
    int64_t dataStart() const { return _dataStart; }
    // Bytes of sample data from dataStart on that blocks may be read from.
    int64_t dataSize() const { return _dataSize; }
    uint32_t decimation() const { return _decimation; }
    int64_t totalDSDSamples() const { return _totalDSDSamples; }
    int64_t totalPCMSamples() const { return _totalPCMSamples; }
    int64_t totalBlocks() const { return _totalBlocks; }
    uint32_t dsdSampleRate() const { return _dsdSampleRate; }
    uint32_t channels() const { return _channels; }
    uint32_t DSDStride() const { return _DSDStride; }
    uint32_t blockSize() const { return _blockSize; }
    uint32_t DSDSamplesPerBlock() const { return _DSDSamplesPerBlock; }
    uint32_t PCMSamplesPerBlock() const { return _PCMSamplesPerBlock; }
    uint32_t lastBlockPCMSampleCount() const { return _lastBlockPCMSampleCount; }
    SpeakerArrangement speakerArrangement() const { return _speakerArrangement; }

    // Bytes of block `block` (counted from 0) that hold samples to decode:
    // the whole block but for the last, whose frames may end early.
    uint64_t blockBytesUsed(int64_t block) const;

private:
    struct FileCloser {
        void operator()(std::FILE *file) const noexcept { std::fclose(file); }
    };
    struct Chunk;

    ZVTDSDFile() = default;

    bool readBytes(void *destination, size_t count);
    bool seek(int64_t position);
    bool readChunkHeader(int64_t position, Chunk &chunk);
    bool findChunk(int64_t firstChunk, uint32_t identifier, Chunk &chunk);
    bool parseDSF();
    bool parseDSDIFF();
    bool parseDSDIFFProperties(const Chunk &properties);
    bool setGeometry(uint64_t samplesPerChannel, uint32_t bytesPerChannelPerBlock, uint64_t dataBytesAvailable);

    std::unique_ptr<std::FILE, FileCloser> _f;
    int64_t _fileSize = 0;
    DSDFormat _dsdFormat = DSDFormat::DSF;
    int64_t _dataStart = 0;
    int64_t _dataSize = 0;
    uint32_t _decimation = 8;
    int64_t _totalDSDSamples = 0;
    int64_t _totalPCMSamples = 0;
    int64_t _totalBlocks = 0;
    uint32_t _dsdSampleRate = 0;
    uint32_t _channels = 0;
    uint32_t _DSDStride = 0;
    uint32_t _blockSize = 0;
    uint32_t _DSDSamplesPerBlock = 0;
    uint32_t _PCMSamplesPerBlock = 0;
    uint32_t _lastBlockPCMSampleCount = 0;
    SpeakerArrangement _speakerArrangement = SpeakerArrangement::ByChannelCount;
};
