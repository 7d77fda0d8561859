// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CliCommand.h"

// "zelvanto-cli settings": the saved settings and the file they live in, and
// "settings reset", which removes them so that the defaults hold again.
class SettingsCommand : public CliCommand {
public:
    const char *name() const override { return "settings"; }
    const char *summary() const override { return "Show the saved settings, or reset them"; }
    const char *usage() const override;
    int run(const QStringList &arguments) override;
};
