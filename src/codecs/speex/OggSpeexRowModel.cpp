// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/speex/OggSpeexRowModel.h"

#include "conversion/CommonOptionMenus.h"
#include "conversion/EncoderSettings.h"
#include "platform/Localization.h"

namespace {

// Keeps the Speex option menus and flags in step with a shared EncoderSettings. The functions here
// build fixed menus that pair a label with an integer tag, and that tag is the value stored in the
// settings. applyRepairRules carries values from the settings to the menus and flags, replacing a
// value that its menu lacks. The Changed handlers carry a choice the other way, from the tag or
// check box into the settings.
OptionMenu speexBitrateModes()
{
    return {{"Constant Bitrate", EncoderSettings::ConstantBitrate},
            {"Average Bitrate", EncoderSettings::AverageBitrate},
            {"Variable Bitrate", EncoderSettings::VariableBitrate}};
}

// Bit/s. Speex tops out near 24.6 kbit/s in narrowband and 44 kbit/s in
// ultra-wideband; a request above the mode's top is given its top rate.
OptionMenu speexBitrates()
{
    return {
        {"4", 4000},   {"8", 8000},   {"12", 12000}, {"16", 16000}, {"20", 20000}, {"24", 24000},
        {"28", 28000}, {"32", 32000}, {"36", 36000}, {"40", 40000}, {"44", 44000},
    };
}

// Tag 0 is a real choice here, the lowest quality, and not a mark for an unset value as it is in
// the sample rate menu.
OptionMenu speexQualities()
{
    return {
        {"0 (Lowest)", 0},   {"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}, {"5", 5}, {"6", 6}, {"7", 7}, {"8", 8}, {"9", 9},
        {"10 (Highest)", 10}};
}

OptionMenu speexComplexities()
{
    return {{"1 (Fastest)", 1}, {"2", 2}, {"3 (Default)", 3}, {"4", 4}, {"5", 5},
            {"6", 6},           {"7", 7}, {"8", 8},           {"9", 9}, {"10 (Best)", 10}};
}

// Rates up to 12.5 kHz encode narrowband, up to 25 kHz wideband, above that
// ultra-wideband (at most 48 kHz).
OptionMenu speexSampleRates()
{
    // By the limits above, 11025 falls in narrowband, 22050 in wideband and 44100 in
    // ultra-wideband. Tag 0 is no rate but stands for the source's own.
    return {
        {"Same As Source", 0}, {"8 kHz (Narrowband)", 8000},       {"11.025 kHz", 11025}, {"16 kHz (Wideband)", 16000},
        {"22.05 kHz", 22050},  {"32 kHz (Ultra-Wideband)", 32000}, {"44.1 kHz", 44100},   {"48 kHz", 48000}};
}

OptionMenu speexFramesPerPacket()
{
    return {{"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}, {"5", 5}, {"6", 6}, {"7", 7}, {"8", 8}, {"9", 9}, {"10", 10}};
}

} // namespace

OggSpeexRowModel::OggSpeexRowModel(std::shared_ptr<EncoderSettings> settings)
    : EncoderRowModel(std::move(settings)), _bitrateMode(speexBitrateModes()), _bitrate(speexBitrates()),
      _vbrQuality(speexQualities()), _complexity(speexComplexities()), _sampleRate(speexSampleRates()),
      _framesPerPacket(speexFramesPerPacket())
{
}

// Selects the item for each stored value and writes the resulting tag back, so that menu and
// settings agree. A stored complexity of 12 has no item, so 3 is selected and stored in its place.
void OggSpeexRowModel::applyRepairRules()
{
    // The last argument is in bit/s, like the tags of the bitrate menu, and matches its "32"
    // entry.
    repairQualityBasedBitrate(_bitrateMode, _bitrate, _vbrQuality, _bitrateLabel, 32000);
    EncoderSettings &s = settings();
    // Complexity is kept in the quality field of the settings. The variable-bitrate quality has
    // its own field, so the two do not overwrite each other.
    s.setQuality(_complexity.selectItemWithTagElse(s.quality(), 3));
    s.setSampleRate(_sampleRate.selectItemWithTagElse(s.sampleRate(), 0));
    s.setFramesPerPacket(uint32_t(_framesPerPacket.selectItemWithTagElse(s.framesPerPacket(), 1)));
    _denoise = s.speexDenoise();
    _adaptiveGainControl = s.speexAdaptiveGainControl();
    _voiceActivityDetection = s.speexVoiceActivityDetection();
    _discontinuousTransmission = s.speexDiscontinuousTransmission();
}

// The tags of this menu are BitrateMethod values, which makes the cast valid. The method is stored
// first so that configureMenuItems runs with the new mode in place.
void OggSpeexRowModel::bitrateModeChanged(int64_t tag)
{
    settings().setBitrateMethod(EncoderSettings::BitrateMethod(tag));
    configureMenuItems();
}

void OggSpeexRowModel::bitrateChanged(int64_t tag)
{
    storeChoice(_bitrate, tag, &EncoderSettings::setBitrate);
}

void OggSpeexRowModel::vbrQualityChanged(int64_t tag)
{
    storeChoice(_vbrQuality, tag, &EncoderSettings::setVbrQuality);
}

void OggSpeexRowModel::complexityChanged(int64_t tag)
{
    storeChoice(_complexity, tag, &EncoderSettings::setQuality);
}

void OggSpeexRowModel::sampleRateChanged(int64_t tag)
{
    storeChoice(_sampleRate, tag, &EncoderSettings::setSampleRate);
}

void OggSpeexRowModel::framesPerPacketChanged(int64_t tag)
{
    storeChoice(_framesPerPacket, tag, &EncoderSettings::setFramesPerPacket);
}

// Flags have no menu to go through storeChoice, so the setting, the copy that the getter returns
// and the stored memory are each updated here.
void OggSpeexRowModel::denoiseChanged(bool checked)
{
    settings().setSpeexDenoise(checked);
    _denoise = checked;
    storeMemory();
}

void OggSpeexRowModel::adaptiveGainControlChanged(bool checked)
{
    settings().setSpeexAdaptiveGainControl(checked);
    _adaptiveGainControl = checked;
    storeMemory();
}

void OggSpeexRowModel::voiceActivityDetectionChanged(bool checked)
{
    settings().setSpeexVoiceActivityDetection(checked);
    _voiceActivityDetection = checked;
    storeMemory();
}

void OggSpeexRowModel::discontinuousTransmissionChanged(bool checked)
{
    settings().setSpeexDiscontinuousTransmission(checked);
    _discontinuousTransmission = checked;
    storeMemory();
}
