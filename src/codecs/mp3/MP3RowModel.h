// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/EncoderRowModel.h"

// The MP3 options: output sample rate (the nine MPEG rates), constant or
// average bitrate in kbit/s, or variable bitrate by LAME V-level (stored as
// 10 − V), channel mode and LAME's algorithm quality (stored as 10 − q). Only
// one of the bitrate and VBR-quality menus is visible, by the mode.
class MP3RowModel : public EncoderRowModel {
    Q_OBJECT
public:
    explicit MP3RowModel(std::shared_ptr<EncoderSettings> settings);

    const OptionMenu &sampleRateMenu() const { return _sampleRate; }
    const OptionMenu &bitrateMenu() const { return _bitrate; }
    const OptionMenu &bitrateModeMenu() const { return _bitrateMode; }
    const OptionMenu &vbrQualityMenu() const { return _vbrQuality; }
    const OptionMenu &channelsMenu() const { return _channels; }
    const OptionMenu &qualityMenu() const { return _quality; }
    // "Bitrate kbps", or "VBR Quality" in variable-bitrate mode.
    QString bitrateLabel() const { return _bitrateLabel; }

    void sampleRateChanged(int64_t tag);
    void bitrateChanged(int64_t tag);
    void bitrateModeChanged(int64_t tag);
    void vbrQualityChanged(int64_t tag);
    void channelsChanged(int64_t tag);
    void qualityChanged(int64_t tag);

protected:
    void applyRepairRules() override;

private:
    OptionMenu _sampleRate, _bitrate, _bitrateMode, _vbrQuality, _channels, _quality;
    QString _bitrateLabel;
};
