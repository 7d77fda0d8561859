// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileSystem.h"

#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/TemporaryFiles.h"
#include "platform/ZNException.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Splits and joins paths as plain text, and creates, names and renames files through system calls
// that report by `errno`. Temporary files come from one routine that fills a template with random
// characters and opens the result exclusively; the two callers differ in the folder and name they
// give it. Failures there pass through this helper, which stores the `errno` as "errorCode" so
// that `createTemporaryFileBeside` can build its own exception from it. The renames and
// `makeDirectories` return the `errno` instead of throwing.
[[noreturn]] void throwTemporaryFileError(const char *message, int errorNumber)
{
    throw ZNException::internalInconsistency(
        formatString(localizedString(message, "Exceptions"), {std::strerror(errorNumber)}),
        {{"errorCode", errorNumber}});
}

} // namespace

QString lastPathComponent(const QString &path)
{
    qsizetype end = path.size();
    while (end > 0 && path[end - 1] == '/')
        --end;
    // Nothing but slashes is left: the root is its own last component, and an empty path stays
    // empty.
    if (end == 0)
        return path.isEmpty() ? QString("") : QString("/");
    // For "/a/b//", `end` is 4 and the slash before "b" is at 2, giving "b". Without a slash the
    // search returns -1, so the name starts at 0.
    const qsizetype start = path.lastIndexOf('/', end - 1) + 1;
    return path.mid(start, end - start);
}

QString stringByDeletingLastPathComponent(const QString &path)
{
    qsizetype end = path.size();
    while (end > 0 && path[end - 1] == '/')
        --end;
    if (end == 0)
        return path.isEmpty() ? QString("") : QString("/");
    qsizetype slash = path.lastIndexOf('/', end - 1);
    if (slash < 0)
        return QString("");
    // Repeated separators go together: in "/a//b" the slash found is at 3 and moves back to 2,
    // leaving "/a". Reaching 0 means that the parent is the root.
    while (slash > 0 && path[slash - 1] == '/')
        --slash;
    return slash == 0 ? QString("/") : path.left(slash);
}

QString pathExtension(const QString &path)
{
    const QString name = lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf('.');
    // Rejects a name with no dot, with its last dot in front, or with a dot at the end, so "name."
    // has no extension. "a.tar.gz" gives "gz".
    if (dot <= 0 || dot == name.size() - 1)
        return QString("");
    return name.mid(dot + 1);
}

QString stringByDeletingPathExtension(const QString &path)
{
    qsizetype end = path.size();
    // Stops at one character, so that the root "/" is kept.
    while (end > 1 && path[end - 1] == '/')
        --end;
    const QString trimmed = path.left(end);
    const QString extension = pathExtension(trimmed);
    if (extension.isEmpty())
        return trimmed;
    // The additional 1 is the dot: "b.txt" loses 3 + 1 characters and becomes "b".
    return trimmed.left(trimmed.size() - extension.size() - 1);
}

bool fileExistsAtPath(const QString &path)
{
    if (path.isEmpty())
        return false;
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

void createDirectoryIfMissing(const QString &path)
{
    if (!fileExistsAtPath(path))
        QDir().mkpath(path);
}

int makeDirectories(const QString &path)
{
    const QByteArray bytes = QFile::encodeName(QDir::cleanPath(path));
    struct stat info;
    if (::stat(bytes.constData(), &info) == 0)
        return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    // The search starts at 1 to pass over the slash of the root. "/a/b" makes "/a" first, then
    // "/a/b" when no further slash is found.
    for (qsizetype slash = bytes.indexOf('/', 1);; slash = bytes.indexOf('/', slash + 1)) {
        const QByteArray step = slash < 0 ? bytes : bytes.left(slash);
        // An existing step is accepted, whether it was there before or another thread has just
        // made it. It may also be a plain file, which is why the last `stat` checks for a folder.
        if (::mkdir(step.constData(), 0777) != 0 && errno != EEXIST)
            return errno;
        if (slash < 0)
            break;
    }
    return ::stat(bytes.constData(), &info) == 0 && S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

// Tests names without creating anything, so the result is free only at the moment of the check.
// "a/b.txt" leads to "a/b 2.txt", then "a/b 3.txt". To claim a name, use a call that fails when it
// is taken, such as `renameWithoutReplacing`.
QString uniquePathForPath(const QString &path)
{
    if (!fileExistsAtPath(path))
        return path;
    const QString folder = stringByDeletingLastPathComponent(path);
    const QString name = stringByDeletingPathExtension(lastPathComponent(path));
    const QString extension = pathExtension(path);
    for (unsigned long i = 2;; ++i) {
        QString file = formatString("%@ %lu", {name, i});
        if (!extension.isEmpty())
            file += "." + extension;
        QString candidate;
        if (folder.isEmpty())
            candidate = file;
        else if (folder.endsWith('/'))
            candidate = folder + file;
        else
            candidate = folder + "/" + file;
        if (!fileExistsAtPath(candidate))
            return candidate;
    }
}

QString getTemporaryFilePath()
{
    const QString directory = QDir::tempPath();
    ZNRequire(!directory.isEmpty(), "nil != directory");

    errno = 0;
    const pid_t session = ::getsid(0);
    if (session < 0)
        throw ZNException::internalInconsistency(
            formatString(localizedString("getsid failed: %s", "Exceptions"), {std::strerror(errno)}));

    const QString pathTemplate =
        formatString("%@/%@-%.8x-XXXXXXXX", {directory, "Zelvanto", static_cast<uint32_t>(session)});
    // The limit counts encoded bytes, not characters, and is checked before anything is created.
    if (QFile::encodeName(pathTemplate).size() > 1023)
        throwTemporaryFileError("Unable to create a temporary file: %s", ENAMETOOLONG);
    return createUniqueFileFromTemplate(pathTemplate);
}

QString createUniqueFileFromTemplate(const QString &pathTemplate)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Less the string's closing zero byte, which leaves 62 characters to pick from.
    static constexpr int alphabetSize = sizeof alphabet - 1;
    // Enough tries that a nearly full name space is still searched through.
    static constexpr int maximumAttempts = 10000;

    QByteArray path = QFile::encodeName(pathTemplate);
    // Finds where the trailing run of "X" begins. The run takes in every "X" at the end, so a
    // fixed part of the template must end in some other character.
    qsizetype first = path.size();
    while (first > 0 && path[first - 1] == 'X')
        --first;
    // A template without a trailing "X" would give the same name each time, and a zero byte would
    // end the path early in the system call.
    if (first == path.size() || path.contains('\0'))
        throwTemporaryFileError("Unable to create a temporary file: %s", EINVAL);

    QRandomGenerator *random = QRandomGenerator::system();
    for (int attempt = 0; attempt < maximumAttempts; ++attempt) {
        for (qsizetype i = first; i < path.size(); ++i)
            path[i] = alphabet[random->bounded(alphabetSize)];
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            if (::close(fd) != 0)
                throwTemporaryFileError("Unable to close the temporary file: %s", errno);
            return QFile::decodeName(path);
        }
        // Only a taken name is worth another try; a missing folder or a full disk would fail again
        // with other characters.
        if (errno != EEXIST)
            throwTemporaryFileError("Unable to create a temporary file: %s", errno);
    }
    throwTemporaryFileError("Unable to create a temporary file: %s", EEXIST);
}

QString createTemporaryFileBeside(const QString &target)
{
    // 255 bytes per component, less "." and ".zelvanto-XXXXXX".
    constexpr qsizetype kNameBytes = 255 - 17;
    const QString folder = stringByDeletingLastPathComponent(target);
    QString name = lastPathComponent(target);
    // The limit is in bytes while `truncate` counts UTF-16 units, so the name is shortened and
    // measured again. With 200 characters of two bytes each, 119 remain, which is 238 bytes.
    while (QFile::encodeName(name).size() > kNameBytes) {
        qsizetype cut = name.size() - 1;
        // A character made of two units goes as a whole, because half of it cannot be encoded.
        if (cut > 0 && name[cut].isLowSurrogate())
            --cut;
        name.truncate(cut);
    }
    try {
        const QString path =
            createUniqueFileFromTemplate((folder.isEmpty() ? QString(".") : folder) + "/." + name + ".zelvanto-XXXXXX");
        TemporaryFiles::track(path);
        return path;
    } catch (const ZNException &e) {
        const int error = e.userInfo().value("errorCode").toInt();
        throw ZNException(ZNException::IO,
                          formatString(localizedString("Unable To Create A File In The Folder %@: %s", "Exceptions"),
                                       {folder, std::strerror(error)}),
                          {{"errorCode", error}, {"errorString", QString::fromLocal8Bit(std::strerror(error))}});
    }
}

int renameWithoutReplacing(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray destination = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, destination.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // These two codes are taken to mean that the flag or the call is not supported. Any other,
    // such as EEXIST for a taken name, is the result itself.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // File systems without the flag: a hard link claims the name just as
    // atomically; the temporary name then goes.
    if (::link(source.constData(), destination.constData()) != 0)
        return errno;
    ::unlink(source.constData());
    return 0;
}

// Both paths must be on one file system, else the result is EXDEV; a temporary file made beside
// its target meets this.
int renameReplacing(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0 ? 0 : errno;
}

namespace {

// The umask, read once: setting it to learn it would race with threads that
// create files meanwhile, so the kernel's report is read instead.
mode_t processUmask()
{
    // Runs once, on first use, and other threads wait for it. A later change of the umask is not
    // noticed.
    static const mode_t mask = [] {
        QFile status("/proc/self/status");
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("Umask:")) {
                    bool ok = false;
                    // The value is octal: "Umask:" followed by "0022" gives 18, which is 022.
                    const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                    if (ok)
                        return mode_t(value);
                }
        // Reached only when the report cannot be read or has no usable value; the mask is then
        // changed and put back at once.
        const mode_t current = ::umask(022);
        ::umask(current);
        return current;
    }();
    return mask;
}

} // namespace

// With a umask of 022 a file created as 0600 becomes 0644. A failure is ignored and leaves the
// file private.
void giveNewFilePermissions(const QString &path)
{
    ::chmod(QFile::encodeName(path).constData(), 0666 & ~processUmask());
}
