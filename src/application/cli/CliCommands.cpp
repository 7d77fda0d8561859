// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliCommand.h"

#include <QString>

#include <cstdio>

// Hands the caller an empty command list to own, and writes text as UTF-8, with no line feed
// added, to standard output or, flushed at once, to standard error.
std::vector<std::unique_ptr<CliCommand>> cliCommands()
{
    std::vector<std::unique_ptr<CliCommand>> commands;
    return commands;
}

void printOut(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

void printError(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}
