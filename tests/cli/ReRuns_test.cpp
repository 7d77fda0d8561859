// SPDX-License-Identifier: GPL-3.0-or-later
// Running zelvanto-cli convert again over the same library, as people do to
// keep a converted copy in step: the second and third run change nothing,
// the sources stay byte for byte as they were, and a dry run names exactly
// what a run then writes.
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using TestSupport::run;

namespace {

// A small library as taggers leave one: two discs with the same track names,
// a compilation, names in several scripts, a folder cover and five formats.
struct Track {
    // Path below the library folder. Its folders are created from it, and its extension makes
    // ffmpeg pick the container and, except for m4a, the codec.
    const char *path;
    const char *title;
    const char *album;
    const char *albumArtist;
    int disc;
    int track;
};
// The expected counts in the test follow from these six rows: six sources in all, and one of them
// already an MP3. "01 Intro" occurs on both discs with the same title and album, so just the
// folder, the extension and the disc number tell the two apart.
constexpr Track kLibrary[] = {
    {"Twice/Disc 1/01 Intro.flac", "Intro", "Twice", "Café Orchestra", 1, 1},
    {"Twice/Disc 1/02 Café.wv", "Café", "Twice", "Café Orchestra", 1, 2},
    {"Twice/Disc 2/01 Intro.m4a", "Intro", "Twice", "Café Orchestra", 2, 1},
    {"Twice/Disc 2/02 夜明け.mp3", "夜明け", "Twice", "Café Orchestra", 2, 2},
    {"Mixed/01 🎵 Emoji.ogg", "🎵 Emoji", "Mixed", "Various Artists", 1, 1},
    {"Mixed/02 Ärger.flac", "Ärger", "Mixed", "Various Artists", 1, 2},
};

// The tagged library is encoded once for the suite and stays untouched; SetUp gives each case its
// own copy to convert.
class ReRuns : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        library = new QString(TestSupport::makeTemporaryFolder("library"));
        for (const Track &t : kLibrary) {
            const QString path = *library + "/" + t.path;
            // ffmpeg does not create missing folders, so they have to exist before it writes the
            // track.
            QDir().mkpath(QFileInfo(path).absolutePath());
            QStringList arguments = {"-v",        "error",
                                     "-f",        "lavfi",
                                     "-i",        "sine=frequency=440:duration=0.3:sample_rate=44100",
                                     "-ac",       "2",
                                     "-metadata", QString("title=%1").arg(t.title),
                                     "-metadata", QString("album=%1").arg(t.album),
                                     "-metadata", QString("album_artist=%1").arg(t.albumArtist),
                                     "-metadata", QString("artist=%1").arg(t.albumArtist),
                                     "-metadata", QString("disc=%1").arg(t.disc),
                                     "-metadata", QString("track=%1").arg(t.track)};
            // ffmpeg would encode AAC into an m4a by default; this makes the track lossless.
            if (QFileInfo(path).suffix() == "m4a")
                arguments << "-c:a"
                          << "alac";
            arguments << path;
            TestSupport::runOrFail("ffmpeg", arguments);
        }
        TestSupport::runOrFail("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "color=c=red:s=16x16", "-frames:v", "1",
                                          *library + "/Twice/Disc 1/cover.jpg"});
    }

    static void TearDownTestSuite()
    {
        delete library;
        library = nullptr;
    }

    void SetUp() override
    {
        root = TestSupport::makeTemporaryFolder("reruns");
        lib = root + "/lib";
        out = root + "/out";
        // lib must not exist yet: cp would then put the library inside it, one level too deep.
        // With -a the copies keep their modification times.
        TestSupport::runOrFail("cp", {"-a", *library, lib});
    }

    // Every file below the case's folder (library and outputs) with the hash
    // of its bytes.
    QMap<QString, QByteArray> snapshot() const
    {
        QMap<QString, QByteArray> files;
        // Hidden files are included, so a temporary dot file left behind by a run shows up as a
        // difference. Folders are not recorded, so an empty one goes unnoticed.
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files.insert(path, QCryptographicHash::hash(TestSupport::readFile(path), QCryptographicHash::Sha1));
        }
        return files;
    }

    // The output format is fixed to MP3 and the library copy is the one input. Options go between
    // them, so a case can add "--dry-run" to its own.
    TestSupport::ProcessResult convert(const QStringList &arguments) const
    {
        return run(TestSupport::cliPath(), QStringList{"convert", "-f", "mp3"} + arguments + QStringList{lib});
    }

    // The outputs a dry run says it would write or replace.
    static QSet<QString> plannedWrites(const QByteArray &plan)
    {
        QSet<QString> paths;
        // The last group is lazy so that a note in brackets after two spaces stays out of the
        // path: "write  a.flac -> b.mp3  (note)" gives "b.mp3". Lines that start with another word
        // do not match and are ignored.
        static const QRegularExpression line("^(write|replace) +(.*) -> (.*?)(  \\(.*\\))?$");
        for (const QString &text : QString::fromUtf8(plan).split('\n')) {
            const QRegularExpressionMatch m = line.match(text);
            if (m.hasMatch())
                paths.insert(m.captured(3));
        }
        return paths;
    }

    static QString *library;
    QString root, lib, out;
};

QString *ReRuns::library = nullptr;

} // namespace

TEST_F(ReRuns, AgainAndAgainChangesNothingAndADryRunNamesWhatARunWrites)
{
    const struct {
        const char *name;
        QStringList options;
        int outputs; // files the first run writes
    } cases[] = {
        {"default", {"-o", "OUT"}, 6},
        {"same as source", {"--same-as-source"}, 5}, // the MP3 source would be its own output
        {"naming scheme", {"-o", "OUT", "-n", "{albumArtist}/{albumTitle}/{discNumber}-{trackNumber} {trackTitle}"}, 6},
        {"structure", {"-o", "OUT", "--preserve-structure"}, 6},
        {"one job", {"-o", "OUT", "-j", "1"}, 6},
        {"eight jobs", {"-o", "OUT", "-j", "8"}, 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already called this once before the test body. Calling it again for
        // each case renews root, lib and out, so one case's outputs do not lead the next to skip
        // its files.
        SetUp();
        QStringList options = c.options;
        // Has to follow SetUp, which sets the folder that replaces the placeholder.
        options.replaceInStrings("OUT", out);
        const auto before = snapshot();

        auto dry = convert(options + QStringList{"--dry-run"});
        ASSERT_EQ(dry.exitCode, 0) << dry.standardError.toStdString();
        EXPECT_EQ(snapshot(), before) << "a dry run touches nothing";
        const QSet<QString> planned = plannedWrites(dry.standardOutput);

        auto first = convert(options);
        ASSERT_EQ(first.exitCode, 0) << first.standardError.toStdString();
        const auto afterFirst = snapshot();
        QSet<QString> created;
        // Only new paths count as created. The library, with its folder cover, is already in the
        // first snapshot.
        for (auto it = afterFirst.begin(); it != afterFirst.end(); ++it)
            if (!before.contains(it.key()))
                created.insert(it.key());
        EXPECT_EQ(created.size(), c.outputs) << QStringList(created.values()).join("\n").toStdString();
        EXPECT_EQ(created, planned) << dry.standardOutput.toStdString();
        // A source that has vanished fails here too, since value() gives an empty array for a
        // missing key and a hash is never empty.
        for (auto it = before.begin(); it != before.end(); ++it)
            EXPECT_EQ(afterFirst.value(it.key()), it.value()) << "source changed: " << it.key().toStdString();

        // With the outputs in place, the plan has neither a "write" nor a "replace" line left.
        EXPECT_TRUE(plannedWrites(convert(options + QStringList{"--dry-run"}).standardOutput).isEmpty());
        for (int again = 2; again <= 3; ++again) {
            SCOPED_TRACE(again);
            auto result = convert(options);
            EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
            // The six skipped are the sources, not the outputs. With "--same-as-source" they are
            // the five with an output beside them and the MP3 itself.
            EXPECT_TRUE(result.standardError.contains("0 converted, 6 skipped, 0 failed"))
                << result.standardError.toStdString();
            // Compares paths as well as hashes, so an extra file, such as a renamed second copy,
            // fails just as a rewritten one does.
            EXPECT_EQ(snapshot(), afterFirst);
        }
    }
}
