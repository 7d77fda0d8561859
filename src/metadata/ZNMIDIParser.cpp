// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/ZNMIDIParser.h"

#include <algorithm>

namespace {

// Decodes the 14-byte header of a Standard MIDI File and passes each following chunk to
// ZNMIDITrack. The size check in create must come first, because the big-endian helpers read
// without checking bounds. A track count above the chunks present just gives fewer tracks.
uint32_t bigEndian32(const QByteArray &data, qsizetype at)
{
    return (uint32_t(uint8_t(data[at])) << 24) | (uint32_t(uint8_t(data[at + 1])) << 16) |
           (uint32_t(uint8_t(data[at + 2])) << 8) | uint32_t(uint8_t(data[at + 3]));
}

uint16_t bigEndian16(const QByteArray &data, qsizetype at)
{
    return uint16_t((uint8_t(data[at]) << 8) | uint8_t(data[at + 1]));
}

constexpr qsizetype kHeaderSize = 14;
constexpr qsizetype kChunkHeaderSize = 8;

} // namespace

std::unique_ptr<ZNMIDIParser> ZNMIDIParser::create(const QByteArray &data)
{
    if (data.size() < kHeaderSize || !data.startsWith("MThd"))
        return nullptr;
    std::unique_ptr<ZNMIDIParser> parser(new ZNMIDIParser);
    parser->_headerChunkSize = bigEndian32(data, 4);
    parser->_format = bigEndian16(data, 8);
    parser->_trackCount = bigEndian16(data, 10);
    const uint16_t division = bigEndian16(data, 12);
    if (division & 0x8000) {
        parser->_timeFormat = 1;
        parser->_ticksPerFrame = division & 0xFF;
        parser->_framesPerSecond = (division >> 8) & 0x7F;
    } else {
        parser->_ticksPerBeat = division;
    }

    // The first track follows the 14 header bytes, whatever size the header declares.
    qsizetype offset = kHeaderSize;
    for (uint32_t i = 0; i < parser->_trackCount; ++i) {
        const qsizetype left = data.size() - offset;
        if (left < kChunkHeaderSize)
            break;
        // Added in 64 bits, so a declared length near the 32-bit limit can't wrap to a small one.
        const uint64_t chunkSize = uint64_t(bigEndian32(data, offset + 4)) + kChunkHeaderSize;
        const qsizetype available = qsizetype(std::min<uint64_t>(chunkSize, uint64_t(left)));
        // Chunks of another type give no track but still use up one of the counted turns.
        if (auto track = ZNMIDITrack::create(data.mid(offset, available)))
            parser->_tracks.push_back(std::move(track));
        // Leaving here also keeps the offset within the data.
        if (chunkSize >= uint64_t(left))
            break;
        offset += qsizetype(chunkSize);
    }
    return parser;
}
