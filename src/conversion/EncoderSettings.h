// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/FourCC.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>

#include "conversion/CodecId.h"

#include <initializer_list>
#include <span>

struct CodecDescriptor;
struct OutputFormatFacts;

// One configured output format, and the single authority for the numbers the
// rest of the system uses for it: actions, bitrate methods, channel modes
// and the container and data-format codes; the encoder type is a codec's
// CodecId. The record is a plain bag of values; setters only store. What
// depends on the codec (its descriptions, what makes two records the same
// kind of file) comes from the codec's descriptor through the registry.
//
// Records are shared by reference between the output-format list and its
// options rows; a batch works on copies taken when it starts, so editing a
// format never reaches a running batch. `encoderSetting` is the one observed
// field (the list refreshes its table when it changes), hence a QObject.
class EncoderSettings : public QObject {
    Q_OBJECT
public:
    enum EncoderAction : int32_t {
        Encode = 0,
        UpdateMetadataOnly = 1,
    };

    // What each encoder makes of the numbers is told by the comment.
    enum BitrateMethod : int32_t {
        ConstantBitrate = 0,           // MP3, Vorbis, Speex: CBR; Opus: hard CBR
        AverageBitrate = 1,            // MP3, Vorbis, Speex: ABR; not offered for Opus
        VariableBitrate = 2,           // MP3, Vorbis, Speex: VBR by vbrQuality; Opus: VBR at bitrate
        ConstrainedVariableBitrate = 3 // Opus and the audio-file formats only
    };

    enum ChannelMode : int32_t {
        SameChannelsAsSource = 0,
        Stereo = 1,
        JointStereo = 2, // forced mid/side in MP3; like SameChannelsAsSource elsewhere
        Mono = 3,
    };

    // The persisted fields by name, for rules that compare or copy some of
    // them (duplicate detection, the format chooser's memory).
    enum class Field {
        SampleRate,
        BitrateMethod,
        ChannelMode,
        Quality,
        VbrQuality,
        RateValue, // compared only: vbrQuality when the receiver's method is VBR, else bitrate
        Bitrate,
        BitDepth,
        Extension,
        FlacCompressionLevel,
        FlacVerifyEncoding,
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

    // Containers (`fileType`) of the audio-file formats.
    static constexpr uint32_t kFileTypeM4A = fourCC("m4af");
    static constexpr uint32_t kFileTypeMPEG4 = fourCC("mp4f");
    static constexpr uint32_t kFileTypeAIFF = fourCC("AIFF");
    static constexpr uint32_t kFileTypeAIFC = fourCC("AIFC");
    static constexpr uint32_t kFileTypeWAVE = fourCC("WAVE");
    static constexpr uint32_t kFileTypeCAF = fourCC("caff");
    static constexpr uint32_t kFileType3GP = fourCC("3gpp");
    static constexpr uint32_t kFileType3GP2 = fourCC("3gp2");
    static constexpr uint32_t kFileTypeNeXT = fourCC("NeXT");
    static constexpr uint32_t kFileTypeSoundDesignerII = fourCC("Sd2f");
    // libsndfile's major-format code for Sound Designer II, as records of type 5 may hold it.
    static constexpr uint32_t kLibsndfileSoundDesignerII = 0x160000;

    // Data formats (`formatID`).
    static constexpr uint32_t kFormatLinearPCM = fourCC("lpcm");
    static constexpr uint32_t kFormatAAC = fourCC("aac ");
    static constexpr uint32_t kFormatHEAAC = fourCC("aach");
    static constexpr uint32_t kFormatHEAACv2 = fourCC("aacp");
    static constexpr uint32_t kFormatAACLowDelay = fourCC("aacl");
    static constexpr uint32_t kFormatAACEnhancedLowDelay = fourCC("aace");
    static constexpr uint32_t kFormatAACEnhancedLowDelaySBR = fourCC("aacf");
    static constexpr uint32_t kFormatAACEnhancedLowDelayV2 = fourCC("aacg");
    static constexpr uint32_t kFormatAppleLossless = fourCC("alac");
    static constexpr uint32_t kFormatALaw = fourCC("alaw");
    static constexpr uint32_t kFormatULaw = fourCC("ulaw");
    static constexpr uint32_t kFormatIMA4 = fourCC("ima4");
    static constexpr uint32_t kFormatILBC = fourCC("ilbc");
    static constexpr uint32_t kFormatAMR = fourCC("samr");
    static constexpr uint32_t kFormatQUALCOMM = fourCC("Qclp");

    // Linear-PCM bits of `formatFlags`.
    static constexpr uint32_t kFormatFlagIsFloat = 1;
    static constexpr uint32_t kFormatFlagIsBigEndian = 2;
    static constexpr uint32_t kFormatFlagIsSignedInteger = 4;
    static constexpr uint32_t kFormatFlagIsPacked = 8;

    // Every number 0, every flag false, no extension.
    EncoderSettings() = default;
    // `initWithDictionary:`: every key of the persisted form, a missing key
    // giving 0, false or no extension.
    explicit EncoderSettings(const QVariantMap &dictionary);
    static std::shared_ptr<EncoderSettings> settingsWithDictionary(const QVariantMap &dictionary);

    // The persisted form: exactly 22 entries; flags as booleans, the extension
    // as text (the empty text when there is none) and every other field as a
    // signed 32-bit integer holding the field's low 32 bits.
    QVariantMap settingsDictionary() const;
    // `copyWithZone:`: every persisted field; `encoderSetting` starts at 0.
    std::shared_ptr<EncoderSettings> copy() const;

    // The codec that writes this format; nullptr for an encoder type no
    // registered codec writes.
    const CodecDescriptor *outputCodec() const;

    // Whether both records would make the same kind of file. Not symmetric:
    // the receiver's bitrate method decides which rate value is compared.
    bool isDuplicateOf(const EncoderSettings &other) const;
    // Whether the named fields are equal in both records.
    bool sameFields(const EncoderSettings &other, std::initializer_list<Field> fields) const;
    bool sameFields(const EncoderSettings &other, std::span<const Field> fields) const;
    // Copies the named fields from another record.
    void copyFields(const EncoderSettings &from, std::span<const Field> fields);

    QString outputFormatDescription() const;
    QString encodingDescription() const;
    // "<output format> - <encoding>", as the output-format table shows it.
    QString completeDescription() const;
    // Every field on its own line, for diagnostics.
    QString description() const;
    // What the naming scheme's output specifiers show for this format.
    OutputFormatFacts namingFacts() const;

    bool enabled() const { return _enabled; }
    void setEnabled(bool value) { _enabled = value; }
    int64_t encoderSetting() const { return _encoderSetting; }
    void setEncoderSetting(int64_t value);
    // The codec's number; saved records may hold numbers no codec has.
    CodecId encoderType() const { return _encoderType; }
    void setEncoderType(CodecId value) { _encoderType = value; }
    // The file-name extension without the dot; null when there is none.
    QString extension() const { return _extension; }
    void setExtension(const QString &value) { _extension = value; }
    int64_t bitrate() const { return _bitrate; }
    void setBitrate(int64_t value) { _bitrate = value; }
    int64_t quality() const { return _quality; }
    void setQuality(int64_t value) { _quality = value; }
    int64_t sampleRate() const { return _sampleRate; }
    void setSampleRate(int64_t value) { _sampleRate = value; }
    BitrateMethod bitrateMethod() const { return _bitrateMethod; }
    void setBitrateMethod(BitrateMethod value) { _bitrateMethod = value; }
    ChannelMode channelMode() const { return _channelMode; }
    void setChannelMode(ChannelMode value) { _channelMode = value; }
    uint32_t bitDepth() const { return _bitDepth; }
    void setBitDepth(uint32_t value) { _bitDepth = value; }
    int64_t vbrQuality() const { return _vbrQuality; }
    void setVbrQuality(int64_t value) { _vbrQuality = value; }
    uint32_t framesPerPacket() const { return _framesPerPacket; }
    void setFramesPerPacket(uint32_t value) { _framesPerPacket = value; }
    EncoderAction encoderAction() const { return _encoderAction; }
    void setEncoderAction(EncoderAction value) { _encoderAction = value; }
    uint32_t fileType() const { return _fileType; }
    void setFileType(uint32_t value) { _fileType = value; }
    uint32_t formatID() const { return _formatID; }
    void setFormatID(uint32_t value) { _formatID = value; }
    uint32_t formatFlags() const { return _formatFlags; }
    void setFormatFlags(uint32_t value) { _formatFlags = value; }
    uint32_t flacCompressionLevel() const { return _flacCompressionLevel; }
    void setFlacCompressionLevel(uint32_t value) { _flacCompressionLevel = value; }
    bool flacVerifyEncoding() const { return _flacVerifyEncoding; }
    void setFlacVerifyEncoding(bool value) { _flacVerifyEncoding = value; }
    int32_t macCompressionLevel() const { return _macCompressionLevel; }
    void setMacCompressionLevel(int32_t value) { _macCompressionLevel = value; }
    bool speexDenoise() const { return _speexDenoise; }
    void setSpeexDenoise(bool value) { _speexDenoise = value; }
    bool speexAdaptiveGainControl() const { return _speexAdaptiveGainControl; }
    void setSpeexAdaptiveGainControl(bool value) { _speexAdaptiveGainControl = value; }
    bool speexVoiceActivityDetection() const { return _speexVoiceActivityDetection; }
    void setSpeexVoiceActivityDetection(bool value) { _speexVoiceActivityDetection = value; }
    bool speexDiscontinuousTransmission() const { return _speexDiscontinuousTransmission; }
    void setSpeexDiscontinuousTransmission(bool value) { _speexDiscontinuousTransmission = value; }

Q_SIGNALS:
    // Emitted by every `setEncoderSetting`, on the thread that set it.
    void encoderSettingChanged(qint64 value);

private:
    bool _enabled = false;
    int64_t _encoderSetting = 0;
    CodecId _encoderType = CodecId::MP3;
    QString _extension;
    int64_t _bitrate = 0;
    int64_t _quality = 0;
    int64_t _sampleRate = 0;
    BitrateMethod _bitrateMethod = ConstantBitrate;
    ChannelMode _channelMode = SameChannelsAsSource;
    uint32_t _bitDepth = 0;
    int64_t _vbrQuality = 0;
    uint32_t _framesPerPacket = 0;
    EncoderAction _encoderAction = Encode;
    uint32_t _fileType = 0;
    uint32_t _formatID = 0;
    uint32_t _formatFlags = 0;
    uint32_t _flacCompressionLevel = 0;
    bool _flacVerifyEncoding = false;
    int32_t _macCompressionLevel = 0;
    bool _speexDenoise = false;
    bool _speexAdaptiveGainControl = false;
    bool _speexVoiceActivityDetection = false;
    bool _speexDiscontinuousTransmission = false;
};
