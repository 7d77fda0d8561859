// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConvertCommand.h"

#include "InterruptWatcher.h"
#include "OutputFormatSpec.h"

#include "application/ApplicationController.h"
#include "application/InteractionTexts.h"
#include "application/UserInteraction.h"
#include "conversion/EncoderSettings.h"
#include "conversion/FileEncodeOperation.h"
#include "platform/ErrorLog.h"
#include "platform/FileSystem.h"
#include "platform/TemporaryFiles.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

enum class OverwritePolicy { Ask, Skip, Replace, Rename };

// The width of the terminal on standard error, so that the live line never wraps.
int terminalColumns()
{
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 10)
        return size.ws_col;
    return 80;
}

// Serialises everything written to standard error, so that the live progress
// line and the error log's messages do not cut into each other.
class StatusPrinter {
public:
    explicit StatusPrinter(bool live) : _live(live) {}

    void message(const QString &text)
    {
        QMutexLocker locker(&_lock);
        clearLine();
        printError(text.endsWith('\n') ? text : text + '\n');
        if (_live)
            printError(_line);
    }

    void status(const QString &line)
    {
        QMutexLocker locker(&_lock);
        if (_live) {
            clearLine();
            _line = line;
            printError(_line);
        } else if (line != _line) {
            _line = line;
            printError(line + '\n');
        }
    }

    void finish()
    {
        QMutexLocker locker(&_lock);
        clearLine();
        _line.clear();
    }

private:
    void clearLine()
    {
        if (_live && !_line.isEmpty())
            printError("\r\x1b[K");
    }

    QMutex _lock;
    bool _live;
    QString _line;
};

// Answers the controller's questions on a terminal, or by the policy, and
// words its refusals for the command line.
class CliInteraction : public UserInteraction {
public:
    CliInteraction(OverwritePolicy policy, bool terminal, StatusPrinter &printer)
        : _policy(policy), _terminal(terminal), _printer(printer)
    {
    }

    void beep() override {}

    void refuseBatch(BatchRefusal reason, const QString &folder) override
    {
        const InteractionTexts::Text text = InteractionTexts::refusal(reason);
        switch (reason) {
        case BatchRefusal::NoFormatsEnabled:
            _printer.message(text.message + "\nGive one with --format (see 'zelvanto-cli formats').");
            return;
        case BatchRefusal::OutputFolderMissing:
            _printer.message(text.message + "\nThe destination folder does not exist: " + folder +
                             "\nGive another with --output.");
            return;
        case BatchRefusal::OutputFolderNotWritable:
            _printer.message(text.message + "\nYou do not have write permissions to the output folder: " + folder +
                             "\nGive another with --output.");
            return;
        }
    }

    void reportBatch(const BatchReport &report) override { _printer.message(InteractionTexts::report(report)); }

    void askOverwrite(const QString &fileName, std::function<void(OverwriteDecision)> answer) override
    {
        switch (_policy) {
        case OverwritePolicy::Skip:
            answer({OverwriteAnswer::Skip, true});
            return;
        case OverwritePolicy::Replace:
            answer({OverwriteAnswer::Replace, true});
            return;
        case OverwritePolicy::Rename:
            answer({OverwriteAnswer::KeepBoth, true});
            return;
        case OverwritePolicy::Ask:
            break;
        }
        if (!_terminal) {
            answer({OverwriteAnswer::KeepBoth, false});
            return;
        }
        _printer.finish();
        const InteractionTexts::Text question = InteractionTexts::overwriteQuestion(fileName);
        for (;;) {
            printError(question.message + " " + question.informative +
                       "\n  [y]es overwrite, [n]o keep both, [s]kip; capital letter: the same for all in this "
                       "batch: ");
            std::string line;
            if (!std::getline(std::cin, line)) {
                answer({OverwriteAnswer::KeepBoth, false});
                return;
            }
            if (line.empty())
                continue;
            const char c = line[0];
            const bool all = c >= 'A' && c <= 'Z';
            switch (c | 0x20) {
            case 'y':
                answer({OverwriteAnswer::Replace, all});
                return;
            case 'n':
                answer({OverwriteAnswer::KeepBoth, all});
                return;
            case 's':
                answer({OverwriteAnswer::Skip, all});
                return;
            default:
                break;
            }
        }
    }

private:
    OverwritePolicy _policy;
    bool _terminal;
    StatusPrinter &_printer;
};

struct Options {
    QStringList paths;
    QStringList formats;
    QString output;
    bool sameAsSource = false;
    QString naming;
    bool preserveStructure = false;
    int jobs = 0;
    QString overwrite;
    bool metadataOnly = false;
    bool deleteOriginal = false;
    bool noTags = false;
    bool save = false;
    bool quiet = false;
};

// Parses the arguments; returns an error text for a usage error.
QString parseOptions(const QStringList &arguments, Options *options)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        auto value = [&](QString *out) -> bool {
            int eq = int(a.indexOf('='));
            if (a.startsWith("--") && eq > 0) {
                *out = a.mid(eq + 1);
                return true;
            }
            if (i + 1 >= arguments.size())
                return false;
            *out = arguments[++i];
            return true;
        };
        const QString name = a.startsWith("--") ? a.section('=', 0, 0) : a;
        QString v;
        if (name == "-f" || name == "--format") {
            if (!value(&v))
                return "missing value for " + name;
            options->formats.append(v);
        } else if (name == "-o" || name == "--output") {
            if (!value(&v))
                return "missing value for " + name;
            options->output = v;
        } else if (name == "--same-as-source") {
            options->sameAsSource = true;
        } else if (name == "-n" || name == "--naming") {
            if (!value(&v))
                return "missing value for " + name;
            options->naming = v;
        } else if (name == "--preserve-structure") {
            options->preserveStructure = true;
        } else if (name == "-j" || name == "--jobs") {
            bool ok = false;
            if (!value(&v) || (options->jobs = v.toInt(&ok), !ok) || options->jobs < 1)
                return "--jobs needs a number of at least 1";
        } else if (name == "--overwrite") {
            if (!value(&v) || !QStringList{"ask", "skip", "replace", "rename"}.contains(v))
                return "--overwrite needs ask, skip, replace or rename";
            options->overwrite = v;
        } else if (name == "--metadata-only") {
            options->metadataOnly = true;
        } else if (name == "--delete-original") {
            options->deleteOriginal = true;
        } else if (name == "--no-tags") {
            options->noTags = true;
        } else if (name == "--save") {
            options->save = true;
        } else if (name == "-q" || name == "--quiet") {
            options->quiet = true;
        } else if (name == "--") {
            options->paths.append(arguments.mid(i + 1));
            break;
        } else if (a.startsWith('-') && a.size() > 1) {
            return "unknown option " + a;
        } else {
            options->paths.append(a);
        }
    }
    if (options->paths.isEmpty())
        return "no files or folders given";
    if (options->sameAsSource && !options->output.isEmpty())
        return "--output and --same-as-source exclude each other";
    return {};
}

} // namespace

const char *ConvertCommand::usage() const
{
    return "Usage: zelvanto-cli convert [OPTIONS] PATH...\n"
           "\n"
           "Queues the files and folders (folders recursively; hidden files and\n"
           "unsupported extensions are skipped) and converts each file to every output\n"
           "format. Without --format the saved output formats are used.\n"
           "\n"
           "  -f, --format SPEC        an output format, e.g. mp3:vbr=2, flac:level=8,\n"
           "                           ogg:quality=6 (repeatable; see 'zelvanto-cli formats')\n"
           "  -o, --output DIR         output folder (created when missing)\n"
           "      --same-as-source     write each output next to its source\n"
           "  -n, --naming SCHEME      name outputs by a naming scheme, e.g.\n"
           "                           '{albumArtist}/{albumTitle}/{trackNumber} {trackTitle}'\n"
           "      --preserve-structure rebuild the added folders below the output folder\n"
           "  -j, --jobs N             files converted at once (default: processors)\n"
           "      --overwrite POLICY   existing output files: ask (default on a terminal),\n"
           "                           rename (default otherwise: keep both), skip, replace\n"
           "      --metadata-only      write the tags of the sources again, no encoding\n"
           "      --delete-original    move each source to the trash after success\n"
           "      --no-tags            write no tags into new files\n"
           "      --save               store these options as the saved settings\n"
           "  -q, --quiet              no progress display\n"
           "\n"
           "Progress and the error log go to standard error. Exit status: 0 all\n"
           "files converted, 1 some file failed, 2 usage error; after SIGINT, SIGTERM\n"
           "or SIGHUP (the batch is cancelled, unfinished files removed; a second\n"
           "signal ends at once) 128 + the signal, 141 when the output was closed.\n";
}

int ConvertCommand::run(const QStringList &arguments)
{
    if (arguments.contains("--help") || arguments.contains("-h")) {
        printOut(usage());
        return kCliSuccess;
    }
    Options options;
    if (QString error = parseOptions(arguments, &options); !error.isEmpty()) {
        printError("zelvanto-cli convert: " + error + "\n\n" + usage());
        return kCliUsageError;
    }
    QList<std::shared_ptr<EncoderSettings>> formats;
    for (const QString &spec : options.formats) {
        QString error;
        auto settings = OutputFormatSpec::parse(spec, &error);
        if (!settings) {
            printError("zelvanto-cli convert: " + error + "\n");
            return kCliUsageError;
        }
        formats.append(settings);
    }
    const bool terminal = isatty(STDERR_FILENO) && isatty(STDIN_FILENO);
    if (options.overwrite == "ask" && !terminal) {
        printError("zelvanto-cli convert: --overwrite ask needs a terminal\n");
        return kCliUsageError;
    }

    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // Options hold for this run only, unless --save asks to keep them.
    auto set = [&](const char *key, const QVariant &value) {
        if (options.save)
            defaults.setObject(key, value);
        else
            defaults.setArgumentValue(key, value);
    };
    if (!options.output.isEmpty()) {
        QString folder = QFileInfo(options.output).absoluteFilePath();
        if (const int error = makeDirectories(folder); error != 0) {
            printError(QString("zelvanto-cli convert: cannot create the output folder %1: %2\n")
                           .arg(folder, QString::fromLocal8Bit(std::strerror(error))));
            return kCliSomeFilesFailed;
        }
        set("destinationDirectory", folder);
        set("outputSameAsSource", false);
    }
    if (options.sameAsSource)
        set("outputSameAsSource", true);
    if (!options.naming.isEmpty()) {
        set("useCustomNamingScheme", true);
        set("customNamingScheme", options.naming);
    }
    if (options.preserveStructure)
        set("preserveInputFileDirectoryStructure", true);
    if (options.jobs > 0)
        set("numProcesses", options.jobs);
    if (options.deleteOriginal)
        set("deleteOriginal", true);
    if (options.noTags)
        set("writeMetadata", false);

    OverwritePolicy policy = terminal ? OverwritePolicy::Ask : OverwritePolicy::Rename;
    if (options.overwrite == "skip")
        policy = OverwritePolicy::Skip;
    else if (options.overwrite == "replace")
        policy = OverwritePolicy::Replace;
    else if (options.overwrite == "rename")
        policy = OverwritePolicy::Rename;
    // Asking needs the question; the other policies answer it at once. Only
    // "replace" or an answer given on the terminal ever replaces a file.
    defaults.setArgumentValue("overwriteOutputFiles", true);
    defaults.setArgumentValue("promptBeforeOverwriting", true);

    const bool live = terminal && !options.quiet;
    StatusPrinter printer(live);
    ErrorLog &log = ErrorLog::shared();
    log.setEchoToStandardError(false);
    QObject::connect(
        &log, &ErrorLog::entryAdded, &log,
        [&](int index) {
            const auto entries = log.errorLog();
            if (index < entries.size())
                printer.message(entries[index].log);
        },
        Qt::DirectConnection);

    CliInteraction interaction(policy, terminal, printer);
    ApplicationController controller(&interaction);
    controller.applicationDidFinishLaunching();
    // The first interrupt cancels: the running operations remove their
    // unfinished files and the batch ends; a second one ends at once.
    InterruptWatcher *interrupts = InterruptWatcher::instance();
    if (interrupts)
        interrupts->setStopRequest([&controller] { controller.cancel(); });
    const std::unique_ptr<InterruptWatcher, void (*)(InterruptWatcher *)> stopRequestScope(
        interrupts, [](InterruptWatcher *watcher) { watcher->setStopRequest({}); });
    auto interrupted = [&] { return interrupts && interrupts->receivedSignal() != 0; };
    auto endInterrupted = [&] {
        printer.finish();
        TemporaryFiles::removeAll();
        printError("zelvanto-cli convert: interrupted; the batch was cancelled\n");
        return interrupts->exitStatus();
    };
    if (!formats.isEmpty()) {
        controller.setEncoderSettings(formats);
        if (options.save)
            controller.saveUserDefaults();
    }

    int missing = 0;
    QStringList existing;
    for (const QString &path : options.paths) {
        if (QFileInfo::exists(path)) {
            existing.append(path);
        } else {
            printer.message(QString("zelvanto-cli convert: no such file or folder: %1").arg(path));
            ++missing;
        }
    }

    QEventLoop loop;
    bool parsed = false;
    QObject::connect(&controller, &ApplicationController::filesParsed, &loop, [&] {
        parsed = true;
        loop.quit();
    });
    controller.parseDroppedFiles(existing);
    if (!parsed)
        loop.exec();
    if (interrupted())
        return endInterrupted();

    if (controller.operations().isEmpty()) {
        printer.message("zelvanto-cli convert: no supported audio files found");
        return missing > 0 ? kCliSomeFilesFailed : kCliSuccess;
    }

    bool finished = false;
    QObject::connect(&controller, &ApplicationController::batchDidFinish, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer progress;
    const long long total = controller.operations().size();
    QObject::connect(&progress, &QTimer::timeout, &loop, [&] {
        QStringList running;
        for (const auto &job : controller.operations())
            if (job->isExecuting())
                running.append(job->currentStatus()); // "file - status", with the percentage while encoding
        long long done = total - controller.operations().size();
        const QString line = QString("[%1/%2] %3").arg(done).arg(total).arg(running.join(" | "));
        printer.status(live ? line.left(terminalColumns() - 1) : line);
    });
    if (!options.quiet)
        progress.start(live ? 200 : 2000);

    if (options.metadataOnly)
        controller.updateMetadataMenuItemSelected();
    else
        controller.encodeFilesMenuItemSelected();
    if (controller.encoderRunning())
        loop.exec();
    else if (!finished) {
        // The batch did not start (no formats, output folder problems): the
        // reason was printed.
        printer.finish();
        return kCliSomeFilesFailed;
    }
    progress.stop();
    if (interrupted())
        return endInterrupted();
    printer.finish();

    const long long failed = controller.failedEncodes();
    if (!options.quiet)
        printError(QString("%1 encodes succeeded, %2 failed.\n").arg(controller.successfulEncodes()).arg(failed));
    return failed > 0 || missing > 0 ? kCliSomeFilesFailed : kCliSuccess;
}
