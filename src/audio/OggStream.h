// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ogg/ogg.h>

// A libogg stream state that is cleared when its owner goes. The encoders
// that page their packets into Ogg (Vorbis, and the Opus and Speex encoders
// to come) hold one each.
class OggStream {
public:
    explicit OggStream(int serialNumber) { ogg_stream_init(&_state, serialNumber); }
    ~OggStream() { ogg_stream_clear(&_state); }
    OggStream(const OggStream &) = delete;
    OggStream &operator=(const OggStream &) = delete;

    ogg_stream_state *get() { return &_state; }
    const ogg_stream_state &state() const { return _state; }

private:
    ogg_stream_state _state{};
};
