// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/musepack/MusepackCodec.h"

#include "codecs/musepack/MusepackDecoder.h"
#include "conversion/MetadataUpdateOperation.h"
#include "metadata/TagLibMetadataReader.h"

namespace {

// Registers Musepack as static data: files ending in mpc are decoded by MusepackDecoder and have
// their tags read through taglib. A metadata update is supplied but no encode operation, so tags
// can be rewritten while audio is only read.
constexpr const char *kExtensions[] = {"mpc"};
constexpr CodecDescriptor::MetadataReaderRow kReaders[] = {
    {kExtensions, &TagLibMetadataReader::metadataFromMusepackFile}};

} // namespace

const CodecDescriptor kMusepackCodec{
    .id = CodecId::Musepack,
    .name = "Musepack",
    .lossless = false,
    .tagFamily = CodecDescriptor::TagFamily::APE,
    .extensions = kExtensions,
    .selection = CodecDescriptor::DecoderSelection::ByExtension,
    .decoderName = "MusepackDecoder",
    .createDecoder = &ZNDecoder::create<MusepackDecoder>,
    .metadataReaders = kReaders,
    .createMetadataUpdate = &MetadataUpdateOperation::create,
};
