// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/EncoderRowModel.h"

// The True Audio options: sample rate and bit depth.
class TrueAudioRowModel : public EncoderRowModel {
    Q_OBJECT
public:
    explicit TrueAudioRowModel(std::shared_ptr<EncoderSettings> settings);

    const OptionMenu &sampleRateMenu() const { return _sampleRate; }
    const OptionMenu &bitDepthMenu() const { return _bitDepth; }

    void sampleRateChanged(int64_t tag);
    void bitDepthChanged(int64_t tag);

protected:
    void applyRepairRules() override;

private:
    OptionMenu _sampleRate, _bitDepth;
};
