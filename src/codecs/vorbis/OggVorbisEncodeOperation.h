// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/OggStream.h"
#include "codecs/vorbis/VorbisAnalysis.h"
#include "conversion/EncodeOperation.h"

#include <ogg/ogg.h>

#include <memory>
#include <optional>

// Writes Ogg Vorbis with libvorbisenc and libogg at the source's rate and
// channel count, without the conversion stage: the PCM is turned into floats
// here, one width at a time. A bitrate target is first brought into the range
// libvorbis accepts for the source's rate and channel count (the limits
// table), so that a constant or average bitrate outside it does not fail the
// encoder's set-up. The three headers go on a page of their own, so the
// audio starts on a fresh page; tags and the cover are added afterwards to
// the comment header through taglib.
class OggVorbisEncodeOperation : public EncodeOperation {
    Q_OBJECT
public:
    using EncodeOperation::EncodeOperation;
    ~OggVorbisEncodeOperation() override;

    // The bitrate (bit/s) asked of libvorbis for a bitrate setting: per
    // channel raised to the lowest and lowered to the highest value of the
    // first limits row for the channel count and rate, times the channels.
    // Rates below 8000 or above 50000 Hz are not limited.
    static double limitedBitrate(double bitrate, uint32_t channels, double sampleRate);

protected:
    void writeTags(const QByteArray &fileName, const AudioMetadata &record) override;
    QString operationName() const override { return "Ogg Vorbis"; }
    void encode(ZNDecoder &decoder) override;
    void releaseCodec() override;

private:
    void setUpEncoder(uint32_t channels, double sampleRate);
    void writePage(const ogg_page &page);
    // Ends a stream that received no audio: libvorbis's closing packets
    // would carry granule position 0, which readers take for a faulty
    // encoder; a page with no packets ends the stream cleanly.
    void writeEmptyEndOfStreamPage();
    std::optional<QString> encodedByText() const;

    FileHandle outFile;
    std::unique_ptr<VorbisAnalysis> _vorbis;
    std::unique_ptr<OggStream> _stream;
};
