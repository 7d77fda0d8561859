// SPDX-License-Identifier: GPL-3.0-or-later
#include "OutputFormatSpec.h"

#include "conversion/CodecRegistry.h"
#include "conversion/EncoderSettings.h"
#include "conversion/OutputFormatOptions.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace OutputFormatSpec {

namespace {

// Turns a format spec into an EncoderSettings record and describes the formats that can be
// encoded. parse(), its error text and describeFormats() all draw on availableFormats(), so the
// names accepted and the names listed agree. parse() looks up the name, applies the format's
// defaults, lets the setter of each given option change the record and repairs the result last.
// The rows hold plain pointers to the codec descriptors, which must outlive them.
struct AvailableFormat {
    const CodecDescriptor *codec;
    const CodecDescriptor::CommandLineFormat *format;
};

// The formats whose encoder is part of this build, in the order of the codecs' numbers.
std::vector<AvailableFormat> availableFormats()
{
    std::vector<const CodecDescriptor *> codecs(CodecRegistry::codecs().begin(), CodecRegistry::codecs().end());
    std::sort(codecs.begin(), codecs.end(), [](auto *a, auto *b) { return int(a->id) < int(b->id); });
    std::vector<AvailableFormat> formats;
    for (const CodecDescriptor *codec : codecs)
        if (codec->createEncodeOperation)
            for (const CodecDescriptor::CommandLineFormat &format : codec->commandLineFormats)
                formats.push_back({codec, &format});
    return formats;
}

bool named(const CodecDescriptor::CommandLineFormat &format, const QString &name)
{
    // The comparison is case-sensitive and parse() passes a lower-case name, so a descriptor's
    // name or alias is found only if it is written in lower case.
    return name == QLatin1String(format.name) ||
           std::any_of(format.aliases.begin(), format.aliases.end(),
                       [&](const char *alias) { return name == QLatin1String(alias); });
}

QString availableNames()
{
    QStringList names;
    for (const AvailableFormat &f : availableFormats())
        names.append(f.format->name);
    return names.join(", ");
}

} // namespace

std::shared_ptr<EncoderSettings> parse(const QString &spec, QString *error)
{
    // "ogg:quality=6,rate=44100" splits into the name "ogg" and the option text
    // "quality=6,rate=44100"; any further colon stays in the option text.
    const QString name = spec.section(':', 0, 0).trimmed().toLower();
    const QString optionText = spec.section(':', 1);
    std::optional<AvailableFormat> found;
    for (const AvailableFormat &f : availableFormats())
        if (named(*f.format, name))
            found = f;
    if (!found) {
        *error = QString("unknown output format '%1' (available: %2)").arg(name, availableNames());
        return nullptr;
    }
    auto settings = std::make_shared<EncoderSettings>();
    settings->setEncoderType(found->codec->id);
    settings->setEnabled(true);
    // Defaults go in before the options are read, as they would otherwise overwrite what the user
    // asked for.
    found->format->setDefaults(*settings);

    // "mp3:" therefore means the same as "mp3". Without this test the split would yield one part
    // with an empty key, to be looked up as an option.
    if (!optionText.trimmed().isEmpty()) {
        for (const QString &part : optionText.split(',')) {
            const QString key = part.section('=', 0, 0).trimmed().toLower();
            // A bare key counts as "yes", while "key=" passes an empty value to the setter. Values
            // are lower-cased too, so setters see one spelling.
            const QString value = part.contains('=') ? part.section('=', 1).trimmed().toLower() : QString("yes");
            const auto &options = found->format->options;
            auto option = std::find_if(options.begin(), options.end(),
                                       [&](const auto &o) { return key == QLatin1String(o.name); });
            if (option == options.end()) {
                QStringList names;
                for (const auto &o : options)
                    names.append(o.name);
                *error = QString("unknown option '%1' for %2 (available: %3)").arg(key, name, names.join(", "));
                return nullptr;
            }
            // An empty text means the value was accepted. Options apply from left to right, so a
            // repeated key is set again.
            QString problem = option->set(*settings, value);
            if (!problem.isEmpty()) {
                *error = QString("%1: %2").arg(name, problem);
                return nullptr;
            }
        }
    }
    // Repair runs once after the last option, so it judges the whole combination and not a
    // half-filled record.
    OutputFormatOptions::repair(*settings);
    return settings;
}

QString describeFormats()
{
    QString text = "Output formats (zelvanto-cli convert --format NAME[:OPTION=VALUE,...]):\n";
    for (const AvailableFormat &f : availableFormats()) {
        text += QString("\n  %1  %2\n").arg(QString(f.format->name).leftJustified(8), f.format->summary);
        if (!f.format->aliases.empty()) {
            QStringList aliases;
            for (const char *alias : f.format->aliases)
                aliases.append(alias);
            text += QString("      also: %1\n").arg(aliases.join(", "));
        }
        for (const auto &o : f.format->options)
            text += QString("      %1 %2\n").arg(QString("%1=%2").arg(o.name, o.values).leftJustified(30), o.help);
    }
    return text;
}

} // namespace OutputFormatSpec
