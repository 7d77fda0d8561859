// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/WorkerThreads.h"

#include <QThreadPool>

#include <limits>

namespace WorkerThreads {

namespace {

QThreadPool &pool()
{
    static QThreadPool *instance = [] {
        auto *p = new QThreadPool;
        // No limit that work could queue behind; idle threads are kept a
        // while for the next job.
        p->setMaxThreadCount(std::numeric_limits<int>::max());
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *instance;
}

} // namespace

void run(std::function<void()> work)
{
    pool().start(std::move(work));
}

void waitForDone()
{
    pool().waitForDone();
}

} // namespace WorkerThreads
