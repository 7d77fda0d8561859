// SPDX-License-Identifier: GPL-3.0-or-later
// How long the desktop window's main thread stops answering during a batch.
// Runs the real main window on the files of a folder and measures the gaps
// between the ticks of a 1 ms timer on the main thread (the longest gap is
// the longest time the window could not draw or take a click), and times
// every event the main thread handles, so that the longest stalls are named
// by the object that got the event.
//
// With --preloaded the queued files' tags are read on worker threads before
// the batch starts, so a job finds its record loaded: the difference is the
// main thread waiting for the tagging thread when a job starts.
//
// Usage: gui_stall_bench INPUT-FOLDER OUTPUT-FOLDER [--preloaded]
// Prints: max_stall_ms p99_tick_ms stalls_over_50ms seconds
// longest_job_start_ms batch_end_ms, then the longest events on standard
// error.
#include "application/ApplicationController.h"
#include "application/OutputFormatList.h"
#include "conversion/EncoderSettings.h"
#include "conversion/FileEncodeOperation.h"
#include "gui/MainWindow.h"
#include "gui/OptionsRowWidget.h"
#include "platform/UserDefaults.h"
#include "platform/WorkerThreads.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

struct SlowEvent {
    double ms;
    double cpuMs;
    long waits;       // voluntary context switches: the thread blocked
    long preemptions; // involuntary ones: the system ran something else
    QByteArray receiver;
    int type;
    double atSeconds; // since the application started
};

struct ThreadUsage {
    double cpuMs;
    long waits;
    long preemptions;
};

ThreadUsage threadUsage()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return {usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3 +
                usage.ru_stime.tv_usec / 1e3,
            usage.ru_nvcsw, usage.ru_nivcsw};
}

// Times every event delivered on the main thread.
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (QThread::currentThread() != thread() || depth > 0)
            return QApplication::notify(receiver, event);
        ++depth;
        QElapsedTimer timer;
        timer.start();
        const double at = sinceStart.nsecsElapsed() / 1e9;
        const ThreadUsage before = threadUsage();
        const int type = event->type();
        const QByteArray name = receiver->metaObject()->className();
        const bool result = QApplication::notify(receiver, event);
        const double ms = timer.nsecsElapsed() / 1e6;
        const ThreadUsage after = threadUsage();
        --depth;
        if (type == QEvent::MetaCall && name == "ApplicationController")
            controllerEvents.push_back(ms);
        if (ms > 5)
            slow.push_back({ms, after.cpuMs - before.cpuMs, after.waits - before.waits,
                            after.preemptions - before.preemptions, name, type, at});
        return result;
    }

    std::vector<SlowEvent> slow;
    // The controller's queued calls: a job finished, the next one starts.
    std::vector<double> controllerEvents;
    int depth = 0;
    QElapsedTimer sinceStart;
};

bool spin(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimingApplication app(argc, argv);
    app.sinceStart.start();
    QApplication::setApplicationName("Zelvanto");
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s INPUT-FOLDER OUTPUT-FOLDER [--preloaded]\n", argv[0]);
        return 2;
    }
    const QString input = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[2]);
    const bool preloaded = argc > 3 && QByteArray(argv[3]) == "--preloaded";

    ApplicationController::registerDefaults();
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.setObject("firstRun", false);
    defaults.setObject("destinationDirectory", output);
    defaults.setObject("outputSameAsSource", false);
    defaults.setObject("overwriteOutputFiles", false);
    defaults.setObject("showLogOnError", false);
    defaults.setObject("numProcesses", int(std::max(1u, std::thread::hardware_concurrency())));
    auto flac = std::make_shared<EncoderSettings>();
    flac->setEncoderType(CodecId::FLAC);
    flac->setExtension("flac");
    flac->setFlacCompressionLevel(5);
    flac->setEnabled(true);
    auto mp3 = std::make_shared<EncoderSettings>();
    mp3->setEncoderType(CodecId::MP3);
    mp3->setExtension("mp3");
    mp3->setBitrateMethod(EncoderSettings::VariableBitrate);
    mp3->setVbrQuality(8);
    mp3->setQuality(8);
    mp3->setBitrate(192);
    mp3->setEnabled(true);
    defaults.setObject("encoderSettings", QVariantList{flac->settingsDictionary(), mp3->settingsDictionary()});

    int status = 0;
    {
        MainWindow window;
        window.show();
        window.start();
        bool parsed = false;
        QObject::connect(&window.controller(), &ApplicationController::filesParsed, [&] { parsed = true; });
        window.openFiles({input});
        spin([&] { return parsed; }, 60000);
        const auto jobs = window.controller().operations();
        if (jobs.isEmpty()) {
            std::fprintf(stderr, "no audio files in %s\n", qPrintable(input));
            return 1;
        }
        if (preloaded) {
            for (const auto &job : jobs)
                WorkerThreads::run([job] { job->metadata(); });
            WorkerThreads::waitForDone();
        }

        std::vector<double> ticks;
        QElapsedTimer clock;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        qint64 last = 0;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            ticks.push_back((now - last) / 1e6);
            last = now;
        });
        bool finished = false;
        QObject::connect(&window.controller(), &ApplicationController::batchDidFinish, [&] { finished = true; });
        app.slow.clear();
        app.controllerEvents.clear();
        clock.start();
        ticker.start();
        QElapsedTimer encodeCall;
        encodeCall.start();
        window.encode();
        const double encodeMs = encodeCall.nsecsElapsed() / 1e6;
        const double batchStart = app.sinceStart.nsecsElapsed() / 1e9;
        if (!spin([&] { return finished; }, 600000))
            status = 1;
        const double batchEnd = app.sinceStart.nsecsElapsed() / 1e9;
        // The last one ended the batch; the others started the next jobs.
        std::vector<double> jobStarts = app.controllerEvents;
        const double batchEndMs = jobStarts.empty() ? 0.0 : jobStarts.back();
        if (!jobStarts.empty())
            jobStarts.pop_back();
        const double jobStartMs = jobStarts.empty() ? 0.0 : *std::max_element(jobStarts.begin(), jobStarts.end());
        // The end of the batch is handled in the event that reported it: a
        // stall there shows in the ticks after it.
        spin([] { return false; }, 300);
        ticker.stop();
        const double seconds = clock.nsecsElapsed() / 1e9;

        std::vector<double> sorted = ticks;
        std::sort(sorted.begin(), sorted.end());
        const double maxStall = std::max(sorted.empty() ? 0.0 : sorted.back(), encodeMs);
        const double p99 = sorted.empty() ? 0.0 : sorted[size_t(double(sorted.size() - 1) * 0.99)];
        const long over = std::count_if(sorted.begin(), sorted.end(), [](double t) { return t > 50.0; });
        std::printf("%.1f %.2f %ld %.2f %.1f %.1f\n", maxStall, p99, over, seconds, jobStartMs, batchEndMs);
        std::sort(app.slow.begin(), app.slow.end(), [](const auto &a, const auto &b) { return a.ms > b.ms; });
        std::fprintf(stderr, "files %lld, failed %lld; the Encode command itself took %.1f ms\n",
                     window.controller().successfulEncodes() + window.controller().failedEncodes(),
                     window.controller().failedEncodes(), encodeMs);
        for (size_t i = 0; i < std::min<size_t>(5, app.slow.size()); ++i)
            std::fprintf(stderr,
                         "  %.1f ms  event %d to %s (%.1f ms on the processor, blocked %ld times, preempted %ld; "
                         "%.2f s into the batch of %.2f s)\n",
                         app.slow[i].ms, app.slow[i].type, app.slow[i].receiver.constData(), app.slow[i].cpuMs,
                         app.slow[i].waits, app.slow[i].preemptions, app.slow[i].atSeconds - batchStart,
                         batchEnd - batchStart);
        // What the end of a batch does on the main thread besides the
        // controller: the options row is shown afresh (and its family's
        // memory written to the settings file).
        QElapsedTimer reload;
        reload.start();
        window.optionsRow()->reload();
        std::fprintf(stderr, "showing the options row again takes %.1f ms\n", reload.nsecsElapsed() / 1e6);
    }
    WorkerThreads::waitForDone();
    return status;
}
