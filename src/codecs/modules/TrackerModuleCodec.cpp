// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/modules/TrackerModuleCodec.h"

#include "codecs/modules/ModDecoder.h"
#include "metadata/ModuleMetadataReader.h"

namespace {

// Registers tracker modules with the codec framework as plain static data: the extension list
// routes files to ModDecoder for decoding and to ModuleMetadataReader for tags. No encode
// operation or metadata update is set.
constexpr const char *kExtensions[] = {"mod", "s3m", "xm",  "it",  "669", "amf", "ams", "dbm", "dmf", "dsm", "far",
                                       "mdl", "med", "mtm", "okt", "ptm", "stm", "ult", "umx", "mt2", "psm", "abc"};
constexpr CodecDescriptor::MetadataReaderRow kReaders[] = {{kExtensions, &ModuleMetadataReader::metadataFromModFile}};

} // namespace

// Designated initializers must follow the order in which CodecDescriptor declares its members, or
// this does not compile.
const CodecDescriptor kTrackerModuleCodec{
    .id = CodecId::TrackerModule,
    .name = "Tracker Module",
    .lossless = false,
    .tagFamily = CodecDescriptor::TagFamily::Module,
    .extensions = kExtensions,
    .selection = CodecDescriptor::DecoderSelection::ByExtension,
    .decoderName = "ModDecoder",
    .createDecoder = &ZNDecoder::create<ModDecoder>,
    .metadataReaders = kReaders,
};
