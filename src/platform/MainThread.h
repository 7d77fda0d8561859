// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

// Runs work on the main thread, the thread of the Qt application object.
// Both front ends turn a Qt event loop there, so queued work is served.
namespace MainThread {

// Whether the calling thread is the main thread.
bool isCurrent();
// Runs `work` on the main thread and waits for it; runs it at once when
// called on the main thread.
void perform(const std::function<void()> &work);
// Queues `work` for the main thread and returns at once.
void post(std::function<void()> work);

} // namespace MainThread
