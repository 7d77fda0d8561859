// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/AlbumArtwork.h"
#include "metadata/AudioMetadata.h"
#include "metadata/MetadataDescription.h"

#include <QTimeZone>

#include <gtest/gtest.h>

// Fills an AudioMetadata record and compares the whole text of describeMetadata with the expected
// lines. The setters run in a different order from the expected output, which shows that the order
// comes from the description and not from the calls. Unset fields give no line, and an empty
// record gives an empty string.
TEST(MetadataDescription, RendersPresentFieldsInRecordOrder)
{
    AudioMetadata metadata;
    EXPECT_EQ(describeMetadata(metadata), "");

    metadata.setSourceKind("FLAC");
    metadata.setTrackNumber(3);
    metadata.setTrackTitle("Line one\nline\ttwo \\ end");
    metadata.setPartOfACompilation(false);
    metadata.setSourceLength(12.5);
    metadata.setSourceBitrate(1000000);
    // An empty string counts as present: its line is printed with nothing after the colon.
    metadata.setSourceTagFormat("");
    metadata.setSourceDateModified(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), QTimeZone::utc()));
    auto artwork = std::make_shared<AlbumArtwork>();
    artwork->setData("abc");
    artwork->setArtworkType(4);
    artwork->setComments("Back");
    metadata.setAlbumArtwork(artwork);
    // The summary counts payloads and adds up their sizes: "1234" and "56" give 2 payloads and 4 +
    // 2 = 6 bytes.
    metadata.setUserData(AudioMetadata::UserData{{"bext", {"1234", "56"}}});

    EXPECT_EQ(describeMetadata(metadata).toStdString(),
              "trackNumber: 3\n"
              "trackTitle: Line one\\nline\\ttwo \\\\ end\n"
              "albumArtwork: unknown, 3 bytes, 0 x 0, md5 900150983cd24fb0d6963f7d28e17f72, type 4, description Back\n"
              "partOfACompilation: 0\n"
              "sourceKind: FLAC\n"
              "sourceLength: 12.5\n"
              "sourceBitrate: 1000000\n"
              "sourceTagFormat: \n"
              "sourceDateModified: 2024-01-02T03:04:05Z\n"
              "userData: bext (2 payloads, 6 bytes)\n");
}
