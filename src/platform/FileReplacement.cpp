// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileReplacement.h"

#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/TemporaryFiles.h"
#include "platform/ZNException.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A file descriptor, closed when its owner goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : _fd(fd) {}
    ~Descriptor()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return _fd; }
    // Closes now and says whether closing worked.
    bool close()
    {
        // The member is cleared before the close, so the destructor cannot close the same number
        // again after another thread has been given it. Holding no descriptor counts as success.
        const int fd = _fd;
        _fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int _fd;
};

// `format` is the key to translate and has two places, for the path and the system's text. Callers
// pass `errno` as an argument, so it is read before the calls in here can change it.
QString failure(const char *format, const QString &path, int error)
{
    return formatString(localizedString(format), {path, QString::fromLocal8Bit(std::strerror(error))});
}

// A single write may take less than asked: of 65536 bytes it may accept 40000, and the next round
// sends the other 25536 from the advanced pointer. On false, `errno` still tells the caller why.
bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            // A signal arrived before anything was written; the same bytes are tried again.
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

} // namespace

std::unique_ptr<FileReplacement> FileReplacement::begin(const QString &givenPath, QString *error)
{
    // A symbolic link stays a link: the file it points to is replaced.
    const QString canonical = QFileInfo(givenPath).canonicalFilePath();
    // The canonical path is empty when the file is missing or the link dangles. The given path
    // then goes on to `stat`, whose `errno` supplies the message.
    const QString path = canonical.isEmpty() ? givenPath : canonical;
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    if (::stat(name.constData(), &status) != 0) {
        *error = failure("Could Not Open File %@: %@", givenPath, errno);
        return nullptr;
    }
    // `stat` succeeded, so there is no `errno` to report for a folder, pipe or device; EINVAL
    // stands in as the reason.
    if (!S_ISREG(status.st_mode)) {
        *error = failure("Could Not Open File %@: %@", givenPath, EINVAL);
        return nullptr;
    }
    const bool denied = ::access(name.constData(), W_OK) != 0;
    // Saved at once, before another call can overwrite it; it has a meaning only when `denied` is
    // true.
    const int accessError = errno;
    // For the superuser `access` can succeed on a file of mode 0444. The test of the three write
    // bits still refuses it, and reports EACCES because no call has failed.
    if (denied || (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        *error = failure("Could Not Write File %@: %@", givenPath, denied ? accessError : EACCES);
        return nullptr;
    }

    Descriptor source(::open(name.constData(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) {
        *error = failure("Could Not Open File %@: %@", givenPath, errno);
        return nullptr;
    }
    // Tracked, so that an interrupt that ends the process removes it too.
    QString temporaryPath;
    // Turns the exception into this method's own way of failing: the `errno` travels in the
    // exception's "errorCode" entry and becomes the system's words again.
    try {
        temporaryPath = createTemporaryFileBeside(path);
    } catch (const ZNException &e) {
        *error = failure("Could Not Write File %@: %@", givenPath, e.userInfo().value("errorCode").toInt());
        return nullptr;
    }
    // From here on the object owns the temporary file, so every early return below deletes the
    // copy and ends its tracking through the destructor.
    std::unique_ptr<FileReplacement> replacement(new FileReplacement(path, temporaryPath));
    replacement->_shownPath = givenPath;
    Descriptor copy(::open(QFile::encodeName(temporaryPath).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (copy.get() < 0) {
        *error = failure("Could Not Write File %@: %@", givenPath, errno);
        return nullptr;
    }

    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t count = ::read(source.get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            *error = failure("Could Not Open File %@: %@", givenPath, errno);
            return nullptr;
        }
        if (count == 0)
            break;
        if (!writeAll(copy.get(), buffer.data(), size_t(count))) {
            *error = failure("Could Not Write File %@: %@", givenPath, errno);
            return nullptr;
        }
    }
    // The copy keeps the original's permissions and, where allowed, its owner.
    if (::fchmod(copy.get(), status.st_mode & 07777) != 0) {
        *error = failure("Could Not Write File %@: %@", givenPath, errno);
        return nullptr;
    }
    if (::fchown(copy.get(), status.st_uid, status.st_gid) != 0 && errno != EPERM) {
        *error = failure("Could Not Write File %@: %@", givenPath, errno);
        return nullptr;
    }
    // Some file systems, network ones among them, report a failed write only on closing, so the
    // copy is not handed out before this has succeeded.
    if (!copy.close()) {
        *error = failure("Could Not Write File %@: %@", givenPath, errno);
        return nullptr;
    }
    return replacement;
}

// After a commit the temporary name no longer exists, so only an uncommitted copy is unlinked. Its
// tracking ends in both cases.
FileReplacement::~FileReplacement()
{
    if (!_committed)
        ::unlink(QFile::encodeName(_temporaryPath).constData());
    TemporaryFiles::forget(_temporaryPath);
}

bool FileReplacement::commit(QString *error)
{
    const QByteArray temporary = QFile::encodeName(_temporaryPath);
    Descriptor copy(::open(temporary.constData(), O_RDONLY | O_CLOEXEC));
    // The data must be on the disk before the rename, or a power cut could leave the original's
    // name on an incomplete file. `fsync` works on the file rather than the descriptor, so this
    // new read-only one also covers what others wrote to the copy.
    if (copy.get() < 0 || ::fsync(copy.get()) != 0 || !copy.close()) {
        *error = failure("Could Not Write File %@: %@", _shownPath, errno);
        return false;
    }
    if (::rename(temporary.constData(), QFile::encodeName(_path).constData()) != 0) {
        *error = failure("Could Not Write File %@: %@", _shownPath, errno);
        return false;
    }
    // Set right after the rename, since the new content now stands under the original's name. The
    // folder flush below is an extra step whose failure does not change the result.
    _committed = true;
    // The rename itself reaches the disk with the folder.
    Descriptor folder(
        ::open(QFile::encodeName(QFileInfo(_path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0)
        ::fsync(folder.get());
    return true;
}
