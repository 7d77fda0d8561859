// SPDX-License-Identifier: GPL-3.0-or-later
// zelvanto-cli convert and decode when things go wrong around them: signals,
// a closed output, a full or read-only disk, a file-size limit and a source
// that disappears. Each ends with the right status, no unfinished or partial
// file anywhere and the sources as they were.
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/mount.h>
#include <unistd.h>

using TestSupport::run;

namespace {

class ConvertFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = TestSupport::makeTemporaryFolder("faults");
        in = root + "/in";
        out = root + "/out";
        QDir().mkpath(in);
        QDir().mkpath(out);
    }

    void TearDown() override
    {
        for (const QString &mountPoint : mounted)
            ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH);
    }

    // Noise, so that encoding it to MP3 takes a while.
    QString makeSource(const QString &name, int seconds)
    {
        const QString path = in + "/" + name;
        TestSupport::runOrFail("sox", {"-n", "-r", "44100", "-b", "16", "-c", "2", path, "synth",
                                       QString::number(seconds), "whitenoise", "vol", "0.5"});
        return path;
    }

    QMap<QString, QByteArray> sourceDigests()
    {
        QMap<QString, QByteArray> digests;
        for (const QString &name : QDir(in).entryList(QDir::Files))
            digests[name] =
                QCryptographicHash::hash(TestSupport::readFile(in + "/" + name), QCryptographicHash::Sha256);
        return digests;
    }

    // Every file below `folder`, hidden ones included.
    static QStringList filesIn(const QString &folder)
    {
        QStringList files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next().mid(folder.size() + 1));
        files.sort();
        return files;
    }

    // Unfinished files of any run: the hidden ones beside outputs and any in
    // the temporary folder.
    QStringList leftovers()
    {
        QStringList found;
        QDirIterator it(TestSupport::isolatedRoot(), {"Zelvanto-*", ".*.zelvanto-*"}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

    // A small tmpfs at `path`; false when this machine does not let the test
    // mount one.
    bool mountTmpfs(const QString &path, const char *options)
    {
        QDir().mkpath(path);
        if (::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, options) != 0)
            return false;
        mounted << path;
        return true;
    }

    void startConvert(QProcess &process, const QStringList &arguments)
    {
        process.setProgram(TestSupport::cliPath());
        process.setArguments(QStringList{"convert"} + arguments);
        process.start();
        ASSERT_TRUE(process.waitForStarted());
        process.closeWriteChannel();
    }

    // Waits until an encode has begun writing (its hidden file exists).
    bool waitForAnEncodeToRun()
    {
        return TestSupport::spinUntil(
            [&] { return QDir(out).entryList({".*.zelvanto-*"}, QDir::Files | QDir::Hidden).size() > 0; }, 30000);
    }

    QString root, in, out;
    QStringList mounted;
};

} // namespace

TEST_F(ConvertFaults, SignalsCancelTheBatchAndLeaveNothingUnfinished)
{
    for (int i = 1; i <= 3; ++i)
        makeSource(QString("s%1.wav").arg(i), 60);
    const auto digests = sourceDigests();
    const struct {
        int signal;
        int repeats; // a second signal ends at once
        int status;
    } cases[] = {
        {SIGINT, 1, 130},
        {SIGTERM, 1, 143},
        {SIGHUP, 1, 129},
        {SIGINT, 2, 130},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "signal " << c.signal << " ×" << c.repeats);
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        QProcess process;
        startConvert(process, {"-f", "mp3", "-o", out, "-j", "3", in});
        ASSERT_TRUE(waitForAnEncodeToRun());
        for (int k = 0; k < c.repeats; ++k)
            ::kill(pid_t(process.processId()), c.signal);
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.status) << process.readAllStandardError().toStdString();
        // Outputs finished before the signal are whole; nothing else is left.
        for (const QString &file : filesIn(out))
            EXPECT_EQ(run("ffprobe", {"-v", "error", out + "/" + file}).exitCode, 0) << file.toStdString();
        EXPECT_EQ(leftovers(), QStringList());
        EXPECT_EQ(sourceDigests(), digests);
    }
}

TEST_F(ConvertFaults, AClosedOutputStopsTheBatch)
{
    for (int i = 1; i <= 3; ++i)
        makeSource(QString("s%1.wav").arg(i), 60);
    // Its failure is reported at once, into a pipe whose reader has gone.
    TestSupport::writeFile(in + "/broken.flac", "fLaC but nothing else");
    auto result = run("bash", {"-c", QString("'%1' convert -f mp3 -o '%2' -j 4 '%3' 2>&1 | true; exit ${PIPESTATUS[0]}")
                                         .arg(TestSupport::cliPath(), out, in)});
    EXPECT_EQ(result.exitCode, 128 + SIGPIPE);
    EXPECT_EQ(filesIn(out), QStringList());
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(ConvertFaults, WritesThatFailLeaveNoOutputAndNameTheCause)
{
    makeSource("a.wav", 3);
    const auto digests = sourceDigests();
    const QString full = root + "/full";
    const QString readOnly = root + "/read-only";
    const bool haveMounts = mountTmpfs(full, "size=16k") && mountTmpfs(readOnly, "size=64k,mode=0555");
    if (haveMounts)
        ::mount(nullptr, QFile::encodeName(readOnly).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
    const struct {
        const char *name;
        QString folder;
        QStringList prefix; // runs the command under a limit
        const char *convertCause;
        const char *decodeCause;
        bool needsMounts;
    } cases[] = {
        // SIGXFSZ would end the process; the write fails instead.
        {"file-size limit", out, {"prlimit", "--fsize=40000"}, "File too large", "File too large", false},
        // The temporary folder is elsewhere: the output folder's disk is full.
        {"disk full", full, {}, "No space left on device", "No space left on device", true},
        // The batch refuses the folder before it starts.
        {"read-only folder",
         readOnly,
         {},
         "You do not have write permissions to the output folder",
         "Read-only file system",
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsMounts && !haveMounts) {
            std::cout << "skipped '" << c.name << "': this machine does not let the test mount a tmpfs\n";
            continue;
        }
        for (const char *format : {"flac", "mp3", "ogg"}) {
            SCOPED_TRACE(format);
            QStringList command = c.prefix;
            command << TestSupport::cliPath() << "convert"
                    << "-f" << format << "-o" << c.folder << in;
            auto result = run(command.first(), command.mid(1));
            EXPECT_EQ(result.exitCode, 1) << result.standardError.toStdString();
            EXPECT_TRUE(result.standardError.contains(c.convertCause)) << result.standardError.toStdString();
            EXPECT_EQ(filesIn(c.folder), QStringList());
        }
        QStringList decode = c.prefix;
        decode << TestSupport::cliPath() << "decode" << in + "/a.wav" << c.folder + "/a.wav";
        auto decoded = run(decode.first(), decode.mid(1));
        EXPECT_EQ(decoded.exitCode, 1);
        EXPECT_TRUE(decoded.standardError.contains(c.decodeCause)) << decoded.standardError.toStdString();
        EXPECT_EQ(filesIn(c.folder), QStringList());
    }
    EXPECT_EQ(leftovers(), QStringList());
    EXPECT_EQ(sourceDigests(), digests);
}

TEST_F(ConvertFaults, ASourceRemovedBeforeItsTurnFailsAloneAndCleanly)
{
    for (int i = 1; i <= 3; ++i)
        makeSource(QString("s%1.wav").arg(i), 30);
    QProcess process;
    startConvert(process, {"-f", "mp3", "-o", out, "-j", "1", in});
    ASSERT_TRUE(waitForAnEncodeToRun());
    const QString running = QDir(out).entryList({".*.zelvanto-*"}, QDir::Files | QDir::Hidden).value(0);
    QString removed;
    for (const QString name : {"s1", "s2", "s3"})
        if (!running.startsWith("." + name + ".") && removed.isEmpty())
            removed = name;
    ASSERT_TRUE(QFile::remove(in + "/" + removed + ".wav"));
    ASSERT_TRUE(process.waitForFinished(120000));
    const QString messages = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 1) << messages.toStdString();
    EXPECT_TRUE(messages.contains(removed + ".wav")) << messages.toStdString();
    EXPECT_FALSE(filesIn(out).contains(removed + ".mp3"));
    EXPECT_EQ(filesIn(out).size(), 2) << filesIn(out).join(", ").toStdString();
    for (const QString &file : filesIn(out))
        EXPECT_EQ(run("ffprobe", {"-v", "error", out + "/" + file}).exitCode, 0) << file.toStdString();
    EXPECT_EQ(leftovers(), QStringList());
}
