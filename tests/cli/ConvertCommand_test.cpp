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

// Drives the command-line program from outside: it builds small audio sources, runs a command and
// checks the exit status, the messages and the files on disk. The fixture sets up a source folder
// and an output path for every test, and its helpers create sources, run the convert command and
// list the results. Tools such as sox, flac, ogginfo and metaflac make the input or judge the
// output independently of the program. Throughout, status 0 means success, 1 that some work could
// not be done and 2 a usage error. Saved settings live outside these folders, so the test that
// saves them also resets them.
class Convert : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = TestSupport::makeTemporaryFolder("convert");
        in = root + "/in";
        // Just a path: the folder is not created here, so most runs leave that to the command.
        // Tests that need files in it beforehand create it themselves.
        out = root + "/out";
        QDir().mkpath(in);
    }

    // `relative` may contain subfolders, which are created first, and its extension decides which
    // file type sox writes. The result is a stereo tone of 0.2 seconds.
    QString makeSource(const QString &relative)
    {
        QString path = in + "/" + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        TestSupport::runOrFail("sox", {"-n", "-r", "8000", "-b", "16", "-c", "2", path, "synth", "0.2", "sine", "440"});
        return path;
    }

    // Takes the list by value, so putting the subcommand in front does not change the caller's
    // arguments.
    TestSupport::ProcessResult convert(QStringList arguments)
    {
        arguments.prepend("convert");
        return run(TestSupport::cliPath(), arguments);
    }

    // Paths are relative to the output folder, and a folder that does not exist gives an empty
    // list.
    QStringList outputs()
    {
        QStringList files;
        // Hidden files too: an unfinished output would be one.
        QDirIterator it(out, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next().mid(out.size() + 1));
        // The directory iterator promises no order, so sorting is what makes comparison with a
        // fixed list possible.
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
    // Two formats for two sources make four outputs. Keeping the structure also puts the name of
    // the given folder, \"in\", in front of each path.
    auto result = convert({"-f", "flac:level=8", "-f", "oggflac", "-o", out, "--preserve-structure", in});
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_EQ(outputs(), (QStringList{"in/a.flac", "in/a.oga", "in/sub/b.flac", "in/sub/b.oga"}));
    // flac -t decodes the whole file and checks it, for native and Ogg FLAC alike.
    for (const QString &file : outputs())
        TestSupport::runOrFail("flac", {"-t", "-s", out + "/" + file});
    EXPECT_TRUE(result.standardError.contains("4 converted, 0 skipped, 0 failed; outputs in " + out.toUtf8() + "."));

    // A folder given with a trailing slash keeps its name in the structure.
    QDir(out).removeRecursively();
    auto slashed = convert({"-f", "flac", "-o", out, "--preserve-structure", in + "/"});
    EXPECT_EQ(slashed.exitCode, 0) << slashed.standardError.toStdString();
    // The folder was emptied before this run; otherwise the .oga files of the first one would
    // still be listed.
    EXPECT_EQ(outputs(), (QStringList{"in/a.flac", "in/sub/b.flac"}));
}

TEST_F(Convert, EncodesMP3AndVorbis)
{
    const QString source = in + "/a.wav";
    // A full second at 44100 Hz instead of the usual short source, because the duration is
    // measured below.
    TestSupport::runOrFail("sox", {"-n", "-r", "44100", "-b", "16", "-c", "2", source, "synth", "1", "sine", "440"});
    auto result = convert({"-f", "mp3", "-f", "ogg:quality=6", "-o", out, in});
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_EQ(outputs(), (QStringList{"a.mp3", "a.ogg"}));
    EXPECT_TRUE(result.standardError.contains("2 converted, 0 skipped, 0 failed"));

    auto mp3val = run("mp3val", {out + "/a.mp3"});
    EXPECT_FALSE(mp3val.standardOutput.contains("WARNING")) << mp3val.standardOutput.toStdString();
    EXPECT_TRUE(mp3val.standardOutput.contains("Xing header")) << "variable bitrate by default";
    auto ogginfo = run("ogginfo", {out + "/a.ogg"});
    EXPECT_EQ(ogginfo.exitCode, 0) << ogginfo.standardOutput.toStdString();

    // Quality 6 is oggenc's -q 6.
    const QString reference = root + "/reference.ogg";
    TestSupport::runOrFail("oggenc", {"-Q", "-q", "6", "-o", reference, source});
    // Returns the first line with the nominal bitrate, or an empty array when ogginfo prints none.
    auto nominal = [](const QString &path) {
        for (const QByteArray &line : run("ogginfo", {path}).standardOutput.split('\n'))
            if (line.startsWith("Nominal bitrate:"))
                return line;
        return QByteArray();
    };
    // Two missing lines would compare as equal, so the value must first be shown to exist.
    EXPECT_FALSE(nominal(out + "/a.ogg").isEmpty());
    EXPECT_EQ(nominal(out + "/a.ogg"), nominal(reference));

    for (const QString &file : outputs()) {
        auto probe =
            run("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", out + "/" + file});
        // MP3 data comes in whole frames of 1152 samples, about 26 ms at this rate, and the
        // encoder adds padding, so the length cannot be exact.
        EXPECT_NEAR(probe.standardOutput.trimmed().toDouble(), 1.0, 0.06) << file.toStdString();
    }
}

TEST_F(Convert, UsageErrorsNameWhatIsAvailable)
{
    makeSource("a.flac");
    // OUT and IN stand for the test's folders, whose paths are not known until the test runs; they
    // are filled in before each call.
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
        {{"--preserve-structure=no", "-o", "OUT", "IN"},
         "--preserve-structure takes no value (use --preserve-structure or --no-preserve-structure)"},
        {{"--no-tags=yes", "-o", "OUT", "IN"}, "--no-tags takes no value"},
        {{"-n", "{albumartist}/{album}/{track} {title}", "-o", "OUT", "IN"},
         "unknown naming specifier {albumartist}, {album}, {track}, {title} in"},
        {{"-n", "{albumArtist", "-o", "OUT", "IN"}, "do not pair up"},
        {{"-n", "{trackTitle}", "--preserve-structure", "-o", "OUT", "IN"},
         "--naming and --preserve-structure exclude each other"},
        {{"--same-as-source", "-o", "OUT", "IN"}, "--output and --same-as-source exclude each other"},
    };
    for (const auto &c : cases) {
        QStringList arguments = c.arguments;
        arguments.replaceInStrings("OUT", out).replaceInStrings("IN", in);
        auto result = convert(arguments);
        EXPECT_EQ(result.exitCode, 2) << c.message;
        EXPECT_TRUE(result.standardError.contains(c.message)) << result.standardError.toStdString();
        // A usage error must be found before any output is written, so the folder is either
        // missing or empty.
        EXPECT_FALSE(QDir(out).exists() && !QDir(out).isEmpty());
    }
}

TEST_F(Convert, DamagedFilesAreReportedAndTheExitStatusSaysSo)
{
    makeSource("a.flac");
    makeSource("b.flac");
    // The extension and the first four bytes look like FLAC, but no stream follows, so the file is
    // accepted as input and fails during conversion.
    TestSupport::writeFile(in + "/broken.flac", "fLaC but nothing else");
    auto result = convert({"-f", "flac", "-o", out, in});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.standardError.contains("2 converted, 0 skipped, 1 failed"))
        << result.standardError.toStdString();
    EXPECT_TRUE(result.standardError.contains(in.toUtf8() + "/broken.flac")) << "the whole path";
    // The listing includes hidden files, so this also shows that the failed conversion left no
    // partial output.
    EXPECT_EQ(outputs(), (QStringList{"a.flac", "b.flac"}));
}

TEST_F(Convert, ExistingFilesAreNeverReplacedUnlessAskedTo)
{
    makeSource("a.flac");
    QDir().mkpath(out);
    // The source is the same in every case; `files` is the folder's content after the run and
    // `replaced` tells whether the old a.flac is gone.
    const struct {
        const char *policy; // nullptr: the default without a terminal
        QStringList files;
        bool replaced;
        const char *report;
    } cases[] = {
        {nullptr, {"a.flac"}, false, "0 converted, 1 skipped, 0 failed"},
        {"rename", {"a 2.flac", "a.flac"}, false, "1 converted, 0 skipped, 0 failed"},
        {"skip", {"a.flac"}, false, "0 converted, 1 skipped, 0 failed"},
        {"replace", {"a.flac"}, true, "1 converted, 0 skipped, 0 failed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.policy ? c.policy : "default");
        // Each case starts from a fresh folder, or the \"a 2.flac\" made by rename would turn up
        // in the cases after it.
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        TestSupport::writeFile(out + "/a.flac", "precious");
        QStringList arguments = {"-f", "flac", "-o", out, in};
        if (c.policy)
            arguments << "--overwrite" << c.policy;
        auto result = convert(arguments);
        // Skipping an existing file counts as success, unlike a failed conversion.
        EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
        EXPECT_EQ(outputs(), c.files);
        // The old content is plain text that no encoder would produce, so any difference means the
        // file was replaced.
        EXPECT_EQ(TestSupport::readFile(out + "/a.flac") != "precious", c.replaced);
        EXPECT_TRUE(result.standardError.contains(c.report)) << result.standardError.toStdString();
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

    // With a single job the three conversions do not overlap. One source is sound and two are
    // damaged, hence the exit status 1 although a.flac is replaced.
    auto result = convert({"-f", "flac", "-o", out, "-j", "1", "--overwrite", "replace", in});
    EXPECT_EQ(result.exitCode, 1) << result.standardError.toStdString();
    EXPECT_EQ(outputs(), (QStringList{"a.flac", "b.flac", "c.flac"}));
    // The failed encodes leave the old files; the replaced one is in the trash.
    EXPECT_EQ(TestSupport::readFile(out + "/b.flac"), "precious b.flac");
    EXPECT_EQ(TestSupport::readFile(out + "/c.flac"), "precious c.flac");
    EXPECT_EQ(run("flac", {"-t", "-s", out + "/a.flac"}).exitCode, 0);
    // Both processes must resolve this location from the same environment, or the test would look
    // in a different trash folder from the one the command used.
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files";
    EXPECT_EQ(TestSupport::readFile(trash + "/a.flac"), "precious a.flac");
}

TEST_F(Convert, OptionsAreKeptOnlyWithSave)
{
    makeSource("a.flac");
    const QString store =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Zelvanto/Zelvanto.json";
    // Without --save the settings file is not even written.
    auto once = convert({"-f", "oggflac", "-o", out, "-j", "3", "--preserve-structure", in});
    ASSERT_EQ(once.exitCode, 0) << once.standardError.toStdString();
    // Holds as long as nothing has saved settings in this HOME before.
    EXPECT_FALSE(QFileInfo::exists(store));
    QDir(out).removeRecursively();

    auto saved = convert({"-f", "flac:level=3", "-o", out, "-j", "3", "--save", "--overwrite", "replace", in});
    ASSERT_EQ(saved.exitCode, 0) << saved.standardError.toStdString();
    QJsonObject stored = QJsonDocument::fromJson(TestSupport::readFile(store)).object();
    EXPECT_EQ(stored.value("numProcesses").toInt(), 3);
    EXPECT_EQ(stored.value("destinationDirectory").toString(), out);
    QJsonArray formats = stored.value("encoderSettings").toArray();
    // The one format given on the command line is the whole stored list; no default formats are
    // added to it.
    ASSERT_EQ(formats.size(), 1);
    EXPECT_EQ(formats.at(0).toObject().value("encoderType").toInt(), 2);
    EXPECT_EQ(formats.at(0).toObject().value("flacCompressionLevel").toInt(), 3);

    // The saved formats and folder serve a run without options.
    QDir(out).removeRecursively();
    // A saved destination has to exist when it is used, as the next step shows, so it is made
    // again before the run.
    QDir().mkpath(out);
    auto again = convert({in});
    EXPECT_EQ(again.exitCode, 0) << again.standardError.toStdString();
    EXPECT_EQ(outputs(), (QStringList{"a.flac"}));

    // A saved folder that has gone is reported, not recreated.
    QDir(out).removeRecursively();
    // Same command as before, but with the folder gone. An explicit -o, used further down with the
    // same path, does create it.
    auto missing = convert({in});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.standardError.contains("Output Folder Not Found"));

    // What is saved can be seen, switched off with a --no- form, and reset.
    auto shown = run(TestSupport::cliPath(), {"settings"});
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_TRUE(shown.standardOutput.contains("Settings file: " + store.toUtf8()))
        << shown.standardOutput.toStdString();
    EXPECT_TRUE(shown.standardOutput.contains("destinationDirectory: " + out.toUtf8()));
    EXPECT_TRUE(shown.standardOutput.contains("numProcesses: 3"));
    EXPECT_TRUE(shown.standardOutput.contains("FLAC")) << "the saved format by its description";
    ASSERT_EQ(convert({"--no-tags", "--save", "-o", out, in}).exitCode, 0);
    // The default of true matters: if the key were missing, the value would read as true and the
    // check would fail. So false must really have been stored.
    EXPECT_FALSE(QJsonDocument::fromJson(TestSupport::readFile(store)).object().value("writeMetadata").toBool(true));
    auto reset = run(TestSupport::cliPath(), {"settings", "reset"});
    EXPECT_EQ(reset.exitCode, 0);
    // Resetting removes the file itself instead of writing default values into it.
    EXPECT_FALSE(QFileInfo::exists(store));
    EXPECT_TRUE(run(TestSupport::cliPath(), {"settings"}).standardOutput.contains("No saved settings"));
}

TEST_F(Convert, FolderCoversAreEmbeddedAndSavedWhenAsked)
{
    makeSource("a.flac");
    TestSupport::runOrFail(
        "ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "color=c=red:s=16x16", "-frames:v", "1", in + "/cover.jpg"});
    auto plain = convert({"-f", "flac", "-o", out, in});
    ASSERT_EQ(plain.exitCode, 0) << plain.standardError.toStdString();
    EXPECT_EQ(outputs(), QStringList{"a.flac"});
    // metaflac prints nothing when a file has no PICTURE block, so empty output means that the
    // image beside the source was left alone.
    EXPECT_TRUE(run("metaflac", {"--list", "--block-type=PICTURE", out + "/a.flac"}).standardOutput.isEmpty());

    QDir(out).removeRecursively();
    auto covered = convert({"-f", "flac", "-o", out, "--cover-from-folder", "--save-cover", in});
    ASSERT_EQ(covered.exitCode, 0) << covered.standardError.toStdString();
    EXPECT_EQ(outputs(), (QStringList{"a.flac", "cover.jpg"}));
    EXPECT_TRUE(run("metaflac", {"--list", "--block-type=PICTURE", out + "/a.flac"})
                    .standardOutput.contains("type: 3 (Cover (front))"));
    // The saved cover is a byte-for-byte copy, not a re-encoded image.
    EXPECT_EQ(TestSupport::readFile(out + "/cover.jpg"), TestSupport::readFile(in + "/cover.jpg"));
}

TEST_F(Convert, NothingToDoForANamedInputFails)
{
    makeSource("a.flac");
    TestSupport::writeFile(in + "/notes.txt", "not audio");
    QDir().mkpath(root + "/empty");
    // notes.txt is an error when named directly, but the last row shows it being passed over when
    // its folder is given.
    const struct {
        QString path;
        int status;
        QString message;
    } cases[] = {
        {root + "/nonexistent.flac", 1, root + "/nonexistent.flac: No such file or directory"},
        {in + "/notes.txt", 1, "not a supported audio file: " + in + "/notes.txt"},
        {root + "/empty", 1, "no supported audio files in " + root + "/empty"},
        {in, 0, "1 converted, 0 skipped, 0 failed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // All cases share the output folder, so replacing keeps a run from reporting a file as
        // skipped because an earlier one wrote it.
        auto result = convert({"-f", "flac", "-o", out, "--overwrite", "replace", c.path});
        EXPECT_EQ(result.exitCode, c.status) << result.standardError.toStdString();
        EXPECT_TRUE(result.standardError.contains(c.message.toUtf8())) << result.standardError.toStdString();
    }
    // One named path with nothing to convert fails the run, the rest converts.
    auto mixed = convert({"-f", "flac", "-o", out, "--overwrite", "replace", in, root + "/empty"});
    // The empty folder decides the status even though the other path converted its file.
    EXPECT_EQ(mixed.exitCode, 1);
    EXPECT_TRUE(mixed.standardError.contains("1 converted")) << mixed.standardError.toStdString();
}

TEST(Help, UnknownTopicsAreUsageErrorsAndNamingIsExplained)
{
    // An unknown topic and an unknown command both end with status 2, like the usage errors of
    // convert.
    const struct {
        QStringList arguments;
        int status;
        const char *text;
    } cases[] = {
        {{"help", "bogus"}, 2, "no command or topic 'bogus'"},
        {{"help", "convert", "extra"}, 2, "no command or topic 'convert extra'"},
        {{"bogus"}, 2, "unknown command 'bogus'"},
        {{"help", "convert"}, 0, "--no- form"},
        {{"help", "naming"}, 0, "{albumArtist}"},
        {{"help", "settings"}, 0, "settings [reset]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        auto result = run(TestSupport::cliPath(), c.arguments);
        EXPECT_EQ(result.exitCode, c.status);
        // Both streams are joined, so the check does not depend on whether a text goes to standard
        // output or standard error.
        EXPECT_TRUE((result.standardOutput + result.standardError).contains(c.text))
            << (result.standardOutput + result.standardError).toStdString();
    }
}

TEST(Formats, ListsTheFormatsOfTheBuild)
{
    auto result = run(TestSupport::cliPath(), {"formats"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.standardOutput.contains("flac"));
    // The listing shows the values an option accepts, which agrees with level=12 being refused as
    // invalid for flac.
    EXPECT_TRUE(result.standardOutput.contains("level=0-8|uncompressed"));
}
