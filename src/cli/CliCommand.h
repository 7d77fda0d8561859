// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

class ZNDecoder;

#include <memory>
#include <vector>

// Exit statuses of zelvanto-cli.
enum CliExitStatus : int {
    kCliSuccess = 0,
    kCliSomeFilesFailed = 1,
    kCliUsageError = 2,
    // 128 + SIGPIPE, as a shell reports a command ended by a closed pipe.
    kCliOutputClosed = 141,
};

// One command of zelvanto-cli ("probe", "decode", …). Each is a small class
// listed once in `cliCommands`.
class CliCommand {
public:
    virtual ~CliCommand() = default;
    virtual const char *name() const = 0;
    // One line for the command overview.
    virtual const char *summary() const = 0;
    // The usage text shown by "zelvanto-cli help NAME" and on usage errors.
    virtual const char *usage() const = 0;
    // Runs the command with the arguments after its name; returns the exit status.
    virtual int run(const QStringList &arguments) = 0;
};

// Every command, in the order the overview lists them.
std::vector<std::unique_ptr<CliCommand>> cliCommands();

// Writes text to standard output / standard error as UTF-8.
void printOut(const QString &text);
void printError(const QString &text);
// Whether a write to standard output or error met a closed pipe.
bool outputClosed();

// Chooses and opens the decoder for a file as a conversion would. Returns
// nullptr when that fails, with the reason in the error log and in `failure`
// (the last message logged); exceptions of selection are caught and logged.
std::unique_ptr<ZNDecoder> openDecoder(const QString &path, QString *failure);
// Logs an exception that stopped work on a file and returns the logged text.
QString logFailure(const QString &path, const QString &reason);
