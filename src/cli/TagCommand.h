// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CliCommand.h"

// "zelvanto-cli tag [OPTIONS] FILE...": shows the tags of files, or edits
// them in place. The edits are applied to each file's record, and the record
// goes back into the file through the same in-place update as a
// metadata-only batch (TagFileUpdate), so only the edited fields change and a
// failure leaves the file as it was.
class TagCommand : public CliCommand {
public:
    const char *name() const override { return "tag"; }
    const char *summary() const override { return "Show or edit the tags and cover of files in place"; }
    const char *usage() const override;
    int run(const QStringList &arguments) override;
};
