// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormatsCommand.h"

#include "OutputFormatSpec.h"

// Prints the format list that OutputFormatSpec::describeFormats() builds; the command takes no
// arguments, so giving one yields the usage text and kCliUsageError.
const char *FormatsCommand::usage() const
{
    return "Usage: zelvanto-cli formats\n\nLists the output formats of this build and the options of each.\n";
}

int FormatsCommand::run(const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        printError(usage());
        return kCliUsageError;
    }
    printOut(OutputFormatSpec::describeFormats());
    return kCliSuccess;
}
