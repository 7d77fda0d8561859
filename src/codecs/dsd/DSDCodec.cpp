// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/dsd/DSDCodec.h"

#include "codecs/dsd/DSDDecoder.h"
#include "metadata/DSDMetadataReader.h"

namespace {

// Describes the DSD codec in one constant: files ending in dff or dsf are matched by extension,
// decoded by DSDDecoder and have their metadata read by DSDMetadataReader.
constexpr const char *kExtensions[] = {"dff", "dsf"};
constexpr CodecDescriptor::MetadataReaderRow kReaders[] = {{kExtensions, &DSDMetadataReader::metadataFromDSDFile}};

} // namespace

const CodecDescriptor kDSDCodec{
    .id = CodecId::DSD,
    .name = "DSD",
    .lossless = false,
    .tagFamily = CodecDescriptor::TagFamily::DSD,
    .extensions = kExtensions,
    .selection = CodecDescriptor::DecoderSelection::ByExtension,
    .decoderName = "DSDDecoder",
    .createDecoder = &ZNDecoder::create<DSDDecoder>,
    .metadataReaders = kReaders,
};
