// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/ZNWAVFile.h"

#include "platform/ErrorLog.h"

#include "TagWriterTestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace TagWriterTest;

namespace {

// Low byte first, the order in which RIFF stores its sizes: 0x7FFFFFF0 becomes F0 FF FF 7F.
QByteArray littleEndian32(uint32_t value)
{
    QByteArray bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(char((value >> shift) & 0xFF));
    return bytes;
}

// A chunk with its pad byte (0xA5, so that a lost or moved pad shows).
QByteArray chunk(const char *id, const QByteArray &payload, bool pad = true)
{
    // The size field counts the payload alone, without header or pad. The payload "abc" gives a
    // size of 3 but 12 bytes in the result: 8 of header, 3 of content and the pad.
    QByteArray bytes = QByteArray(id, 4) + littleEndian32(uint32_t(payload.size())) + payload;
    if (payload.size() % 2 == 1 && pad)
        bytes.append('\xA5');
    return bytes;
}

// The size field covers "WAVE" and the chunks but not the 8 bytes before them, so an empty list
// declares 4. declaredSize replaces it where a case needs a false size.
QByteArray riff(const QList<QByteArray> &chunks, std::optional<uint32_t> declaredSize = std::nullopt)
{
    QByteArray body = "WAVE";
    for (const QByteArray &c : chunks)
        body += c;
    return "RIFF" + littleEndian32(declaredSize.value_or(uint32_t(body.size()))) + body;
}

// The listing comes from a separate script, so the expectations do not lean on the parser under
// test.
QJsonObject riffChunks(const QString &path)
{
    return runJsonScript("riffchunks.py", {path});
}

QStringList chunkIDs(const QJsonObject &listing)
{
    QStringList ids;
    for (const QJsonValue &c : listing["chunks"].toArray())
        ids << c["id"].toString();
    return ids;
}

// Holds chunks of real audio that the tests wrap in RIFF files of their own. They are made once
// for the suite and shared, so tests may only read them.
class ZNWAVFileTest : public ::testing::Test {
protected:
    // The "fmt " and "data" chunks of a WAVE file by sox.
    static void SetUpTestSuite()
    {
        const QString path = makeWave(TestSupport::makeTemporaryFolder("sox"));
        const QByteArray bytes = TestSupport::readFile(path);
        soxWave = new QJsonObject(riffChunks(path)["wave"].toObject());
        for (const QJsonValue &c : riffChunks(path)["chunks"].toArray()) {
            // The offset is that of the chunk header, so the content starts 8 bytes further on.
            // The size leaves out the pad, which chunk() adds again when it is odd.
            const QByteArray payload = bytes.mid(c["offset"].toInt() + 8, c["size"].toInt());
            if (c["id"] == "fmt ")
                format = new QByteArray(chunk("fmt ", payload));
            else if (c["id"] == "data")
                audio = new QByteArray(chunk("data", payload));
        }
        // The tests dereference both pointers, so a listing that lacks either chunk must be
        // reported here.
        ASSERT_TRUE(format && audio);
    }

    // The case gets a folder of its own, because the tests list the folder afterwards and expect
    // file.wav alone.
    static QString writeCase(const QByteArray &bytes)
    {
        const QString path = TestSupport::makeTemporaryFolder("wave") + "/file.wav";
        TestSupport::writeFile(path, bytes);
        return path;
    }

    static inline QJsonObject *soxWave = nullptr;
    static inline QByteArray *format = nullptr;
    static inline QByteArray *audio = nullptr;
};

} // namespace

TEST_F(ZNWAVFileTest, RemovesEveryChunkWithTheIdentifierAndKeepsTheRest)
{
    const QByteArray filler = chunk("FLLR", QByteArray(7, 'f'));
    const QByteArray list = chunk("LIST", "INFOx");
    const QByteArray odd = chunk("junk", "abc");
    const QByteArray oddUnpadded = chunk("junk", "abc", false);
    // The listing shows these bytes as a chunk named "TAG-", though they lie past the declared
    // RIFF size and must not be counted in it afterwards.
    const QByteArray trailing("TAG-after-the-riff-region", 25);
    const struct {
        const char *name;
        QByteArray file;
        QStringList kept;
        // Headers and pads count too. The first case loses 16 + 8 = 24 bytes, the second 12 + 18 =
        // 30.
        qint64 removedBytes;
        uint32_t riffSize; // expected afterwards
    } cases[] = {
        {"fillers between, before and after",
         riff({*format, filler, list, *audio, chunk("FLLR", {})}),
         {"fmt ", "LIST", "data"},
         filler.size() + 8,
         uint32_t(4 + format->size() + list.size() + audio->size())},
        {"fillers in a row at the start",
         riff({chunk("FLLR", "abc"), chunk("FLLR", QByteArray(10, 0)), *format, *audio, odd}),
         {"fmt ", "data", "junk"},
         12 + 18,
         uint32_t(4 + format->size() + audio->size() + odd.size())},
        {"declared RIFF size beyond the file",
         riff({*format, filler, *audio}, 0xFFFFFFFFu),
         {"fmt ", "data"},
         filler.size(),
         uint32_t(4 + format->size() + audio->size())},
        {"last chunk without its pad byte",
         riff({*format, filler, *audio, oddUnpadded}),
         {"fmt ", "data", "junk"},
         filler.size(),
         uint32_t(4 + format->size() + audio->size() + oddUnpadded.size())},
        {"bytes after the RIFF region",
         riff({*format, filler, *audio}) + trailing,
         {"fmt ", "data", "TAG-"},
         filler.size(),
         uint32_t(4 + format->size() + audio->size())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeCase(c.file);
        // Differs from the common modes 0644 and 0600, so a rewritten file that lost its
        // permissions shows.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        const QJsonObject before = riffChunks(path);

        ZNWAVFile file(path);
        EXPECT_TRUE(file.isValid());
        EXPECT_TRUE(file.removeChunk("FLLR"));

        const QJsonObject after = riffChunks(path);
        EXPECT_EQ(chunkIDs(after), c.kept);
        EXPECT_EQ(after["fileSize"].toInteger(), c.file.size() - c.removedBytes);
        EXPECT_EQ(after["riffSize"].toInteger(), c.riffSize);
        EXPECT_EQ(after["wave"].toObject(), *soxWave) << "the audio reads back the same";
        // Every kept chunk has the same content and pad byte as before.
        QMap<QString, QStringList> contentBefore;
        for (const QJsonValue &chunk : before["chunks"].toArray()) {
            if (chunk["id"] != "FLLR")
                contentBefore[chunk["id"].toString()] << chunk["data"].toString();
        }
        QMap<QString, QStringList> contentAfter;
        for (const QJsonValue &chunk : after["chunks"].toArray())
            contentAfter[chunk["id"].toString()] << chunk["data"].toString();
        EXPECT_EQ(contentAfter, contentBefore);
        if (QString(c.name) == "bytes after the RIFF region") {
            EXPECT_TRUE(TestSupport::readFile(path).endsWith(trailing));
        } else if (QString(c.name) == "last chunk without its pad byte") {
            // A pad added after the last chunk would put 0xA5 at the end and fail this check.
            EXPECT_TRUE(TestSupport::readFile(path).endsWith(oddUnpadded));
        }

        // Leaves out the 0x0700 bits, in which Qt reports the rights of the current user. They
        // would come on top of the three set above and spoil the comparison.
        constexpr int ownerGroupOther = 0x7077;
        EXPECT_EQ(int(QFileInfo(path).permissions()) & ownerGroupOther,
                  int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        // Hidden files are listed as well, so that a temporary file left behind shows.
        EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden), QStringList{"file.wav"});
        EXPECT_EQ(TestSupport::run("ffprobe", {"-v", "error", path}).exitCode, 0);
    }
}

// Having nothing to remove counts as success. Equal content alone cannot prove that no write took
// place, as a rewrite could give the same bytes, so the modification time is compared too.
TEST_F(ZNWAVFileTest, AFileWithoutTheChunkIsNotRewritten)
{
    const QByteArray bytes = riff({*format, chunk("LIST", "INFO"), *audio});
    const QString path = writeCase(bytes);
    const QDateTime modified = QFileInfo(path).lastModified();
    EXPECT_TRUE(ZNWAVFile(path).removeChunk("FLLR"));
    EXPECT_EQ(TestSupport::readFile(path), bytes);
    EXPECT_EQ(QFileInfo(path).lastModified(), modified);
}

TEST_F(ZNWAVFileTest, DamagedFilesAreLeftUntouched)
{
    const QByteArray filler = chunk("FLLR", "1234");
    QByteArray hugeChunk = chunk("FLLR", "1234");
    // The size field sits at offset 4. It now claims close to 2 GiB, far past the end of the file.
    hugeChunk.replace(4, 4, littleEndian32(0x7FFFFFF0u));
    // The file is whole, but the declared region ends 100 bytes into the data chunk.
    const QByteArray shortRegion = riff({*format, filler, *audio}, uint32_t(4 + format->size() + filler.size() + 100));
    QByteArray otherForm = riff({*format, filler, *audio});
    otherForm.replace(8, 4, "AVI ");
    QByteArray bigEndian = riff({*format, filler, *audio});
    bigEndian.replace(0, 4, "RIFX");
    // The 10-byte case needs its explicit length, since its size field contains zero bytes that
    // would end the string early.
    const struct {
        const char *name;
        QByteArray file;
    } cases[] = {
        {"chunk size beyond the end of the file", riff({*format, hugeChunk, *audio})},
        {"chunk beyond the declared RIFF size", shortRegion},
        {"RIFF form other than WAVE", otherForm},
        {"not a RIFF file", bigEndian},
        {"shorter than a RIFF header", QByteArray("RIFF\x04\0\0\0WA", 10)},
        {"empty file", QByteArray()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeCase(c.file);
        // The log is shared with earlier cases, so its growth is what counts: the constructor,
        // isValid() and removeChunk() together must add exactly one entry.
        const qsizetype logged = ErrorLog::shared().errorLog().size();

        ZNWAVFile file(path);
        EXPECT_FALSE(file.isValid());
        EXPECT_FALSE(file.removeChunk("FLLR"));

        EXPECT_EQ(TestSupport::readFile(path), c.file);
        EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden), QStringList{"file.wav"});
        const QList<ErrorLog::Entry> log = ErrorLog::shared().errorLog();
        ASSERT_EQ(log.size(), logged + 1);
        EXPECT_TRUE(log.last().log.contains(path)) << log.last().log.toStdString();
    }

    const QString missing = TestSupport::makeTemporaryFolder("missing") + "/none.wav";
    EXPECT_FALSE(ZNWAVFile(missing).removeChunk("FLLR"));
    EXPECT_FALSE(QFile::exists(missing));
}

// The file keeps its own permissions and only the folder loses the write bit, so the expected
// failure rests on the removal having to write in the folder.
TEST_F(ZNWAVFileTest, UnwritableFolderFailsWithoutTouchingTheFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    const QByteArray bytes = riff({*format, chunk("FLLR", "1234"), *audio});
    const QString path = writeCase(bytes);
    const QString folder = QFileInfo(path).path();
    // The execute bit stays, as without it the file could not even be opened for reading.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_FALSE(ZNWAVFile(path).removeChunk("FLLR"));
    // EXPECT_FALSE does not leave the test on failure, so the folder becomes writable again in
    // either case and can be cleaned up.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(TestSupport::readFile(path), bytes);
}
