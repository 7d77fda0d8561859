// SPDX-License-Identifier: GPL-3.0-or-later
// zelvanto-cli opens FFmpeg's module (zelvanto-ffmpeg.so) only for a file that
// needs it: a WAVE to FLAC conversion loads neither FFmpeg nor Qt Gui. Without
// a loadable module the files that need FFmpeg fail with a message naming the
// module, and the others convert. An installed program finds its modules.
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

using TestSupport::run;

namespace {

// The fixture gives each test two small inputs: tone.wav, which converts without FFmpeg's module,
// and song.mp3, which needs it. The tests run the program as a child process and judge it by its
// exit code, its standard error and the files in out. Where a test asks which libraries were
// loaded, the dynamic loader's own trace answers.
class FFmpegModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = TestSupport::makeTemporaryFolder("module");
        in = root + "/in";
        out = root + "/out";
        QDir().mkpath(in);
        QDir().mkpath(out);
        TestSupport::runOrFail(
            "sox", {"-n", "-r", "44100", "-b", "16", "-c", "2", in + "/tone.wav", "synth", "0.2", "sine", "440"});
        // lame encodes the tone.wav that sox has just written, so these two calls can't change
        // places.
        TestSupport::runOrFail("lame", {"--quiet", "-b", "128", in + "/tone.wav", in + "/song.mp3"});
    }

    // The sources come last, so a test can pass several files in one run. They share one output
    // folder and differ in base name: song.mp3 becomes song.flac and tone.wav becomes tone.flac.
    QStringList convertArguments(const QStringList &sources) const
    {
        return QStringList{"convert", "-f", "flac", "-o", out, "--quiet"} + sources;
    }

    // The shared objects the dynamic loader maps for a run (LD_DEBUG=files).
    static QStringList loadedObjects(const QString &program, const QStringList &arguments)
    {
        // env sets the variable for the child only. The loader writes its trace to standard error,
        // where it mixes with the program's own messages, so the lines have to be picked out by
        // pattern.
        const TestSupport::ProcessResult result = run("env", QStringList{"LD_DEBUG=files", program} + arguments);
        EXPECT_EQ(result.exitCode, 0) << result.standardError.right(2000).toStdString();
        QStringList objects;
        // Matches "file=libz.so.1 [0];  generating link map" and captures "libz.so.1". The trace
        // names an object in other lines too, such as "needed by"; this one marks the mapping
        // itself, so a library isn't counted again for each mention.
        static const QRegularExpression mapped(R"(file=(\S+) \[\d+\];\s+generating link map)");
        for (const QString &line : QString::fromLocal8Bit(result.standardError).split('\n'))
            if (const QRegularExpressionMatch match = mapped.match(line); match.hasMatch())
                objects << QFileInfo(match.captured(1)).fileName();
        return objects;
    }

    // A copy of the program in a folder of its own, where it finds no module
    // beside it unless one is put there.
    QString lonelyCli()
    {
        const QString folder = root + "/bin";
        QDir().mkpath(folder);
        const QString copy = folder + "/zelvanto-cli";
        // QFile::copy doesn't overwrite, so a second call within one test would fail here.
        EXPECT_TRUE(QFile::copy(TestSupport::cliPath(), copy));
        return copy;
    }

    QString root, in, out;
};

// Library names in the trace carry a version suffix, so "libz.so.1" has to be found by the prefix
// "libz".
bool anyStartsWith(const QStringList &names, const QString &prefix)
{
    return std::any_of(names.begin(), names.end(), [&](const QString &name) { return name.startsWith(prefix); });
}

} // namespace

TEST_F(FFmpegModule, conversionsWithoutFFmpegFormatsLoadNeitherFFmpegNorQtGui)
{
    TestSupport::runOrFail("flac", {"-s", "-o", in + "/lossless.flac", in + "/tone.wav"});
    const struct {
        const char *source;
        const char *format;
        const char *output;
        const char *codecLibrary; // loaded for the conversion
    } cases[] = {
        {"tone.wav", "flac", "tone.flac", "libFLAC"},           {"lossless.flac", "flac", "lossless.flac", "libFLAC"},
        {"tone.wav", "mp3", "tone.mp3", "libmp3lame"},          {"tone.wav", "ogg", "tone.ogg", "libvorbisenc"},
        {"lossless.flac", "wav", "lossless.wav", "libsndfile"}, {"tone.wav", "aiff", "tone.aif", "libsndfile"},
    };
    for (const auto &c : cases) {
        // The std::string in the middle makes this a concatenation; two char pointers can't be
        // added.
        SCOPED_TRACE(c.source + std::string(" -> ") + c.format);
        const QStringList objects = loadedObjects(
            TestSupport::cliPath(), {"convert", "-f", c.format, "-o", out, "--quiet", in + "/" + c.source});
        // With an empty trace the checks below for absent libraries would pass without proving
        // anything.
        ASSERT_FALSE(objects.isEmpty());
        EXPECT_TRUE(anyStartsWith(objects, c.codecLibrary)) << objects.join(' ').toStdString();
        for (const char *library : {"zelvanto-ffmpeg", "zelvanto-modplug", "libavformat", "libavcodec", "libQt6Gui"}) {
            EXPECT_FALSE(anyStartsWith(objects, library)) << library;
        }
        EXPECT_TRUE(QFileInfo::exists(out + "/" + c.output));
    }
}

TEST_F(FFmpegModule, anMP3OpensTheModuleOnce)
{
    const QStringList objects =
        loadedObjects(TestSupport::cliPath(), convertArguments({in + "/song.mp3", in + "/tone.wav"}));
    // The loader prints the matched line when it maps an object, so 1 means a single mapping in
    // the run, and 0 would mean the MP3 was handled without the module.
    EXPECT_EQ(objects.count("zelvanto-ffmpeg.so"), 1) << objects.join(' ').toStdString();
    EXPECT_TRUE(anyStartsWith(objects, "libavformat"));
    EXPECT_TRUE(QFileInfo::exists(out + "/song.flac"));
    EXPECT_TRUE(QFileInfo::exists(out + "/tone.flac"));
}

TEST_F(FFmpegModule, withoutALoadableModuleFFmpegFilesFailWithItsName)
{
    const struct {
        const char *name;
        QByteArray module; // empty: no module at all
        const char *loaderText;
    } cases[] = {
        {"missing", {}, "not found in "},
        {"not a shared object", QByteArray(256, 'x'), "invalid ELF header"},
    };
    // One copy serves both cases, since lonelyCli can't be called twice; the loop changes only
    // what lies beside it.
    const QString cli = lonelyCli();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A tone.flac left by the first case would otherwise satisfy the second one's checks.
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        QDir(root + "/bin/lib").removeRecursively();
        // The second case puts 256 bytes of 'x' where the module belongs. The loader then finds a
        // file but no ELF magic at its start, which gives another message than a file that isn't
        // there.
        if (!c.module.isEmpty()) {
            QDir().mkpath(root + "/bin/lib/zelvanto");
            TestSupport::writeFile(root + "/bin/lib/zelvanto/zelvanto-ffmpeg.so", c.module);
        }
        const TestSupport::ProcessResult result = run(cli, convertArguments({in + "/song.mp3", in + "/tone.wav"}));
        const QString errors = QString::fromLocal8Bit(result.standardError);
        EXPECT_EQ(result.exitCode, 1) << errors.toStdString(); // some file failed, no crash
        EXPECT_TRUE(errors.contains("zelvanto-ffmpeg.so")) << errors.toStdString();
        EXPECT_TRUE(errors.contains(c.loaderText)) << errors.toStdString();
        EXPECT_TRUE(QFileInfo::exists(out + "/tone.flac"));
        // Hidden files are listed as well, so a partial or temporary output of the failed MP3
        // would show up here.
        EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{"tone.flac"});
    }
}

TEST_F(FFmpegModule, theInstalledProgramFindsItsModules)
{
    const QString prefix = root + "/prefix";
    // Installs from the build tree into a prefix inside the test's folder, so the tree has to be
    // built already and the system stays untouched.
    const TestSupport::ProcessResult installed =
        run(ZELVANTO_CMAKE_COMMAND, {"--install", ZELVANTO_BINARY_DIR, "--prefix", prefix});
    ASSERT_EQ(installed.exitCode, 0) << installed.standardError.toStdString();
    const QString modules = prefix + "/" + ZELVANTO_INSTALL_LIBDIR + "/zelvanto";
    EXPECT_TRUE(QFileInfo::exists(modules + "/zelvanto-ffmpeg.so"));
    EXPECT_TRUE(QFileInfo::exists(modules + "/zelvanto-modplug.so"));

    const QStringList objects =
        loadedObjects(prefix + "/bin/zelvanto-cli", convertArguments({in + "/song.mp3", in + "/tone.wav"}));
    EXPECT_TRUE(objects.contains("zelvanto-ffmpeg.so")) << objects.join(' ').toStdString();
    EXPECT_TRUE(QFileInfo::exists(out + "/song.flac"));
    EXPECT_TRUE(QFileInfo::exists(out + "/tone.flac"));
}
