// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/ape/MonkeysAudioCodec.h"

#include "audio/FFmpegModule.h"
#include "codecs/ape/MonkeysAudioEncodeOperation.h"
#include "codecs/ape/MonkeysAudioRowModel.h"
#include "conversion/FormatOptionValues.h"
#include "conversion/MetadataUpdateOperation.h"
#include "metadata/TagLibMetadataReader.h"
#include "platform/Format.h"

namespace {

// The decoder is FFmpeg's: it lives in FFmpeg's module.
std::unique_ptr<ZNDecoder> createDecoder(const QString &path, const SettingsSnapshot &settings)
{
    using Factory = std::remove_pointer_t<CodecDescriptor::DecoderFactory>;
    // The function type is taken from the descriptor's own factory pointer, so the module's entry
    // is called with the signature the registry expects.
    return FFmpegModule::entry<Factory>(FFmpegModule::kCreateMonkeysAudioDecoder)(path, settings);
}

using ES = EncoderSettings;
using Field = ES::Field;

// Shared by the metadata reader row and the descriptor, so both cover the same files.
constexpr const char *kExtensions[] = {"ape"};
constexpr CodecDescriptor::MetadataReaderRow kReaders[] = {
    {kExtensions, &TagLibMetadataReader::metadataFromMonkeysAudioFile}};
// The same three fields that `isDuplicate` compares; a new encoder option that affects the output
// belongs in both lists.
constexpr Field kRemembered[] = {Field::MacCompressionLevel, Field::BitDepth, Field::SampleRate};
constexpr CodecDescriptor::FormatChoice kChoices[] = {{"Monkeys Audio", 15, 10, 0, 0, 0, "ape", kRemembered}};

QString encodingDescription(const ES &s)
{
    // Stays in the text for a level outside the five, so 2000 reads "Compression Level Normal" and
    // 2500 reads "Compression Level ?".
    QString level = "?";
    switch (s.macCompressionLevel()) {
    case 1000:
        level = "Fast";
        break;
    case 2000:
        level = "Normal";
        break;
    case 3000:
        level = "High";
        break;
    case 4000:
        level = "Extra High";
        break;
    case 5000:
        level = "Insane";
        break;
    }
    return formatString("Compression Level %@", {level});
}

bool isDuplicate(const ES &s, const ES &other)
{
    // Settings that differ in any other field still count as duplicates.
    return s.sameFields(other, {Field::MacCompressionLevel, Field::SampleRate, Field::BitDepth});
}

// level=1000..5000 in steps of 1000, or the levels' names.
QString setLevel(ES &s, const QString &v)
{
    // Names are tried before numbers and must match exactly, case included: "high" sets 3000,
    // while "High" falls through to the number parser and is refused.
    static constexpr struct {
        const char *name;
        int32_t level;
    } kNamedLevels[] = {{"fast", 1000}, {"normal", 2000}, {"high", 3000}, {"extrahigh", 4000}, {"insane", 5000}};
    for (const auto &named : kNamedLevels)
        if (v == QLatin1String(named.name)) {
            s.setMacCompressionLevel(named.level);
            // An empty result means the value was accepted; otherwise the text describes the
            // invalid value and `s` is left unchanged.
            return {};
        }
    long long level = 0;
    // The range alone would let 2500 through; its remainder of 500 refuses it. The remainder is
    // looked at only after parsing succeeded, when `level` holds the parsed number.
    if (!FormatOptionValues::parseInteger(v, 1000, 5000, &level) || level % 1000 != 0)
        return FormatOptionValues::invalid("level", v,
                                           "1000, 2000, 3000, 4000, 5000 or fast, normal, high, "
                                           "extrahigh, insane");
    s.setMacCompressionLevel(int32_t(level));
    return {};
}

// Each row ends with the function that stores the value. Only the level needs its own; bit depth
// and sample rate use the common setters. The default named in the level's help text is the one
// `setDefaults` sets, so change both together.
constexpr CodecDescriptor::CommandLineOption kOptions[] = {
    {"level", "1000-5000|fast|normal|high|extrahigh|insane", "compression level (default 2000, normal)", &setLevel},
    {"bits", "same|8|16|24", "output bits per sample", &FormatOptionValues::setBitDepth},
    {"rate", "same|Hz", "output sample rate", &FormatOptionValues::setSampleRate},
};

// Sets only the extension and the level; bit depth and sample rate keep what `s` already holds.
void setDefaults(ES &s)
{
    s.setExtension("ape");
    s.setMacCompressionLevel(2000);
}

constexpr CodecDescriptor::CommandLineFormat kCommandLine[] = {{"ape", {}, "Monkey's Audio", kOptions, &setDefaults}};

} // namespace

// The extern declaration in the header gives this constant external linkage, which the codec table
// needs to take its address; a namespace-scope const is otherwise local to its file. Designated
// initializers must follow the member order of `CodecDescriptor`, so a new entry goes where its
// member is declared, not at the end.
const CodecDescriptor kMonkeysAudioCodec{
    .id = CodecId::MonkeysAudio,
    .name = "Monkey's Audio",
    .lossless = true,
    .tagFamily = CodecDescriptor::TagFamily::APE,
    .extensions = kExtensions,
    .selection = CodecDescriptor::DecoderSelection::ByExtension,
    .decoderName = "MonkeysAudioDecoder",
    .createDecoder = &createDecoder,
    .metadataReaders = kReaders,
    .encodeOperationName = "MonkeysAudioEncodeOperation",
    .createEncodeOperation = &CodecDescriptor::makeEncodeOperation<MonkeysAudioEncodeOperation>,
    .createMetadataUpdate = &MetadataUpdateOperation::create,
    .memoryKey = "previousMonkeysAudioSettings",
    .formatChoices = kChoices,
    .createRowModel = &CodecDescriptor::makeRowModel<MonkeysAudioRowModel>,
    .outputFormatDescription = [](const ES &) { return QString("Monkeys Audio"); },
    .encodingDescription = &encodingDescription,
    .isDuplicate = &isDuplicate,
    .commandLineFormats = kCommandLine,
    .maximumChannels = 2, // our compressor writes mono or stereo
};
