// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/CodecId.h"
#include "conversion/EncoderSettings.h"
#include "conversion/ZNDecoder.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <span>

class AudioMetadata;
class EncodeOperation;
class EncoderRowModel;

// What a codec is, written once in the codec's own folder: its identity, how
// files of its format are recognised, decoded and read for tags, and — for a
// codec that writes files — its encoder, its options row with the repair
// rules, its entries in the format chooser, how its settings are described
// and compared, and its command-line options. The registry (CodecRegistry)
// lists every descriptor; everything else that needs to know a codec asks it.
struct CodecDescriptor {
    // How a file of one of the codec's extensions finds its decoder.
    enum class DecoderSelection {
        None,        // not read by a decoder of the codec's own: the audio-file decoder reads it
        ByExtension, // the codec's decoder
        ByOggProbe,  // the first Ogg packet picks the Ogg codec with that stream type
        Default,     // the fallback for every extension no codec claims
    };

    // What kind of tag the codec's files carry.
    // Container: the container decides (MP4 atoms, RIFF INFO and ID3, AIFF chunks).
    enum class TagFamily { None, Xiph, ID3v2, APE, MP4, ASF, Container, DSD, Module };

    // MP3 keeps its bitrate in kilobits per second, every other codec in bits.
    enum class BitrateUnit { BitsPerSecond, KilobitsPerSecond };

    using DecoderFactory = std::unique_ptr<ZNDecoder> (*)(const QString &path, const SettingsSnapshot &settings);
    using MetadataReader = std::shared_ptr<AudioMetadata> (*)(const QString &path);
    using EncodeOperationFactory = std::shared_ptr<EncodeOperation> (*)(const QString &path,
                                                                        const QString &topLevelPath);
    using RowModelFactory = std::unique_ptr<EncoderRowModel> (*)(std::shared_ptr<EncoderSettings> settings);
    using Description = QString (*)(const EncoderSettings &settings);
    using DuplicateTest = bool (*)(const EncoderSettings &settings, const EncoderSettings &other);

    // The tag reader for some of the codec's extensions.
    struct MetadataReaderRow {
        std::span<const char *const> extensions;
        MetadataReader read;
    };

    // One entry of the format chooser, and what choosing it sets.
    struct FormatChoice {
        enum class Endianness { Keep, Big, Little };
        const char *title;          // English, looked up in the "UI" table
        int tag;                    // the chooser item's tag
        int menuOrder;              // position in the chooser, which is not alphabetical
        uint32_t writableContainer; // offered only while the service can write it; 0: always offered
        uint32_t formatID;          // with fileType: set on choice; both 0: left alone
        uint32_t fileType;
        const char *extension;
        std::span<const EncoderSettings::Field> remembered; // read back from the codec's memory
        Endianness endianness = Endianness::Keep;
    };

    // One "name=value" option of a command-line format.
    struct CommandLineOption {
        const char *name;
        const char *values; // for --help and "formats"
        const char *help;
        // Stores the value; returns an error text, empty on success.
        QString (*set)(EncoderSettings &settings, const QString &value);
    };

    // A format name of the command line ("flac", "ogg", ...).
    struct CommandLineFormat {
        const char *name;
        std::span<const char *const> aliases = {};
        const char *summary;
        std::span<const CommandLineOption> options;
        // The record a spec starts from before its options apply.
        void (*setDefaults)(EncoderSettings &settings);
    };

    CodecId id;
    const char *name; // "FLAC", "Ogg Vorbis", ...
    bool lossless = false;
    TagFamily tagFamily = TagFamily::None;

    // Reading. Extensions are lower case, without the dot; no two codecs
    // share one.
    std::span<const char *const> extensions = {};
    DecoderSelection selection = DecoderSelection::None;
    OggStreamType oggStreamType = kOggStreamTypeInvalid;
    const char *decoderName = nullptr;      // class name, for messages and the probe
    DecoderFactory createDecoder = nullptr; // nullptr while the decoder is not built
    std::span<const MetadataReaderRow> metadataReaders = {};
    // Its extensions name containers that hold several codings (".m4a" holds
    // AAC or Apple Lossless), so an extension alone does not tell the coding.
    bool containersHoldSeveralCodings = false;

    // Writing; a codec without `encodeOperationName` writes no files.
    const char *encodeOperationName = nullptr;
    EncodeOperationFactory createEncodeOperation = nullptr; // nullptr while the encoder is not built
    // The operation that writes an edited record back into one of the
    // codec's files without encoding.
    EncodeOperationFactory createMetadataUpdate = nullptr;
    const char *memoryKey = nullptr; // the user default remembering the codec's last options
    std::span<const FormatChoice> formatChoices = {};
    // The tag of the chooser entry that shows a record, 0 for none; nullptr:
    // the codec's only entry always does.
    int (*formatChoiceTag)(const EncoderSettings &settings) = nullptr;
    RowModelFactory createRowModel = nullptr;
    Description outputFormatDescription = nullptr;
    Description encodingDescription = nullptr;
    DuplicateTest isDuplicate = nullptr;
    BitrateUnit bitrateUnit = BitrateUnit::BitsPerSecond;
    std::span<const CommandLineFormat> commandLineFormats = {};
    // The most channels the codec's encoder takes. An encoder that plans its
    // conversion with EncodeOperation::planConversion gets a source with
    // more folded down to stereo, so a limit is 2 or more; 0: the codec sets
    // none of its own.
    uint32_t maximumChannels = 0;

    bool writesFiles() const { return encodeOperationName != nullptr; }

    template <typename Operation>
    static std::shared_ptr<EncodeOperation> makeEncodeOperation(const QString &path, const QString &topLevelPath)
    {
        return std::make_shared<Operation>(path, topLevelPath);
    }
    template <typename Row>
    static std::unique_ptr<EncoderRowModel> makeRowModel(std::shared_ptr<EncoderSettings> settings)
    {
        return std::make_unique<Row>(std::move(settings));
    }
};
