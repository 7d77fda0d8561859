// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/AudioFileTypes.h"
#include "audio/BitRateRange.h"
#include "audio/WritableFileType.h"
#include "conversion/EncoderRowModel.h"

#include <map>
#include <optional>
#include <vector>

// The options of the formats written through the audio file service (and of
// Sound Designer II output): unlike the other rows it does not rely on fixed
// menus alone. It asks the service which encodings the record's container
// holds and, for the chosen encoding, which sample rates, channel counts,
// bit-rate modes and bit rates the encoder takes, and hides every item the
// service would refuse; a record that asks for something else is repaired to
// what the container holds. One configuration step per kind of encoding (AAC,
// Apple Lossless, linear PCM, the byte codecs, AMR) shows its own menus.
class AudioFileRowModel : public EncoderRowModel {
    Q_OBJECT
public:
    explicit AudioFileRowModel(std::shared_ptr<EncoderSettings> settings);

    // What the encoder of the record takes, asked afresh for each
    // configuration of the AAC and AMR steps.
    struct BitrateInformation {
        struct Mode {
            bool available = false;
            std::optional<std::vector<BitRateRange>> bitRates; // present only when not empty
            std::optional<uint32_t> defaultBitRate;
        };
        std::map<BitRateControlMode, Mode> modes;
        std::optional<std::vector<uint32_t>> sampleRates;
    };
    BitrateInformation bitrateInformation() const;

    const OptionMenu &encodingMenu() const { return _encoding; }
    const OptionMenu &extensionMenu() const { return _extension; }
    const OptionMenu &channelsMenu() const { return _channels; }
    const OptionMenu &sampleRateMenu() const { return _sampleRate; }
    const OptionMenu &qualityMenu() const { return _quality; }
    const OptionMenu &bitrateModeMenu() const { return _bitrateMode; }
    const OptionMenu &bitrateMenu() const { return _bitrate; }
    const OptionMenu &bitDepthMenu() const { return _bitDepth; }
    const OptionMenu &endiannessMenu() const { return _endianness; }
    const OptionMenu &framesPerPacketMenu() const { return _framesPerPacket; }
    // The VBR quality slider (0 … 127) and whether it is shown.
    bool vbrQualitySliderHidden() const { return _vbrSliderHidden; }
    int vbrQualitySliderValue() const { return _vbrSliderValue; }
    QString bitrateModeLabel() const { return _bitrateModeLabel; }
    QString bitrateLabel() const { return _bitrateLabel; }
    QString channelsLabel() const { return _channelsLabel; }

    // The item tag of a linear-PCM width and kind (float, signed or unsigned
    // by the flags): 8 bits 1–3, 16 bits 4–6, 24 bits 7–9, 32 bits 10–12,
    // 64 bits 13–15; 0 for another width.
    static int linearPCMBitDepthTag(uint32_t bits, uint32_t formatFlags);

    void encodingChanged(int64_t tag);
    void bitrateChanged(int64_t tag);
    void bitrateModeChanged(int64_t tag);
    void sampleRateChanged(int64_t tag);
    void channelsChanged(int64_t tag);
    void qualityChanged(int64_t tag);
    void extensionChanged(int64_t tag);
    void bitDepthChanged(int64_t tag);
    void endiannessChanged(int64_t tag);
    void vbrQualityChanged(double value);
    void framesPerPacketChanged(int64_t tag);

protected:
    void applyRepairRules() override;

private:
    void configureAAC(const WritableFileType *entry);
    void configureAppleLossless(const WritableFileType *entry);
    void configureLinearPCM(const WritableFileType *entry);
    void configureByteCodec();
    void configureAMR();
    void hideUnavailableSampleRates(const BitrateInformation &information);
    void hideUnavailableBitrateModes(const BitrateInformation &information);
    void fillOutAvailableBitrates(const BitrateInformation &information);
    void selectDefaultBitrate(const BitrateInformation &information);
    // Runs the rules again after a repair that needs another pass.
    void reconfigure();

    OptionMenu _encoding, _extension, _channels, _sampleRate, _quality, _bitrateMode, _bitrate, _bitDepth, _endianness,
        _framesPerPacket;
    bool _vbrSliderHidden = true;
    int _vbrSliderValue = 0;
    QString _bitrateModeLabel, _bitrateLabel, _channelsLabel;
    int _passes = 0;
};
