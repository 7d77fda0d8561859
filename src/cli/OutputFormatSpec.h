// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class EncoderSettings;

// The command line's short form of an output format: a format name and
// options, "mp3:vbr=2", "flac:level=8", "ogg:quality=6,rate=44100". Each is
// turned into an EncoderSettings record built on the family's defaults and
// passed through the options catalogue's repair rules, as the desktop's
// options row would.
namespace OutputFormatSpec {

struct Option {
    const char *name;
    const char *values; // for --help and "formats"
    const char *help;
};

struct Format {
    const char *name;
    QStringList aliases;
    int encoderType;
    const char *summary;
    std::vector<Option> options;
};

// The formats the command line offers: those whose encoder is part of this build.
std::vector<Format> formats();

// Parses one spec; on failure returns nullptr and sets `error` to a message
// naming what is available.
std::shared_ptr<EncoderSettings> parse(const QString &spec, QString *error);

// The text of "zelvanto-cli formats".
QString describeFormats();

} // namespace OutputFormatSpec
