// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/EncoderSettings.h"

#include "conversion/CodecDescriptor.h"
#include "conversion/CodecRegistry.h"
#include "naming/OutputFormatFacts.h"

#include "platform/Format.h"

#include <QStringList>

#include <cmath>
#include <initializer_list>

namespace {

// The low 32 bits of a number, read as signed: what a 64-bit field keeps in
// the persisted form, and how unsigned codes travel through it.
int32_t low32(int64_t value)
{
    // Going through the unsigned types makes the cut a plain modulo 2^32: 4294967301 becomes 5,
    // and 4294967295 becomes -1, which a cast back to uint32_t turns into 4294967295 again.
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
        // NaN and the infinities have no integer value, and casting them would be undefined
        // behaviour.
        if (!std::isfinite(d))
            return 0;
        // The limit lies just inside the 64-bit range (2^63 is about 9.22e18); a cast beyond that
        // range would be undefined, so such numbers become 0 as well.
        if (d >= 9.2e18 || d <= -9.2e18)
            return 0;
        return low32(static_cast<int64_t>(d));
    }
    case QMetaType::QString: {
        bool ok = false;
        // Whole numbers are tried first because a double holds only 53 bits exactly and would lose
        // the low bits of a large one.
        long long n = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return low32(n);
        // Fractions and exponents take the Double branch on the second call: "44100.7" gives 44100
        // and "1e3" gives 1000. Text that is no number converts to 0.0 and so to 0. The recursion
        // is one level deep, since the new variant holds a double.
        return int32Value(QVariant(value.toString().trimmed().toDouble()));
    }
    case QMetaType::ULongLong:
        return low32(static_cast<int64_t>(value.toULongLong()));
    default:
        // An invalid variant, which is what a lookup of an absent key returns, also arrives here
        // and gives 0.
        return low32(value.toLongLong());
    }
}

// Text counts as true by its first character after trimming, in either case: y, t or a digit from
// 1 to 9. So "YES", "true" and "1" are true, while "no", "0" and blank text are false. Other types
// follow QVariant's own conversion, and an absent key is false.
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

} // namespace

// Reads the form that `settingsDictionary` writes, so the keys of the two must stay the same. An
// absent number or flag becomes 0 or false rather than keeping the member's initial value. Enum
// numbers are cast as they are, without a check against the known values.
EncoderSettings::EncoderSettings(const QVariantMap &d)
{
    auto number = [&d](const char *key) { return int32Value(d.value(key)); };
    auto flag = [&d](const char *key) { return boolValue(d.value(key)); };
    _enabled = flag("enabled");
    _encoderType = CodecId(number("encoderType"));
    // Unlike the other fields, an absent extension leaves the member as it was initialised;
    // reading it unconditionally would replace it with a null string.
    if (d.contains("extension"))
        _extension = d.value("extension").toString();
    _bitrate = number("bitrate");
    _bitDepth = uint32_t(number("bitDepth"));
    _quality = number("quality");
    _sampleRate = number("sampleRate");
    _bitrateMethod = BitrateMethod(number("method"));
    _channelMode = ChannelMode(number("mode"));
    _vbrQuality = number("vbrQuality");
    // Codes with the top bit set are stored as negative numbers, and the cast restores them:
    // -2147483648 becomes 2147483648 again.
    _fileType = uint32_t(number("fileType"));
    _formatID = uint32_t(number("formatID"));
    _formatFlags = uint32_t(number("formatFlags"));
    _framesPerPacket = uint32_t(number("framesPerPacket"));
    _flacCompressionLevel = uint32_t(number("flacCompressionLevel"));
    _flacVerifyEncoding = flag("flacVerifyEncoding");
    _encoderAction = EncoderAction(number("encoderAction"));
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

// The persisted form, and the counterpart of the dictionary constructor. The bitrate method and
// the channel mode go under the shorter keys "method" and "mode". `_encoderSetting` is not part of
// it.
QVariantMap EncoderSettings::settingsDictionary() const
{
    // Every number is stored as a plain int, whatever the width or sign of its member, so that the
    // dictionary holds a single numeric type. A 64-bit member keeps only its low 32 bits.
    auto number = [](int64_t value) { return QVariant(int(low32(value))); };
    return {
        {"enabled", _enabled},
        {"encoderType", number(int32_t(_encoderType))},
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

// A QObject cannot be copied, so a new object is filled field by field; signal connections of the
// original do not carry over. A new persisted field has to be added here as well as in the
// constructor, `settingsDictionary`, `sameFields` and `copyFields`.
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

// Emits on every call, also when the value stays the same, so a slot that sets the value again
// would loop.
void EncoderSettings::setEncoderSetting(int64_t value)
{
    _encoderSetting = value;
    Q_EMIT encoderSettingChanged(value);
}

// Looked up anew on each call, so the result follows a change of `_encoderType`. It can be null,
// and the callers here check for that.
const CodecDescriptor *EncoderSettings::outputCodec() const
{
    return CodecRegistry::outputCodec(_encoderType);
}

// Two records of different encoder types are never duplicates. Within one type the codec decides
// which fields count, so records that differ in a field their codec ignores can still be
// duplicates.
bool EncoderSettings::isDuplicateOf(const EncoderSettings &other) const
{
    if (_encoderType != other._encoderType)
        return false;
    const CodecDescriptor *codec = outputCodec();
    // Without a descriptor there is nothing further to compare, and the equal type alone makes
    // them duplicates.
    return !codec || codec->isDuplicate(*this, other);
}

bool EncoderSettings::sameFields(const EncoderSettings &other, std::initializer_list<Field> fields) const
{
    // The span points into the list's own array, which lives until the call ends; it must not be
    // kept.
    return sameFields(other, std::span<const Field>(fields.begin(), fields.size()));
}

// True when every listed field is equal, stopping at the first difference; an empty list therefore
// gives true.
bool EncoderSettings::sameFields(const EncoderSettings &other, std::span<const Field> fields) const
{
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
        case Field::VbrQuality:
            return _vbrQuality == other._vbrQuality;
        // Compares the value that the bitrate method puts to use. With VariableBitrate and quality
        // 5 on both sides, bitrates of 128 and 192 still count as the same; every other method,
        // the constrained variable one included, compares the bitrate. Only this record's method
        // is consulted, so the answer is sure to be the same in both directions only when
        // BitrateMethod is in the list too.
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
        case Field::FlacVerifyEncoding:
            return _flacVerifyEncoding == other._flacVerifyEncoding;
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
        // Reached only for a value outside the enumeration. The switch has no default, so that a
        // compiler can warn when a new Field lacks a case.
        return false;
    };
    for (Field field : fields)
        if (!same(field))
            return false;
    return true;
}

// Overwrites just the listed fields and leaves the rest of this record alone. The members are
// assigned directly, so no signal is emitted.
void EncoderSettings::copyFields(const EncoderSettings &from, std::span<const Field> fields)
{
    for (Field field : fields) {
        switch (field) {
        case Field::SampleRate:
            _sampleRate = from._sampleRate;
            break;
        case Field::BitrateMethod:
            _bitrateMethod = from._bitrateMethod;
            break;
        case Field::ChannelMode:
            _channelMode = from._channelMode;
            break;
        case Field::Quality:
            _quality = from._quality;
            break;
        case Field::VbrQuality:
            _vbrQuality = from._vbrQuality;
            break;
        // RateValue is a rule for comparing, not a stored field, so nothing is copied for it. To
        // carry the rate over, the list has to name Bitrate or VbrQuality.
        case Field::RateValue:
            break;
        case Field::Bitrate:
            _bitrate = from._bitrate;
            break;
        case Field::BitDepth:
            _bitDepth = from._bitDepth;
            break;
        case Field::Extension:
            _extension = from._extension;
            break;
        case Field::FlacCompressionLevel:
            _flacCompressionLevel = from._flacCompressionLevel;
            break;
        case Field::FlacVerifyEncoding:
            _flacVerifyEncoding = from._flacVerifyEncoding;
            break;
        case Field::MacCompressionLevel:
            _macCompressionLevel = from._macCompressionLevel;
            break;
        case Field::FramesPerPacket:
            _framesPerPacket = from._framesPerPacket;
            break;
        case Field::FormatFlags:
            _formatFlags = from._formatFlags;
            break;
        case Field::FileType:
            _fileType = from._fileType;
            break;
        case Field::FormatID:
            _formatID = from._formatID;
            break;
        case Field::SpeexAdaptiveGainControl:
            _speexAdaptiveGainControl = from._speexAdaptiveGainControl;
            break;
        case Field::SpeexDenoise:
            _speexDenoise = from._speexDenoise;
            break;
        case Field::SpeexDiscontinuousTransmission:
            _speexDiscontinuousTransmission = from._speexDiscontinuousTransmission;
            break;
        case Field::SpeexVoiceActivityDetection:
            _speexVoiceActivityDetection = from._speexVoiceActivityDetection;
            break;
        }
    }
}

// The wording comes from the codec's descriptor, which gets the whole record; a type without a
// descriptor gets a fixed text instead.
QString EncoderSettings::outputFormatDescription() const
{
    const CodecDescriptor *codec = outputCodec();
    return codec ? codec->outputFormatDescription(*this) : QString("");
}

QString EncoderSettings::encodingDescription() const
{
    const CodecDescriptor *codec = outputCodec();
    return codec ? codec->encodingDescription(*this) : QString("");
}

// Gathers what the naming scheme can say about the output, so that the naming code needs neither
// this class nor the codec registry. Facts that the record does not determine keep the defaults of
// OutputFormatFacts.
OutputFormatFacts EncoderSettings::namingFacts() const
{
    OutputFormatFacts facts;
    facts.outputFormat = outputFormatDescription();
    facts.encodingFormat = encodingDescription();
    // A method number outside these four, which a stored dictionary can bring in, leaves the text
    // at its default.
    switch (_bitrateMethod) {
    case ConstantBitrate:
        facts.bitrateMethod = QStringLiteral("CBR");
        break;
    case AverageBitrate:
        facts.bitrateMethod = QStringLiteral("ABR");
        break;
    case VariableBitrate:
        facts.bitrateMethod = QStringLiteral("VBR");
        break;
    case ConstrainedVariableBitrate:
        facts.bitrateMethod = QStringLiteral("VBR Constrained");
        break;
    }
    const CodecDescriptor *codec = outputCodec();
    // The unit of `_bitrate` depends on the codec. For one that counts in kilobits, 128 becomes
    // 128000 bits per second; for the others, and without a codec, the number is passed on
    // unchanged.
    const bool kilobits = codec && codec->bitrateUnit == CodecDescriptor::BitrateUnit::KilobitsPerSecond;
    facts.bitsPerSecond = double(_bitrate) * (kilobits ? 1000 : 1);
    facts.sampleRate = _sampleRate;
    // Both stereo modes mean two channels. Other modes fix no count, so `channels` keeps its
    // default.
    if (_channelMode == Stereo || _channelMode == JointStereo)
        facts.channels = 2;
    else if (_channelMode == Mono)
        facts.channels = 1;
    facts.maximumChannels = codec ? codec->maximumChannels : 0;
    return facts;
}

QString EncoderSettings::completeDescription() const
{
    return formatString("%@ - %@", {outputFormatDescription(), encodingDescription()});
}

// Lists the fields as readable text, one "label: value" per line, with enums as their numbers and
// flags as 1 or 0. The labels are not the dictionary keys, so this text cannot be loaded back.
QString EncoderSettings::description() const
{
    auto n = [](auto value) { return QString::number(value); };
    auto b = [](bool value) { return QString::number(value ? 1 : 0); };
    const std::pair<const char *, QString> lines[] = {
        {"Enabled", b(_enabled)},
        {"Encoder Type", n(int32_t(_encoderType))},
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
    // The line break comes before each entry, so the text starts with one and has none at its end.
    for (const auto &[label, value] : lines)
        text += QString("\n%1: %2").arg(label, value);
    return text;
}
