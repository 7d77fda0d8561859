// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConvertCommand.h"

#include "BatchPlan.h"
#include "CliInteraction.h"
#include "ConvertOptions.h"
#include "InterruptWatcher.h"
#include "OutputFormatSpec.h"
#include "StatusPrinter.h"

#include "application/ApplicationController.h"
#include "conversion/BatchOptions.h"
#include "conversion/EncoderSettings.h"
#include "conversion/FileEncodeOperation.h"
#include "platform/ErrorLog.h"
#include "platform/FileSystem.h"
#include "platform/TemporaryFiles.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <atomic>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

// "1:05" / "1:02:05".
QString durationText(qint64 seconds)
{
    // The modulo on the minutes lets full hours move into their own field: 3725 seconds give h =
    // 1, m = 62 % 60 = 2 and s = 5, so "1:02:05". Below an hour the minutes stay unpadded, and 65
    // seconds read "1:05".
    const qint64 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    return h > 0 ? QString("%1:%2:%3").arg(h).arg(m, 2, 10, QChar('0')).arg(s, 2, 10, QChar('0'))
                 : QString("%1:%2").arg(m).arg(s, 2, 10, QChar('0'));
}

// The batch's progress: finished jobs count whole, running ones by their
// own fraction; the time left follows from the time so far.
QString progressLine(const ApplicationController &controller, long long total, const QElapsedTimer &clock,
                     bool withEstimate)
{
    QStringList running;
    // The controller's list holds only the jobs still to finish, so what is missing from `total`
    // counts as done. With total 4, two jobs left and one of them half through, done is 2 + 0.5,
    // the fraction 0.625 and the head "[2/4 62%".
    double done = double(total - controller.operations().size());
    const long long finished = total - controller.operations().size();
    for (const auto &job : controller.operations())
        if (job->isExecuting()) {
            running.append(job->currentStatus()); // "file - status", with the percentage while encoding
            done += std::clamp(double(job->percentComplete()), 0.0, 1.0);
        }
    // An empty batch would otherwise divide by zero.
    const double fraction = total > 0 ? done / double(total) : 0.0;
    QString head = QString("[%1/%2 %3%").arg(finished).arg(total).arg(int(fraction * 100));
    // The estimate divides by the fraction, so it waits until more than 1% and two seconds have
    // passed; earlier values would be huge or erratic. At 0.625 after 10 seconds it gives 10 *
    // 0.375 / 0.625 = 6, shown as "0:06 left".
    if (withEstimate && fraction > 0.01 && clock.elapsed() > 2000) {
        const double elapsed = double(clock.elapsed()) / 1000.0;
        head += ", " + durationText(qint64(elapsed * (1.0 - fraction) / fraction)) + " left";
    }
    return head + "] " + running.join(" | ");
}

QString summaryLine(const ApplicationController &controller, bool metadataOnly, const BatchOptions &options)
{
    // A metadata run writes no output files, so it has no folder, verified or skipped count to
    // report.
    if (metadataOnly)
        return QString("%1 updated, %2 failed.\n").arg(controller.successfulEncodes()).arg(controller.failedEncodes());
    const QString where = options.outputSameAsSource
                              ? QString("outputs beside their sources")
                              : QString("outputs in %1").arg(QDir::cleanPath(options.destinationDirectory));
    // Verified files are part of the converted count, not an addition to it, and go unmentioned
    // when there are none.
    const QString verified =
        controller.verifiedEncodes() > 0 ? QString(" (%1 verified)").arg(controller.verifiedEncodes()) : QString();
    // The folder text goes in last: chained arg() calls replace the lowest place marker left, so a
    // folder name containing something like "%4" must not be present while counts are still being
    // filled in.
    return QString("%1 converted%2, %3 skipped, %4 failed; %5.\n")
        .arg(controller.successfulEncodes())
        .arg(verified)
        .arg(controller.skippedEncodes())
        .arg(controller.failedEncodes())
        .arg(where);
}

// The "existingOutputPolicy" value of a policy.
const char *policyName(OverwritePolicy policy)
{
    switch (policy) {
    case OverwritePolicy::Ask:
        return "ask";
    case OverwritePolicy::Skip:
        return "skip";
    case OverwritePolicy::Replace:
        return "replace";
    case OverwritePolicy::Rename:
        return "rename";
    }
    // Reached only by a value outside the enumerators. Leaving out a default case lets compilers
    // warn when a policy is added without a name here.
    return "ask";
}

} // namespace

const char *ConvertCommand::usage() const
{
    // The text contains the generated option list, so it can't be a plain literal. The static
    // array builds it once and keeps the returned pointer valid after the call.
    static const QByteArray text =
        (QString("Usage: zelvanto-cli convert [OPTIONS] PATH...\n"
                 "\n"
                 "Queues the files and folders (folders recursively, in name order; hidden\n"
                 "files and unsupported extensions are skipped) and converts each file to every\n"
                 "output format. Without --format the saved output formats are used. Options\n"
                 "hold for this run only; --save stores them ('zelvanto-cli settings' shows\n"
                 "what is stored).\n"
                 "\n") +
         ConvertOptions::describe() +
         "\n"
         "Running a command again changes nothing: existing outputs are skipped (without\n"
         "a terminal), and files this program wrote earlier are not taken as sources\n"
         "where the outputs go among the sources.\n"
         "\n"
         "Progress and the error log go to standard error; the last line counts what was\n"
         "converted (and of that, verified), skipped and failed. Exit status: 0 success,\n"
         "1 some file failed or a named path held nothing to convert, 2 usage error;\n"
         "after SIGINT, SIGTERM or SIGHUP (the batch is cancelled, unfinished files\n"
         "removed; a second signal ends at once) 128 + the signal, 141 when the output\n"
         "was closed.\n")
            .toUtf8();
    return text.constData();
}

// Works in a fixed order: check the arguments, put them into the settings, let the controller
// queue the files, plan, then run the batch. Usage errors return before any folder is created or
// setting changed. The controller works through signals, so two waits on a local event loop make
// it look synchronous here.
int ConvertCommand::run(const QStringList &arguments)
{
    if (arguments.contains("--help") || arguments.contains("-h")) {
        printOut(usage());
        return kCliSuccess;
    }
    ConvertOptions options;
    if (QString error = ConvertOptions::parse(arguments, &options); !error.isEmpty()) {
        printError("zelvanto-cli convert: " + error + "\n\nSee 'zelvanto-cli help convert'.\n");
        return kCliUsageError;
    }
    // Every format is parsed before anything is touched, so one bad --format among several ends
    // the command with nothing done.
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
    // Both streams must be terminals, standard input for the answers and standard error for the
    // display. Standard output isn't tested, so redirecting it doesn't turn the questions off.
    const bool terminal = isatty(STDERR_FILENO) && isatty(STDIN_FILENO);
    if (options.overwrite == "ask" && !terminal) {
        printError("zelvanto-cli convert: --overwrite ask needs a terminal\n");
        return kCliUsageError;
    }
    const bool dryRun = options.isOn("dry-run");
    const bool metadataOnly = options.isOn("metadata-only");
    const bool quiet = options.isOn("quiet");

    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // Nothing reaches the settings file unless --save asks for it.
    defaults.setWritesToStore(options.isOn("save") && !dryRun);
    if (!options.output.isEmpty()) {
        // Made absolute against the current directory, because --save may store this folder and a
        // later run can start elsewhere. A dry run resolves it too but doesn't create it.
        const QString folder = QFileInfo(options.output).absoluteFilePath();
        if (dryRun) {
            options.output = folder;
        } else if (const int error = makeDirectories(folder); error != 0) {
            printError(QString("zelvanto-cli convert: cannot create the output folder %1: %2\n")
                           .arg(folder, QString::fromLocal8Bit(std::strerror(error))));
            return kCliSomeFilesFailed;
        } else {
            options.output = folder;
        }
    }

    // An explicit "ask" needs no branch: without a terminal it was refused above, and with one it
    // is already the default.
    OverwritePolicy policy = terminal ? OverwritePolicy::Ask : OverwritePolicy::Skip;
    if (options.overwrite == "skip")
        policy = OverwritePolicy::Skip;
    else if (options.overwrite == "replace")
        policy = OverwritePolicy::Replace;
    else if (options.overwrite == "rename")
        policy = OverwritePolicy::Rename;
    // Only "replace" or an answer given on the terminal ever replaces a file;
    // the operations apply the other policies themselves.
    defaults.setArgumentValue("existingOutputPolicy", policyName(policy));

    const bool live = terminal && !quiet;
    StatusPrinter printer(live);
    ErrorLog &log = ErrorLog::shared();
    // Entries are shown by the connection below instead, through the printer that also owns the
    // status line.
    log.setEchoToStandardError(false);
    // The plan reads the sources' tags too; what it logs the run logs again.
    std::atomic<bool> planning{false};
    // The direct connection runs the lambda in whichever thread logs the entry, which is why
    // `planning` is atomic.
    QObject::connect(
        &log, &ErrorLog::entryAdded, &log,
        [&](int index) {
            if (planning)
                return;
            const auto entries = log.errorLog();
            if (index < entries.size())
                printer.message(entries[index].log);
        },
        Qt::DirectConnection);

    CliInteraction interaction(policy, terminal, printer);
    ApplicationController controller(&interaction);
    controller.applicationDidFinishLaunching();
    // After the first-run defaults, which the options override.
    options.apply(defaults);
    // The first interrupt cancels: the running operations remove their
    // unfinished files and the batch ends; a second one ends at once.
    InterruptWatcher *interrupts = InterruptWatcher::instance();
    if (interrupts)
        interrupts->setStopRequest([&controller] { controller.cancel(); });
    // The stop request refers to the local controller, so it has to be cleared on every return
    // path. Being declared after the controller, this guard is destroyed first. With a null
    // watcher the deleter isn't called.
    const std::unique_ptr<InterruptWatcher, void (*)(InterruptWatcher *)> stopRequestScope(
        interrupts, [](InterruptWatcher *watcher) { watcher->setStopRequest({}); });
    auto interrupted = [&] { return interrupts && interrupts->receivedSignal() != 0; };
    // Call this only when interrupted() is true, since it uses the watcher without a null check.
    // The status line is ended first so that the message starts on a line of its own.
    auto endInterrupted = [&] {
        printer.finish();
        TemporaryFiles::removeAll();
        printError("zelvanto-cli convert: interrupted; the batch was cancelled\n");
        return interrupts->exitStatus();
    };
    // Without --format the controller keeps the formats it already has. Given formats replace that
    // list for this run and are stored only with --save outside a dry run.
    if (!formats.isEmpty()) {
        controller.setEncoderSettings(formats);
        if (options.isOn("save") && !dryRun)
            controller.saveUserDefaults();
    }

    // Counts named paths that don't exist and, further down, those that yielded no source. They
    // don't stop the others, but turn the final status into 1.
    int failedInputs = 0;
    QStringList existing;
    for (const QString &path : options.paths) {
        if (QFileInfo::exists(path)) {
            existing.append(path);
        } else {
            printer.message(
                QString("zelvanto-cli convert: %1: %2")
                    .arg(QFileInfo(path).absoluteFilePath(), QString::fromLocal8Bit(std::strerror(ENOENT))));
            ++failedInputs;
        }
    }

    QEventLoop loop;
    bool parsed = false;
    QObject::connect(&controller, &ApplicationController::filesParsed, &loop, [&] {
        parsed = true;
        loop.quit();
    });
    controller.parseDroppedFiles(existing);
    // The signal may arrive while parseDroppedFiles() is still running. quit() has no effect on a
    // loop that isn't running yet, so entering exec() after that would wait forever; the flag
    // prevents it.
    if (!parsed)
        loop.exec();
    if (interrupted())
        return endInterrupted();

    // A named path that yielded nothing to convert is a failure of its own.
    QList<BatchPlan::Source> sources;
    for (const auto &job : controller.operations())
        sources.append({job->inFilePath(), job->topLevelPath()});
    for (const QString &path : existing) {
        // Must have the same form as a job's topLevelPath() to match: in /data, the argument
        // "music/" becomes "/data/music", without the trailing slash.
        const QString top = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        if (std::none_of(sources.begin(), sources.end(), [&](const auto &s) { return s.topLevel == top; })) {
            printer.message(QFileInfo(path).isDir()
                                ? QString("zelvanto-cli convert: no supported audio files in %1").arg(top)
                                : QString("zelvanto-cli convert: not a supported audio file: %1").arg(top));
            ++failedInputs;
        }
    }
    if (sources.isEmpty())
        return kCliSomeFilesFailed;

    // Read only now, after the options were applied to the settings, so the plan and the summary
    // see this run's values.
    const BatchOptions batchOptions = BatchOptions::fromUserDefaults();
    if (!metadataOnly) {
        QList<std::shared_ptr<const EncoderSettings>> planned;
        for (const auto &format : controller.encoderSettings())
            planned.append(format);
        // Mutes the log display while the plan is made; the flag must be reset before the batch
        // starts or its errors would stay hidden.
        planning = true;
        const BatchPlan plan = BatchPlan::make(sources, planned, batchOptions, policy);
        planning = false;
        if (dryRun) {
            printOut(plan.describe());
            return failedInputs > 0 ? kCliSomeFilesFailed : kCliSuccess;
        }
        for (const QString &note : plan.notes())
            printer.message("zelvanto-cli convert: note: " + note);
    } else if (dryRun) {
        // The plan covers encoded outputs only, so a metadata dry run lists the sources
        // themselves.
        for (const auto &source : sources)
            printOut("update  " + source.path + "\n");
        return failedInputs > 0 ? kCliSomeFilesFailed : kCliSuccess;
    }

    bool finished = false;
    QObject::connect(&controller, &ApplicationController::batchDidFinish, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer progress;
    QElapsedTimer clock;
    clock.start();
    // Taken before the start, because the controller's list shrinks as jobs finish and
    // progressLine() needs the original number.
    const long long total = controller.operations().size();
    QObject::connect(&progress, &QTimer::timeout, &loop,
                     [&] { printer.status(progressLine(controller, total, clock, live)); });
    // A live terminal is refreshed five times a second, anything else every two seconds and
    // without the time estimate.
    if (!quiet)
        progress.start(live ? 200 : 2000);

    if (metadataOnly)
        controller.updateMetadataMenuItemSelected();
    else
        controller.encodeFilesMenuItemSelected();
    // Three outcomes: still running, so wait for batchDidFinish; already finished within the call,
    // so go on to the summary; or neither, which means the batch never started.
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

    if (!quiet)
        printError(summaryLine(controller, metadataOnly, batchOptions));
    // Skipped files don't affect the status, so a repeated run whose outputs all exist still
    // succeeds.
    return controller.failedEncodes() > 0 || failedInputs > 0 ? kCliSomeFilesFailed : kCliSuccess;
}
