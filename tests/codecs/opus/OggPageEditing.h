// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <ogg/ogg.h>

#include <cstdint>
#include <cstring>
#include <vector>

// Splitting Ogg files into pages and putting edited pages back together, so
// that tests can drop, damage or rewrite pages of files made by the
// reference encoders. Every edit recomputes the page checksum, so the
// decoder sees a well-formed page with the edited content.
namespace OggPageEditing {

struct Page {
    QByteArray header;
    QByteArray body;

    // libogg's page view; only fixChecksum writes through it.
    ogg_page view() const
    {
        return {reinterpret_cast<unsigned char *>(const_cast<char *>(header.constData())), long(header.size()),
                reinterpret_cast<unsigned char *>(const_cast<char *>(body.constData())), long(body.size())};
    }
    int64_t granule() const
    {
        ogg_page page = view();
        return ogg_page_granulepos(&page);
    }
    int serialno() const
    {
        ogg_page page = view();
        return ogg_page_serialno(&page);
    }
    void fixChecksum()
    {
        header.detach();
        ogg_page page = view();
        ogg_page_checksum_set(&page);
    }
    void setGranule(int64_t granule)
    {
        for (int i = 0; i < 8; ++i)
            header[6 + i] = char(uint64_t(granule) >> (8 * i));
        fixChecksum();
    }
};

inline std::vector<Page> pagesOf(const QByteArray &file)
{
    std::vector<Page> pages;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char *buffer = ogg_sync_buffer(&sync, long(file.size()));
    std::memcpy(buffer, file.constData(), size_t(file.size()));
    ogg_sync_wrote(&sync, long(file.size()));
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1)
        pages.push_back({QByteArray(reinterpret_cast<const char *>(page.header), page.header_len),
                         QByteArray(reinterpret_cast<const char *>(page.body), page.body_len)});
    ogg_sync_clear(&sync);
    return pages;
}

inline QByteArray join(const std::vector<Page> &pages)
{
    QByteArray file;
    for (const Page &page : pages)
        file += page.header + page.body;
    return file;
}

// A first page holding one beginning-of-stream packet of the given bytes.
inline Page firstPage(int serialno, const QByteArray &packetBytes)
{
    ogg_stream_state stream;
    ogg_stream_init(&stream, serialno);
    ogg_packet packet{};
    packet.packet = reinterpret_cast<unsigned char *>(const_cast<char *>(packetBytes.constData()));
    packet.bytes = packetBytes.size();
    packet.b_o_s = 1;
    ogg_stream_packetin(&stream, &packet);
    ogg_page page;
    Page result;
    if (ogg_stream_flush(&stream, &page))
        result = {QByteArray(reinterpret_cast<const char *>(page.header), page.header_len),
                  QByteArray(reinterpret_cast<const char *>(page.body), page.body_len)};
    ogg_stream_clear(&stream);
    return result;
}

} // namespace OggPageEditing
