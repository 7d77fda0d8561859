// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/AudioTypes.h"

#include <cstddef>
#include <memory>
#include <span>

class LoudnessMeter;

// A LoudnessMeter that measures on a worker thread of its own, so that a
// conversion hands its decoded PCM over and goes on decoding and encoding
// while the K-weighting and the true-peak interpolation run beside it. The
// chunks are copied into a short queue (at most kQueuedChunks waiting; the
// feeding thread waits for room, so memory stays bounded), and `finish` waits
// until the last one was measured.
class BackgroundLoudnessMeter {
public:
    static constexpr size_t kQueuedChunks = 16;

    // Throws as LoudnessMeter does, before any thread starts.
    BackgroundLoudnessMeter(const AudioStreamBasicDescription &format, const AudioChannelLayout *layout);
    // Finishes, when `finish` was not called.
    ~BackgroundLoudnessMeter();
    BackgroundLoudnessMeter(const BackgroundLoudnessMeter &) = delete;
    BackgroundLoudnessMeter &operator=(const BackgroundLoudnessMeter &) = delete;

    // Queues a copy of the bytes (any length, as LoudnessMeter::addFrames);
    // nothing once `finish` was called.
    void addFrames(std::span<const std::byte> bytes);
    // Waits until everything queued was measured and returns the meter;
    // rethrows what the meter threw. Later calls return the same.
    std::shared_ptr<LoudnessMeter> finish();

private:
    struct Shared;
    std::shared_ptr<Shared> _shared;
};
