// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/EncoderRowModel.h"

// The FLAC and Ogg FLAC options: compression level 0–8 or uncompressed (9),
// verification, sample rate, bit depth, channels and the extension. The two
// containers share the row; the extension menu offers "flac" to FLAC only
// and every other extension to Ogg FLAC only.
class FLACRowModel : public EncoderRowModel {
    Q_OBJECT
public:
    explicit FLACRowModel(std::shared_ptr<EncoderSettings> settings);

    const OptionMenu &compressionLevelMenu() const { return _compressionLevel; }
    const OptionMenu &sampleRateMenu() const { return _sampleRate; }
    const OptionMenu &bitDepthMenu() const { return _bitDepth; }
    const OptionMenu &extensionMenu() const { return _extension; }
    const OptionMenu &channelsMenu() const { return _channels; }
    bool verifyEncodingChecked() const { return _verifyEncoding; }

    void compressionLevelChanged(int64_t tag);
    void verifyEncodingChanged(bool checked);
    // Sets the extension from the item's title, in lower case; the memory is
    // not written, so the next switch to the format brings its own extension.
    void extensionChanged(const QString &title);
    void sampleRateChanged(int64_t tag);
    void bitDepthChanged(int64_t tag);
    void channelsChanged(int64_t tag);

protected:
    void applyRepairRules() override;

private:
    OptionMenu _compressionLevel, _sampleRate, _bitDepth, _extension, _channels;
    bool _verifyEncoding = false;
};
