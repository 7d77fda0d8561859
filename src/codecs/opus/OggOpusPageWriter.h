// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/OggStream.h"

#include <cstdint>
#include <cstdio>
#include <span>

// Pages the packets of one Ogg Opus stream into a file. The headers get pages
// of their own; audio pages are written as libogg fills them (up to 255 × 255
// bytes), except that a page is flushed early when the next packet would
// start a continued page that could be avoided, or when more than one second
// of audio (48000 granule units) would be held back, and flushed at once when
// the stream ends or the next packet would pass that delay anyway. So no page
// carries more than 255 lacing values and a player never waits more than a
// second for a page.
class OggOpusPageWriter {
public:
    // Granule units (48 kHz samples) of audio a page may hold back at most.
    static constexpr int64_t kMaximumDelay = 48000;

    // `file` stays the caller's; it must outlive the writer.
    OggOpusPageWriter(std::FILE *file, int serialNumber);

    bool initialised() const { return _stream.initialised(); }

    // Packets 0 and 1, each flushed onto its own pages.
    void writeHeaders(std::span<const uint8_t> identification, std::span<const uint8_t> comment);
    // One audio packet. `granule` is the packet's granule position (the
    // stream's final position for the last one), `encodedGranule` the
    // 48 kHz samples encoded up to and including it, `frameDuration` the
    // 48 kHz samples of the next packet.
    void writeAudioPacket(std::span<const uint8_t> packet, int64_t packetNumber, int64_t granule,
                          int64_t encodedGranule, int64_t frameDuration, bool endOfStream);

private:
    void writePage(const ogg_page &page);
    void submit(std::span<const uint8_t> bytes, int64_t packetNumber, int64_t granule, bool beginning, bool end);

    std::FILE *_file;
    OggStream _stream;
    int64_t _lastGranule = 0; // of the last page written that completes a packet
    int _lastSegments = 0;    // lacing values queued and not yet written
};
