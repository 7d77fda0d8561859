// SPDX-License-Identifier: GPL-3.0-or-later
// The entries of libmodplug's module (zelvanto-modplug.so). This file is built
// into the module, not the core.
#include "codecs/modules/ModDecoder.h"
#include "codecs/modules/TrackerModuleCodec.h"
#include "platform/SharedModule.h"

ZELVANTO_MODULE_ENTRY const char *zelvanto_module_version()
{
    return ZELVANTO_VERSION;
}

ZELVANTO_MODULE_ENTRY void zelvanto_module_initialise() {}

ZELVANTO_MODULE_ENTRY std::unique_ptr<ZNDecoder> zelvanto_modplug_create_decoder(const QString &path,
                                                                                 const SettingsSnapshot &settings)
{
    return ZNDecoder::create<ModDecoder>(path, settings);
}
ZELVANTO_CHECK_MODULE_ENTRY(zelvanto_modplug_create_decoder, std::remove_pointer_t<CodecDescriptor::DecoderFactory>);
