// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/OggStream.h"
#include "conversion/EncodeOperation.h"
#include "platform/Handle.h"

#include <speex/speex.h>
#include <speex/speex_preprocess.h>

#include <cstdint>
#include <memory>
#include <vector>

// Writes Ogg Speex with the Speex library: the decoder's PCM is converted to
// 16-bit at the Speex rate (which picks the narrow-, wide- or ultra-wideband
// mode), mixed to one or two channels (two go through Speex's in-band
// stereo), optionally cleaned by the speexdsp preprocessor, and encoded one
// Speex frame per pass; a fixed number of frames makes one Ogg packet, whose
// granule position is held back by the encoder's lookahead. The last packet
// is completed with terminator codes. A frame the input only partly fills is
// completed with silence before coding, and packets are written at whatever
// size the frames make, so that no setting truncates a packet. Tags go into
// the comment header afterwards, through taglib.
class OggSpeexEncodeOperation : public EncodeOperation {
    Q_OBJECT
public:
    using EncodeOperation::EncodeOperation;
    ~OggSpeexEncodeOperation() override;

    // The coding rate and the mode for a requested rate (Hz).
    struct Band {
        int32_t rate;
        int modeID; // SPEEX_MODEID_NB, _WB or _UWB
    };
    static Band bandForSampleRate(int32_t rate);
    // The comment header without tags: the vendor string "Encoded with Speex
    // <version>" and no comments.
    static std::vector<uint8_t> commentHeaderPacket(const char *libraryVersion);

protected:
    void writeTags(const QByteArray &fileName, const AudioMetadata &record) override;
    QString operationName() const override { return "Ogg Speex"; }
    void encode(ZNDecoder &decoder) override;
    void releaseCodec() override;

private:
    // libspeex's bit packer, destroyed with its owner.
    class BitPacker {
    public:
        BitPacker() { speex_bits_init(&bits); }
        ~BitPacker() { speex_bits_destroy(&bits); }
        BitPacker(const BitPacker &) = delete;
        BitPacker &operator=(const BitPacker &) = delete;
        SpeexBits bits{};
    };

    void setUpEncoder(const SpeexMode *mode, int32_t rate);
    void writePages(bool flush);
    void submitPacket(bool endOfStream, int64_t granule, int64_t packetNumber);

    FileHandle _fout;
    std::unique_ptr<OggStream> _stream;
    Handle<void, speex_encoder_destroy> _encoder;
    Handle<SpeexPreprocessState, speex_preprocess_state_destroy> _preprocessor;
    std::unique_ptr<BitPacker> _bits;
    std::vector<char> _packet;
    int32_t _frameSize = 0;
    int32_t _lookahead = 0;
};
