// SPDX-License-Identifier: GPL-3.0-or-later
// The cover sizes read from image headers, checked against Qt's image
// readers on images Qt writes, on hand-built headers of the cases Qt does not
// make, and on every truncation of each.
#include "metadata/ImageDimensions.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <gtest/gtest.h>

namespace {

// Encodes a fixed image in memory through Qt's writer; a quality of -1 leaves the choice to the
// format's own default. A failed write only records a failure, so the caller still gets whatever
// bytes were written.
QByteArray written(const char *format, int quality = -1)
{
    // Width and height differ, so a reader that swaps them is caught. Neither is a multiple of 4
    // or 8, so a size padded to whole JPEG blocks (40 x 24) would fail too.
    QImage image(37, 23, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return bytes;
}

// Asks Qt for the size from the header first and decodes the whole image only when the format's
// plugin does not report one.
QSize qtSize(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    return size.isValid() ? size : reader.read().size();
}

// Takes ints because values such as 0xFF do not fit a signed char in a braced list; the cast keeps
// the low eight bits.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int value : values)
        result.append(char(value));
    return result;
}

// A 3 x 2 GIF: header, logical screen, a two-colour table, one image, the end.
QByteArray gif()
{
    return QByteArray("GIF89a", 6) + bytes({3, 0, 2, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF}) +
           bytes({0x2C, 0, 0, 0, 0, 3, 0, 2, 0, 0, 2, 2, 0x84, 0x51, 0, 0x3B});
}

struct Written {
    const char *name;
    QByteArray bytes;
};

std::vector<Written> writtenImages()
{
    // Qt's WebP writer switches to lossless at quality 100, so the two WebP entries exercise
    // different bitstreams. The GIF is built by hand because Qt reads that format but does not
    // write it.
    return {{"PNG", written("png")},
            {"JPEG", written("jpg", 90)},
            {"BMP", written("bmp")},
            {"TIFF", written("tiff")},
            {"WebP lossy", written("webp", 80)},
            {"WebP lossless", written("webp", 100)},
            {"GIF", gif()}};
}

} // namespace

TEST(ImageDimensions, sizesEqualWhatQtDecodes)
{
    for (const Written &image : writtenImages()) {
        SCOPED_TRACE(image.name);
        const QSize expected = qtSize(image.bytes);
        // Leaves the test at once when Qt has no size to offer, as the comparison below would then
        // have no reference.
        ASSERT_TRUE(expected.isValid());
        EXPECT_EQ(ImageDimensions::read(image.bytes), expected);
    }
}

// A prefix may give no size, at whatever length, but a size it does give must be that of the whole
// image: a header cut inside a number must not yield a smaller one.
TEST(ImageDimensions, everyTruncationGivesTheSizeOrNothing)
{
    for (const Written &image : writtenImages()) {
        SCOPED_TRACE(image.name);
        const std::optional<QSize> whole = ImageDimensions::read(image.bytes);
        ASSERT_TRUE(whole);
        // Starts at the empty array and stops one byte short of the whole, which was read above.
        for (qsizetype length = 0; length < image.bytes.size(); ++length) {
            const std::optional<QSize> part = ImageDimensions::read(image.bytes.left(length));
            if (part) {
                EXPECT_EQ(*part, *whole) << "at " << length;
            }
        }
    }
}

TEST(ImageDimensions, handBuiltHeaders)
{
    const QByteArray pngSignature("\x89PNG\r\n\x1A\n", 8);
    // The RIFF length stays 0x40 whatever chunk follows, so the cases built on it do not carry a
    // length matching their real size.
    const QByteArray riff = QByteArray("RIFF") + bytes({0x40, 0, 0, 0}) + QByteArray("WEBP");
    const struct {
        const char *name;
        QByteArray bytes;
        // No value means the header must be refused. Otherwise the size is worked out from the
        // bytes: a JPEG frame stores height first, so 0x012C and 0x0258 give 600 x 300; the WebP
        // canvas stores each side less one, so 0x031F (799) gives 800; the BMP height of -8 gives
        // 8 rows. Taking the huffman table for a frame would give 2304 x 2304 instead of 6 x 5.
        std::optional<QSize> size;
    } cases[] = {
        {"JPEG: fill bytes and an APP0 segment before a progressive frame",
         bytes({0xFF, 0xD8, 0xFF, 0xFF, 0xE0, 0, 4, 1, 2, 0xFF, 0xC2, 0, 11, 8, 0x01, 0x2C, 0x02, 0x58, 3}),
         QSize(600, 300)},
        {"JPEG: the scan starts before any frame",
         bytes({0xFF, 0xD8, 0xFF, 0xDA, 0, 2, 0xFF, 0xC0, 0, 11, 8, 0, 1, 0, 1}), std::nullopt},
        {"JPEG: a segment longer than the file", bytes({0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xF0, 0xFF, 0xC0}), std::nullopt},
        {"JPEG: a segment length below two", bytes({0xFF, 0xD8, 0xFF, 0xE1, 0, 1, 0xFF, 0xC0}), std::nullopt},
        {"JPEG: a huffman table is no frame",
         bytes({0xFF, 0xD8, 0xFF, 0xC4, 0, 7, 0, 9, 0, 9, 0, 0xFF, 0xC0, 0, 11, 8, 0, 5, 0, 6}), QSize(6, 5)},
        {"PNG: zero width", pngSignature + bytes({0, 0, 0, 13}) + "IHDR" + bytes({0, 0, 0, 0, 0, 0, 0, 9}),
         std::nullopt},
        {"PNG: no IHDR first", pngSignature + bytes({0, 0, 0, 13}) + "IDAT" + bytes({0, 0, 0, 4, 0, 0, 0, 9}),
         std::nullopt},
        {"BMP: top-down rows (negative height)",
         QByteArray("BM") + QByteArray(12, '\0') + bytes({40, 0, 0, 0, 16, 0, 0, 0, 0xF8, 0xFF, 0xFF, 0xFF}),
         QSize(16, 8)},
        {"BMP: OS/2 core header", QByteArray("BM") + QByteArray(12, '\0') + bytes({12, 0, 0, 0, 0x20, 1, 0x10, 0}),
         QSize(288, 16)},
        {"BMP: unknown header size", QByteArray("BM") + QByteArray(12, '\0') + bytes({20, 0, 0, 0, 1, 0, 1, 0}),
         std::nullopt},
        {"WebP: extended canvas", riff + "VP8X" + bytes({10, 0, 0, 0, 0, 0, 0, 0, 0x1F, 0x03, 0, 0xDF, 0x01, 0}),
         QSize(800, 480)},
        {"WebP: lossless without its signature byte", riff + "VP8L" + bytes({5, 0, 0, 0, 0x2E, 0, 0, 0, 0}),
         std::nullopt},
        {"TIFF: big-endian SHORT entries",
         QByteArray("MM\0*", 4) +
             bytes({0, 0, 0, 8, 0, 2, 1, 0, 0, 3, 0, 0, 0, 1, 0, 40, 0, 0, 1, 1, 0, 3, 0, 0, 0, 1, 0, 30, 0, 0}),
         QSize(40, 30)},
        {"TIFF: a directory past the end", QByteArray("II*\0", 4) + bytes({0xFF, 0xFF, 0xFF, 0x7F}), std::nullopt},
        {"text", QByteArray("not an image at all"), std::nullopt},
        {"empty", QByteArray(), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImageDimensions::read(c.bytes), c.size);
    }
}
