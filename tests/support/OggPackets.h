// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <ogg/ogg.h>

#include <cstdint>
#include <cstring>
#include <vector>

// The pages and packets of an Ogg file as libogg reads them, for tests that
// look at what an encoder wrote: page flags, lacing and granule positions,
// and the bytes and positions of each packet.
namespace OggPackets {

struct Page {
    bool beginning = false;
    bool end = false;
    bool continued = false;
    int64_t granule = 0;
    int segments = 0;
    int packetsEnded = 0; // packets whose last segment is on this page
    uint32_t serial = 0;
    uint32_t sequence = 0;
};

struct Packet {
    QByteArray bytes;
    int64_t granule = -1; // -1: the packet ends inside its page
    int64_t packetNumber = 0;
    bool beginning = false;
    bool end = false;
};

struct Stream {
    std::vector<Page> pages;
    std::vector<Packet> packets;
    bool wellFormed = true; // every byte belongs to a page with a good checksum
};

inline Stream read(const QByteArray &file)
{
    Stream stream;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char *buffer = ogg_sync_buffer(&sync, long(file.size()));
    std::memcpy(buffer, file.constData(), size_t(file.size()));
    ogg_sync_wrote(&sync, long(file.size()));
    ogg_stream_state state{};
    bool streamOpen = false;
    ogg_page page;
    int result = 0;
    while ((result = ogg_sync_pageout(&sync, &page)) != 0) {
        if (result < 0) {
            stream.wellFormed = false;
            continue;
        }
        Page p;
        p.beginning = ogg_page_bos(&page) != 0;
        p.end = ogg_page_eos(&page) != 0;
        p.continued = ogg_page_continued(&page) != 0;
        p.granule = ogg_page_granulepos(&page);
        p.segments = page.header[26];
        p.packetsEnded = ogg_page_packets(&page);
        p.serial = uint32_t(ogg_page_serialno(&page));
        p.sequence = uint32_t(ogg_page_pageno(&page));
        stream.pages.push_back(p);
        if (!streamOpen) {
            ogg_stream_init(&state, ogg_page_serialno(&page));
            streamOpen = true;
        }
        if (ogg_stream_pagein(&state, &page) != 0)
            stream.wellFormed = false;
        ogg_packet packet;
        while ((result = ogg_stream_packetout(&state, &packet)) != 0) {
            if (result < 0) {
                stream.wellFormed = false;
                continue;
            }
            stream.packets.push_back({QByteArray(reinterpret_cast<const char *>(packet.packet), packet.bytes),
                                      packet.granulepos, packet.packetno, packet.b_o_s != 0, packet.e_o_s != 0});
        }
    }
    if (sync.fill != sync.returned)
        stream.wellFormed = false;
    if (streamOpen)
        ogg_stream_clear(&state);
    ogg_sync_clear(&sync);
    return stream;
}

inline uint32_t le32(const QByteArray &bytes, qsizetype offset)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | uint8_t(bytes[offset + i]);
    return value;
}

inline uint16_t le16(const QByteArray &bytes, qsizetype offset)
{
    return uint16_t(uint8_t(bytes[offset]) | uint8_t(bytes[offset + 1]) << 8);
}

} // namespace OggPackets
