// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// One track chunk of a Standard MIDI File, read only for what the metadata
// needs: the last tempo and the last key signature. Every read is checked
// against the chunk's bytes; an event cut off by the end of the data throws
// (IllegalInputException), while lengths that would skip past the end simply
// end the track. A tempo of 0 leaves `bpm` as it was.
class ZNMIDITrack {
public:
    // nullptr when the bytes do not start with "MTrk"; an empty buffer gives
    // the empty track. `data` holds the chunk with its 8-byte header.
    static std::unique_ptr<ZNMIDITrack> create(const QByteArray &data);

    // Beats per minute of the last tempo event; 0 without one.
    uint32_t bpm() const { return _bpm; }
    // "D Major", "Eb Minor", ... of the last usable key signature.
    std::optional<QString> key() const { return _key; }

private:
    ZNMIDITrack() = default;
    void readEvents(const QByteArray &data);

    uint32_t _bpm = 0;
    std::optional<QString> _key;
};
