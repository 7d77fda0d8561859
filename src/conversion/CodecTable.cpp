// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/CodecTable.h"

#include "application/ErrorLogWindowController.h"
#include "codecs/dsd/DSDDecoder.h"
#include "codecs/lossless/FLACDecoder.h"
#include "codecs/lossless/FLACEncodeOperation.h"
#include "codecs/lossless/MonkeysAudioDecoder.h"
#include "codecs/lossless/MusepackDecoder.h"
#include "codecs/lossless/OggFLACDecoder.h"
#include "codecs/lossless/OggFLACEncodeOperation.h"
#include "codecs/lossless/TrueAudioDecoder.h"
#include "codecs/lossless/WavPackDecoder.h"
#include "codecs/lossy/MP3EncodeOperation.h"
#include "codecs/lossy/OggVorbisDecoder.h"
#include "codecs/lossy/OggVorbisEncodeOperation.h"
#include "conversion/ZNDecoder.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "settings/CoreAudioDecoder.h"
#include "settings/FFMPEGDecoder.h"

namespace CodecTable {

namespace {

using enum DecoderSelection;

// Maps file extensions, Ogg stream types and encoder numbers to factories for decoders and encode
// operations. A caller picks a decoder row from the list, or through oggDecoderRow() for Ogg
// files, and passes it to createDecoder(); encoders are found and created in one step by number. A
// null factory marks a row that is known but cannot be created directly.
const DecoderRow platformRow{{}, "CoreAudioDecoder", &ZNDecoder::create<CoreAudioDecoder>, Default};
// Not an entry of decoderRows() itself; it is reached through ffmpegDecoderRow(), and its factory
// is reused by the FFmpeg rows there.
const DecoderRow ffmpegRow{{}, "FFMPEGDecoder", &ZNDecoder::create<FFMPEGDecoder>};

// oggDecoderRow() picks these by position, so reordering them means changing its indexes too. They
// have no extensions because the stream type selects them.
const std::vector<DecoderRow> oggRows = {
    {{}, "OggVorbisDecoder", &ZNDecoder::create<OggVorbisDecoder>},
    {{}, "OggFLACDecoder", &ZNDecoder::create<OggFLACDecoder>},
    {{}, "OggSpeexDecoder", nullptr},
    {{}, "OggOpusDecoder", nullptr},
};

} // namespace

const std::vector<DecoderRow> &decoderRows()
{
    // Built on the first call by copying platformRow and ffmpegRow.create, so both globals must be
    // constructed by then. The last entry is a copy of platformRow and has a different address
    // from the row platformDecoderRow() returns. The ByOggProbe row has no factory: resolve it
    // through oggDecoderRow() before creating a decoder.
    static const std::vector<DecoderRow> rows = {
        {{"flac"}, "FLACDecoder", &ZNDecoder::create<FLACDecoder>},
        {{"ra", "rm", "rmf", "rmj", "mpg", "mpeg", "avi", "mov"}, "FFMPEGDecoder", ffmpegRow.create},
        {{"wma", "wmv", "asf"}, "FFMPEGDecoder", ffmpegRow.create},
        {{"ape"}, "MonkeysAudioDecoder", &ZNDecoder::create<MonkeysAudioDecoder>},
        {{"mpc"}, "MusepackDecoder", &ZNDecoder::create<MusepackDecoder>},
        {{"wv"}, "WavPackDecoder", &ZNDecoder::create<WavPackDecoder>},
        {{"tta"}, "TrueAudioDecoder", &ZNDecoder::create<TrueAudioDecoder>},
        {{"mod", "s3m", "xm",  "it",  "669", "amf", "ams", "dbm", "dmf", "dsm", "far",
          "mdl", "med", "mtm", "okt", "ptm", "stm", "ult", "umx", "mt2", "psm", "abc"},
         "ModDecoder",
         nullptr},
        {{"dff", "dsf"}, "DSDDecoder", &ZNDecoder::create<DSDDecoder>},
        {{"ogg", "oga", "oggflac", "spx", "opus"}, "Ogg", nullptr, ByOggProbe},
        platformRow,
    };
    return rows;
}

const std::vector<EncoderRow> &encoderRows()
{
    // Rows are matched by their number, not their position. Those with a null factory keep the
    // number known without offering an encoder.
    static const std::vector<EncoderRow> rows = {
        {0, "MP3EncodeOperation", &makeEncodeOperation<MP3EncodeOperation>},
        {1, "CoreAudioEncodeOperation", nullptr},
        {2, "FLACEncodeOperation", &makeEncodeOperation<FLACEncodeOperation>},
        {3, "OggFLACEncodeOperation", &makeEncodeOperation<OggFLACEncodeOperation>},
        {4, "OggVorbisEncodeOperation", &makeEncodeOperation<OggVorbisEncodeOperation>},
        {5, "LibsndfileEncodeOperation", nullptr},
        {6, "MonkeysAudioEncodeOperation", nullptr},
        {7, "TrueAudioEncodeOperation", nullptr},
        {8, "OggSpeexEncodeOperation", nullptr},
        {9, "OggOpusEncodeOperation", nullptr},
    };
    return rows;
}

std::shared_ptr<EncodeOperation> createEncodeOperation(int encoderType, const QString &path,
                                                       const QString &topLevelPath)
{
    for (const EncoderRow &row : encoderRows())
        if (row.encoderType == encoderType)
            return row.create ? row.create(path, topLevelPath) : nullptr;
    return nullptr;
}

const DecoderRow *oggDecoderRow(int oggStreamType)
{
    switch (oggStreamType) {
    case kOggStreamTypeVorbis:
        return &oggRows[0];
    case kOggStreamTypeFLAC:
        return &oggRows[1];
    case kOggStreamTypeSpeex:
        // A row can come back without a factory, as here, so a non-null result does not promise a
        // decoder; createDecoder() handles that case.
        return &oggRows[2];
    case kOggStreamTypeOpus:
        return &oggRows[3];
    default:
        return nullptr;
    }
}

const DecoderRow &platformDecoderRow()
{
    return platformRow;
}
const DecoderRow &ffmpegDecoderRow()
{
    return ffmpegRow;
}

std::unique_ptr<ZNDecoder> createDecoder(const DecoderRow &row, const QString &path)
{
    // The row's name goes into the message, so rows without a factory still need one. The caller
    // gets nullptr and must check for it.
    if (!row.create) {
        ErrorLogWindowController::logMessage(
            formatString(localizedString("The %@ Is Not Available In This Build.  Unable To Decode File: %@"),
                         {row.decoderName, path}));
        return nullptr;
    }
    return row.create(path);
}

} // namespace CodecTable
