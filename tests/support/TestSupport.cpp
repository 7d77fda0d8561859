// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

namespace TestSupport {

namespace {
// Keeps one private folder tree per test process, points the environment at it, and offers helpers
// that run programs, handle files and wait on conditions. isolateEnvironment has to come first:
// child processes inherit the variables it sets, and makeTemporaryFolder builds below the root it
// creates. While this pointer is null, before that call and after the removal, isolatedRoot falls
// back to the system's temporary folder.
QTemporaryDir *root = nullptr;
// Shared by all folder names, so "mpd" and then "case" give mpd-0 and case-1; atomic, so threads
// never draw the same number.
std::atomic<int> folderCounter{0};
} // namespace

void isolateEnvironment()
{
    // tempPath() is read before TMPDIR is changed below, so the root lies in the original
    // temporary folder.
    root = new QTemporaryDir(QDir::tempPath() + "/zelvanto-test-XXXXXX");
    const QString base = root->path();
    const struct {
        const char *variable;
        const char *folder;
    } folders[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_CACHE_HOME", "home/.cache"},
        {"XDG_RUNTIME_DIR", "runtime"},
        {"TMPDIR", "tmp"},
    };
    for (const auto &f : folders) {
        QString path = base + "/" + f.folder;
        QDir().mkpath(path);
        qputenv(f.variable, QFile::encodeName(path));
    }
    // The XDG rules require the runtime folder to be accessible to its owner alone, and Qt checks
    // this.
    QFile::setPermissions(base + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(base + "/home/Music");
    qputenv("XDG_MUSIC_DIR", QFile::encodeName(base + "/home/Music"));
    qputenv("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(base + "/etc-xdg"));
}

void removeIsolatedEnvironment()
{
    // Deleting the QTemporaryDir also deletes the tree on disk, so paths handed out earlier become
    // invalid.
    delete root;
    root = nullptr;
}

QString isolatedRoot()
{
    return root ? root->path() : QDir::tempPath();
}

QString makeTemporaryFolder(const QString &name)
{
    QString path = QString("%1/work/%2-%3").arg(isolatedRoot(), name).arg(folderCounter++);
    // Under the fallback root an earlier process may have left a folder with the same number.
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

// exitCode stays -1 when the program cannot start, times out or crashes. In the first two cases
// standardError holds a message from here, and after a timeout the program's own output is
// dropped.
ProcessResult run(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    process.start(program, arguments);
    ProcessResult result;
    if (!process.waitForStarted()) {
        result.standardError = "cannot start " + program.toUtf8();
        return result;
    }
    // Gives the program end-of-file on its input, so one that reads it does not wait until the
    // timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.standardError = "timed out: " + program.toUtf8();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}

ProcessResult runOrFail(const QString &program, const QStringList &arguments)
{
    ProcessResult result = run(program, arguments);
    EXPECT_EQ(result.exitCode, 0) << program.toStdString() << " " << arguments.join(' ').toStdString() << "\n"
                                  << result.standardError.toStdString();
    return result;
}

bool haveProgram(const QString &program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

QString cliPath()
{
    return QStringLiteral(ZELVANTO_CLI_PATH);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // ASSERT_TRUE returns from this function only; the caller goes on after the failure.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    // Asks once more, so a condition met just as the time ran out still counts. `done` therefore
    // runs again after it has returned true and must bear repeated calls.
    return done();
}

} // namespace TestSupport
