// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/EncoderRowModel.h"

// The Ogg Vorbis options: constant or average bitrate in bit/s, or variable
// bitrate by quality 0–10 (libvorbis quality × 10), and the extension. Only
// one of the bitrate and VBR-quality menus is visible, by the mode.
class OggVorbisRowModel : public EncoderRowModel {
    Q_OBJECT
public:
    explicit OggVorbisRowModel(std::shared_ptr<EncoderSettings> settings);

    const OptionMenu &bitrateModeMenu() const { return _bitrateMode; }
    const OptionMenu &bitrateMenu() const { return _bitrate; }
    const OptionMenu &vbrQualityMenu() const { return _vbrQuality; }
    const OptionMenu &extensionMenu() const { return _extension; }
    // "Bitrate kbps", or "VBR Quality" in variable-bitrate mode.
    QString bitrateLabel() const { return _bitrateLabel; }

    void bitrateModeChanged(int64_t tag);
    void bitrateChanged(int64_t tag);
    void vbrQualityChanged(int64_t tag);
    // Sets the extension from the item's title, in lower case; no memory write.
    void extensionChanged(const QString &title);

protected:
    void applyRepairRules() override;

private:
    OptionMenu _bitrateMode, _bitrate, _vbrQuality, _extension;
    QString _bitrateLabel;
};
