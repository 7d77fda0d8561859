// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/ZNDecoder.h"
#include "platform/Handle.h"

#include <wavpack/wavpack.h>

#include <vector>

// WavPack through libwavpack, with its correction file when one lies beside
// the file and DSD delivered as PCM. Each fill unpacks up to 1024 samples (so
// 1024 / channels frames) into 32-bit integers and packs them at the file's
// width; floating-point files are delivered as 32-bit integers. Damaged or
// missing audio raises rather than ending the stream early.
class WavPackDecoder : public ZNDecoder {
public:
    explicit WavPackDecoder(QString path);
    ~WavPackDecoder() override;

    const char *decoderName() const override { return "WavPackDecoder"; }
    int64_t totalFrames() const override;
    void fillPCMBuffer() override;

protected:
    friend class ZNDecoder;
    bool open() override;

private:
    Handle<WavpackContext, WavpackCloseFile> _wpc;
    bool _isFloat = false;
    int64_t _framesUnpacked = 0;
    std::vector<int32_t> _samples;
};
