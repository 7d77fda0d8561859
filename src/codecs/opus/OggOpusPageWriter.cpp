// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/opus/OggOpusPageWriter.h"

#include "conversion/EncodeOperation.h"
#include "platform/Localization.h"
#include "platform/ZNException.h"

#include <cerrno>

namespace {

// Queues Opus packets in a libogg stream and writes the resulting pages to a file, choosing when a
// page closes. Finished pages pass through one function that also updates two shared counters: the
// granule position last written and the lacing values still queued. The audio path decides from
// these counters whether to flush, so the headers must be written first, which also leaves the
// lacing count at zero.
constexpr int kMaximumLacingValues = 255;
// The largest packet that fits in one page's 255 lacing values.
constexpr size_t kLargestSinglePagePacket = 255 * 255 - 1;
constexpr long kPageFillBytes = 255 * 255;
constexpr size_t kPageHeaderSegmentCount = 26;

// A packet ends with a lacing value below 255, so an exact multiple takes one more: 254 bytes give
// 1, 255 give 2.
int lacingValues(size_t bytes)
{
    return int((bytes + 255) / 255);
}

} // namespace

OggOpusPageWriter::OggOpusPageWriter(std::FILE *file, int serialNumber) : _file(file), _stream(serialNumber) {}

void OggOpusPageWriter::writePage(const ogg_page &page)
{
    ogg_page view = page;
    // A page on which no packet ends carries granule position -1, which must not replace the last
    // real position.
    if (ogg_page_packets(&view) != 0)
        _lastGranule = ogg_page_granulepos(&view);
    _lastSegments -= page.header[kPageHeaderSegmentCount];
    if (std::fwrite(page.header, 1, size_t(page.header_len), _file) != size_t(page.header_len) ||
        std::fwrite(page.body, 1, size_t(page.body_len), _file) != size_t(page.body_len))
        EncodeOperation::raiseOutputError("Opus Error: failed writing header to output stream", errno);
}

void OggOpusPageWriter::submit(std::span<const uint8_t> bytes, int64_t packetNumber, int64_t granule, bool beginning,
                               bool end)
{
    ogg_packet packet{};
    packet.packet = const_cast<unsigned char *>(bytes.data());
    packet.bytes = long(bytes.size());
    packet.b_o_s = beginning ? 1 : 0;
    packet.e_o_s = end ? 1 : 0;
    packet.granulepos = granule;
    packet.packetno = packetNumber;
    if (ogg_stream_packetin(_stream.get(), &packet) != 0)
        throw ZNException::allocationFailure(ENOMEM);
}

void OggOpusPageWriter::writeHeaders(std::span<const uint8_t> identification, std::span<const uint8_t> comment)
{
    ogg_page page;
    submit(identification, 0, 0, true, false);
    while (ogg_stream_flush(_stream.get(), &page) != 0)
        writePage(page);
    submit(comment, 1, 0, false, false);
    while (ogg_stream_flush(_stream.get(), &page) != 0)
        writePage(page);
    // The header packets were never added to this count, but their pages were subtracted from it.
    // Left negative, it would delay the early flushes of audio.
    _lastSegments = 0;
}

void OggOpusPageWriter::writeAudioPacket(std::span<const uint8_t> packet, int64_t packetNumber, int64_t granule,
                                         int64_t encodedGranule, int64_t frameDuration, bool endOfStream)
{
    // With 200 values queued, a 15000-byte packet needs 59 more; 259 exceeds 255, so the queue is
    // flushed before the packet joins it.
    const int segments = lacingValues(packet.size());
    ogg_page page;
    // Flush early when this packet would make a continued page we need not
    // have, or when the pages queued already hold back too much audio.
    while (((packet.size() <= kLargestSinglePagePacket && _lastSegments + segments > kMaximumLacingValues) ||
            encodedGranule - _lastGranule > kMaximumDelay) &&
           ogg_stream_flush_fill(_stream.get(), &page, kPageFillBytes) != 0)
        writePage(page);

    submit(packet, packetNumber, granule, false, endOfStream);
    _lastSegments += segments;

    // When the stream ends or the next packet would pass the delay anyway,
    // flush now rather than add delay.
    for (;;) {
        // Decided again for each page, because writePage moves both counters. With small
        // 960-sample packets and a last granule of 0, the flush follows the 50th packet: 48000 +
        // 960 exceeds 48000.
        const bool flush = endOfStream || encodedGranule + frameDuration - _lastGranule > kMaximumDelay ||
                           _lastSegments >= kMaximumLacingValues;
        const int made = flush ? ogg_stream_flush_fill(_stream.get(), &page, kPageFillBytes)
                               : ogg_stream_pageout_fill(_stream.get(), &page, kPageFillBytes);
        if (made == 0)
            break;
        writePage(page);
    }
}
