// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CliCommand.h"

// "zelvanto-cli formats": the output formats and their options.
class FormatsCommand : public CliCommand {
public:
    const char *name() const override { return "formats"; }
    const char *summary() const override { return "List the output formats and their options"; }
    const char *usage() const override;
    int run(const QStringList &arguments) override;
};
