// SPDX-License-Identifier: GPL-3.0-or-later
// Moving the index of MPEG-4 files made by ffmpeg in front of their audio:
// the atom order mutagen sees, the audio FFmpeg decodes, and damaged files
// left as they were.
#include "DecoderTesting.h"
#include "TestSupport.h"

#include "audio/MPEG4IndexMover.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Runs tagdump.py on the file and takes the "atomOrder" array from the JSON it prints, so a
// position in the returned list is the atom's position among the top-level atoms.
QStringList topLevelAtoms(const QString &path)
{
    auto result = TestSupport::runOrFail(
        "/usr/bin/python3", {QString(ZELVANTO_SOURCE_DIR) + "/tests/tools/tagdump.py", "dump", "mp4", path});
    QStringList names;
    for (const QJsonValue &name : QJsonDocument::fromJson(result.standardOutput).object().value("atomOrder").toArray())
        names << name.toString();
    return names;
}

} // namespace

TEST(MPEG4IndexMover, PutsTheIndexInFrontOfTheAudio)
{
    const QString folder = TestSupport::makeTemporaryFolder("index");
    const QString tone = DecoderTesting::makeTone(folder + "/tone.wav", 2, 16, 2.0);
    const struct {
        const char *name;
        QStringList codec;
    } cases[] = {
        {"aac.m4a", {"-c:a", "aac"}},
        {"alac.m4a", {"-c:a", "alac"}},
        {"aac.3gp", {"-c:a", "aac"}},
        {"alac.mp4", {"-c:a", "alac"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + "/" + c.name;
        TestSupport::runOrFail("ffmpeg",
                               QStringList{"-v", "error", "-nostdin", "-y", "-i", tone} + c.codec + QStringList{path});
        // The index has to start out behind the audio. Otherwise the call below would have nothing
        // to move and the later checks would prove nothing.
        ASSERT_EQ(topLevelAtoms(path).indexOf("moov"), topLevelAtoms(path).size() - 1) << "ffmpeg writes it last";
        // Decoded before the move because the file is changed under the same path. Chunk offsets
        // in the index count from the start of the file, so putting the index first shifts the
        // audio they point to; equal PCM afterwards shows that the offsets were adjusted too.
        const QByteArray before = DecoderTesting::ffmpegPCM(path, "s16le");
        QString reason;
        ASSERT_TRUE(MPEG4IndexMover::moveIndexToFront(path, &reason)) << reason.toStdString();
        const QStringList atoms = topLevelAtoms(path);
        EXPECT_LT(atoms.indexOf("moov"), atoms.indexOf("mdat")) << atoms.join(",").toStdString();
        EXPECT_EQ(DecoderTesting::ffmpegPCM(path, "s16le"), before);
        // Already in front: nothing changes.
        const QByteArray bytes = TestSupport::readFile(path);
        EXPECT_TRUE(MPEG4IndexMover::moveIndexToFront(path));
        EXPECT_EQ(TestSupport::readFile(path), bytes);
    }
}

TEST(MPEG4IndexMover, DamagedFilesAreLeftAsTheyWere)
{
    const QString folder = TestSupport::makeTemporaryFolder("index-damaged");
    const QString tone = DecoderTesting::makeTone(folder + "/tone.wav", 2, 16, 1.0);
    const QString good = folder + "/good.m4a";
    TestSupport::runOrFail("ffmpeg", {"-v", "error", "-nostdin", "-y", "-i", tone, "-c:a", "aac", good});
    const QByteArray bytes = TestSupport::readFile(good);
    // An atom starts with a four-byte size, followed by its type, so the atom begins 4 bytes
    // before its name. If the name is not found, this gives -1 - 4 = -5, which the assertion below
    // catches.
    const int moov = bytes.lastIndexOf("moov") - 4;
    ASSERT_GT(moov, 0);

    QByteArray oversized = bytes;
    // Sizes are big-endian, so this sets the highest byte and makes the size at least 0x7F000000,
    // about 2.1 billion bytes.
    oversized[moov] = char(0x7F); // the index claims more than the file holds
    QByteArray stco = bytes;
    // Searching from the index onwards skips audio bytes that happen to spell the same name.
    const int table = stco.indexOf("stco", moov);
    ASSERT_GT(table, 0);
    // From the type name, 4 bytes of name and 4 of version and flags lead to the entry count,
    // whose highest byte is at +8.
    stco[table + 8] = char(0x7F); // more chunk offsets than the table holds
    // The cut file keeps the first 100 bytes of the index, whose header still gives the full size.
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"cut.m4a", bytes.left(moov + 100)},
        {"oversized.m4a", oversized},
        {"table.m4a", stco},
        {"text.m4a", QByteArray("not an MPEG-4 file at all")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + "/" + c.name;
        TestSupport::writeFile(path, c.bytes);
        QString reason;
        EXPECT_FALSE(MPEG4IndexMover::moveIndexToFront(path, &reason));
        EXPECT_FALSE(reason.isEmpty());
        EXPECT_EQ(TestSupport::readFile(path), c.bytes);
    }
    // All cases share the folder, so one look after the loop covers them all. Names with a leading
    // dot are listed only with QDir::Hidden.
    EXPECT_EQ(QDir(folder).entryList({".index-*"}, QDir::Files | QDir::Hidden), QStringList());
}
