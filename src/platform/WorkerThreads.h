// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

// The threads that run encode operations and the queue's background work
// (file scans). Each piece of work gets a thread of its own at once — work
// may wait for the main thread or the tagging thread, so it must never queue
// behind other work — and every thread belongs to one pool, which shut-down
// waits for; no thread is left detached.
namespace WorkerThreads {

// Runs `work` on a thread of the pool. An exception escaping `work` ends the
// process (it is a programming error: work reports its own failures).
void run(std::function<void()> work);
// Waits until every piece of work has finished (at shut-down, and in tests).
void waitForDone();

} // namespace WorkerThreads
