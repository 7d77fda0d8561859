// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <memory>

class EncoderSettings;

// The command line's short form of an output format: a format name and
// options, "mp3:vbr=2", "flac:level=8", "ogg:quality=6,rate=44100". The names
// and options are the codecs' own (their descriptors' command-line formats);
// each spec becomes an EncoderSettings record built on the format's defaults
// and passed through the options catalogue's repair rules, as the desktop's
// options row would.
namespace OutputFormatSpec {

// Parses one spec; on failure returns nullptr and sets `error` to a message
// naming what is available.
std::shared_ptr<EncoderSettings> parse(const QString &spec, QString *error);

// The text of "zelvanto-cli formats".
QString describeFormats();

} // namespace OutputFormatSpec
