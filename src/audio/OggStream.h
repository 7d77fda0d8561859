// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ogg/ogg.h>

#include <cstdlib>
#include <ctime>
#include <mutex>

// A libogg stream state that is cleared when its owner goes. The encoders
// that page their packets into Ogg (Vorbis, Opus and Speex) hold one each.
class OggStream {
public:
    explicit OggStream(int serialNumber) : _initialised(ogg_stream_init(&_state, serialNumber) == 0) {}
    ~OggStream() { ogg_stream_clear(&_state); }
    OggStream(const OggStream &) = delete;
    OggStream &operator=(const OggStream &) = delete;

    // False when libogg could not set the state up (no memory).
    bool initialised() const { return _initialised; }
    ogg_stream_state *get() { return &_state; }
    const ogg_stream_state &state() const { return _state; }

    // The serial number of a new stream: the C library's generator seeded
    // with the second the encode starts, so that it depends on that second
    // alone. The generator is shared by the process, hence the lock.
    static int serialNumberForThisSecond()
    {
        static std::mutex lock;
        std::lock_guard<std::mutex> guard(lock);
        std::srand(unsigned(std::time(nullptr)));
        return std::rand();
    }

private:
    ogg_stream_state _state{};
    bool _initialised;
};
