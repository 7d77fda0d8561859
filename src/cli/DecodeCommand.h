// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CliCommand.h"

// "zelvanto-cli decode FILE OUT.wav": writes exactly the PCM that the chosen
// decoder delivers as a WAVE file, read in the chunks an encode operation
// uses. Nothing appears at OUT.wav unless the whole file decoded.
class DecodeCommand : public CliCommand {
public:
    const char *name() const override { return "decode"; }
    const char *summary() const override { return "Decode a file to a WAVE file"; }
    const char *usage() const override;
    int run(const QStringList &arguments) override;
};
