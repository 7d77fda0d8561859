// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/TaggingThread.h"

#include <QMutex>
#include <QObject>
#include <QThread>

#include <exception>

namespace {

// Guards the two pointers below, which are set together in `context` and cleared together in
// `stop`.
QMutex threadLock;
QThread *taggingThread = nullptr;
QObject *taggingContext = nullptr;

QObject *context()
{
    QMutexLocker locker(&threadLock);
    if (!taggingThread) {
        taggingThread = new QThread;
        taggingThread->setObjectName("Tagging");
        taggingContext = new QObject;
        // Calls queued to this object run in the event loop of the thread it lives on, which is
        // how `perform` gets its work there.
        taggingContext->moveToThread(taggingThread);
        QObject::connect(taggingThread, &QThread::finished, taggingContext, &QObject::deleteLater);
        taggingThread->start();
    }
    return taggingContext;
}

} // namespace

namespace TaggingThread {

void start()
{
    context();
}

bool isCurrent()
{
    QMutexLocker locker(&threadLock);
    return taggingThread && QThread::currentThread() == taggingThread;
}

void perform(const std::function<void()> &work)
{
    // A blocking call from the tagging thread to itself would never return.
    if (isCurrent()) {
        work();
        return;
    }
    // An exception must not escape into the event loop, so it is carried back here and rethrown on
    // the caller's thread. Capturing locals by reference works because the call blocks until the
    // lambda has ended.
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        context(),
        [&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}

void stop()
{
    QThread *thread;
    {
        // The lock is released before the wait below, since work that is still finishing may call
        // `isCurrent`, which takes it too.
        QMutexLocker locker(&threadLock);
        thread = taggingThread;
        taggingThread = nullptr;
        taggingContext = nullptr;
    }
    if (thread) {
        thread->quit();
        thread->wait();
        delete thread;
    }
}

} // namespace TaggingThread
