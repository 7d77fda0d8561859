// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CliCommand.h"

// "zelvanto-cli convert": queues files and folders on the queue controller and
// runs one batch, with the saved output formats or those given as options.
class ConvertCommand : public CliCommand {
public:
    const char *name() const override { return "convert"; }
    const char *summary() const override { return "Convert files and folders to the output formats"; }
    const char *usage() const override;
    int run(const QStringList &arguments) override;
};
