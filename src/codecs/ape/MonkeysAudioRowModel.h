// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/EncoderRowModel.h"

// The Monkey's Audio options: the five compression levels (menu tags 1–5 for
// the levels 1000–5000), sample rate and bit depth.
class MonkeysAudioRowModel : public EncoderRowModel {
    Q_OBJECT
public:
    explicit MonkeysAudioRowModel(std::shared_ptr<EncoderSettings> settings);

    const OptionMenu &compressionLevelMenu() const { return _compressionLevel; }
    const OptionMenu &sampleRateMenu() const { return _sampleRate; }
    const OptionMenu &bitDepthMenu() const { return _bitDepth; }

    // Tags 1–5 give the levels 1000–5000; any other tag gives 2000 (Normal).
    void compressionLevelChanged(int64_t tag);
    void sampleRateChanged(int64_t tag);
    void bitDepthChanged(int64_t tag);

protected:
    void applyRepairRules() override;

private:
    OptionMenu _compressionLevel, _sampleRate, _bitDepth;
};
