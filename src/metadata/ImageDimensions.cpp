// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/ImageDimensions.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Bounds-checked little and big-endian reads; false past the end.
class Bytes {
public:
    explicit Bytes(const QByteArray &bytes)
        : _data(reinterpret_cast<const uint8_t *>(bytes.constData())), _size(size_t(bytes.size()))
    {
    }

    size_t size() const { return _size; }
    bool has(size_t offset, size_t count) const { return offset <= _size && count <= _size - offset; }
    bool startsWith(size_t offset, const char *text, size_t count) const
    {
        if (!has(offset, count))
            return false;
        for (size_t i = 0; i < count; ++i)
            if (_data[offset + i] != uint8_t(text[i]))
                return false;
        return true;
    }
    bool byte(size_t offset, uint32_t &value) const
    {
        if (!has(offset, 1))
            return false;
        value = _data[offset];
        return true;
    }
    bool bigEndian(size_t offset, size_t count, uint32_t &value) const
    {
        if (!has(offset, count))
            return false;
        value = 0;
        for (size_t i = 0; i < count; ++i)
            value = value << 8 | _data[offset + i];
        return true;
    }
    bool littleEndian(size_t offset, size_t count, uint32_t &value) const
    {
        if (!has(offset, count))
            return false;
        value = 0;
        for (size_t i = count; i-- > 0;)
            value = value << 8 | _data[offset + i];
        return true;
    }

private:
    const uint8_t *_data;
    size_t _size;
};

std::optional<QSize> sized(int64_t width, int64_t height)
{
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
        return std::nullopt;
    return QSize(int(width), int(height));
}

// The signature, then the IHDR chunk first: its width and height.
std::optional<QSize> png(const Bytes &b)
{
    uint32_t width = 0, height = 0;
    if (!b.startsWith(12, "IHDR", 4) || !b.bigEndian(16, 4, width) || !b.bigEndian(20, 4, height))
        return std::nullopt;
    return sized(width, height);
}

// The markers from the start of the image to the first start of frame, whose
// header holds the height and width.
std::optional<QSize> jpeg(const Bytes &b)
{
    size_t offset = 2;
    uint32_t marker = 0;
    while (b.byte(offset, marker)) {
        if (marker != 0xFF)
            return std::nullopt;
        // Fill bytes before a marker.
        while (b.byte(offset + 1, marker) && marker == 0xFF)
            ++offset;
        if (!b.byte(offset + 1, marker))
            return std::nullopt;
        offset += 2;
        // Markers without a segment: TEM, the restart markers, SOI.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue;
        if (marker == 0xD9 || marker == 0xDA) // end of image, start of scan before any frame
            return std::nullopt;
        uint32_t length = 0;
        if (!b.bigEndian(offset, 2, length) || length < 2)
            return std::nullopt;
        const bool startOfFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame) {
            uint32_t height = 0, width = 0;
            if (length < 7 || !b.bigEndian(offset + 3, 2, height) || !b.bigEndian(offset + 5, 2, width))
                return std::nullopt;
            return sized(width, height);
        }
        offset += length;
    }
    return std::nullopt;
}

// The logical screen's width and height.
std::optional<QSize> gif(const Bytes &b)
{
    uint32_t width = 0, height = 0;
    if (!b.littleEndian(6, 2, width) || !b.littleEndian(8, 2, height))
        return std::nullopt;
    return sized(width, height);
}

// The DIB header: 16-bit sizes in the OS/2 core header, signed 32-bit ones
// (a negative height for top-down rows) in the others.
std::optional<QSize> bmp(const Bytes &b)
{
    uint32_t headerSize = 0;
    if (!b.littleEndian(14, 4, headerSize))
        return std::nullopt;
    uint32_t width = 0, height = 0;
    if (headerSize == 12) {
        if (!b.littleEndian(18, 2, width) || !b.littleEndian(20, 2, height))
            return std::nullopt;
        return sized(width, height);
    }
    if (headerSize < 40 || !b.littleEndian(18, 4, width) || !b.littleEndian(22, 4, height))
        return std::nullopt;
    return sized(int32_t(width), std::llabs(int64_t(int32_t(height))));
}

// The first chunk after "WEBP": VP8 (the key frame's 14-bit sizes after its
// start code), VP8L (14-bit sizes minus one after the signature byte) or VP8X
// (24-bit canvas sizes minus one).
std::optional<QSize> webp(const Bytes &b)
{
    constexpr size_t chunk = 12, payload = 20;
    if (b.startsWith(chunk, "VP8 ", 4)) {
        uint32_t width = 0, height = 0;
        if (!b.startsWith(payload + 3, "\x9D\x01\x2A", 3) || !b.littleEndian(payload + 6, 2, width) ||
            !b.littleEndian(payload + 8, 2, height))
            return std::nullopt;
        return sized(width & 0x3FFF, height & 0x3FFF);
    }
    if (b.startsWith(chunk, "VP8L", 4)) {
        uint32_t signature = 0, bits = 0;
        if (!b.byte(payload, signature) || signature != 0x2F || !b.littleEndian(payload + 1, 4, bits))
            return std::nullopt;
        return sized(int64_t(bits & 0x3FFF) + 1, int64_t(bits >> 14 & 0x3FFF) + 1);
    }
    if (b.startsWith(chunk, "VP8X", 4)) {
        uint32_t width = 0, height = 0;
        if (!b.littleEndian(payload + 4, 3, width) || !b.littleEndian(payload + 7, 3, height))
            return std::nullopt;
        return sized(int64_t(width) + 1, int64_t(height) + 1);
    }
    return std::nullopt;
}

// The first image file directory: its ImageWidth (256) and ImageLength (257)
// entries, SHORT or LONG, in the file's byte order.
std::optional<QSize> tiff(const Bytes &b, bool big)
{
    const auto number = [&](size_t offset, size_t count, uint32_t &value) {
        return big ? b.bigEndian(offset, count, value) : b.littleEndian(offset, count, value);
    };
    uint32_t directory = 0, entries = 0;
    if (!number(4, 4, directory) || !number(directory, 2, entries))
        return std::nullopt;
    int64_t width = 0, height = 0;
    for (uint32_t i = 0; i < entries && (width == 0 || height == 0); ++i) {
        const size_t entry = size_t(directory) + 2 + size_t(i) * 12;
        uint32_t tag = 0, type = 0, value = 0;
        if (!number(entry, 2, tag) || !number(entry + 2, 2, type))
            return std::nullopt;
        if (tag != 256 && tag != 257)
            continue;
        if ((type != 3 && type != 4) || !number(entry + 8, type == 3 ? 2 : 4, value))
            return std::nullopt;
        (tag == 256 ? width : height) = value;
    }
    return sized(width, height);
}

} // namespace

std::optional<QSize> ImageDimensions::read(const QByteArray &bytes)
{
    const Bytes b(bytes);
    if (b.startsWith(0, "\x89PNG\r\n\x1A\n", 8))
        return png(b);
    if (b.startsWith(0, "\xFF\xD8", 2))
        return jpeg(b);
    if (b.startsWith(0, "GIF87a", 6) || b.startsWith(0, "GIF89a", 6))
        return gif(b);
    if (b.startsWith(0, "BM", 2))
        return bmp(b);
    if (b.startsWith(0, "RIFF", 4) && b.startsWith(8, "WEBP", 4))
        return webp(b);
    if (b.startsWith(0, "II*\0", 4) || b.startsWith(0, "MM\0*", 4))
        return tiff(b, b.startsWith(0, "MM", 2));
    return std::nullopt;
}
