// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

// Turns SIGINT, SIGTERM and SIGHUP into an orderly stop. The first one calls
// the stop request on the main thread (a batch cancels, its operations remove
// their unfinished files, and the command returns `exitStatus`); without a
// request, or on a second signal, every unfinished output file is removed and
// the process ends at once with 128 + the signal. The signals are blocked in
// every thread and read from a signalfd by a thread of the watcher's own, so
// no work runs inside a signal handler. SIGPIPE is ignored (a closed output
// is a write error the command handles) and so is SIGXFSZ (a write beyond the
// file-size limit fails with EFBIG and the operation fails cleanly).
class InterruptWatcher {
public:
    // Blocks the stop signals in the calling thread and so in every thread it
    // creates later; call before any thread is created.
    static void blockSignals();

    InterruptWatcher();
    ~InterruptWatcher();
    InterruptWatcher(const InterruptWatcher &) = delete;
    InterruptWatcher &operator=(const InterruptWatcher &) = delete;

    // The one watcher of the process, or nullptr.
    static InterruptWatcher *instance() { return _instance; }

    // What the first signal does (on the main thread); an empty function
    // restores ending at once.
    void setStopRequest(std::function<void()> request);
    // Stops as if `signal` had arrived; callable from any thread. The command
    // line calls it with SIGPIPE when its output has been closed.
    void stop(int signal);
    // The first stop signal received, 0 when none.
    int receivedSignal() const { return _signal; }
    // The exit status for the received signal: 128 + its number.
    int exitStatus() const { return 128 + _signal; }

private:
    void watch();
    [[noreturn]] static void endNow(int signal);

    static InterruptWatcher *_instance;
    int _signalDescriptor = -1;
    int _stopDescriptor = -1;
    std::atomic<int> _signal{0};
    std::function<void()> _request;
    std::atomic<bool> _haveRequest{false};
    std::thread _thread;
};
