// SPDX-License-Identifier: GPL-3.0-or-later
// zelvanto-cli convert and formats, run as processes in the test's private HOME.
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <gtest/gtest.h>

using TestSupport::run;

namespace {

class Convert : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = TestSupport::makeTemporaryFolder("convert");
        in = root + "/in";
        out = root + "/out";
        QDir().mkpath(in);
    }

    QString makeSource(const QString &relative)
    {
        QString path = in + "/" + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        TestSupport::runOrFail("sox", {"-n", "-r", "8000", "-b", "16", "-c", "2", path, "synth", "0.2", "sine", "440"});
        return path;
    }

    TestSupport::ProcessResult convert(QStringList arguments)
    {
        arguments.prepend("convert");
        return run(TestSupport::cliPath(), arguments);
    }

    QStringList outputs()
    {
        QStringList files;
        // Hidden files too: an unfinished output would be one.
        QDirIterator it(out, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next().mid(out.size() + 1));
        files.sort();
        return files;
    }

    QString root, in, out;
};

} // namespace

TEST_F(Convert, ConvertsAFolderWithTheGivenFormats)
{
    makeSource("a.flac");
    makeSource("sub/b.flac");
    auto result = convert({"-f", "flac:level=8", "-f", "oggflac", "-o", out, "--preserve-structure", in});
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_EQ(outputs(), (QStringList{"in/a.flac", "in/a.oga", "in/sub/b.flac", "in/sub/b.oga"}));
    for (const QString &file : outputs())
        TestSupport::runOrFail("flac", {"-t", "-s", out + "/" + file});
    EXPECT_TRUE(result.standardError.contains("4 encodes succeeded, 0 failed."));

    // A folder given with a trailing slash keeps its name in the structure.
    QDir(out).removeRecursively();
    auto slashed = convert({"-f", "flac", "-o", out, "--preserve-structure", in + "/"});
    EXPECT_EQ(slashed.exitCode, 0) << slashed.standardError.toStdString();
    EXPECT_EQ(outputs(), (QStringList{"in/a.flac", "in/sub/b.flac"}));
}

TEST_F(Convert, EncodesMP3AndVorbis)
{
    const QString source = in + "/a.wav";
    TestSupport::runOrFail("sox", {"-n", "-r", "44100", "-b", "16", "-c", "2", source, "synth", "1", "sine", "440"});
    auto result = convert({"-f", "mp3", "-f", "ogg:quality=6", "-o", out, in});
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_EQ(outputs(), (QStringList{"a.mp3", "a.ogg"}));
    EXPECT_TRUE(result.standardError.contains("2 encodes succeeded, 0 failed."));

    auto mp3val = run("mp3val", {out + "/a.mp3"});
    EXPECT_FALSE(mp3val.standardOutput.contains("WARNING")) << mp3val.standardOutput.toStdString();
    EXPECT_TRUE(mp3val.standardOutput.contains("Xing header")) << "variable bitrate by default";
    auto ogginfo = run("ogginfo", {out + "/a.ogg"});
    EXPECT_EQ(ogginfo.exitCode, 0) << ogginfo.standardOutput.toStdString();

    // Quality 6 is oggenc's -q 6.
    const QString reference = root + "/reference.ogg";
    TestSupport::runOrFail("oggenc", {"-Q", "-q", "6", "-o", reference, source});
    auto nominal = [](const QString &path) {
        for (const QByteArray &line : run("ogginfo", {path}).standardOutput.split('\n'))
            if (line.startsWith("Nominal bitrate:"))
                return line;
        return QByteArray();
    };
    EXPECT_FALSE(nominal(out + "/a.ogg").isEmpty());
    EXPECT_EQ(nominal(out + "/a.ogg"), nominal(reference));

    for (const QString &file : outputs()) {
        auto probe =
            run("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", out + "/" + file});
        EXPECT_NEAR(probe.standardOutput.trimmed().toDouble(), 1.0, 0.06) << file.toStdString();
    }
}

TEST_F(Convert, UsageErrorsNameWhatIsAvailable)
{
    makeSource("a.flac");
    const struct {
        QStringList arguments;
        const char *message;
    } cases[] = {
        {{"-f", "wav2", "-o", "OUT", "IN"}, "unknown output format 'wav2' (available: "},
        {{"-f", "flac:speed=3", "-o", "OUT", "IN"}, "unknown option 'speed' for flac (available: level, verify"},
        {{"-f", "flac:level=12", "-o", "OUT", "IN"}, "invalid value '12' for 'level'"},
        {{"--bogus", "IN"}, "unknown option --bogus"},
        {{"-o", "OUT"}, "no files or folders given"},
        {{"--jobs", "0", "IN"}, "--jobs needs a number of at least 1"},
        {{"--overwrite", "ask", "-o", "OUT", "IN"}, "--overwrite ask needs a terminal"},
    };
    for (const auto &c : cases) {
        QStringList arguments = c.arguments;
        arguments.replaceInStrings("OUT", out).replaceInStrings("IN", in);
        auto result = convert(arguments);
        EXPECT_EQ(result.exitCode, 2) << c.message;
        EXPECT_TRUE(result.standardError.contains(c.message)) << result.standardError.toStdString();
        EXPECT_FALSE(QDir(out).exists() && !QDir(out).isEmpty());
    }
}

TEST_F(Convert, DamagedFilesAreReportedAndTheExitStatusSaysSo)
{
    makeSource("a.flac");
    makeSource("b.flac");
    TestSupport::writeFile(in + "/broken.flac", "fLaC but nothing else");
    auto result = convert({"-f", "flac", "-o", out, in});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.standardError.contains("Failed To Encode 1 of 3 Files.")) << result.standardError.toStdString();
    EXPECT_EQ(outputs(), (QStringList{"a.flac", "b.flac"}));
}

TEST_F(Convert, ExistingFilesAreNeverReplacedUnlessAskedTo)
{
    makeSource("a.flac");
    QDir().mkpath(out);
    const struct {
        const char *policy; // nullptr: the default without a terminal
        QStringList files;
        bool replaced;
    } cases[] = {
        {nullptr, {"a 2.flac", "a.flac"}, false},
        {"rename", {"a 2.flac", "a.flac"}, false},
        {"skip", {"a.flac"}, false},
        {"replace", {"a.flac"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.policy ? c.policy : "default");
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        TestSupport::writeFile(out + "/a.flac", "precious");
        QStringList arguments = {"-f", "flac", "-o", out, in};
        if (c.policy)
            arguments << "--overwrite" << c.policy;
        auto result = convert(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
        EXPECT_EQ(outputs(), c.files);
        EXPECT_EQ(TestSupport::readFile(out + "/a.flac") != "precious", c.replaced);
    }
}

TEST_F(Convert, ReplacingKeepsTheOldFileUntilItsSuccessorIsComplete)
{
    makeSource("a.flac");
    TestSupport::writeFile(in + "/b.flac", "fLaC but nothing else");
    TestSupport::writeFile(in + "/c.flac", "fLaC and nothing more");
    QDir().mkpath(out);
    for (const char *name : {"a.flac", "b.flac", "c.flac"})
        TestSupport::writeFile(out + "/" + name, QByteArray("precious ") + name);

    auto result = convert({"-f", "flac", "-o", out, "-j", "1", "--overwrite", "replace", in});
    EXPECT_EQ(result.exitCode, 1) << result.standardError.toStdString();
    EXPECT_EQ(outputs(), (QStringList{"a.flac", "b.flac", "c.flac"}));
    // The failed encodes leave the old files; the replaced one is in the trash.
    EXPECT_EQ(TestSupport::readFile(out + "/b.flac"), "precious b.flac");
    EXPECT_EQ(TestSupport::readFile(out + "/c.flac"), "precious c.flac");
    EXPECT_EQ(run("flac", {"-t", "-s", out + "/a.flac"}).exitCode, 0);
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files";
    EXPECT_EQ(TestSupport::readFile(trash + "/a.flac"), "precious a.flac");
}

TEST_F(Convert, OptionsAreKeptOnlyWithSave)
{
    makeSource("a.flac");
    const QString store =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Zelvanto/Zelvanto.json";
    auto once = convert({"-f", "oggflac", "-o", out, "-j", "3", in});
    ASSERT_EQ(once.exitCode, 0) << once.standardError.toStdString();
    QJsonObject stored = QJsonDocument::fromJson(TestSupport::readFile(store)).object();
    EXPECT_FALSE(stored.contains("numProcesses"));
    EXPECT_NE(stored.value("destinationDirectory").toString(), out);

    auto saved = convert({"-f", "flac:level=3", "-o", out, "-j", "3", "--save", "--overwrite", "replace", in});
    ASSERT_EQ(saved.exitCode, 0) << saved.standardError.toStdString();
    stored = QJsonDocument::fromJson(TestSupport::readFile(store)).object();
    EXPECT_EQ(stored.value("numProcesses").toInt(), 3);
    EXPECT_EQ(stored.value("destinationDirectory").toString(), out);
    QJsonArray formats = stored.value("encoderSettings").toArray();
    ASSERT_EQ(formats.size(), 1);
    EXPECT_EQ(formats.at(0).toObject().value("encoderType").toInt(), 2);
    EXPECT_EQ(formats.at(0).toObject().value("flacCompressionLevel").toInt(), 3);

    // The saved formats and folder serve a run without options.
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    auto again = convert({in});
    EXPECT_EQ(again.exitCode, 0) << again.standardError.toStdString();
    EXPECT_EQ(outputs(), (QStringList{"a.flac"}));

    // A saved folder that has gone is reported, not recreated.
    QDir(out).removeRecursively();
    auto missing = convert({in});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.standardError.contains("Output Folder Not Found"));
}

TEST(Formats, ListsTheFormatsOfTheBuild)
{
    auto result = run(TestSupport::cliPath(), {"formats"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.standardOutput.contains("flac"));
    EXPECT_TRUE(result.standardOutput.contains("level=0-8|uncompressed"));
}
