// SPDX-License-Identifier: GPL-3.0-or-later
#include "FuzzSupport.h"

#include "platform/ErrorLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace FuzzSupport {

// Gives a fuzz process its own folder and turns each input into a file that path-based readers can
// open. initialise has to run first: it builds the folder from the process id and stores the
// scratch path, which writeInput completes with an extension. Until then that path is empty, and
// an input would land in a bare ".wav" in the working folder.
const char *const kExtensions[] = {"wav", "aiff", "caf", "m4a", "mp3", "wma", "flac", "oga", "ogg", "opus", "spx",
                                   "ape", "tta",  "wv",  "mpc", "dsf", "dff", "mod",  "xm",  "s3m", "it",   "au",
                                   "w64", "sd2",  "mp4", "aac", "amr", "ac3", "mka",  "snd", "rf64"};
const size_t kExtensionCount = sizeof kExtensions / sizeof *kExtensions;

namespace {

QString &scratchBase()
{
    static QString base;
    return base;
}

} // namespace

void initialise()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // TMPDIR is read here before it is overwritten below; the process id keeps parallel runs out
    // of each other's files.
    const QByteArray root = QByteArray(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/zelvanto-fuzz-" +
                            QByteArray::number(qint64(::getpid()));
    QDir().mkpath(QString::fromLocal8Bit(root + "/home"));
    QDir().mkpath(QString::fromLocal8Bit(root + "/tmp"));
    qputenv("HOME", root + "/home");
    qputenv("XDG_CONFIG_HOME", root + "/home/.config");
    qputenv("XDG_DATA_HOME", root + "/home/.local/share");
    qputenv("XDG_CACHE_HOME", root + "/home/.cache");
    qputenv("TMPDIR", root + "/tmp");
    // FFmpeg's and the libraries' own complaints about damaged input are noise here.
    qputenv("AV_LOG_FORCE_NOCOLOR", "1");
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "zelvanto-fuzz";
    static char *argv[] = {name, nullptr};
    static std::unique_ptr<QCoreApplication> app(new QCoreApplication(argc, argv));
    QCoreApplication::setApplicationName("Zelvanto");
    ErrorLog::shared().setEchoToStandardError(false);
    scratchBase() = QString::fromLocal8Bit(root + "/input");
}

QString writeInput(const uint8_t *data, size_t size, const char *extension)
{
    const QString path = scratchBase() + "." + QString::fromLatin1(extension);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    return path;
}

// The remainder makes every byte valid: with 31 extensions, 40 gives index 9, "opus". Adding an
// entry changes what bytes from 31 up select.
const char *extensionForByte(uint8_t byte)
{
    return kExtensions[byte % kExtensionCount];
}

} // namespace FuzzSupport
