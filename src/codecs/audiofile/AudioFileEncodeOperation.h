// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/AudioFileTypes.h"
#include "audio/AudioFileWriter.h"
#include "conversion/EncodeOperation.h"
#include "conversion/EncoderSettings.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// Writes the formats of the audio file service (AAC and Apple Lossless in
// MPEG-4, 3GP and CAF; linear PCM, µ-law, A-law and IMA in WAVE, AIFF,
// AIFF-C, CAF and NeXT/Sun) through AudioFileService::createForWriting. The
// output's description is worked out from the record and the source, then
// fitted to what the encoder takes: the largest channel count it lists not
// above the request, a sample rate it takes, a bit rate within its range.
// Rate, width and channel changes run through the framework's conversion
// stage (libsoxr and the channel mixer) so that the writer receives PCM
// already in the file's rate, channel count and order.
//
// Tags follow the container: MP4 atoms for MPEG-4 and 3GP, ID3v2 in AIFF
// and WAVE (with the broadcast chunk carried over and filler chunks removed),
// the information chunk of CAF; NeXT/Sun and Sound Designer II files hold
// none. AAC in MPEG-4 also gets the "Encoding Params" item and the gapless
// "iTunSMPB" item, whether or not tags are written.
class AudioFileEncodeOperation : public EncodeOperation {
    Q_OBJECT
public:
    using EncodeOperation::EncodeOperation;
    ~AudioFileEncodeOperation() override;

    // The music library (MPD) plays every container this operation writes.
    bool isMusicLibraryCompatible() const override { return true; }
    // Linear PCM and Apple Lossless keep every sample; AAC, the laws and
    // IMA do not.
    bool writesLosslessly() const override;

    // What the file is to hold for a source of format `source` and layout.
    struct OutputPlan {
        AudioStreamBasicDescription format{};
        uint32_t layoutTag = kAudioChannelLayoutTag_Unknown;
        uint32_t clientBitsPerChannel = 16;
        BitRateControlMode bitRateMode = BitRateControlMode::LongTermAverage;
        uint32_t bitRate = 0;
    };
    static OutputPlan planOutput(const EncoderSettings &settings, const AudioStreamBasicDescription &source,
                                 const AudioChannelLayout *sourceLayout);
    // 0 constant, 2 variable (by quality), 3 constrained variable, anything
    // else long-term average.
    static BitRateControlMode bitRateControlMode(EncoderSettings::BitrateMethod method);
    // The 32 bytes of the "Encoding Params" item.
    static QByteArray encodingParameters(BitRateControlMode mode, uint32_t bitRate, uint32_t codecVersion);
    // The "iTunSMPB" text: priming, remainder and the frames of the source.
    static QString gaplessInformation(uint32_t primingFrames, uint32_t remainderFrames, int64_t frames);
    // The channel order files are written in: the source's, except that the
    // speakers of a WAVE layout in another order are put in WAVE's order (a
    // Vorbis 5.1 source); without known source speakers, or for another
    // channel count, WAVE's order for one to six channels.
    static uint32_t fileLayoutTag(uint32_t channels, const AudioChannelLayout *sourceLayout);
    // Whether the data format is AAC in one of its variants.
    static bool isAAC(uint32_t formatID);

protected:
    QString operationName() const override { return "Audio File"; }
    QString decoderRaisedFormat() const override;
    QString noDecoderFormat() const override;
    QString failureMessage(EncodePhase phase, const QString &reason) const override;
    void encode(ZNDecoder &decoder) override;
    void releaseCodec() override;
    void writeTags(const QByteArray &fileName, const AudioMetadata &record) override;

private:
    // Returns whether the container's tags could be written.
    bool writeMPEG4Metadata(const QByteArray &fileName, const AudioMetadata &record);
    bool writeAIFFMetadata(const QByteArray &fileName, const AudioMetadata &record);
    bool writeWAVEMetadata(const QByteArray &fileName, const AudioMetadata &record);
    bool writeInfoDictionary(const QString &path, const AudioMetadata &record, QString &reason);
    // The "Encoding Params" and "iTunSMPB" items (tagging thread).
    void writeAACBitrateInformation(BitRateControlMode mode, uint32_t bitRate, uint32_t primingFrames,
                                    uint32_t remainderFrames, int64_t frames);
    std::optional<QString> encodedByText() const;

    std::unique_ptr<AudioFileWriter> _writer;
};
