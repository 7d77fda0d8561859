// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/modules/TrackerModuleCodec.h"

#include "metadata/ModuleMetadataReader.h"
#include "platform/SharedModule.h"

namespace {

// The decoder lives in the module zelvanto-modplug.so with libmodplug, which
// fills its mixing tables when loaded: only runs that render a module pay it.
std::unique_ptr<ZNDecoder> createDecoder(const QString &path, const SettingsSnapshot &settings)
{
    static SharedModule modplug(QStringLiteral("zelvanto-modplug.so"));
    using Factory = std::remove_pointer_t<CodecDescriptor::DecoderFactory>;
    return modplug.function<Factory>(kTrackerModuleDecoderEntry)(path, settings);
}

// Registers tracker modules with the codec framework as plain static data: the extension list
// routes files to ModDecoder for decoding and to ModuleMetadataReader for tags. No encode
// operation or metadata update is set.
constexpr const char *kExtensions[] = {"mod", "s3m", "xm",  "it",  "669", "amf", "ams", "dbm", "dmf", "dsm", "far",
                                       "mdl", "med", "mtm", "okt", "ptm", "stm", "ult", "umx", "mt2", "psm", "abc"};
constexpr CodecDescriptor::MetadataReaderRow kReaders[] = {{kExtensions, &ModuleMetadataReader::metadataFromModFile}};

} // namespace

const CodecDescriptor kTrackerModuleCodec{
    .id = CodecId::TrackerModule,
    .name = "Tracker Module",
    .lossless = false,
    .tagFamily = CodecDescriptor::TagFamily::Module,
    .extensions = kExtensions,
    .selection = CodecDescriptor::DecoderSelection::ByExtension,
    .decoderName = "ModDecoder",
    .createDecoder = &createDecoder,
    .metadataReaders = kReaders,
};
