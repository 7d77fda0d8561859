// SPDX-License-Identifier: GPL-3.0-or-later
#include "OutputFormatSpec.h"

#include "conversion/CodecTable.h"
#include "conversion/EncoderSettings.h"
#include "conversion/OutputFormatOptions.h"

#include <functional>

namespace OutputFormatSpec {

namespace {

bool parseInteger(const QString &text, long long minimum, long long maximum, long long *value)
{
    bool ok = false;
    long long v = text.toLongLong(&ok);
    if (!ok || v < minimum || v > maximum)
        return false;
    *value = v;
    return true;
}

bool parseChannels(const QString &text, bool joint, int *mode)
{
    static const QMap<QString, int> modes = {{"same", 0}, {"stereo", 1}, {"joint", 2}, {"mono", 3}};
    if (!modes.contains(text) || (text == "joint" && !joint))
        return false;
    *mode = modes.value(text);
    return true;
}

// Sets one option; returns an error text, empty on success.
using Setter = std::function<QString(EncoderSettings &, const QString &value)>;

QString invalid(const QString &option, const QString &value, const char *expected)
{
    return QString("invalid value '%1' for '%2' (expected %3)").arg(value, option, expected);
}

struct FormatRow {
    Format format;
    std::function<void(EncoderSettings &)> defaults;
    QMap<QString, Setter> setters;
};

Setter rateSetter()
{
    return [](EncoderSettings &s, const QString &v) -> QString {
        long long rate = 0;
        if (v == "same")
            s.setSampleRate(0);
        else if (parseInteger(v, 1000, 768000, &rate))
            s.setSampleRate(rate);
        else
            return invalid("rate", v, "same or a rate in Hz");
        return {};
    };
}

Setter channelSetter(bool joint)
{
    return [joint](EncoderSettings &s, const QString &v) -> QString {
        int mode = 0;
        if (!parseChannels(v, joint, &mode))
            return invalid("channels", v, joint ? "same, stereo, joint or mono" : "same, stereo or mono");
        s.setChannelMode(mode);
        return {};
    };
}

Setter bitsSetter()
{
    return [](EncoderSettings &s, const QString &v) -> QString {
        long long bits = 0;
        if (v == "same")
            s.setBitDepth(0);
        else if (parseInteger(v, 8, 24, &bits) && bits % 8 == 0)
            s.setBitDepth(uint32_t(bits));
        else
            return invalid("bits", v, "same, 8, 16 or 24");
        return {};
    };
}

const std::vector<FormatRow> &rows()
{
    static const std::vector<FormatRow> table = [] {
        std::vector<FormatRow> t;
        t.push_back({{"mp3",
                      {},
                      0,
                      "MP3 (LAME)",
                      {{"vbr", "0-9", "variable bitrate at LAME's quality level (0 best; default 2)"},
                       {"cbr", "kbit/s", "constant bitrate"},
                       {"abr", "kbit/s", "average bitrate"},
                       {"quality", "0-9", "algorithm quality (LAME -q; 0 best, default 2)"},
                       {"rate", "same|Hz", "output sample rate"},
                       {"channels", "same|stereo|joint|mono", "output channels"}}},
                     [](EncoderSettings &s) {
                         s.setExtension("mp3");
                         s.setBitrateMethod(2);
                         s.setVbrQuality(8);
                         s.setBitrate(192);
                         s.setQuality(8);
                     },
                     {{"vbr",
                       [](EncoderSettings &s, const QString &v) -> QString {
                           long long level = 0;
                           if (!parseInteger(v, 0, 9, &level))
                               return invalid("vbr", v, "0 to 9");
                           s.setBitrateMethod(2);
                           s.setVbrQuality(10 - level);
                           return {};
                       }},
                      {"cbr",
                       [](EncoderSettings &s, const QString &v) -> QString {
                           long long rate = 0;
                           if (!parseInteger(v, 8, 320, &rate))
                               return invalid("cbr", v, "a bitrate in kbit/s, 8 to 320");
                           s.setBitrateMethod(0);
                           s.setBitrate(rate);
                           return {};
                       }},
                      {"abr",
                       [](EncoderSettings &s, const QString &v) -> QString {
                           long long rate = 0;
                           if (!parseInteger(v, 8, 320, &rate))
                               return invalid("abr", v, "a bitrate in kbit/s, 8 to 320");
                           s.setBitrateMethod(1);
                           s.setBitrate(rate);
                           return {};
                       }},
                      {"quality",
                       [](EncoderSettings &s, const QString &v) -> QString {
                           long long q = 0;
                           if (!parseInteger(v, 0, 9, &q))
                               return invalid("quality", v, "0 to 9");
                           s.setQuality(10 - q);
                           return {};
                       }},
                      {"rate", rateSetter()},
                      {"channels", channelSetter(true)}}});

        auto flacSetters = QMap<QString, Setter>{{"level",
                                                  [](EncoderSettings &s, const QString &v) -> QString {
                                                      long long level = 0;
                                                      if (v == "uncompressed")
                                                          s.setFlacCompressionLevel(9);
                                                      else if (parseInteger(v, 0, 8, &level))
                                                          s.setFlacCompressionLevel(uint32_t(level));
                                                      else
                                                          return invalid("level", v, "0 to 8 or uncompressed");
                                                      return {};
                                                  }},
                                                 {"verify",
                                                  [](EncoderSettings &s, const QString &v) -> QString {
                                                      if (v != "yes" && v != "no")
                                                          return invalid("verify", v, "yes or no");
                                                      s.setFlacVerifyEncoding(v == "yes");
                                                      return {};
                                                  }},
                                                 {"bits", bitsSetter()},
                                                 {"rate", rateSetter()},
                                                 {"channels", channelSetter(false)}};
        const std::vector<Option> flacOptions = {{"level", "0-8|uncompressed", "compression level (default 5)"},
                                                 {"verify", "yes|no", "verify while encoding (default no)"},
                                                 {"bits", "same|8|16|24", "output bits per sample"},
                                                 {"rate", "same|Hz", "output sample rate"},
                                                 {"channels", "same|stereo|mono", "output channels"}};
        t.push_back({{"flac", {}, 2, "FLAC", flacOptions},
                     [](EncoderSettings &s) {
                         s.setExtension("flac");
                         s.setFlacCompressionLevel(5);
                     },
                     flacSetters});
        t.push_back({{"oggflac", {"oga"}, 3, "FLAC in Ogg (.oga)", flacOptions},
                     [](EncoderSettings &s) {
                         s.setExtension("oga");
                         s.setFlacCompressionLevel(5);
                     },
                     flacSetters});

        t.push_back({{"ogg",
                      {"vorbis"},
                      4,
                      "Ogg Vorbis",
                      {{"quality", "0-10", "variable bitrate by quality (default 5)"},
                       {"cbr", "kbit/s", "constant bitrate"},
                       {"abr", "kbit/s", "average bitrate"}}},
                     [](EncoderSettings &s) {
                         s.setExtension("ogg");
                         s.setBitrateMethod(2);
                         s.setVbrQuality(5);
                         s.setBitrate(192000);
                     },
                     {{"quality",
                       [](EncoderSettings &s, const QString &v) -> QString {
                           long long q = 0;
                           if (!parseInteger(v, 0, 10, &q))
                               return invalid("quality", v, "0 to 10");
                           s.setBitrateMethod(2);
                           s.setVbrQuality(q);
                           return {};
                       }},
                      {"cbr",
                       [](EncoderSettings &s, const QString &v) -> QString {
                           long long rate = 0;
                           if (!parseInteger(v, 32, 500, &rate))
                               return invalid("cbr", v, "a bitrate in kbit/s, 32 to 500");
                           s.setBitrateMethod(0);
                           s.setBitrate(rate * 1000);
                           return {};
                       }},
                      {"abr", [](EncoderSettings &s, const QString &v) -> QString {
                           long long rate = 0;
                           if (!parseInteger(v, 32, 500, &rate))
                               return invalid("abr", v, "a bitrate in kbit/s, 32 to 500");
                           s.setBitrateMethod(1);
                           s.setBitrate(rate * 1000);
                           return {};
                       }}}});
        return t;
    }();
    return table;
}

bool available(int encoderType)
{
    for (const auto &row : CodecTable::encoderRows())
        if (row.encoderType == encoderType)
            return row.create != nullptr;
    return false;
}

QString availableNames()
{
    QStringList names;
    for (const Format &f : formats())
        names.append(f.name);
    return names.join(", ");
}

} // namespace

std::vector<Format> formats()
{
    std::vector<Format> list;
    for (const FormatRow &row : rows())
        if (available(row.format.encoderType))
            list.push_back(row.format);
    return list;
}

std::shared_ptr<EncoderSettings> parse(const QString &spec, QString *error)
{
    const QString name = spec.section(':', 0, 0).trimmed().toLower();
    const QString optionText = spec.section(':', 1);
    const FormatRow *found = nullptr;
    for (const FormatRow &row : rows())
        if ((row.format.name == name || row.format.aliases.contains(name)) && available(row.format.encoderType))
            found = &row;
    if (!found) {
        *error = QString("unknown output format '%1' (available: %2)").arg(name, availableNames());
        return nullptr;
    }
    auto settings = std::make_shared<EncoderSettings>();
    settings->setEncoderType(found->format.encoderType);
    settings->setEnabled(true);
    found->defaults(*settings);

    if (!optionText.trimmed().isEmpty()) {
        for (const QString &part : optionText.split(',')) {
            const QString key = part.section('=', 0, 0).trimmed().toLower();
            const QString value = part.contains('=') ? part.section('=', 1).trimmed().toLower() : QString("yes");
            auto setter = found->setters.constFind(key);
            if (setter == found->setters.constEnd()) {
                QStringList names;
                for (const Option &o : found->format.options)
                    names.append(o.name);
                *error = QString("unknown option '%1' for %2 (available: %3)").arg(key, name, names.join(", "));
                return nullptr;
            }
            QString problem = (*setter)(*settings, value);
            if (!problem.isEmpty()) {
                *error = QString("%1: %2").arg(name, problem);
                return nullptr;
            }
        }
    }
    OutputFormatOptions::repair(*settings);
    return settings;
}

QString describeFormats()
{
    QString text = "Output formats (zelvanto-cli convert --format NAME[:OPTION=VALUE,...]):\n";
    for (const Format &f : formats()) {
        text += QString("\n  %1  %2\n").arg(QString(f.name).leftJustified(8), f.summary);
        if (!f.aliases.isEmpty())
            text += QString("      also: %1\n").arg(f.aliases.join(", "));
        for (const Option &o : f.options)
            text += QString("      %1 %2\n").arg(QString("%1=%2").arg(o.name, o.values).leftJustified(30), o.help);
    }
    return text;
}

} // namespace OutputFormatSpec
