// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/EncoderSettings.h"

#include "platform/Format.h"

#include <QStringList>

#include <cmath>
#include <initializer_list>

namespace {

// The low 32 bits of a number, read as signed: what a 64-bit field keeps in
// the persisted form, and how unsigned codes travel through it.
int32_t low32(int64_t value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// A persisted number through its 32-bit signed value. Whole numbers keep their
// low 32 bits; fractions are cut towards zero first; text is read as a decimal
// number; anything unreadable is 0.
int32_t int32Value(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Double:
    case QMetaType::Float: {
        double d = value.toDouble();
        if (!std::isfinite(d))
            return 0;
        if (d >= 9.2e18 || d <= -9.2e18)
            return 0;
        return low32(static_cast<int64_t>(d));
    }
    case QMetaType::QString: {
        bool ok = false;
        long long n = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return low32(n);
        return int32Value(QVariant(value.toString().trimmed().toDouble()));
    }
    case QMetaType::ULongLong:
        return low32(static_cast<int64_t>(value.toULongLong()));
    default:
        return low32(value.toLongLong());
    }
}

bool boolValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString) {
        QString s = value.toString().trimmed();
        if (s.isEmpty())
            return false;
        QChar c = s[0].toLower();
        return c == 'y' || c == 't' || (c >= '1' && c <= '9');
    }
    return value.toBool();
}

// The fields that decide whether two records make the same kind of file.
enum class Field {
    SampleRate,
    BitrateMethod,
    ChannelMode,
    Quality,
    RateValue, // vbrQuality when the receiver's method is 2, else bitrate
    Bitrate,
    BitDepth,
    Extension,
    FlacCompressionLevel,
    MacCompressionLevel,
    FramesPerPacket,
    FormatFlags,
    FileType,
    FormatID,
    SpeexAdaptiveGainControl,
    SpeexDenoise,
    SpeexDiscontinuousTransmission,
    SpeexVoiceActivityDetection,
};

using FieldList = std::initializer_list<Field>;

constexpr FieldList mp3Fields = {Field::SampleRate, Field::BitrateMethod, Field::ChannelMode, Field::Quality,
                                 Field::RateValue};

// What a platform-codec record compares after container and format, by format.
FieldList platformFieldsForFormat(uint32_t formatID)
{
    static constexpr FieldList lossless = {Field::SampleRate, Field::BitDepth, Field::ChannelMode, Field::Quality,
                                           Field::Extension};
    static constexpr FieldList linearPCM = {Field::SampleRate,  Field::BitDepth, Field::FormatFlags,
                                            Field::ChannelMode, Field::Quality,  Field::Extension};
    static constexpr FieldList ima = {Field::SampleRate, Field::ChannelMode, Field::Quality, Field::Extension};
    static constexpr FieldList qualcomm = {Field::RateValue, Field::ChannelMode, Field::Quality, Field::Extension};
    static constexpr FieldList ilbc = {Field::SampleRate, Field::Bitrate, Field::Quality, Field::Extension};
    static constexpr FieldList amr = {Field::SampleRate, Field::FramesPerPacket, Field::RateValue};
    switch (formatID) {
    case EncoderSettings::kFormatAAC:
    case EncoderSettings::kFormatHEAAC:
    case EncoderSettings::kFormatAACLowDelay:
    case EncoderSettings::kFormatHEAACv2:
        return mp3Fields;
    case EncoderSettings::kFormatAppleLossless:
    case EncoderSettings::kFormatALaw:
    case EncoderSettings::kFormatULaw:
        return lossless;
    case EncoderSettings::kFormatLinearPCM:
        return linearPCM;
    case EncoderSettings::kFormatIMA4:
        return ima;
    case EncoderSettings::kFormatQUALCOMM:
        return qualcomm;
    case EncoderSettings::kFormatILBC:
        return ilbc;
    case EncoderSettings::kFormatAMR:
        return amr;
    default:
        return {};
    }
}

} // namespace

EncoderSettings::EncoderSettings(const QVariantMap &d)
{
    auto number = [&d](const char *key) { return int32Value(d.value(key)); };
    auto flag = [&d](const char *key) { return boolValue(d.value(key)); };
    _enabled = flag("enabled");
    _encoderType = number("encoderType");
    if (d.contains("extension"))
        _extension = d.value("extension").toString();
    _bitrate = number("bitrate");
    _bitDepth = uint32_t(number("bitDepth"));
    _quality = number("quality");
    _sampleRate = number("sampleRate");
    _bitrateMethod = number("method");
    _channelMode = number("mode");
    _vbrQuality = number("vbrQuality");
    _fileType = uint32_t(number("fileType"));
    _formatID = uint32_t(number("formatID"));
    _formatFlags = uint32_t(number("formatFlags"));
    _framesPerPacket = uint32_t(number("framesPerPacket"));
    _flacCompressionLevel = uint32_t(number("flacCompressionLevel"));
    _flacVerifyEncoding = flag("flacVerifyEncoding");
    _encoderAction = number("encoderAction");
    _macCompressionLevel = number("macCompressionLevel");
    _speexAdaptiveGainControl = flag("speexAdaptiveGainControl");
    _speexDenoise = flag("speexDenoise");
    _speexDiscontinuousTransmission = flag("speexDiscontinuousTransmission");
    _speexVoiceActivityDetection = flag("speexVoiceActivityDetection");
}

std::shared_ptr<EncoderSettings> EncoderSettings::settingsWithDictionary(const QVariantMap &dictionary)
{
    return std::make_shared<EncoderSettings>(dictionary);
}

QVariantMap EncoderSettings::settingsDictionary() const
{
    auto number = [](int64_t value) { return QVariant(int(low32(value))); };
    return {
        {"enabled", _enabled},
        {"encoderType", number(_encoderType)},
        {"extension", _extension.isNull() ? QString("") : _extension},
        {"bitrate", number(_bitrate)},
        {"bitDepth", number(_bitDepth)},
        {"quality", number(_quality)},
        {"sampleRate", number(_sampleRate)},
        {"method", number(_bitrateMethod)},
        {"mode", number(_channelMode)},
        {"vbrQuality", number(_vbrQuality)},
        {"fileType", number(_fileType)},
        {"formatID", number(_formatID)},
        {"formatFlags", number(_formatFlags)},
        {"framesPerPacket", number(_framesPerPacket)},
        {"flacCompressionLevel", number(_flacCompressionLevel)},
        {"flacVerifyEncoding", _flacVerifyEncoding},
        {"encoderAction", number(_encoderAction)},
        {"macCompressionLevel", number(_macCompressionLevel)},
        {"speexAdaptiveGainControl", _speexAdaptiveGainControl},
        {"speexDenoise", _speexDenoise},
        {"speexDiscontinuousTransmission", _speexDiscontinuousTransmission},
        {"speexVoiceActivityDetection", _speexVoiceActivityDetection},
    };
}

std::shared_ptr<EncoderSettings> EncoderSettings::copy() const
{
    auto c = std::make_shared<EncoderSettings>();
    c->_enabled = _enabled;
    c->_encoderType = _encoderType;
    c->_extension = _extension;
    c->_bitrate = _bitrate;
    c->_quality = _quality;
    c->_sampleRate = _sampleRate;
    c->_bitrateMethod = _bitrateMethod;
    c->_channelMode = _channelMode;
    c->_bitDepth = _bitDepth;
    c->_vbrQuality = _vbrQuality;
    c->_framesPerPacket = _framesPerPacket;
    c->_encoderAction = _encoderAction;
    c->_fileType = _fileType;
    c->_formatID = _formatID;
    c->_formatFlags = _formatFlags;
    c->_flacCompressionLevel = _flacCompressionLevel;
    c->_flacVerifyEncoding = _flacVerifyEncoding;
    c->_macCompressionLevel = _macCompressionLevel;
    c->_speexDenoise = _speexDenoise;
    c->_speexAdaptiveGainControl = _speexAdaptiveGainControl;
    c->_speexVoiceActivityDetection = _speexVoiceActivityDetection;
    c->_speexDiscontinuousTransmission = _speexDiscontinuousTransmission;
    return c;
}

void EncoderSettings::setEncoderSetting(int64_t value)
{
    _encoderSetting = value;
    Q_EMIT encoderSettingChanged(value);
}

bool EncoderSettings::isDuplicateOf(const EncoderSettings &other) const
{
    if (_encoderType != other._encoderType)
        return false;
    if (!isKnownEncoderType(_encoderType))
        return true;

    auto same = [this, &other](Field field) {
        switch (field) {
        case Field::SampleRate:
            return _sampleRate == other._sampleRate;
        case Field::BitrateMethod:
            return _bitrateMethod == other._bitrateMethod;
        case Field::ChannelMode:
            return _channelMode == other._channelMode;
        case Field::Quality:
            return _quality == other._quality;
        case Field::RateValue:
            return _bitrateMethod == VariableBitrate ? _vbrQuality == other._vbrQuality : _bitrate == other._bitrate;
        case Field::Bitrate:
            return _bitrate == other._bitrate;
        case Field::BitDepth:
            return _bitDepth == other._bitDepth;
        case Field::Extension:
            return _extension == other._extension;
        case Field::FlacCompressionLevel:
            return _flacCompressionLevel == other._flacCompressionLevel;
        case Field::MacCompressionLevel:
            return _macCompressionLevel == other._macCompressionLevel;
        case Field::FramesPerPacket:
            return _framesPerPacket == other._framesPerPacket;
        case Field::FormatFlags:
            return _formatFlags == other._formatFlags;
        case Field::FileType:
            return _fileType == other._fileType;
        case Field::FormatID:
            return _formatID == other._formatID;
        case Field::SpeexAdaptiveGainControl:
            return _speexAdaptiveGainControl == other._speexAdaptiveGainControl;
        case Field::SpeexDenoise:
            return _speexDenoise == other._speexDenoise;
        case Field::SpeexDiscontinuousTransmission:
            return _speexDiscontinuousTransmission == other._speexDiscontinuousTransmission;
        case Field::SpeexVoiceActivityDetection:
            return _speexVoiceActivityDetection == other._speexVoiceActivityDetection;
        }
        return false;
    };
    auto allSame = [&same](FieldList fields) {
        for (Field f : fields)
            if (!same(f))
                return false;
        return true;
    };
    auto platformSame = [&] {
        return allSame({Field::FileType, Field::FormatID}) && allSame(platformFieldsForFormat(_formatID));
    };

    switch (_encoderType) {
    case MP3:
        return allSame(mp3Fields);
    case FLAC:
    case OggFLAC:
        return allSame(
            {Field::FlacCompressionLevel, Field::Extension, Field::SampleRate, Field::BitDepth, Field::ChannelMode});
    case OggVorbis:
        return allSame({Field::BitrateMethod, Field::RateValue, Field::Extension});
    case MonkeysAudio:
        return allSame({Field::MacCompressionLevel, Field::SampleRate, Field::BitDepth});
    case TrueAudio:
        return allSame({Field::SampleRate, Field::BitDepth});
    case OggSpeex:
        return allSame({Field::BitrateMethod, Field::RateValue, Field::SampleRate, Field::Quality,
                        Field::FramesPerPacket, Field::SpeexAdaptiveGainControl, Field::SpeexDenoise,
                        Field::SpeexDiscontinuousTransmission, Field::SpeexVoiceActivityDetection});
    case OggOpus:
        return allSame({Field::BitrateMethod, Field::Bitrate, Field::SampleRate, Field::Quality, Field::ChannelMode}) &&
               platformSame();
    case CoreAudio:
    case SoundDesignerII:
        return platformSame();
    default:
        return true;
    }
}

namespace {

QString containerName(uint32_t fileType, uint32_t formatID)
{
    switch (fileType) {
    case EncoderSettings::kFileTypeM4A:
    case EncoderSettings::kFileTypeMPEG4:
        return formatID == EncoderSettings::kFormatAppleLossless ? "Apple Lossless" : "AAC";
    case EncoderSettings::kFileTypeAIFF:
        return "AIFF";
    case EncoderSettings::kFileTypeAIFC:
        return "AIFC";
    case EncoderSettings::kFileTypeWAVE:
        return "WAV";
    case EncoderSettings::kFileTypeCAF:
        return "Core Audio Format";
    case EncoderSettings::kFileType3GP:
        return "3GP";
    case EncoderSettings::kFileType3GP2:
        return "3GP2";
    case EncoderSettings::kFileTypeNeXT:
        return "NeXt/SUN";
    case EncoderSettings::kFileTypeSoundDesignerII:
        return "Sound Designer II";
    default:
        return "";
    }
}

} // namespace

QString EncoderSettings::outputFormatDescription() const
{
    switch (_encoderType) {
    case MP3:
        return "MP3";
    case CoreAudio:
        return containerName(_fileType, _formatID);
    case FLAC:
        return "FLAC";
    case OggFLAC:
        return "Ogg FLAC";
    case OggVorbis:
        return "Ogg Vorbis";
    case SoundDesignerII:
        if (_fileType == kLibsndfileSoundDesignerII)
            return "Sound Designer II";
        return containerName(_fileType, _formatID);
    case MonkeysAudio:
        return "Monkeys Audio";
    case TrueAudio:
        return "True Audio";
    case OggSpeex:
        return "Ogg Speex";
    case OggOpus:
        return "Opus";
    default:
        return "";
    }
}

QString EncoderSettings::encodingDescription() const
{
    const double kbit = double(_bitrate) / 1000.0;
    const QString unknown = "*Unknown Settings*";
    switch (_encoderType) {
    case MP3:
        if (_bitrateMethod == AverageBitrate)
            return formatString("%0.2f kbps ABR", {double(_bitrate)});
        if (_bitrateMethod == VariableBitrate)
            return formatString("VBR Quality %ld", {_vbrQuality});
        return formatString("%0.2f kbps CBR", {double(_bitrate)});
    case FLAC:
    case OggFLAC:
        if (_flacCompressionLevel <= 8)
            return formatString("Compression Level %u", {_flacCompressionLevel});
        return "Uncompressed";
    case OggVorbis:
    case OggSpeex:
        switch (_bitrateMethod) {
        case ConstantBitrate:
            return formatString("%0.0f kbps CBR", {kbit});
        case AverageBitrate:
            return formatString("%0.0f kbps ABR", {kbit});
        case VariableBitrate:
            return formatString("VBR Quality %ld", {_vbrQuality});
        default:
            return unknown;
        }
    case MonkeysAudio: {
        QString level = "?";
        switch (_macCompressionLevel) {
        case 1000:
            level = "Fast";
            break;
        case 2000:
            level = "Normal";
            break;
        case 3000:
            level = "High";
            break;
        case 4000:
            level = "Extra High";
            break;
        case 5000:
            level = "Insane";
            break;
        }
        return formatString("Compression Level %@", {level});
    }
    case TrueAudio:
        return "TTA";
    case OggOpus:
        switch (_bitrateMethod) {
        case ConstantBitrate:
            return formatString("%0.0f kbps CBR", {kbit});
        case VariableBitrate:
            return formatString("%0.0f kbps VBR", {kbit});
        case ConstrainedVariableBitrate:
            return formatString("%0.0f kbps VBR Constrained", {kbit});
        default:
            return unknown;
        }
    case CoreAudio:
    case SoundDesignerII:
        break;
    default:
        return "";
    }

    switch (_formatID) {
    case kFormatAAC:
        if (_fileType == kFileTypeM4A || _fileType == kFileTypeMPEG4)
            return formatString("%0.2f kbps", {kbit});
        return formatString("AAC %0.2f kbps", {kbit});
    case kFormatHEAAC:
        return "MPEG-4 High Efficiency AAC";
    case kFormatHEAACv2:
        return "MPEG-4 High Efficiency AAC Version 2";
    case kFormatAACLowDelay:
        return "MPEG-4 AAC Low Delay";
    case kFormatAACEnhancedLowDelay:
        return "MPEG-4 AAC Enhanced Low Delay";
    case kFormatAACEnhancedLowDelaySBR:
        return "MPEG-4 AAC Enhanced Low Delay SBR";
    case kFormatAppleLossless:
        return _fileType == kFileTypeCAF ? "Apple Lossless" : "m4a";
    case kFormatALaw:
        return "A-Law 2:1";
    case kFormatULaw:
        return QString::fromUtf8("\u03bc-Law 2:1");
    case kFormatIMA4:
        return "IMA 4:1";
    case kFormatILBC:
        return "iLBC";
    case kFormatAMR:
        return "AMR Narrowband";
    case kFormatQUALCOMM:
        return QString::fromUtf8("Qualcomm PureVoice\u2122");
    case kFormatLinearPCM: {
        const QString endian = (_formatFlags & kFormatFlagIsBigEndian) ? "BE" : "LE";
        const double kHz = double(_sampleRate) / 1000.0;
        if (_bitDepth == 0 && _sampleRate == 0)
            return "LPCM";
        if (_bitDepth == 0)
            return formatString("LPCM - %.1fkHz", {kHz});
        if (_sampleRate == 0)
            return formatString("LPCM - %u bit %@", {_bitDepth, endian});
        return formatString("LPCM - %.1fkHz %u bit %@", {kHz, _bitDepth, endian});
    }
    default:
        return "";
    }
}

QString EncoderSettings::completeDescription() const
{
    return formatString("%@ - %@", {outputFormatDescription(), encodingDescription()});
}

QString EncoderSettings::description() const
{
    auto n = [](auto value) { return QString::number(value); };
    auto b = [](bool value) { return QString::number(value ? 1 : 0); };
    const std::pair<const char *, QString> lines[] = {
        {"Enabled", b(_enabled)},
        {"Encoder Type", n(_encoderType)},
        {"Extension", _extension},
        {"Bitrate", n(_bitrate)},
        {"Quality", n(_quality)},
        {"Sample Rate", n(_sampleRate)},
        {"Bitrate Method", n(_bitrateMethod)},
        {"Channel Mode", n(_channelMode)},
        {"Bit Depth", n(_bitDepth)},
        {"VBR Quality", n(_vbrQuality)},
        {"Frames Per Packet", n(_framesPerPacket)},
        {"Encoder Action", n(_encoderAction)},
        {"File Type", n(_fileType)},
        {"Format ID", n(_formatID)},
        {"Format Flags", n(_formatFlags)},
        {"FLAC Compress Level", n(_flacCompressionLevel)},
        {"FLAC Verify", b(_flacVerifyEncoding)},
        {"MAC Compression Level", n(_macCompressionLevel)},
        {"Speex Denoise", b(_speexDenoise)},
        {"Speex Adaptive Gain Control", b(_speexAdaptiveGainControl)},
        {"Speex Voice Activity Detection", b(_speexVoiceActivityDetection)},
        {"Speex Discontinuous Transmission", b(_speexDiscontinuousTransmission)},
    };
    QString text;
    for (const auto &[label, value] : lines)
        text += QString("\n%1: %2").arg(label, value);
    return text;
}
