// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/AlbumArtwork.h"
#include "metadata/AudioMetadata.h"
#include "metadata/ByteBufferCoding.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace {

// Encodes a plain red image in memory, so the tests know its size without needing image files. The
// check is an EXPECT because an ASSERT can't be used in a function that returns a value; if Qt
// can't write the format, the test fails but runs on.
QByteArray encodedImage(int width, int height, const char *format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

} // namespace

TEST(ByteBufferCoding, Base64LineBreaksEvery64Characters)
{
    // 48 bytes fill one line exactly (48 / 3 * 4 = 64), and a full last line gets no break after
    // it. The 49th byte opens a second line: 64 characters, the two of the break, then a padded
    // group of four.
    QByteArray bytes48(48, 'x');
    QString one = base64EncodedString(bytes48);
    EXPECT_EQ(one.size(), 64);
    EXPECT_FALSE(one.contains("\r\n"));

    QString two = base64EncodedString(QByteArray(49, 'x'));
    ASSERT_EQ(two.size(), 64 + 2 + 4);
    EXPECT_EQ(two.mid(64, 2), "\r\n");
    EXPECT_TRUE(two.endsWith("=="));

    EXPECT_EQ(base64EncodedString("ab"), "YWI=");
    EXPECT_EQ(base64EncodedString(""), "");
}

TEST(ByteBufferCoding, LenientDecodingSkipsEverythingOutsideTheAlphabet)
{
    // 200 bytes encode to 67 groups, 268 characters, so the text has four line breaks for the
    // decoder to skip. Since 7 is odd, the values modulo 256 don't repeat, which covers many
    // different bytes.
    QByteArray bytes;
    for (int i = 0; i < 200; ++i)
        bytes += char(i * 7);
    QString encoded = base64EncodedString(bytes);
    EXPECT_EQ(dataFromBase64String(encoded), bytes);
    QString flat = encoded;
    flat.remove("\r\n");
    EXPECT_EQ(dataFromBase64String(flat), bytes);
    QString spaced = flat;
    // Going from the end to the front keeps the positions still to come unshifted. A step of 5
    // against groups of 4 puts the spaces at different places within the groups.
    for (int i = spaced.size() - 3; i > 0; i -= 5)
        spaced.insert(i, ' ');
    EXPECT_EQ(dataFromBase64String(spaced), bytes);

    // Each character carries 6 bits. Two give 12, enough for one byte; three give 18, enough for
    // two; one alone falls short of a byte and is dropped. Padding isn't needed to end the text,
    // and padding alone decodes to nothing.
    const struct {
        const char *text;
        QByteArray bytes;
    } cases[] = {
        {"", {}},
        {"====\r\n", {}},
        {"YQ", "a"},         // final group of two characters
        {"YWI", "ab"},       // final group of three
        {"YWJjZ", "abc"},    // a lone final character yields nothing
        {"YW Jj\n!", "abc"}, // junk between and after groups
    };
    for (const auto &c : cases)
        EXPECT_EQ(dataFromBase64String(c.text), c.bytes) << c.text;
}

TEST(ByteBufferCoding, MD5IsLowerCaseHex)
{
    EXPECT_EQ(MD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(AlbumArtwork, DerivesTypeSizeAndDigestFromTheBytes)
{
    QByteArray png = encodedImage(7, 5, "PNG");
    AlbumArtwork artwork;
    // A new artwork already has type 3, and a size of 0 x 0 until it gets data.
    EXPECT_EQ(artwork.artworkType(), 3);
    EXPECT_EQ(artwork.dimensions(), "0 x 0");
    artwork.setData(png);
    EXPECT_EQ(artwork.mimeType(), "image/png");
    EXPECT_EQ(artwork.width(), 7);
    EXPECT_EQ(artwork.height(), 5);
    EXPECT_EQ(artwork.dataSize(), png.size());
    EXPECT_EQ(artwork.md5(), MD5(png));
    EXPECT_EQ(artwork.dimensions(), "7 x 5");

    // Most of these are bare signatures and not whole images, so the MIME type has to come from
    // the leading bytes; decoding would fail on them. Bytes without a known signature, and empty
    // data, give "unknown" instead of an empty type.
    const struct {
        QByteArray bytes;
        const char *mime;
    } cases[] = {
        {encodedImage(2, 2, "JPEG"), "image/jpeg"},
        {"GIF89a", "image/gif"},
        {"MM\0*", "image/tiff"},
        {"II*\0", "image/tiff"},
        {"BM....", "unknown"},
        {"", "unknown"},
    };
    for (const auto &c : cases) {
        AlbumArtwork a;
        a.setData(c.bytes);
        EXPECT_EQ(a.mimeType(), c.mime);
    }
}

TEST(AlbumArtwork, SameBufferIsNotDerivedAgainButAnEqualCopyIs)
{
    QByteArray png = encodedImage(3, 3, "PNG");
    AlbumArtwork artwork;
    artwork.setData(png);
    // The custom type serves as a marker: it survives when `setData` skips the derivation and is
    // overwritten when it runs.
    artwork.setMimeType("image/x-custom");
    artwork.setData(png);
    EXPECT_EQ(artwork.mimeType(), "image/x-custom");
    // Assigning a QByteArray shares its buffer, but this constructor copies the bytes. The content
    // is equal at another address, which shows that `setData` compares buffers and not contents.
    QByteArray copy(png.constData(), png.size());
    artwork.setData(copy);
    EXPECT_EQ(artwork.mimeType(), "image/png");
}

TEST(AlbumArtwork, ArchiveRestoresTheFourKeysAndDerivesTheRest)
{
    QByteArray png = encodedImage(4, 2, "PNG");
    AlbumArtwork artwork;
    artwork.setArtworkType(4);
    artwork.setData(png);
    artwork.setComments("Back");
    artwork.setOriginalFilename("back.png");
    // Set after `setData`, which would otherwise overwrite it. The restored record says
    // "image/png" again, so the type was derived from the restored bytes and not read from the
    // archive.
    artwork.setMimeType("image/x-not-archived");

    auto restored = AlbumArtwork::artworkFromArchivedData(artwork.archivedData());
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->artworkType(), 4);
    EXPECT_EQ(restored->comments(), "Back");
    EXPECT_EQ(restored->originalFilename(), "back.png");
    EXPECT_EQ(restored->data(), png);
    EXPECT_EQ(restored->mimeType(), "image/png");
    EXPECT_EQ(restored->md5(), MD5(png));
    EXPECT_EQ(restored->dimensions(), "4 x 2");
    EXPECT_FALSE(AlbumArtwork::artworkFromArchivedData("garbage"));
}

TEST(AlbumArtwork, LoadsOnlyImagesFromFilesAndWritesAtomically)
{
    QString folder = TestSupport::makeTemporaryFolder();
    QByteArray jpeg = encodedImage(9, 4, "JPEG");
    TestSupport::writeFile(folder + "/cover.jpg", jpeg);
    // The name says JPEG but the content is text: the load has to fail on the content, and gives
    // null just as for a missing file.
    TestSupport::writeFile(folder + "/notes.jpg", "just text");

    auto artwork = AlbumArtwork::albumArtworkFromFile(folder + "/cover.jpg");
    ASSERT_TRUE(artwork);
    EXPECT_EQ(artwork->originalFilename(), "cover.jpg");
    EXPECT_EQ(artwork->dimensions(), "9 x 4");
    EXPECT_FALSE(AlbumArtwork::albumArtworkFromFile(folder + "/notes.jpg"));
    EXPECT_FALSE(AlbumArtwork::albumArtworkFromFile(folder + "/missing.jpg"));

    EXPECT_TRUE(artwork->writeToFile(folder + "/copy.jpg"));
    // The bytes come back as they were loaded, with no new encoding. A missing target folder isn't
    // created; the write reports false.
    EXPECT_EQ(TestSupport::readFile(folder + "/copy.jpg"), jpeg);
    EXPECT_FALSE(artwork->writeToFile(folder + "/no/such/folder/copy.jpg"));
}

TEST(AudioMetadata, ClearAllKeepsStreamProperties)
{
    AudioMetadata record;
    EXPECT_FALSE(record.trackTitle());
    EXPECT_FALSE(record.albumArtwork());
    record.setTrackTitle("Title");
    record.setTrackNumber(3);
    record.setPartOfACompilation(true);
    record.setKey("D Minor");
    record.setISRC("USABC0000001");
    record.setAlbumArtwork(std::make_shared<AlbumArtwork>());
    record.setSourceKind("FLAC");
    record.setSourceLocation("/music/a.flac");
    record.setUserData(AudioMetadata::UserData{{"bext", {"x"}}});
    record.clearAll();
    EXPECT_FALSE(record.trackTitle());
    EXPECT_FALSE(record.trackNumber());
    EXPECT_FALSE(record.partOfACompilation());
    EXPECT_FALSE(record.key());
    EXPECT_FALSE(record.ISRC());
    EXPECT_FALSE(record.albumArtwork());
    // Kind, location and user data describe the source and not its tags, so they outlive the
    // clearing.
    EXPECT_EQ(record.sourceKind(), "FLAC");
    EXPECT_EQ(record.sourceLocation(), "/music/a.flac");
    ASSERT_TRUE(record.userData());
    EXPECT_EQ(record.userData()->value("bext").size(), 1);
}
