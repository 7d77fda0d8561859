// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/EncoderSettings.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

namespace {

using ES = EncoderSettings;
using Change = std::function<void(ES &)>;

// Builds a record of the given type with the other fields blank, then applies the setup. The type
// is set first, so a setup may still change it. An empty setup is tested for because calling an
// empty std::function throws.
std::shared_ptr<ES> make(CodecId type, const Change &setup = {})
{
    auto s = std::make_shared<ES>();
    s->setEncoderType(type);
    if (setup)
        setup(*s);
    return s;
}

// Makes a setup for records described by a container code and a format code, with room for further
// changes.
Change platform(uint32_t fileType, uint32_t formatID, const Change &more = {})
{
    // The closure is stored in test tables and runs after this function has returned, so it
    // captures its arguments by value. `more` runs last and can therefore override the two codes.
    return [=](ES &s) {
        s.setFileType(fileType);
        s.setFormatID(formatID);
        if (more)
            more(s);
    };
}

// A record with every persisted field set to a distinct value.
std::shared_ptr<ES> everyFieldSet()
{
    // Non-zero values make a lost field visible, since a field that was dropped would come back as
    // 0, false or empty.
    return make(CodecId::OggSpeex, [](ES &s) {
        s.setEnabled(true);
        s.setExtension("spx");
        s.setBitrate(24000);
        s.setQuality(7);
        s.setSampleRate(32000);
        s.setBitrateMethod(EncoderSettings::VariableBitrate);
        s.setChannelMode(EncoderSettings::Mono);
        s.setBitDepth(24);
        s.setVbrQuality(8);
        s.setFramesPerPacket(3);
        s.setEncoderAction(EncoderSettings::UpdateMetadataOnly);
        s.setFileType(ES::kFileTypeCAF);
        s.setFormatID(ES::kFormatLinearPCM);
        s.setFormatFlags(14);
        s.setFlacCompressionLevel(5);
        s.setFlacVerifyEncoding(true);
        s.setMacCompressionLevel(4000);
        s.setSpeexDenoise(true);
        s.setSpeexAdaptiveGainControl(true);
        s.setSpeexVoiceActivityDetection(true);
        s.setSpeexDiscontinuousTransmission(true);
        // The one value here that is not persisted. It is set to 99 so that the round trip and the
        // copy can show that it is left behind.
        s.setEncoderSetting(99);
    });
}

// Compares two records through what they would save, so encoderSetting plays no part. Both sides
// pass through the same writing code, so a field which that code dropped would go unnoticed here;
// the key list test covers that.
void expectSamePersistedFields(const ES &a, const ES &b)
{
    EXPECT_EQ(a.settingsDictionary(), b.settingsDictionary());
    EXPECT_EQ(a.extension(), b.extension());
}

} // namespace

// Checks the user-visible text for each encoder type, including values that have no text of their
// own. A code without a name leaves its half empty and is not an error, so an unknown type still
// yields the bare separator " - ".
TEST(EncoderSettings, DescriptionsOfEveryEncoderType)
{
    // The unit of the bitrate depends on the encoder. For MP3 it is kbps, so 192 prints as "192.00
    // kbps". For AAC, Vorbis, Speex and Opus it is bits per second: 256500 prints as "256.50 kbps"
    // for AAC, while the Ogg formats print whole numbers, rounded, so 24600 becomes "25 kbps".
    // Mixing up the units would be wrong by a factor of 1000.
    const struct {
        // For LPCM, a sample rate or bit depth of 0 means unspecified and is left out of the text.
        // The byte order appears only together with a depth: 48000 Hz without a depth gives just
        // "48.0kHz". Flags of 2 and of 14 read as BE, and both contain the bit of value 2, while
        // flags of 0 read as LE.
        std::shared_ptr<ES> settings;
        // The method decides which number is shown, and each encoder names only some methods. MP3
        // and Vorbis show vbrQuality for variable bitrate, but Opus shows the bitrate there too.
        // Constrained VBR reads as CBR for MP3, as "VBR Constrained" for Opus and as unknown
        // settings for Vorbis. FLAC level 9 is the uncompressed mode, and a Monkey's Audio level
        // between the named steps, such as 2500, gives "?".
        const char *expected;
    } cases[] = {
        {make(CodecId::MP3, [](ES &s) { s.setBitrate(192); }), "MP3 - 192.00 kbps CBR"},
        {make(CodecId::MP3, [](ES &s) { s.setBitrate(160), s.setBitrateMethod(EncoderSettings::AverageBitrate); }),
         "MP3 - 160.00 kbps ABR"},
        {make(CodecId::MP3, [](ES &s) { s.setVbrQuality(4), s.setBitrateMethod(EncoderSettings::VariableBitrate); }),
         "MP3 - VBR Quality 4"},
        {make(CodecId::MP3,
              [](ES &s) { s.setBitrate(128), s.setBitrateMethod(EncoderSettings::ConstrainedVariableBitrate); }),
         "MP3 - 128.00 kbps CBR"},

        {make(CodecId::AudioFile, platform(ES::kFileTypeM4A, ES::kFormatAAC, [](ES &s) { s.setBitrate(128000); })),
         "AAC - 128.00 kbps"},
        {make(CodecId::AudioFile, platform(ES::kFileTypeMPEG4, ES::kFormatAAC, [](ES &s) { s.setBitrate(256500); })),
         "AAC - 256.50 kbps"},
        {make(CodecId::AudioFile, platform(ES::kFileType3GP, ES::kFormatAAC, [](ES &s) { s.setBitrate(64000); })),
         "3GP - AAC 64.00 kbps"},
        {make(CodecId::AudioFile, platform(ES::kFileTypeM4A, ES::kFormatAppleLossless)), "Apple Lossless - m4a"},
        {make(CodecId::AudioFile, platform(ES::kFileTypeCAF, ES::kFormatAppleLossless)),
         "Core Audio Format - Apple Lossless"},
        {make(CodecId::AudioFile, platform(ES::kFileTypeWAVE, ES::kFormatLinearPCM)), "WAV - LPCM"},
        {make(CodecId::AudioFile, platform(ES::kFileTypeWAVE, ES::kFormatLinearPCM,
                                           [](ES &s) { s.setSampleRate(44100), s.setBitDepth(16); })),
         "WAV - LPCM - 44.1kHz 16 bit LE"},
        {make(CodecId::AudioFile,
              platform(ES::kFileTypeAIFF, ES::kFormatLinearPCM,
                       [](ES &s) { s.setSampleRate(44100), s.setBitDepth(24), s.setFormatFlags(2); })),
         "AIFF - LPCM - 44.1kHz 24 bit BE"},
        {make(CodecId::AudioFile,
              platform(ES::kFileTypeAIFC, ES::kFormatLinearPCM, [](ES &s) { s.setSampleRate(48000); })),
         "AIFC - LPCM - 48.0kHz"},
        {make(CodecId::AudioFile,
              platform(ES::kFileTypeCAF, ES::kFormatLinearPCM, [](ES &s) { s.setBitDepth(32), s.setFormatFlags(14); })),
         "Core Audio Format - LPCM - 32 bit BE"},
        {make(CodecId::AudioFile, platform(ES::kFileTypeM4A, ES::kFormatHEAAC)), "AAC - MPEG-4 High Efficiency AAC"},
        {make(CodecId::AudioFile, platform(ES::kFileTypeM4A, ES::kFormatHEAACv2)),
         "AAC - MPEG-4 High Efficiency AAC Version 2"},
        {make(CodecId::AudioFile, platform(ES::kFileTypeM4A, ES::kFormatAACLowDelay)), "AAC - MPEG-4 AAC Low Delay"},
        {make(CodecId::AudioFile, platform(ES::kFileTypeM4A, ES::kFormatAACEnhancedLowDelay)),
         "AAC - MPEG-4 AAC Enhanced Low Delay"},
        {make(CodecId::AudioFile, platform(ES::kFileTypeM4A, ES::kFormatAACEnhancedLowDelaySBR)),
         "AAC - MPEG-4 AAC Enhanced Low Delay SBR"},
        {make(CodecId::AudioFile, platform(ES::kFileTypeM4A, ES::kFormatAACEnhancedLowDelayV2)), "AAC - "},
        {make(CodecId::AudioFile, platform(ES::kFileTypeWAVE, ES::kFormatALaw)), "WAV - A-Law 2:1"},
        {make(CodecId::AudioFile, platform(ES::kFileTypeNeXT, ES::kFormatULaw)), "NeXt/SUN - \u03bc-Law 2:1"},
        {make(CodecId::AudioFile, platform(ES::kFileTypeAIFC, ES::kFormatIMA4)), "AIFC - IMA 4:1"},
        {make(CodecId::AudioFile, platform(ES::kFileTypeCAF, ES::kFormatILBC)), "Core Audio Format - iLBC"},
        {make(CodecId::AudioFile, platform(ES::kFileType3GP2, ES::kFormatAMR)), "3GP2 - AMR Narrowband"},
        {make(CodecId::AudioFile, platform(ES::kFileTypeAIFC, ES::kFormatQUALCOMM)), "AIFC - Qualcomm PureVoice\u2122"},
        {make(CodecId::AudioFile, platform(fourCC("????"), fourCC("????"))), " - "},

        {make(CodecId::FLAC, [](ES &s) { s.setFlacCompressionLevel(5); }), "FLAC - Compression Level 5"},
        {make(CodecId::FLAC, [](ES &s) { s.setFlacCompressionLevel(8); }), "FLAC - Compression Level 8"},
        {make(CodecId::FLAC, [](ES &s) { s.setFlacCompressionLevel(9); }), "FLAC - Uncompressed"},
        {make(CodecId::OggFLAC, [](ES &s) { s.setFlacCompressionLevel(0); }), "Ogg FLAC - Compression Level 0"},

        {make(CodecId::OggVorbis, [](ES &s) { s.setBitrate(192000); }), "Ogg Vorbis - 192 kbps CBR"},
        {make(CodecId::OggVorbis,
              [](ES &s) { s.setBitrate(128000), s.setBitrateMethod(EncoderSettings::AverageBitrate); }),
         "Ogg Vorbis - 128 kbps ABR"},
        {make(CodecId::OggVorbis,
              [](ES &s) { s.setVbrQuality(6), s.setBitrateMethod(EncoderSettings::VariableBitrate); }),
         "Ogg Vorbis - VBR Quality 6"},
        {make(CodecId::OggVorbis, [](ES &s) { s.setBitrateMethod(EncoderSettings::ConstrainedVariableBitrate); }),
         "Ogg Vorbis - *Unknown Settings*"},

        {make(CodecId::SoundDesignerII,
              platform(ES::kLibsndfileSoundDesignerII, ES::kFormatLinearPCM, [](ES &s) { s.setBitDepth(16); })),
         "Sound Designer II - LPCM - 16 bit LE"},
        {make(CodecId::SoundDesignerII, platform(ES::kFileTypeSoundDesignerII, ES::kFormatLinearPCM)),
         "Sound Designer II - LPCM"},
        {make(CodecId::SoundDesignerII, platform(ES::kFileTypeAIFF, ES::kFormatLinearPCM)), "AIFF - LPCM"},
        {make(CodecId::SoundDesignerII, platform(7, ES::kFormatLinearPCM)), " - LPCM"},

        {make(CodecId::MonkeysAudio, [](ES &s) { s.setMacCompressionLevel(1000); }),
         "Monkeys Audio - Compression Level Fast"},
        {make(CodecId::MonkeysAudio, [](ES &s) { s.setMacCompressionLevel(2000); }),
         "Monkeys Audio - Compression Level Normal"},
        {make(CodecId::MonkeysAudio, [](ES &s) { s.setMacCompressionLevel(3000); }),
         "Monkeys Audio - Compression Level High"},
        {make(CodecId::MonkeysAudio, [](ES &s) { s.setMacCompressionLevel(4000); }),
         "Monkeys Audio - Compression Level Extra High"},
        {make(CodecId::MonkeysAudio, [](ES &s) { s.setMacCompressionLevel(5000); }),
         "Monkeys Audio - Compression Level Insane"},
        {make(CodecId::MonkeysAudio, [](ES &s) { s.setMacCompressionLevel(2500); }),
         "Monkeys Audio - Compression Level ?"},

        {make(CodecId::TrueAudio), "True Audio - TTA"},

        {make(CodecId::OggSpeex, [](ES &s) { s.setBitrate(24600); }), "Ogg Speex - 25 kbps CBR"},
        {make(CodecId::OggSpeex,
              [](ES &s) { s.setBitrate(16000), s.setBitrateMethod(EncoderSettings::AverageBitrate); }),
         "Ogg Speex - 16 kbps ABR"},
        {make(CodecId::OggSpeex,
              [](ES &s) { s.setVbrQuality(8), s.setBitrateMethod(EncoderSettings::VariableBitrate); }),
         "Ogg Speex - VBR Quality 8"},
        {make(CodecId::OggSpeex, [](ES &s) { s.setBitrateMethod(EncoderSettings::BitrateMethod(7)); }),
         "Ogg Speex - *Unknown Settings*"},

        {make(CodecId::OggOpus, [](ES &s) { s.setBitrate(64000); }), "Opus - 64 kbps CBR"},
        {make(CodecId::OggOpus,
              [](ES &s) { s.setBitrate(64000), s.setBitrateMethod(EncoderSettings::AverageBitrate); }),
         "Opus - *Unknown Settings*"},
        {make(CodecId::OggOpus,
              [](ES &s) { s.setBitrate(96000), s.setBitrateMethod(EncoderSettings::VariableBitrate); }),
         "Opus - 96 kbps VBR"},
        {make(CodecId::OggOpus,
              [](ES &s) { s.setBitrate(48000), s.setBitrateMethod(EncoderSettings::ConstrainedVariableBitrate); }),
         "Opus - 48 kbps VBR Constrained"},

        {make(CodecId(10)), " - "},
        {make(CodecId(-1)), " - "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        // The expected texts contain non-ASCII characters, the Greek mu and the trademark sign, so
        // they are decoded as UTF-8 explicitly.
        EXPECT_EQ(c.settings->completeDescription(), QString::fromUtf8(c.expected));
        // The full description is exactly its two halves around the separator, which is kept even
        // when a half is empty.
        EXPECT_EQ(c.settings->completeDescription(),
                  c.settings->outputFormatDescription() + " - " + c.settings->encodingDescription());
    }
}

// Pins down which fields make two records the same output. Each encoder type has its own rule: a
// field the rule leaves out may differ freely, and a field it compares makes the records distinct
// as soon as it changes.
TEST(EncoderSettings, DuplicatesByEncoderType)
{
    // Most cases start from a blank record and change a single field, so the result speaks for
    // that field alone. A base with variable bitrate is used where the method selects the compared
    // value: for MP3, vbrQuality then counts and the bitrate does not, and with constant bitrate
    // it is the other way round. Opus compares the bitrate in both.
    const struct {
        const char *name;
        // The extension counts only for some types. FLAC, Vorbis and Apple Lossless records with
        // different extensions are distinct, while for MP3, True Audio and HE-AAC the extension is
        // ignored. Records that differ only there would be treated as one output.
        std::shared_ptr<ES> base;
        // An empty change stands for an exact copy.
        Change changeOther; // applied to a copy of base
        // For the two enhanced low delay formats listed here, changes to the other tested fields
        // leave the records duplicates. An encoder type without a rule, such as 42, also answers
        // true, so a new type needs its own rule before different settings can be told apart.
        bool duplicate;
    } cases[] = {
        {"MP3 same", make(CodecId::MP3, [](ES &s) { s.setBitrate(192); }), {}, true},
        {"MP3 bitrate", make(CodecId::MP3), [](ES &s) { s.setBitrate(320); }, false},
        {"MP3 sample rate", make(CodecId::MP3), [](ES &s) { s.setSampleRate(48000); }, false},
        {"MP3 mode", make(CodecId::MP3), [](ES &s) { s.setChannelMode(EncoderSettings::JointStereo); }, false},
        {"MP3 quality", make(CodecId::MP3), [](ES &s) { s.setQuality(3); }, false},
        {"MP3 method", make(CodecId::MP3), [](ES &s) { s.setBitrateMethod(EncoderSettings::AverageBitrate); }, false},
        {"MP3 VBR compares vbrQuality only",
         make(CodecId::MP3, [](ES &s) { s.setBitrateMethod(EncoderSettings::VariableBitrate); }),
         [](ES &s) { s.setBitrate(320); }, true},
        {"MP3 VBR quality differs",
         make(CodecId::MP3, [](ES &s) { s.setBitrateMethod(EncoderSettings::VariableBitrate); }),
         [](ES &s) { s.setVbrQuality(2); }, false},
        {"MP3 CBR ignores vbrQuality", make(CodecId::MP3), [](ES &s) { s.setVbrQuality(2); }, true},
        {"MP3 extension ignored", make(CodecId::MP3), [](ES &s) { s.setExtension("MP3"); }, true},
        {"enabled, action and setting ignored", make(CodecId::MP3),
         [](ES &s) {
             // Three fields change at once because none of them may matter: whether a record is
             // enabled, what it is to do and its scratch value do not describe the encoded output.
             s.setEnabled(true), s.setEncoderAction(EncoderSettings::UpdateMetadataOnly), s.setEncoderSetting(4);
         },
         true},
        {"types differ", make(CodecId::MP3), [](ES &s) { s.setEncoderType(CodecId::FLAC); }, false},

        {"FLAC verify ignored", make(CodecId::FLAC), [](ES &s) { s.setFlacVerifyEncoding(true); }, true},
        {"FLAC extension", make(CodecId::FLAC, [](ES &s) { s.setExtension("flac"); }),
         [](ES &s) { s.setExtension("fla"); }, false},
        {"FLAC level", make(CodecId::FLAC), [](ES &s) { s.setFlacCompressionLevel(8); }, false},
        {"FLAC depth", make(CodecId::FLAC), [](ES &s) { s.setBitDepth(16); }, false},
        {"FLAC mode", make(CodecId::FLAC), [](ES &s) { s.setChannelMode(EncoderSettings::Mono); }, false},
        {"FLAC bitrate ignored", make(CodecId::FLAC), [](ES &s) { s.setBitrate(1); }, true},
        {"Ogg FLAC rate", make(CodecId::OggFLAC), [](ES &s) { s.setSampleRate(96000); }, false},

        {"Vorbis extension", make(CodecId::OggVorbis), [](ES &s) { s.setExtension("oga"); }, false},
        {"Vorbis sample rate ignored", make(CodecId::OggVorbis), [](ES &s) { s.setSampleRate(22050); }, true},
        {"Vorbis bitrate", make(CodecId::OggVorbis), [](ES &s) { s.setBitrate(96000); }, false},

        {"Monkey's level", make(CodecId::MonkeysAudio), [](ES &s) { s.setMacCompressionLevel(5000); }, false},
        {"Monkey's depth", make(CodecId::MonkeysAudio), [](ES &s) { s.setBitDepth(24); }, false},
        {"Monkey's mode ignored", make(CodecId::MonkeysAudio), [](ES &s) { s.setChannelMode(EncoderSettings::Mono); },
         true},
        {"True Audio rate", make(CodecId::TrueAudio), [](ES &s) { s.setSampleRate(48000); }, false},
        {"True Audio extension ignored", make(CodecId::TrueAudio), [](ES &s) { s.setExtension("x"); }, true},

        {"Speex channel mode ignored", make(CodecId::OggSpeex), [](ES &s) { s.setChannelMode(EncoderSettings::Mono); },
         true},
        {"Speex frames", make(CodecId::OggSpeex), [](ES &s) { s.setFramesPerPacket(2); }, false},
        {"Speex denoise", make(CodecId::OggSpeex), [](ES &s) { s.setSpeexDenoise(true); }, false},
        {"Speex AGC", make(CodecId::OggSpeex), [](ES &s) { s.setSpeexAdaptiveGainControl(true); }, false},
        {"Speex DTX", make(CodecId::OggSpeex), [](ES &s) { s.setSpeexDiscontinuousTransmission(true); }, false},
        {"Speex VAD", make(CodecId::OggSpeex), [](ES &s) { s.setSpeexVoiceActivityDetection(true); }, false},
        {"Speex quality", make(CodecId::OggSpeex), [](ES &s) { s.setQuality(9); }, false},

        {"Opus bitrate even in VBR",
         make(CodecId::OggOpus, [](ES &s) { s.setBitrateMethod(EncoderSettings::VariableBitrate); }),
         [](ES &s) { s.setBitrate(128000); }, false},
        {"Opus mode", make(CodecId::OggOpus), [](ES &s) { s.setChannelMode(EncoderSettings::Stereo); }, false},
        {"Opus frame size ignored", make(CodecId::OggOpus), [](ES &s) { s.setFramesPerPacket(480); }, true},
        {"Opus compares the container too", make(CodecId::OggOpus), [](ES &s) { s.setFileType(1); }, false},

        {"AAC container", make(CodecId::AudioFile, platform(ES::kFileTypeM4A, ES::kFormatAAC)),
         [](ES &s) { s.setFileType(ES::kFileTypeMPEG4); }, false},
        {"AAC bitrate", make(CodecId::AudioFile, platform(ES::kFileTypeM4A, ES::kFormatAAC)),
         [](ES &s) { s.setBitrate(1); }, false},
        {"HE-AAC extension ignored", make(CodecId::AudioFile, platform(ES::kFileTypeM4A, ES::kFormatHEAAC)),
         [](ES &s) { s.setExtension("mp4"); }, true},
        {"aacg: anything else equal",
         make(CodecId::AudioFile, platform(ES::kFileTypeM4A, ES::kFormatAACEnhancedLowDelayV2)),
         [](ES &s) { s.setBitrate(1), s.setSampleRate(2), s.setExtension("x"), s.setQuality(3); }, true},
        {"aace: anything else equal",
         make(CodecId::AudioFile, platform(ES::kFileTypeM4A, ES::kFormatAACEnhancedLowDelay)),
         [](ES &s) { s.setBitrate(1); }, true},
        {"ALAC extension", make(CodecId::AudioFile, platform(ES::kFileTypeM4A, ES::kFormatAppleLossless)),
         [](ES &s) { s.setExtension("mp4"); }, false},
        {"ALAC bitrate ignored", make(CodecId::AudioFile, platform(ES::kFileTypeM4A, ES::kFormatAppleLossless)),
         [](ES &s) { s.setBitrate(1); }, true},
        {"LPCM flags", make(CodecId::AudioFile, platform(ES::kFileTypeAIFF, ES::kFormatLinearPCM)),
         [](ES &s) { s.setFormatFlags(2); }, false},
        {"LPCM depth", make(CodecId::AudioFile, platform(ES::kFileTypeAIFF, ES::kFormatLinearPCM)),
         [](ES &s) { s.setBitDepth(16); }, false},
        {"u-law flags ignored", make(CodecId::AudioFile, platform(ES::kFileTypeAIFC, ES::kFormatULaw)),
         [](ES &s) { s.setFormatFlags(2); }, true},
        {"IMA depth ignored", make(CodecId::AudioFile, platform(ES::kFileTypeAIFC, ES::kFormatIMA4)),
         [](ES &s) { s.setBitDepth(16); }, true},
        {"IMA rate", make(CodecId::AudioFile, platform(ES::kFileTypeAIFC, ES::kFormatIMA4)),
         [](ES &s) { s.setSampleRate(8000); }, false},
        {"Qclp rate ignored", make(CodecId::AudioFile, platform(ES::kFileTypeAIFC, ES::kFormatQUALCOMM)),
         [](ES &s) { s.setSampleRate(8000); }, true},
        {"Qclp bitrate", make(CodecId::AudioFile, platform(ES::kFileTypeAIFC, ES::kFormatQUALCOMM)),
         [](ES &s) { s.setBitrate(8000); }, false},
        {"iLBC bitrate", make(CodecId::AudioFile, platform(ES::kFileTypeCAF, ES::kFormatILBC)),
         [](ES &s) { s.setBitrate(13330); }, false},
        {"iLBC mode ignored", make(CodecId::AudioFile, platform(ES::kFileTypeCAF, ES::kFormatILBC)),
         [](ES &s) { s.setChannelMode(EncoderSettings::Mono); }, true},
        {"AMR frames", make(CodecId::AudioFile, platform(ES::kFileType3GP, ES::kFormatAMR)),
         [](ES &s) { s.setFramesPerPacket(4); }, false},
        {"AMR quality ignored", make(CodecId::AudioFile, platform(ES::kFileType3GP, ES::kFormatAMR)),
         [](ES &s) { s.setQuality(4); }, true},
        {"format differs", make(CodecId::AudioFile, platform(ES::kFileTypeCAF, ES::kFormatILBC)),
         [](ES &s) { s.setFormatID(ES::kFormatIMA4); }, false},
        {"SD2 as platform",
         make(CodecId::SoundDesignerII, platform(ES::kLibsndfileSoundDesignerII, ES::kFormatLinearPCM)),
         [](ES &s) { s.setBitDepth(24); }, false},

        {"unknown type: always", make(CodecId(42)), [](ES &s) { s.setBitrate(1), s.setExtension("x"); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The change goes to a copy, so the base keeps its values for both comparisons below.
        auto other = c.base->copy();
        if (c.changeOther)
            c.changeOther(*other);
        // The base is the receiver here. The order matters because the receiver's bitrate method
        // can select the value compared.
        EXPECT_EQ(c.base->isDuplicateOf(*other), c.duplicate);
        // Every record has to be a duplicate of itself, whatever its rule compares, including the
        // types without a rule.
        EXPECT_TRUE(c.base->isDuplicateOf(*c.base));
    }
}

// Shows that swapping the two sides can change the answer, so code that searches a list for
// duplicates must keep its choice of receiver.
TEST(EncoderSettings, DuplicateIsNotSymmetricWhenMethodsDiffer)
{
    // Both records have a vbrQuality of 0 but different bitrates. MP3 also compares the method, so
    // the pair is distinct even though a variable-bitrate receiver would find the qualities equal.
    auto vbr = make(CodecId::MP3, [](ES &s) { s.setBitrateMethod(EncoderSettings::VariableBitrate), s.setBitrate(1); });
    auto cbr = make(CodecId::MP3, [](ES &s) { s.setBitrateMethod(EncoderSettings::ConstantBitrate), s.setBitrate(2); });
    // Methods differ, so neither is a duplicate; but the rate value follows the receiver.
    EXPECT_FALSE(vbr->isDuplicateOf(*cbr));
    // The same pair of values in a format whose rule does not compare the method, which lets the
    // effect of the receiver show.
    auto qclpA = make(CodecId::AudioFile, platform(ES::kFileTypeAIFC, ES::kFormatQUALCOMM, [](ES &s) {
                          s.setBitrateMethod(EncoderSettings::VariableBitrate), s.setBitrate(1);
                      }));
    auto qclpB = make(CodecId::AudioFile, platform(ES::kFileTypeAIFC, ES::kFormatQUALCOMM, [](ES &s) {
                          s.setBitrateMethod(EncoderSettings::ConstantBitrate), s.setBitrate(2);
                      }));
    // The receiver uses variable bitrate, so vbrQuality is compared: 0 equals 0, and the bitrates
    // 1 and 2 are not looked at.
    EXPECT_TRUE(qclpA->isDuplicateOf(*qclpB));
    // With the roles swapped the receiver uses constant bitrate, so the bitrates are compared: 2
    // against 1, no duplicate.
    EXPECT_FALSE(qclpB->isDuplicateOf(*qclpA));
}

// Missing keys are not an error: a record made from an empty dictionary equals a
// default-constructed one, so saved settings that lack a key still load.
TEST(EncoderSettings, EmptyDictionaryGivesTheBlankRecord)
{
    // The braces are needed. With parentheses this line would declare a function instead of a
    // record.
    ES s{QVariantMap()};
    // MP3 is the encoder type with the value 0, so a dictionary without a type yields an MP3
    // record.
    EXPECT_EQ(s.encoderType(), CodecId::MP3);
    // A missing extension stays a null string. An equality test with "" could not show this,
    // because Qt treats null and empty strings as equal.
    EXPECT_TRUE(s.extension().isNull());
    EXPECT_FALSE(s.enabled());
    EXPECT_EQ(s.encoderSetting(), 0);
    ES blank;
    EXPECT_EQ(s.settingsDictionary(), blank.settingsDictionary());
    const QVariantMap d = blank.settingsDictionary();
    for (auto it = d.begin(); it != d.end(); ++it) {
        // The extension is compared as text because a word such as "spx" also converts to the
        // number 0 and would slip through the check below. Flags and codes can all be checked as
        // numbers, since false converts to 0.
        if (it.key() == "extension")
            EXPECT_EQ(it.value().toString(), "");
        else
            EXPECT_EQ(it.value().toInt(), 0) << qPrintable(it.key());
    }
}

// The key names and value types are the saved format. Renaming a key would make stored settings
// read back as 0, because a missing key is accepted silently.
TEST(EncoderSettings, DictionaryHasTheTwentyTwoPersistedKeys)
{
    const QStringList keys = {"enabled",
                              "encoderType",
                              "extension",
                              "bitrate",
                              "bitDepth",
                              "quality",
                              "sampleRate",
                              "method",
                              "mode",
                              "vbrQuality",
                              "fileType",
                              "formatID",
                              "formatFlags",
                              "framesPerPacket",
                              "flacCompressionLevel",
                              "flacVerifyEncoding",
                              "encoderAction",
                              "macCompressionLevel",
                              "speexAdaptiveGainControl",
                              "speexDenoise",
                              "speexDiscontinuousTransmission",
                              "speexVoiceActivityDetection"};
    QVariantMap d = everyFieldSet()->settingsDictionary();
    QStringList sortedKeys = keys;
    // QVariantMap returns its keys in ascending order, so the list, which is written in no such
    // order, is sorted first.
    sortedKeys.sort();
    EXPECT_EQ(d.keys(), sortedKeys);
    // The flags must be stored as real booleans, not as the integers 0 and 1, even though reading
    // accepts both.
    for (const char *flag : {"enabled", "flacVerifyEncoding", "speexDenoise", "speexAdaptiveGainControl",
                             "speexDiscontinuousTransmission", "speexVoiceActivityDetection"})
        EXPECT_EQ(d.value(flag).typeId(), QMetaType::Bool) << flag;
    EXPECT_EQ(d.value("extension").typeId(), QMetaType::QString);
    // Numbers are stored as plain 32-bit integers although the record holds wider ones; the round
    // trip test shows what that does to large values.
    EXPECT_EQ(d.value("bitrate").typeId(), QMetaType::Int);
    // The numeric values of the enumerations are part of the saved format: 2 is variable bitrate
    // here and 3 is mono. Renumbering either would change the meaning of settings already stored.
    EXPECT_EQ(d.value("method").toInt(), 2);
    EXPECT_EQ(d.value("mode").toInt(), 3);
    // Unsigned codes are stored as signed integers, so the value is cast back before it is
    // compared.
    EXPECT_EQ(uint32_t(d.value("fileType").toInt()), ES::kFileTypeCAF);
}

// Saving and loading keeps a record intact as long as its numbers fit in 32 bits. Larger ones keep
// their low 32 bits, read as a signed number, without an error.
TEST(EncoderSettings, DictionaryRoundTripKeepsEveryPersistedFieldAndTruncatesTo32Bits)
{
    auto original = everyFieldSet();
    ES restored(original->settingsDictionary());
    expectSamePersistedFields(restored, *original);
    // The original holds 99 here. The value is not saved, so the restored record starts again at
    // 0.
    EXPECT_EQ(restored.encoderSetting(), 0);
    // Checked against literals as well, because the comparison above uses the same dictionary code
    // on both sides.
    EXPECT_EQ(restored.speexDenoise(), true);
    EXPECT_EQ(restored.formatID(), ES::kFormatLinearPCM);

    // Through the JSON of the user-defaults store, where numbers come back as doubles or longs.
    QVariantMap json =
        QJsonDocument(QJsonObject::fromVariantMap(original->settingsDictionary())).object().toVariantMap();
    // The JSON step may change the type of a number but not its value, so the constructor has to
    // accept whatever numeric type it is given.
    expectSamePersistedFields(ES(json), *original);

    // Worked values around the limit: 2147483647 is the largest that survives. One more wraps to
    // -2147483648, 3000000000 becomes -1294967296, and 2^32 + 5 keeps only the 5.
    const struct {
        int64_t bitrate;
        int64_t saved;
    } truncations[] = {
        {2147483647, 2147483647},
        {2147483648LL, -2147483648LL},
        {3000000000LL, 3000000000LL - 4294967296LL},
        {(1LL << 32) + 5, 5},
        {-1, -1},
    };
    for (const auto &t : truncations) {
        // The same value goes into two fields to show that the narrowing is not special to the
        // bitrate.
        auto s = make(CodecId::OggVorbis, [&](ES &x) { x.setBitrate(t.bitrate), x.setVbrQuality(t.bitrate); });
        // Nothing is lost before saving: the record itself holds the full 64-bit value, so memory
        // and store can disagree for large numbers.
        EXPECT_EQ(s->bitrate(), t.bitrate) << "kept in memory";
        QVariantMap d = s->settingsDictionary();
        EXPECT_EQ(d.value("bitrate").toLongLong(), t.saved);
        // Loading cannot recover the lost bits; the restored record has the narrowed value.
        EXPECT_EQ(ES(d).bitrate(), t.saved);
        EXPECT_EQ(ES(d).vbrQuality(), t.saved);
    }

    // Unsigned codes with the top bit set travel through the same 32 bits.
    auto high = make(CodecId::AudioFile, [](ES &s) { s.setFormatFlags(0x80000002u), s.setFileType(0xFFFFFFFFu); });
    // The flags 0x80000002 are saved as -2147483646 and the file type 0xFFFFFFFF as -1. Converting
    // back to unsigned restores the same bits, so such codes survive where a large bitrate would
    // not.
    ES back(high->settingsDictionary());
    EXPECT_EQ(back.formatFlags(), 0x80000002u);
    EXPECT_EQ(back.fileType(), 0xFFFFFFFFu);
}

// Loading tolerates values of other types than those that saving writes, such as numbers held as
// text or as doubles.
TEST(EncoderSettings, DictionaryValuesAreReadThroughTheir32BitValue)
{
    // The shift binds tighter than the bitwise or, so the sample rate is 2^33 + 7, whose low 32
    // bits are 7. The quality is present but holds an invalid variant, which is not the same as a
    // missing key.
    QVariantMap d{{"encoderType", 2.9},        {"bitrate", QString("128000")}, {"sampleRate", qlonglong(1) << 33 | 7},
                  {"enabled", QString("YES")}, {"flacVerifyEncoding", 1},      {"extension", "flac"},
                  {"quality", QVariant()}};
    ES s(d);
    // A fraction is cut off and not rounded: 2.9 gives type 2, where rounding would select another
    // encoder.
    EXPECT_EQ(s.encoderType(), CodecId(2));
    EXPECT_EQ(s.bitrate(), 128000);
    EXPECT_EQ(s.sampleRate(), 7);
    // The text "YES" counts as true for a flag, and so does the integer 1 on the next line.
    EXPECT_TRUE(s.enabled());
    EXPECT_TRUE(s.flacVerifyEncoding());
    EXPECT_EQ(s.extension(), "flac");
    // An invalid variant reads as 0, the same result as a missing key.
    EXPECT_EQ(s.quality(), 0);
}

// A copy carries over what would be saved and nothing else, so it starts with a fresh scratch
// value.
TEST(EncoderSettings, CopyTakesEveryPersistedFieldButNotTheScratchValue)
{
    auto original = everyFieldSet();
    auto copy = original->copy();
    // The later changes prove nothing if copy() hands back the same object, so this check stops
    // the test.
    ASSERT_NE(copy.get(), original.get());
    expectSamePersistedFields(*copy, *original);
    EXPECT_TRUE(copy->enabled());
    EXPECT_EQ(copy->encoderAction(), 1);
    // The original has 99 here. Code that needs the scratch value in a copy has to set it itself.
    EXPECT_EQ(copy->encoderSetting(), 0);
    // Writing to the copy must not reach the original, which keeps its 24000. The duplicate test
    // above relies on this when it changes a copy of its base.
    copy->setBitrate(1);
    EXPECT_EQ(original->bitrate(), 24000);
}

TEST(EncoderSettings, DescriptionListsEveryFieldInOrder)
{
    const QStringList lines = everyFieldSet()->description().split('\n');
    // The text begins with a line break, so splitting gives an empty first line before the 22
    // fields. The assertion stops the test before lines[0] is read from a list of another size.
    ASSERT_EQ(lines.size(), 23);
    EXPECT_EQ(lines[0], "");
    // The lines follow a fixed order that is neither alphabetical nor that of the dictionary.
    // Flags print as 1, enumerations as their numbers, and the container and format codes as
    // decimal numbers, not as four characters. The scratch value of 99 has no line.
    const QStringList expected = {"Enabled: 1",
                                  "Encoder Type: 8",
                                  "Extension: spx",
                                  "Bitrate: 24000",
                                  "Quality: 7",
                                  "Sample Rate: 32000",
                                  "Bitrate Method: 2",
                                  "Channel Mode: 3",
                                  "Bit Depth: 24",
                                  "VBR Quality: 8",
                                  "Frames Per Packet: 3",
                                  "Encoder Action: 1",
                                  "File Type: " + QString::number(ES::kFileTypeCAF),
                                  "Format ID: " + QString::number(ES::kFormatLinearPCM),
                                  "Format Flags: 14",
                                  "FLAC Compress Level: 5",
                                  "FLAC Verify: 1",
                                  "MAC Compression Level: 4000",
                                  "Speex Denoise: 1",
                                  "Speex Adaptive Gain Control: 1",
                                  "Speex Voice Activity Detection: 1",
                                  "Speex Discontinuous Transmission: 1"};
    EXPECT_EQ(lines.mid(1), expected);
}

// The scratch value is announced by a signal but is not part of the saved record.
TEST(EncoderSettings, ScratchValueIsObservable)
{
    ES s;
    QList<qint64> seen;
    // Each emission is recorded, so the list shows how often the signal fired and not just the
    // last value.
    QObject::connect(&s, &ES::encoderSettingChanged, [&seen](qint64 value) { seen << value; });
    s.setEncoderSetting(3);
    // Setting the same value again still emits, so the list holds 3 twice. A listener cannot take
    // the signal as proof of a change, and one that sets the value from its own handler would
    // recurse.
    s.setEncoderSetting(3);
    EXPECT_EQ(seen, (QList<qint64>{3, 3}));
    // The dictionary keeps its 22 keys after the scratch value was set, so the value cannot leak
    // into stored settings.
    EXPECT_EQ(s.settingsDictionary().size(), 22);
}
