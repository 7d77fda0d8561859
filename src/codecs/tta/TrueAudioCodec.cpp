// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/tta/TrueAudioCodec.h"

#include "audio/FFmpegModule.h"
#include "codecs/tta/TrueAudioRowModel.h"
#include "conversion/FormatOptionValues.h"
#include "conversion/MetadataUpdateOperation.h"
#include "metadata/TagLibMetadataReader.h"

namespace {

// The decoder and the encoder call FFmpeg: they live in its module.
std::unique_ptr<ZNDecoder> createDecoder(const QString &path, const SettingsSnapshot &settings)
{
    using Factory = std::remove_pointer_t<CodecDescriptor::DecoderFactory>;
    // Factory is the plain function type behind the descriptor's pointer type, so the module entry
    // is called with the signature the descriptor stores.
    return FFmpegModule::entry<Factory>(FFmpegModule::kCreateTrueAudioDecoder)(path, settings);
}

std::shared_ptr<EncodeOperation> createEncodeOperation(const QString &path, const QString &topLevelPath)
{
    using Factory = std::remove_pointer_t<CodecDescriptor::EncodeOperationFactory>;
    // Both paths pass through unchanged; as above, the alias ties the module's function to the
    // descriptor's factory type.
    return FFmpegModule::entry<Factory>(FFmpegModule::kCreateTrueAudioEncodeOperation)(path, topLevelPath);
}

using ES = EncoderSettings;
using Field = ES::Field;

// Shared by the metadata reader row and the descriptor's own extension list, so a new extension
// reaches both from here.
constexpr const char *kExtensions[] = {"tta"};
constexpr CodecDescriptor::MetadataReaderRow kReaders[] = {
    {kExtensions, &TagLibMetadataReader::metadataFromTrueAudioFile}};
// The same two fields are set by the command-line options and compared in isDuplicate. A new True
// Audio setting has to be considered in all three places.
constexpr Field kRemembered[] = {Field::BitDepth, Field::SampleRate};
constexpr CodecDescriptor::FormatChoice kChoices[] = {{"True Audio", 16, 17, 0, 0, 0, "tta", kRemembered}};

constexpr CodecDescriptor::CommandLineOption kOptions[] = {
    {"bits", "same|8|16|24", "output bits per sample", &FormatOptionValues::setBitDepth},
    {"rate", "same|Hz", "output sample rate", &FormatOptionValues::setSampleRate},
};

// Choosing this format sets the extension to "tta", the one kChoices also names.
constexpr CodecDescriptor::CommandLineFormat kCommandLine[] = {
    {"tta", {}, "True Audio (FFmpeg's encoder)", kOptions, [](ES &s) { s.setExtension("tta"); }}};

} // namespace

// A const object at namespace scope has internal linkage by default. The extern declaration in the
// included header is what makes this one visible to other source files.
const CodecDescriptor kTrueAudioCodec{
    .id = CodecId::TrueAudio,
    .name = "True Audio",
    .lossless = true,
    .tagFamily = CodecDescriptor::TagFamily::APE,
    .extensions = kExtensions,
    .selection = CodecDescriptor::DecoderSelection::ByExtension,
    .decoderName = "TrueAudioDecoder",
    .createDecoder = &createDecoder,
    .metadataReaders = kReaders,
    .encodeOperationName = "TrueAudioEncodeOperation",
    .createEncodeOperation = &createEncodeOperation,
    .createMetadataUpdate = &MetadataUpdateOperation::create,
    .memoryKey = "previousTrueAudioSettings",
    .formatChoices = kChoices,
    .createRowModel = &CodecDescriptor::makeRowModel<TrueAudioRowModel>,
    .outputFormatDescription = [](const ES &) { return QString("True Audio"); },
    .encodingDescription = [](const ES &) { return QString("TTA"); },
    .isDuplicate =
        [](const ES &s, const ES &other) {
            // Settings that differ in other fields still count as duplicates, while 16 and 24 bits
            // at one rate do not.
            return s.sameFields(other, {Field::SampleRate, Field::BitDepth});
        },
    .commandLineFormats = kCommandLine,
};
