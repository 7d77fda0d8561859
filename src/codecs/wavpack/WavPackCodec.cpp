// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/wavpack/WavPackCodec.h"

#include "codecs/wavpack/WavPackDecoder.h"
#include "conversion/MetadataUpdateOperation.h"
#include "metadata/TagLibMetadataReader.h"

namespace {

// Describes WavPack to the rest of the program as one constant record: files are matched by
// extension, decoded by WavPackDecoder and tagged in the APE family.
constexpr const char *kExtensions[] = {"wv"};
constexpr CodecDescriptor::MetadataReaderRow kReaders[] = {
    {kExtensions, &TagLibMetadataReader::metadataFromWavPackFile}};

} // namespace

// No encode operation, options row or command-line format is named, so those members keep their
// defaults and WavPack serves as a source only.
const CodecDescriptor kWavPackCodec{
    .id = CodecId::WavPack,
    .name = "WavPack",
    .lossless = true,
    .tagFamily = CodecDescriptor::TagFamily::APE,
    .extensions = kExtensions,
    .selection = CodecDescriptor::DecoderSelection::ByExtension,
    .decoderName = "WavPackDecoder",
    .createDecoder = &ZNDecoder::create<WavPackDecoder>,
    .metadataReaders = kReaders,
    .createMetadataUpdate = &MetadataUpdateOperation::create,
};
