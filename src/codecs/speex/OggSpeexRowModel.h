// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/EncoderRowModel.h"

// The Ogg Speex options: constant or average bitrate in bit/s, or variable
// bitrate by quality 0–10; complexity, sample rate (which picks the narrow-,
// wide- or ultra-wideband mode), Speex frames per Ogg packet and the four
// preprocessor and transmission flags.
class OggSpeexRowModel : public EncoderRowModel {
    Q_OBJECT
public:
    explicit OggSpeexRowModel(std::shared_ptr<EncoderSettings> settings);

    const OptionMenu &bitrateModeMenu() const { return _bitrateMode; }
    const OptionMenu &bitrateMenu() const { return _bitrate; }
    const OptionMenu &vbrQualityMenu() const { return _vbrQuality; }
    const OptionMenu &complexityMenu() const { return _complexity; }
    const OptionMenu &sampleRateMenu() const { return _sampleRate; }
    const OptionMenu &framesPerPacketMenu() const { return _framesPerPacket; }
    // "Bitrate kbps", or "VBR Quality" in variable-bitrate mode.
    QString bitrateLabel() const { return _bitrateLabel; }
    bool denoiseChecked() const { return _denoise; }
    bool adaptiveGainControlChecked() const { return _adaptiveGainControl; }
    bool voiceActivityDetectionChecked() const { return _voiceActivityDetection; }
    bool discontinuousTransmissionChecked() const { return _discontinuousTransmission; }

    void bitrateModeChanged(int64_t tag);
    void bitrateChanged(int64_t tag);
    void vbrQualityChanged(int64_t tag);
    void complexityChanged(int64_t tag);
    void sampleRateChanged(int64_t tag);
    void framesPerPacketChanged(int64_t tag);
    void denoiseChanged(bool checked);
    void adaptiveGainControlChanged(bool checked);
    void voiceActivityDetectionChanged(bool checked);
    void discontinuousTransmissionChanged(bool checked);

protected:
    void applyRepairRules() override;

private:
    OptionMenu _bitrateMode, _bitrate, _vbrQuality, _complexity, _sampleRate, _framesPerPacket;
    QString _bitrateLabel;
    bool _denoise = false;
    bool _adaptiveGainControl = false;
    bool _voiceActivityDetection = false;
    bool _discontinuousTransmission = false;
};
