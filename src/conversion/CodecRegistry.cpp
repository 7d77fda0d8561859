// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/CodecRegistry.h"

#include "platform/ErrorLog.h"
#include "platform/Format.h"
#include "platform/Localization.h"

#include <QFileInfo>

#include <algorithm>

namespace CodecRegistry {

namespace {

// Answers lookups over the codec table and checks that table for gaps and clashes. Single-codec
// lookups go through findCodec, which scans in table order, while the extension set and the sorted
// chooser list are built on first use and then kept. Results are mostly pointers into the
// descriptors, so the table has to outlive its users. Several lookups rely on rules that only
// validate() checks, such as a single default codec and unique chooser tags.
bool claims(const CodecDescriptor &codec, const QString &extension)
{
    return std::any_of(codec.extensions.begin(), codec.extensions.end(),
                       [&](const char *candidate) { return extension == QLatin1String(candidate); });
}

// The first match in table order wins, so order matters whenever a predicate fits more than one
// codec.
template <typename Predicate> const CodecDescriptor *findCodec(Predicate matches)
{
    for (const CodecDescriptor *codec : codecs())
        if (matches(*codec))
            return codec;
    return nullptr;
}

} // namespace

const CodecDescriptor *codecWithId(CodecId id)
{
    return findCodec([id](const CodecDescriptor &c) { return c.id == id; });
}

const CodecDescriptor *outputCodec(CodecId encoderType)
{
    const CodecDescriptor *codec = codecWithId(encoderType);
    // writesFiles() looks at the operation's name, not its factory. A codec whose encoder is not
    // built is therefore still returned, and createEncodeOperation may be null.
    return codec && codec->writesFiles() ? codec : nullptr;
}

const CodecDescriptor *codecForExtension(const QString &extension)
{
    // Only the argument is folded, because descriptors list their extensions in lower case: "FLAC"
    // is looked up as "flac".
    const QString lower = extension.toLower();
    return findCodec([&lower](const CodecDescriptor &c) { return claims(c, lower); });
}

const CodecDescriptor *codecForOggStreamType(OggStreamType type)
{
    return findCodec([type](const CodecDescriptor &c) {
        // The selection is tested too because codecs that take no part in the probe keep
        // kOggStreamTypeInvalid, and a lookup with that value must not land on one of them.
        return c.selection == CodecDescriptor::DecoderSelection::ByOggProbe && c.oggStreamType == type;
    });
}

const CodecDescriptor &defaultCodec()
{
    const CodecDescriptor *codec =
        findCodec([](const CodecDescriptor &c) { return c.selection == CodecDescriptor::DecoderSelection::Default; });
    // Q_ASSERT does nothing in release builds, so the reference depends on the table having the
    // one default entry that validate() asks for.
    Q_ASSERT(codec);
    return *codec;
}

const CodecDescriptor &fallbackCodec()
{
    // Found by id rather than by its selection, which is why validate() insists on this id being
    // in the table.
    const CodecDescriptor *codec = codecWithId(CodecId::FFmpeg);
    Q_ASSERT(codec);
    return *codec;
}

const CodecDescriptor *codecForFile(const QString &path)
{
    // For Ogg files this result only says that a probe is needed. A ".ogg" file whose first packet
    // is FLAC gets the codec registered for that stream type, whichever codec claims "ogg". Other
    // files are settled by name without being opened.
    const CodecDescriptor *codec = codecForExtension(QFileInfo(path).suffix());
    if (!codec || codec->selection != CodecDescriptor::DecoderSelection::ByOggProbe)
        return codec;
    try {
        return codecForOggStreamType(ZNDecoder::oggStreamType(path));
    } catch (const std::exception &) {
        // An unreadable or damaged Ogg file belongs to no codec; its readers
        // report why when they open it.
        return nullptr;
    }
}

const QSet<QString> &supportedExtensions()
{
    // Filled once, on the first call, so the table must be complete by then. The returned
    // reference stays valid afterwards.
    static const QSet<QString> extensions = [] {
        QSet<QString> all;
        for (const CodecDescriptor *codec : codecs())
            for (const char *extension : codec->extensions)
                all.insert(QString::fromLatin1(extension));
        return all;
    }();
    return extensions;
}

std::unique_ptr<ZNDecoder> createDecoder(const CodecDescriptor &codec, const QString &path,
                                         const SettingsSnapshot &settings)
{
    // No other codec is tried here; a caller that wants the fallback has to ask for it after
    // getting nullptr.
    if (!codec.createDecoder) {
        ErrorLog::logMessage(
            formatString(localizedString("The %@ Is Not Available In This Build.  Unable To Decode File: %@"),
                         {codec.decoderName, path}));
        return nullptr;
    }
    return codec.createDecoder(path, settings);
}

const std::vector<RegisteredFormatChoice> &formatChoices()
{
    static const std::vector<RegisteredFormatChoice> choices = [] {
        std::vector<RegisteredFormatChoice> all;
        for (const CodecDescriptor *codec : codecs())
            for (const CodecDescriptor::FormatChoice &choice : codec->formatChoices)
                all.push_back({codec, &choice});
        // Table order serves decoder selection, so the menu needs its own sort. std::sort does not
        // keep equal elements in order, hence the check for duplicate positions in validate().
        std::sort(all.begin(), all.end(),
                  [](const auto &a, const auto &b) { return a.choice->menuOrder < b.choice->menuOrder; });
        return all;
    }();
    return choices;
}

const RegisteredFormatChoice *formatChoiceWithTag(int tag)
{
    for (const RegisteredFormatChoice &entry : formatChoices())
        if (entry.choice->tag == tag)
            return &entry;
    return nullptr;
}

QStringList validate()
{
    return validate(codecs());
}

// Collects every problem instead of stopping at the first. The sets remember what earlier codecs
// took, so a clash is reported against the later one.
QStringList validate(std::span<const CodecDescriptor *const> table)
{
    QStringList problems;
    QSet<int> ids;
    QSet<QString> extensions, commandLineNames;
    QSet<int> tags, menuOrders;
    int defaults = 0;
    for (const CodecDescriptor *codec : table) {
        // A codec without a name is reported by its number, as in "4: no name".
        const QString name = codec->name ? QString::fromUtf8(codec->name) : QString::number(int(codec->id));
        // The first argument is true when the part is missing, not when it is present.
        auto lacks = [&](bool missing, const char *part) {
            if (missing)
                problems << QString("%1: no %2").arg(name, part);
        };
        lacks(!codec->name, "name");
        if (ids.contains(int(codec->id)))
            problems << QString("%1: id %2 is taken").arg(name).arg(int(codec->id));
        ids.insert(int(codec->id));
        for (const char *extension : codec->extensions) {
            if (extensions.contains(extension))
                problems << QString("%1: extension %2 is claimed twice").arg(name, extension);
            extensions.insert(extension);
        }

        using Selection = CodecDescriptor::DecoderSelection;
        if (codec->selection == Selection::Default)
            ++defaults;
        // Only the name is required, not the factory: a null factory is allowed and
        // createDecoder() needs the name for its message.
        if (codec->selection == Selection::ByExtension || codec->selection == Selection::ByOggProbe ||
            codec->selection == Selection::Default)
            lacks(!codec->decoderName, "decoder name");
        if (codec->selection == Selection::ByExtension || codec->selection == Selection::ByOggProbe)
            lacks(codec->extensions.empty(), "extensions");
        // A numeric comparison, so it depends on the usable stream types being numbered from
        // kOggStreamTypeVorbis upwards.
        if (codec->selection == Selection::ByOggProbe)
            lacks(codec->oggStreamType < kOggStreamTypeVorbis, "Ogg stream type");
        lacks(codec->selection != Selection::None && codec->metadataReaders.empty() &&
                  codec->selection != Selection::Default,
              "metadata reader");

        // Everything below concerns writing, so codecs that only read stop here.
        if (!codec->writesFiles())
            continue;
        if (int(codec->id) < 0 || int(codec->id) > 9)
            problems << QString("%1: writes files but its id is not a saved encoder type").arg(name);
        lacks(!codec->memoryKey, "memory key");
        lacks(codec->formatChoices.empty(), "format chooser entry");
        // With a single entry a null rule is fine, since that entry shows every record; with two,
        // nothing could tell which one to show.
        lacks(codec->formatChoices.size() > 1 && !codec->formatChoiceTag, "chooser-entry rule");
        lacks(!codec->createRowModel, "options row");
        lacks(!codec->outputFormatDescription, "output format description");
        lacks(!codec->encodingDescription, "encoding description");
        lacks(!codec->isDuplicate, "duplicate rule");
        // Gathered over all chooser entries before the command-line formats are checked, because
        // one entry with a channel mode obliges each of those formats to offer "channels".
        bool remembersChannelMode = false;
        for (const CodecDescriptor::FormatChoice &choice : codec->formatChoices) {
            remembersChannelMode =
                remembersChannelMode || std::find(choice.remembered.begin(), choice.remembered.end(),
                                                  EncoderSettings::Field::ChannelMode) != choice.remembered.end();
            // Tags must be unique across codecs: formatChoiceWithTag() returns the first match, so
            // a second entry with the same tag could not be reached.
            if (tags.contains(choice.tag))
                problems << QString("%1: chooser tag %2 is taken").arg(name).arg(choice.tag);
            if (menuOrders.contains(choice.menuOrder))
                problems << QString("%1: chooser position %2 is taken").arg(name).arg(choice.menuOrder);
            tags.insert(choice.tag);
            menuOrders.insert(choice.menuOrder);
        }
        // An encoder that is not built is excused from both parts, and a codec claiming no
        // extensions needs no metadata update.
        if (codec->createEncodeOperation) {
            lacks(codec->commandLineFormats.empty(), "command-line format");
            lacks(!codec->createMetadataUpdate && !codec->extensions.empty(), "metadata update");
        }
        for (const CodecDescriptor::CommandLineFormat &format : codec->commandLineFormats) {
            // Names and aliases share one set across all codecs, so an alias equal to another
            // format's name is caught as well.
            if (commandLineNames.contains(format.name))
                problems << QString("%1: command-line name %2 is taken").arg(name, format.name);
            commandLineNames.insert(format.name);
            for (const char *alias : format.aliases) {
                if (commandLineNames.contains(alias))
                    problems << QString("%1: command-line name %2 is taken").arg(name, alias);
                commandLineNames.insert(alias);
            }
            lacks(!format.setDefaults, "command-line defaults");
            // What the options row offers, the command line offers too.
            if (remembersChannelMode && std::none_of(format.options.begin(), format.options.end(),
                                                     [](const CodecDescriptor::CommandLineOption &o) {
                                                         return qstrcmp(o.name, "channels") == 0;
                                                     }))
                problems << QString("%1: command-line format %2 has no channels option").arg(name, format.name);
        }
        if (codec->maximumChannels == 1)
            problems << QString("%1: a limit of one channel, but a fold-down goes to stereo").arg(name);
    }
    // Counting catches both cases, none and several, either of which would leave defaultCodec()
    // without a clear answer.
    if (defaults != 1)
        problems << QString("%1 codecs with the default selection; there must be one").arg(defaults);
    if (!ids.contains(int(CodecId::FFmpeg)))
        problems << QStringLiteral("no fallback decoder");
    return problems;
}

} // namespace CodecRegistry
