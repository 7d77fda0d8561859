// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/OutputFormatOptions.h"

#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "conversion/EncoderRowModel.h"
#include "conversion/EncoderSettings.h"
#include "codecs/flac/FLACRowModel.h"
#include "codecs/mp3/MP3RowModel.h"
#include "codecs/ape/MonkeysAudioRowModel.h"
#include "codecs/opus/OggOpusRowModel.h"
#include "codecs/speex/OggSpeexRowModel.h"
#include "codecs/vorbis/OggVorbisRowModel.h"
#include "conversion/OptionMenu.h"
#include "codecs/tta/TrueAudioRowModel.h"

#include <QMutex>

#include <initializer_list>

namespace OutputFormatOptions {

namespace {

using ES = EncoderSettings;

// The options a format choice reads back from the family's memory.
enum class Remembered {
    FormatFlags,
    Quality,
    VbrQuality,
    Bitrate,
    BitrateMethod,
    SampleRate,
    ChannelMode,
    BitDepth,
    FramesPerPacket,
    FlacVerifyEncoding,
    FlacCompressionLevel,
    MacCompressionLevel,
    SpeexVoiceActivityDetection,
    SpeexDiscontinuousTransmission,
    SpeexDenoise,
    SpeexAdaptiveGainControl,
};
using RememberedList = std::initializer_list<Remembered>;

constexpr RememberedList coreAudioMemory = {Remembered::FormatFlags, Remembered::Quality,       Remembered::VbrQuality,
                                            Remembered::Bitrate,     Remembered::BitrateMethod, Remembered::SampleRate,
                                            Remembered::ChannelMode, Remembered::BitDepth};
constexpr RememberedList flacMemory = {Remembered::FlacVerifyEncoding, Remembered::FlacCompressionLevel,
                                       Remembered::BitDepth, Remembered::SampleRate, Remembered::ChannelMode};
constexpr RememberedList mp3Memory = {Remembered::SampleRate,  Remembered::BitrateMethod, Remembered::Bitrate,
                                      Remembered::ChannelMode, Remembered::Quality,       Remembered::VbrQuality};
constexpr RememberedList vorbisMemory = {Remembered::BitrateMethod, Remembered::Bitrate, Remembered::VbrQuality};
constexpr RememberedList monkeysAudioMemory = {Remembered::MacCompressionLevel, Remembered::BitDepth,
                                               Remembered::SampleRate};
constexpr RememberedList trueAudioMemory = {Remembered::BitDepth, Remembered::SampleRate};
constexpr RememberedList speexMemory = {Remembered::BitrateMethod,
                                        Remembered::Bitrate,
                                        Remembered::VbrQuality,
                                        Remembered::Quality,
                                        Remembered::SampleRate,
                                        Remembered::FramesPerPacket,
                                        Remembered::SpeexVoiceActivityDetection,
                                        Remembered::SpeexDiscontinuousTransmission,
                                        Remembered::SpeexDenoise,
                                        Remembered::SpeexAdaptiveGainControl};
constexpr RememberedList opusMemory = {Remembered::BitrateMethod, Remembered::Bitrate, Remembered::Quality,
                                       Remembered::ChannelMode, Remembered::FramesPerPacket};

void copyRemembered(EncoderSettings &to, const EncoderSettings &memory, Remembered field)
{
    switch (field) {
    case Remembered::FormatFlags:
        to.setFormatFlags(memory.formatFlags());
        break;
    case Remembered::Quality:
        to.setQuality(memory.quality());
        break;
    case Remembered::VbrQuality:
        to.setVbrQuality(memory.vbrQuality());
        break;
    case Remembered::Bitrate:
        to.setBitrate(memory.bitrate());
        break;
    case Remembered::BitrateMethod:
        to.setBitrateMethod(memory.bitrateMethod());
        break;
    case Remembered::SampleRate:
        to.setSampleRate(memory.sampleRate());
        break;
    case Remembered::ChannelMode:
        to.setChannelMode(memory.channelMode());
        break;
    case Remembered::BitDepth:
        to.setBitDepth(memory.bitDepth());
        break;
    case Remembered::FramesPerPacket:
        to.setFramesPerPacket(memory.framesPerPacket());
        break;
    case Remembered::FlacVerifyEncoding:
        to.setFlacVerifyEncoding(memory.flacVerifyEncoding());
        break;
    case Remembered::FlacCompressionLevel:
        to.setFlacCompressionLevel(memory.flacCompressionLevel());
        break;
    case Remembered::MacCompressionLevel:
        to.setMacCompressionLevel(memory.macCompressionLevel());
        break;
    case Remembered::SpeexVoiceActivityDetection:
        to.setSpeexVoiceActivityDetection(memory.speexVoiceActivityDetection());
        break;
    case Remembered::SpeexDiscontinuousTransmission:
        to.setSpeexDiscontinuousTransmission(memory.speexDiscontinuousTransmission());
        break;
    case Remembered::SpeexDenoise:
        to.setSpeexDenoise(memory.speexDenoise());
        break;
    case Remembered::SpeexAdaptiveGainControl:
        to.setSpeexAdaptiveGainControl(memory.speexAdaptiveGainControl());
        break;
    }
}

enum class Endianness { Keep, Big, Little };

// What one chooser tag sets. Platform-codec entries set container and
// format; the others leave them as they are.
struct FormatChoice {
    int tag;
    int32_t encoderType;
    uint32_t formatID; // 0 with fileType 0: not set
    uint32_t fileType;
    const char *extension;
    RememberedList remembered;
    Endianness endianness;
};

const FormatChoice formatChoices[] = {
    {AACFormat, ES::CoreAudio, ES::kFormatAAC, ES::kFileTypeM4A, "m4a", coreAudioMemory, Endianness::Keep},
    {AppleLosslessFormat, ES::CoreAudio, ES::kFormatAppleLossless, ES::kFileTypeM4A, "m4a", coreAudioMemory,
     Endianness::Keep},
    {CoreAudioFormatFormat, ES::CoreAudio, ES::kFormatLinearPCM, ES::kFileTypeCAF, "caf", coreAudioMemory,
     Endianness::Keep},
    {ThreeGPFormat, ES::CoreAudio, ES::kFormatAAC, ES::kFileType3GP, "3gp", coreAudioMemory, Endianness::Keep},
    {ThreeGPP2Format, ES::CoreAudio, ES::kFormatAAC, ES::kFileType3GP2, "3g2", coreAudioMemory, Endianness::Keep},
    {NeXTSunFormat, ES::CoreAudio, ES::kFormatULaw, ES::kFileTypeNeXT, "snd", coreAudioMemory, Endianness::Keep},
    {SoundDesignerIIFormat, ES::SoundDesignerII, ES::kFormatLinearPCM, ES::kFileTypeSoundDesignerII, "sd2",
     coreAudioMemory, Endianness::Keep},
    {AIFFFormat, ES::CoreAudio, ES::kFormatLinearPCM, ES::kFileTypeAIFF, "aif", coreAudioMemory, Endianness::Big},
    {AIFCFormat, ES::CoreAudio, ES::kFormatLinearPCM, ES::kFileTypeAIFC, "aif", coreAudioMemory, Endianness::Big},
    {WAVFormat, ES::CoreAudio, ES::kFormatLinearPCM, ES::kFileTypeWAVE, "wav", coreAudioMemory, Endianness::Little},
    {FLACFormat, ES::FLAC, 0, 0, "flac", flacMemory, Endianness::Keep},
    {OggFLACFormat, ES::OggFLAC, 0, 0, "oga", flacMemory, Endianness::Keep},
    {MP3Format, ES::MP3, 0, 0, "mp3", mp3Memory, Endianness::Keep},
    {OggVorbisFormat, ES::OggVorbis, 0, 0, "ogg", vorbisMemory, Endianness::Keep},
    {MonkeysAudioFormat, ES::MonkeysAudio, 0, 0, "ape", monkeysAudioMemory, Endianness::Keep},
    {TrueAudioFormat, ES::TrueAudio, 0, 0, "tta", trueAudioMemory, Endianness::Keep},
    {OggSpeexFormat, ES::OggSpeex, 0, 0, "spx", speexMemory, Endianness::Keep},
    {OpusFormat, ES::OggOpus, 0, 0, "opus", opusMemory, Endianness::Keep},
};

QMutex writableTestLock;
WritableContainerTest writableTest;

bool isWritable(uint32_t fileType)
{
    QMutexLocker locker(&writableTestLock);
    return writableTest && writableTest(fileType);
}

// A row for a record that the caller owns; the row never outlives the call.
std::shared_ptr<EncoderSettings> unowned(EncoderSettings &settings)
{
    return std::shared_ptr<EncoderSettings>(std::shared_ptr<EncoderSettings>(), &settings);
}

std::unique_ptr<EncoderRowModel> rowOfFamily(const std::shared_ptr<EncoderSettings> &settings)
{
    switch (settings->encoderType()) {
    case ES::MP3:
        return std::make_unique<MP3RowModel>(settings);
    case ES::CoreAudio:
    case ES::SoundDesignerII:
        return std::make_unique<EncoderRowModel>(settings);
    case ES::FLAC:
    case ES::OggFLAC:
        return std::make_unique<FLACRowModel>(settings);
    case ES::OggVorbis:
        return std::make_unique<OggVorbisRowModel>(settings);
    case ES::MonkeysAudio:
        return std::make_unique<MonkeysAudioRowModel>(settings);
    case ES::TrueAudio:
        return std::make_unique<TrueAudioRowModel>(settings);
    case ES::OggSpeex:
        return std::make_unique<OggSpeexRowModel>(settings);
    case ES::OggOpus:
        return std::make_unique<OggOpusRowModel>(settings);
    default:
        return nullptr;
    }
}

} // namespace

QString memoryKey(int encoderType)
{
    switch (encoderType) {
    case ES::MP3:
        return QStringLiteral("previousMP3Settings");
    case ES::CoreAudio:
    case ES::SoundDesignerII:
        return QStringLiteral("previousCoreAudioSettings");
    case ES::FLAC:
    case ES::OggFLAC:
        return QStringLiteral("previousFLACSettings");
    case ES::OggVorbis:
        return QStringLiteral("previousVorbisSettings");
    case ES::MonkeysAudio:
        return QStringLiteral("previousMonkeysAudioSettings");
    case ES::TrueAudio:
        return QStringLiteral("previousTrueAudioSettings");
    case ES::OggSpeex:
        return QStringLiteral("previousSpeexSettings");
    case ES::OggOpus:
        return QStringLiteral("previousOpusSettings");
    default:
        return QString();
    }
}

void chooseFormat(EncoderSettings &settings, int tag)
{
    for (const FormatChoice &choice : formatChoices) {
        if (choice.tag != tag)
            continue;
        settings.setEncoderType(choice.encoderType);
        if (choice.fileType != 0) {
            settings.setFormatID(choice.formatID);
            settings.setFileType(choice.fileType);
        }
        settings.setExtension(QString::fromLatin1(choice.extension));
        EncoderSettings memory(UserDefaults::standardUserDefaults().dictionaryForKey(memoryKey(choice.encoderType)));
        for (Remembered field : choice.remembered)
            copyRemembered(settings, memory, field);
        if (choice.endianness == Endianness::Big)
            settings.setFormatFlags(settings.formatFlags() | ES::kFormatFlagIsBigEndian);
        else if (choice.endianness == Endianness::Little)
            settings.setFormatFlags(settings.formatFlags() & ~ES::kFormatFlagIsBigEndian);
        return;
    }
}

void repair(EncoderSettings &settings)
{
    if (auto row = rowOfFamily(unowned(settings)))
        row->repairMenuItems();
}

void configure(EncoderSettings &settings)
{
    if (auto row = rowOfFamily(unowned(settings)))
        row->configureMenuItems();
}

std::unique_ptr<EncoderRowModel> makeRow(const std::shared_ptr<EncoderSettings> &settings)
{
    if (!settings)
        return nullptr;
    auto row = rowOfFamily(settings);
    if (row)
        row->configureMenuItems();
    return row;
}

const QList<FormatChooserEntry> &formatChooserEntries()
{
    static const QList<FormatChooserEntry> entries = {
        {"3GP Audio", ThreeGPFormat, ES::kFileType3GP},
        {"3GPP-2 Audio", ThreeGPP2Format, ES::kFileType3GP2},
        {"AAC", AACFormat, 0},
        {"AIFF", AIFFFormat, 0},
        {"AIFC", AIFCFormat, 0},
        {"Apple Lossless", AppleLosslessFormat, 0},
        {"Core Audio Format", CoreAudioFormatFormat, 0},
        {"FLAC", FLACFormat, 0},
        {"MP3", MP3Format, 0},
        {"Monkeys Audio", MonkeysAudioFormat, 0},
        {"NeXT/Sun", NeXTSunFormat, ES::kFileTypeNeXT},
        {"Ogg FLAC", OggFLACFormat, 0},
        {"Ogg Speex", OggSpeexFormat, 0},
        {"Ogg Vorbis", OggVorbisFormat, 0},
        {"Opus", OpusFormat, 0},
        {"Sound Designer II", SoundDesignerIIFormat, ES::kFileTypeSoundDesignerII},
        {"True Audio", TrueAudioFormat, 0},
        {"WAV", WAVFormat, 0},
    };
    return entries;
}

void setWritableContainerTest(WritableContainerTest test)
{
    QMutexLocker locker(&writableTestLock);
    writableTest = std::move(test);
}

OptionMenu formatChooserMenu()
{
    OptionMenu menu;
    for (const FormatChooserEntry &entry : formatChooserEntries())
        if (entry.writableContainer == 0 || isWritable(entry.writableContainer))
            menu.addItem(localizedString(entry.title, "UI"), entry.tag);
    return menu;
}

int formatTagForSettings(const EncoderSettings &settings)
{
    switch (settings.encoderType()) {
    case ES::MP3:
        return MP3Format;
    case ES::FLAC:
        return FLACFormat;
    case ES::OggFLAC:
        return OggFLACFormat;
    case ES::OggVorbis:
        return OggVorbisFormat;
    case ES::MonkeysAudio:
        return MonkeysAudioFormat;
    case ES::TrueAudio:
        return TrueAudioFormat;
    case ES::OggSpeex:
        return OggSpeexFormat;
    case ES::OggOpus:
        return OpusFormat;
    case ES::CoreAudio:
    case ES::SoundDesignerII:
        break;
    default:
        return 0;
    }
    switch (settings.fileType()) {
    case ES::kFileType3GP2:
        return ThreeGPP2Format;
    case ES::kFileType3GP:
        return ThreeGPFormat;
    case ES::kFileTypeAIFC:
        return AIFCFormat;
    case ES::kFileTypeAIFF:
        return AIFFFormat;
    case ES::kFileTypeNeXT:
        return NeXTSunFormat;
    case ES::kFileTypeSoundDesignerII:
        return SoundDesignerIIFormat;
    case ES::kFileTypeWAVE:
        return WAVFormat;
    case ES::kFileTypeCAF:
        return CoreAudioFormatFormat;
    case ES::kFileTypeM4A:
    case ES::kFileTypeMPEG4:
        switch (settings.formatID()) {
        case ES::kFormatAAC:
        case ES::kFormatHEAAC:
        case ES::kFormatAACLowDelay:
        case ES::kFormatHEAACv2:
        case ES::kFormatAACEnhancedLowDelay:
        case ES::kFormatAACEnhancedLowDelaySBR:
            return AACFormat;
        case ES::kFormatAppleLossless:
            return AppleLosslessFormat;
        default:
            return 0;
        }
    default:
        return 0;
    }
}

} // namespace OutputFormatOptions
