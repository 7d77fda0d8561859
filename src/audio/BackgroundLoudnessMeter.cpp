// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/BackgroundLoudnessMeter.h"

#include "audio/LoudnessMeter.h"
#include "platform/WorkerThreads.h"

#include <QMutex>
#include <QWaitCondition>

#include <deque>
#include <exception>
#include <vector>

// Moves loudness measurement off the calling thread: the feeder pushes copied chunks into a
// bounded queue, and a worker job pops them in order and gives them to the meter. One mutex guards
// the queue, the spare buffers and the two flags. A single wait condition signals their changes to
// both sides, so each waiter rechecks its own condition in a loop. `finish` sets `ending`, the
// worker drains what is left and sets `done`, and then the meter is returned or its exception
// rethrown.
struct BackgroundLoudnessMeter::Shared {
    QMutex lock;
    QWaitCondition changed;
    std::deque<std::vector<std::byte>> queue;
    // Buffers measured already, for the next chunks.
    std::vector<std::vector<std::byte>> spare;
    bool ending = false;
    bool done = false;
    std::exception_ptr failure;
    std::shared_ptr<LoudnessMeter> meter;

    // The worker: measures chunk after chunk until the queue is empty and
    // no more will come.
    void run()
    {
        QMutexLocker locker(&lock);
        for (;;) {
            while (queue.empty() && !ending)
                changed.wait(&lock);
            if (queue.empty())
                break;
            std::vector<std::byte> chunk = std::move(queue.front());
            queue.pop_front();
            changed.wakeAll();
            // Measuring runs unlocked so that the feeder can queue meanwhile. `failure` needs no
            // lock here because `finish` reads it after seeing `done`.
            locker.unlock();
            // After a failure chunks are still popped but not measured, so a feeder waiting for
            // room gets it.
            if (!failure) {
                try {
                    meter->addFrames(chunk);
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            locker.relock();
            spare.push_back(std::move(chunk));
        }
        done = true;
        changed.wakeAll();
    }
};

BackgroundLoudnessMeter::BackgroundLoudnessMeter(const AudioStreamBasicDescription &format,
                                                 const AudioChannelLayout *layout)
    : _shared(std::make_shared<Shared>())
{
    _shared->meter = std::make_shared<LoudnessMeter>(format, layout);
    // The job holds its own reference, which keeps the state alive until `run` returns.
    WorkerThreads::run([shared = _shared] { shared->run(); });
}

BackgroundLoudnessMeter::~BackgroundLoudnessMeter()
{
    try {
        finish();
    } catch (...) {
        // The meter's failure matters only to a caller of `finish`.
    }
}

void BackgroundLoudnessMeter::addFrames(std::span<const std::byte> bytes)
{
    if (bytes.empty())
        return;
    QMutexLocker locker(&_shared->lock);
    if (_shared->ending)
        return;
    while (_shared->queue.size() >= kQueuedChunks)
        _shared->changed.wait(&_shared->lock);
    std::vector<std::byte> chunk;
    if (!_shared->spare.empty()) {
        chunk = std::move(_shared->spare.back());
        _shared->spare.pop_back();
    }
    // `assign` reuses a spare's capacity, which saves an allocation per chunk once buffers
    // circulate.
    chunk.assign(bytes.begin(), bytes.end());
    _shared->queue.push_back(std::move(chunk));
    _shared->changed.wakeAll();
}

std::shared_ptr<LoudnessMeter> BackgroundLoudnessMeter::finish()
{
    QMutexLocker locker(&_shared->lock);
    _shared->ending = true;
    _shared->changed.wakeAll();
    while (!_shared->done)
        _shared->changed.wait(&_shared->lock);
    if (_shared->failure)
        std::rethrow_exception(_shared->failure);
    return _shared->meter;
}
