// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/ZNDecoder.h"

#include <libmodplug/modplug.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Renders tracker modules (MOD, S3M, XM, IT and the other formats libmodplug
// reads) once through, without looping, as 16-bit stereo at 44100 Hz.
// libmodplug loads from memory only, so the whole file is read first; files
// larger than any real module are refused before anything is allocated.
// The library keeps its settings and mixing buffers in globals, so every call
// into it, from any decoder on any thread, holds one process-wide lock.
class ModDecoder : public ZNDecoder {
public:
    ~ModDecoder() override;

    const char *decoderName() const override { return "ModDecoder"; }
    // libmodplug's song length (whole seconds) in frames; what is rendered
    // may run somewhat longer.
    int64_t totalFrames() const override { return _totalSamples; }
    // The song length is an estimate, not a promise.
    int64_t declaredFrames() const override { return -1; }
    void fillPCMBuffer() override;

    static constexpr double kSampleRate = 44100;
    static constexpr uint32_t kChannels = 2;
    static constexpr uint32_t kBitsPerChannel = 16;
    // Real modules stay well below this; libmodplug also keeps its own copy
    // of every sample, so memory use is a multiple of the file's size.
    static constexpr int64_t kMaximumFileSize = int64_t(256) << 20;

    // The lock held around every use of libmodplug.
    static std::mutex &moduleLock();

protected:
    friend class ZNDecoder;
    explicit ModDecoder(QString path);

    bool open() override;

private:
    struct ModuleUnloader {
        void operator()(ModPlugFile *module) const;
    };

    // Reads the whole file into `_fileData`; the message to log on failure,
    // or nullptr.
    const char *readFile();

    std::vector<uint8_t> _fileData;
    std::unique_ptr<ModPlugFile, ModuleUnloader> _module;
    int64_t _totalSamples = 0;
};
