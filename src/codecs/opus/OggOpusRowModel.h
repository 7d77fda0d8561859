// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/EncoderRowModel.h"

// The Opus options: hard constant, variable or constrained variable bitrate,
// the bitrate on a slider from 6 to 256 kbit/s, complexity 0–10, channels and
// the frame size in samples at 48 kHz (2.5 to 60 ms).
class OggOpusRowModel : public EncoderRowModel {
    Q_OBJECT
public:
    static constexpr int kBitrateSliderMinimum = 6000;
    static constexpr int kBitrateSliderMaximum = 256000;

    explicit OggOpusRowModel(std::shared_ptr<EncoderSettings> settings);

    const OptionMenu &bitrateModeMenu() const { return _bitrateMode; }
    const OptionMenu &complexityMenu() const { return _complexity; }
    const OptionMenu &channelsMenu() const { return _channels; }
    const OptionMenu &frameSizeMenu() const { return _frameSize; }
    int bitrateSliderValue() const { return _bitrateSliderValue; }
    // "Bitrate: %0.0f kbps Per Channel".
    QString bitrateLabel() const { return _bitrateLabel; }

    // Stores the method without configuring the row again.
    void bitrateModeChanged(int64_t tag);
    void bitrateSliderChanged(int value);
    void complexityChanged(int64_t tag);
    void channelsChanged(int64_t tag);
    void frameSizePopupChanged(int64_t tag);

protected:
    void applyRepairRules() override;

private:
    void showBitrate();

    OptionMenu _bitrateMode, _complexity, _channels, _frameSize;
    int _bitrateSliderValue = kBitrateSliderMinimum;
    QString _bitrateLabel;
};
