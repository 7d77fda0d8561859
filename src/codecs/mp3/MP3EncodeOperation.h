// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/EncodeOperation.h"
#include "platform/Handle.h"

#include <memory>
#include <optional>

// LAME's handle; lame.h stays out of this header because its mode names
// collide with macros of other codec headers.
struct lame_global_struct;
struct LameCloser {
    void operator()(lame_global_struct *gfp) const noexcept;
};

// Writes MPEG Layer III with LAME. The decoder's PCM goes to LAME at its own
// rate and width (LAME resamples when an MPEG output rate is asked for).
// LAME takes one or two channels and makes mono of stereo itself; what it
// cannot do, the conversion stage's mixer does: a surround source is folded
// down to stereo (or straight to mono), and a mono source is spread over two
// channels when stereo is asked for, where LAME would write mono. The first
// frame of every
// file is reserved and, once the encoder is flushed, rewritten in place with
// the LAME/Xing information (frame and byte counts, seek table), which is why
// the output goes through a C stream that can be reopened for update. Tags
// are written afterwards: every tag stripped, then ID3v2, ID3v1 and APE, each
// saved on its own so that no tag's content leaks into another.
class MP3EncodeOperation : public EncodeOperation {
    Q_OBJECT
public:
    using EncodeOperation::EncodeOperation;

    bool isMusicLibraryCompatible() const override { return true; }

    // The planar samples LAME is given for a chunk of interleaved PCM: from
    // 8-bit PCM each byte b becomes the 16-bit b·256 + b (b unsigned), 16-bit
    // is copied; 24-bit becomes left-justified 32-bit with a zero low byte,
    // 32-bit is copied. `planar` holds one buffer of `frames` samples per channel.
    static void deinterleave16(const uint8_t *pcm, uint32_t bits, uint32_t channels, uint32_t frames,
                               int16_t *const *planar);
    static void deinterleave32(const uint8_t *pcm, uint32_t bits, uint32_t channels, uint32_t frames,
                               int32_t *const *planar);

protected:
    void writeTags(const QByteArray &fileName, const AudioMetadata &record) override;
    QString operationName() const override { return "MP3"; }
    QString decoderRaisedFormat() const override;
    QString noDecoderFormat() const override;
    void encode(ZNDecoder &decoder) override;
    void releaseCodec() override;

    void encodeChunk(const AudioBufferList &chunk, uint32_t frameCount);
    // Flushes the encoder's last frames into the output stream.
    void finishEncode();

private:
    // The settings' channel mode, output rate, quality and bitrate mode.
    void configureEncoder();
    std::optional<QString> encodedByText() const;

    std::unique_ptr<lame_global_struct, LameCloser> gfp;
    uint32_t sourceBitsPerChannel = 0;
    FileHandle outFile;
    FileHandle updateFile;
};
