// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CliCommand.h"

#include <QJsonObject>

class ZNDecoder;

// "zelvanto-cli probe FILE...": one block of "key: value" lines per file
// telling what the chosen decoder delivers. The block is open-ended so that
// more facts about the file can follow the decoder's lines; --json gives
// scripts the same facts and the full record as JSON.
class ProbeCommand : public CliCommand {
public:
    const char *name() const override { return "probe"; }
    const char *summary() const override { return "Show the decoder, PCM format, layout and length of files"; }
    const char *usage() const override;
    int run(const QStringList &arguments) override;

    // The decoder's lines of a file's block, each ending in a line feed.
    static QString describeDecoder(ZNDecoder &decoder);
    // The same facts as a JSON object.
    static QJsonObject decoderJson(ZNDecoder &decoder);

private:
    int runJson(const QStringList &paths);
};
