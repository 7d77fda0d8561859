// SPDX-License-Identifier: GPL-3.0-or-later
#include "InterruptWatcher.h"

#include "platform/TemporaryFiles.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cerrno>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

// Waits for stop signals on a separate thread and turns them into a posted request or an immediate
// exit. blockSignals() has to come first, since a signal that is not blocked takes its default
// action instead of reaching the signalfd. watch() hands each signal to stop(), and the destructor
// ends that thread through an eventfd.
InterruptWatcher *InterruptWatcher::_instance = nullptr;

namespace {

sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

void InterruptWatcher::blockSignals()
{
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

InterruptWatcher::InterruptWatcher()
{
    const sigset_t set = stopSignals();
    _signalDescriptor = signalfd(-1, &set, SFD_CLOEXEC);
    _stopDescriptor = eventfd(0, EFD_CLOEXEC);
    _instance = this;
    if (_signalDescriptor >= 0 && _stopDescriptor >= 0)
        _thread = std::thread([this] { watch(); });
}

InterruptWatcher::~InterruptWatcher()
{
    if (_thread.joinable()) {
        // A nonzero count makes the eventfd readable, which wakes poll(). The descriptors are
        // closed only after the join, when the thread no longer uses them.
        const uint64_t one = 1;
        (void)!::write(_stopDescriptor, &one, sizeof one);
        _thread.join();
    }
    if (_signalDescriptor >= 0)
        ::close(_signalDescriptor);
    if (_stopDescriptor >= 0)
        ::close(_stopDescriptor);
    _instance = nullptr;
}

void InterruptWatcher::setStopRequest(std::function<void()> request)
{
    // With the flag down, a signal that arrives during the assignment ends the process instead of
    // posting a request.
    _haveRequest = false;
    _request = std::move(request);
    _haveRequest = bool(_request);
}

void InterruptWatcher::endNow(int signal)
{
    TemporaryFiles::removeAll();
    ::_exit(128 + signal);
}

void InterruptWatcher::watch()
{
    pollfd descriptors[2] = {{_signalDescriptor, POLLIN, 0}, {_stopDescriptor, POLLIN, 0}};
    for (;;) {
        if (::poll(descriptors, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (descriptors[1].revents != 0)
            return;
        signalfd_siginfo info{};
        if (::read(_signalDescriptor, &info, sizeof info) != ssize_t(sizeof info))
            continue;
        stop(int(info.ssi_signo));
    }
}

void InterruptWatcher::stop(int signal)
{
    int expected = 0;
    // Only the first signal changes _signal from 0: a SIGINT stores 2, and a second one fails the
    // exchange and exits with 130.
    if (!_signal.compare_exchange_strong(expected, signal) || !_haveRequest)
        endNow(signal);
    QMetaObject::invokeMethod(QCoreApplication::instance(), [this] {
        if (_request)
            _request();
    });
}
