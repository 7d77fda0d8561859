// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QThread>

namespace MainThread {

bool isCurrent()
{
    auto *app = QCoreApplication::instance();
    // Without an application object every caller counts as the main thread, so `perform` runs its
    // work in place.
    return !app || QThread::currentThread() == app->thread();
}

void perform(const std::function<void()> &work)
{
    // A blocking queued call to the caller's own thread would deadlock, hence the direct call.
    if (isCurrent()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), work, Qt::BlockingQueuedConnection);
}

void post(std::function<void()> work)
{
    auto *app = QCoreApplication::instance();
    // With no event loop to queue on, the work runs before `post` returns.
    if (!app) {
        work();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

} // namespace MainThread
