// SPDX-License-Identifier: GPL-3.0-or-later
// zelvanto-cli: the command-line front end.
#include "CliCommand.h"
#include "InterruptWatcher.h"

#include "application/ApplicationController.h"
#include "naming/FormatSpecifiers.h"

#include "platform/ErrorLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString overview(const std::vector<std::unique_ptr<CliCommand>> &commands)
{
    QString text = "Usage: zelvanto-cli COMMAND [ARGUMENTS...]\n\nCommands:\n";
    for (const auto &command : commands)
        text += QString("  %1  %2\n").arg(QString(command->name()).leftJustified(10), command->summary());
    text += QString("  %1  %2\n").arg(QString("help").leftJustified(10), "Show this overview or a command's usage");
    text += "\n'zelvanto-cli help COMMAND' shows a command's usage, 'zelvanto-cli help naming'\n"
            "the naming-scheme specifiers.\n";
    text += "\nExit status: 0 success, 1 some file failed, 2 usage error.\n";
    return text;
}

// The naming-scheme vocabulary with the rules of its groups.
QString namingHelp()
{
    QString text = "Naming schemes (convert -n SCHEME)\n"
                   "\n"
                   "A scheme is text with groups in braces. A group holds specifier names and\n"
                   "other text: '{trackNumber} ' becomes '3 ' when the track has a number and\n"
                   "disappears when it has none, text and all. A '/' typed in the scheme makes\n"
                   "folders; values from tags never do ('/' in a value becomes ':'). Names are\n"
                   "case-sensitive; a group that names no specifier is an error. A name that\n"
                   "expands to nothing (or only to a dot) is the source file's name. The\n"
                   "extension is the format's.\n"
                   "\n"
                   "Examples:\n"
                   "  '{albumArtist}/{albumTitle}/{discNumber}-{trackNumber} {trackTitle}'\n"
                   "  '{trackArtist} - {trackTitle}'\n"
                   "  '{albumTitle}/{trackNumber }{trackTitle}'   (no number: no space either)\n"
                   "\n"
                   "Specifiers:\n";
    for (const FormatSpecifiers::Specifier &s : FormatSpecifiers::table())
        text +=
            QString("  %1 %2\n").arg(("{" + QString(s.name) + "}").leftJustified(28), s.menuTitle ? s.menuTitle : "");
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    // Before any thread exists, so that every thread inherits the mask.
    InterruptWatcher::blockSignals();
    // A core application object is enough: cover sizes come from the image
    // headers, and neither Qt Gui nor a window system is loaded.
    // Without a session (scripts, servers, containers) give Qt the private
    // runtime folder it would fall back to, without its warning.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        QByteArray runtime = QFile::encodeName(QDir::tempPath()) + "/runtime-" + QByteArray::number(getuid());
        if (mkdir(runtime.constData(), 0700) == 0 || errno == EEXIST)
            qputenv("XDG_RUNTIME_DIR", runtime);
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Zelvanto");
    QCoreApplication::setApplicationVersion(ZELVANTO_VERSION);
    InterruptWatcher interrupts;
    ErrorLog::shared().setEchoToStandardError(true);
    // Every command reads the settings as the desktop would (the DSD
    // decimation of probe and decode, for example).
    ApplicationController::registerDefaults();
    // No writable-container test for the format chooser: the command line
    // never shows it, and answering would open FFmpeg's module on every run.

    QStringList arguments = QCoreApplication::arguments().mid(1);
    auto commands = cliCommands();
    if (arguments.isEmpty() || arguments[0] == "help" || arguments[0] == "--help" || arguments[0] == "-h") {
        if (arguments.size() == 2) {
            for (const auto &command : commands)
                if (arguments[1] == command->name()) {
                    printOut(command->usage());
                    return kCliSuccess;
                }
            if (arguments[1] == "naming") {
                printOut(namingHelp());
                return kCliSuccess;
            }
        }
        if (arguments.size() >= 2) {
            printError(QString("zelvanto-cli help: no command or topic '%1'\n\n").arg(arguments.mid(1).join(' ')) +
                       overview(commands));
            return kCliUsageError;
        }
        printOut(overview(commands));
        return arguments.isEmpty() ? kCliUsageError : kCliSuccess;
    }
    if (arguments[0] == "--version") {
        printOut(QString("zelvanto-cli %1\n").arg(ZELVANTO_VERSION));
        return kCliSuccess;
    }
    for (const auto &command : commands)
        if (arguments[0] == command->name()) {
            const int status = command->run(arguments.mid(1));
            std::fflush(stdout);
            // Output that never reached its reader is a failure of its own.
            return outputClosed() || std::ferror(stdout) ? kCliOutputClosed : status;
        }
    printError(QString("zelvanto-cli: unknown command '%1'\n\n").arg(arguments[0]) + overview(commands));
    return kCliUsageError;
}
