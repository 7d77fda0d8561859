// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliCommand.h"
#include "ConvertCommand.h"
#include "DecodeCommand.h"
#include "FormatsCommand.h"
#include "InterruptWatcher.h"
#include "ProbeCommand.h"
#include "SettingsCommand.h"
#include "TagCommand.h"

#include "conversion/ZNDecoder.h"
#include "platform/ErrorLog.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/ZNException.h"

#include <QFileInfo>
#include <QString>

#include <atomic>
#include <cerrno>
#include <cstdio>

// Builds the command list and gives the commands their shared way to print and to open a file for
// decoding. Both print functions end in one write function, which notices a closed pipe and,
// through one shared flag, stays silent for the rest of the run. Opening a file turns an exception
// or a plain failure of selection into a null decoder with a readable reason, so a command only
// has to test the pointer.
std::vector<std::unique_ptr<CliCommand>> cliCommands()
{
    std::vector<std::unique_ptr<CliCommand>> commands;
    commands.push_back(std::make_unique<ConvertCommand>());
    commands.push_back(std::make_unique<FormatsCommand>());
    commands.push_back(std::make_unique<ProbeCommand>());
    commands.push_back(std::make_unique<TagCommand>());
    commands.push_back(std::make_unique<DecodeCommand>());
    commands.push_back(std::make_unique<SettingsCommand>());
    return commands;
}

namespace {

// Writes to a standard stream; once the reader has gone (a pipe to `head`
// closed), the command stops as a closed pipe asks and nothing more is
// written.
std::atomic<bool> closed{false};

void write(std::FILE *stream, const QString &text, bool flush)
{
    if (closed)
        return;
    const QByteArray bytes = text.toUtf8();
    // A short count is a failure, and so is a failed flush where one is asked for. Standard output
    // is not flushed here, so its closed pipe may show only at a later write, once the buffer is
    // sent.
    const bool written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size()) &&
                         (!flush || std::fflush(stream) == 0);
    // Errors other than EPIPE are dropped. exchange() lets only the first caller that meets the
    // closed pipe go on to stop the watcher.
    if (written || errno != EPIPE || closed.exchange(true))
        return;
    if (InterruptWatcher *watcher = InterruptWatcher::instance())
        watcher->stop(SIGPIPE);
}

} // namespace

bool outputClosed()
{
    return closed;
}

void printOut(const QString &text)
{
    write(stdout, text, false);
}

void printError(const QString &text)
{
    write(stderr, text, true);
}

QString logFailure(const QString &path, const QString &reason)
{
    QString message = formatString(localizedString("Failed To Decode File: %@.  Error: %@"),
                                   {QFileInfo(path).absoluteFilePath(), reason});
    ErrorLog::logMessage(message);
    return message;
}

std::unique_ptr<ZNDecoder> openDecoder(const QString &path, QString *failure)
{
    // Opened before the attempt, so that it covers what selection logs when it returns null
    // without throwing. The failing paths write to `failure` without a null check, and success
    // leaves it untouched.
    ErrorLog::Capture capture;
    try {
        ZNDecoder::requireReadableFile(path);
        if (std::unique_ptr<ZNDecoder> decoder = ZNDecoder::decoderWithFilename(path))
            return decoder;
    } catch (const ZNException &exception) {
        *failure = logFailure(path, exception.reason());
        return nullptr;
    } catch (const std::exception &exception) {
        *failure = logFailure(path, QString::fromLocal8Bit(exception.what()));
        return nullptr;
    }
    *failure = capture.lastMessage(formatString(localizedString("Unable To Open File: %@"), {path}));
    return nullptr;
}
