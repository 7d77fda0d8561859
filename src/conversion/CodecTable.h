// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <memory>
#include <vector>

class EncodeOperation;
class ZNDecoder;

// The table of codecs: which decoder reads which extensions, in the binding
// order of decoder selection. A decoder is added by one class in its folder
// and one row here (see CONTRIBUTING.md).
namespace CodecTable {

using DecoderFactory = std::unique_ptr<ZNDecoder> (*)(const QString &path);

enum class DecoderSelection {
    ByExtension, // the row's decoder
    ByOggProbe,  // the first Ogg packet picks one of the Ogg decoders
    Default,     // the platform decoder, falling back to FFmpeg
};

struct DecoderRow {
    std::vector<const char *> extensions; // lower case, without the dot
    const char *decoderName;              // class name, for messages
    DecoderFactory create;                // nullptr while the decoder is not built
    DecoderSelection selection = DecoderSelection::ByExtension;
};

// The rows in selection order; the last is the default row.
const std::vector<DecoderRow> &decoderRows();

// The decoder for an Ogg stream kind (2 Vorbis, 3 FLAC, 4 Speex, 5 Opus);
// nullptr name for other kinds.
const DecoderRow *oggDecoderRow(int oggStreamType);

// The platform decoder and its fallback.
const DecoderRow &platformDecoderRow();
const DecoderRow &ffmpegDecoderRow();

// Creates a decoder from a row; a row whose decoder is not built yet logs
// that and yields nullptr.
std::unique_ptr<ZNDecoder> createDecoder(const DecoderRow &row, const QString &path);

using EncodeOperationFactory = std::shared_ptr<EncodeOperation> (*)(const QString &path, const QString &topLevelPath);

struct EncoderRow {
    int encoderType;               // the numbering of EncoderSettings
    const char *operationName;     // class name
    EncodeOperationFactory create; // nullptr while the encoder is not built
};

// One row per encoder type, 0 to 9.
const std::vector<EncoderRow> &encoderRows();
// A new encode operation for an encoder type; nullptr for a type outside
// 0 to 9 or an encoder not built yet.
std::shared_ptr<EncodeOperation> createEncodeOperation(int encoderType, const QString &path,
                                                       const QString &topLevelPath);

template <typename Operation>
std::shared_ptr<EncodeOperation> makeEncodeOperation(const QString &path, const QString &topLevelPath)
{
    return std::make_shared<Operation>(path, topLevelPath);
}

} // namespace CodecTable
