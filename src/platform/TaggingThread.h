// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

// The tagging thread: one thread with its own event loop on which every tag
// read and write of jobs and operations runs, one at a time, so that no two
// tag operations touch files at once.
namespace TaggingThread {

// Starts the thread (once; later calls do nothing).
void start();
// Runs `work` on the tagging thread and waits for it. Called on the tagging
// thread itself it runs at once. Starts the thread when needed. An exception
// thrown by `work` is passed on to the caller.
void perform(const std::function<void()> &work);
// Whether the calling thread is the tagging thread.
bool isCurrent();
// Stops the thread and waits for it (at shut-down).
void stop();

} // namespace TaggingThread
