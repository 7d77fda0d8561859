// SPDX-License-Identifier: GPL-3.0-or-later
#include "naming/NamingScheme.h"

#include "naming/FormatSpecifiers.h"
#include "naming/SpecifierText.h"
#include "platform/Format.h"
#include "platform/FourCC.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "platform/ZNException.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

QString sourceFileNameWithoutExtension(const QString &sourcePath)
{
    if (sourcePath.isEmpty())
        return QString();
    return stringByDeletingPathExtension(lastPathComponent(sourcePath));
}

// Drops the leading "." of the last path component, so that a name never
// makes a hidden file.
void removeLeadingDotOfLastComponent(SpecifierText &text)
{
    const QString &t = text.text();
    qsizetype end = t.size();
    while (end > 0 && t[end - 1] == '/')
        --end;
    if (end == 0)
        return;
    const qsizetype start = t.lastIndexOf('/', end - 1) + 1;
    if (start < end && t[start] == '.')
        text.remove(start, 1);
}

// A path component that is "." or ".." and holds inserted characters gets
// its dots replaced by "_": no tag value can make a path stay in place or
// climb. Components typed entirely in the format string are the user's own
// and stay as written.
void neutraliseDotComponents(SpecifierText &text)
{
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.text().indexOf('/', start);
        if (end < 0)
            end = text.size();
        const QStringView component = QStringView(text.text()).mid(start, end - start);
        if ((component == u"." || component == u"..") && text.containsInserted(start, end))
            text.replace(start, end - start, QString(end - start, '_'), true);
        start = end + 1;
    }
}

[[noreturn]] void throwTemporaryFileError(const char *message, int errorNumber)
{
    throw ZNException::internalInconsistency(
        formatString(localizedString(message, "Exceptions"), {std::strerror(errorNumber)}));
}

QByteArray linuxAttributeName(const char *name)
{
    QByteArray attribute(name);
    for (const char *space : {"user.", "trusted.", "security.", "system."})
        if (attribute.startsWith(space))
            return attribute;
    return "user." + attribute;
}

} // namespace

QString expandFormatSpecifiers(const QString &format, const AudioMetadata *metadata, const EncoderSettings *settings,
                               const QString &sourcePath, bool makeFileSystemSafe)
{
    SpecifierText text(format.isEmpty() ? QStringLiteral("{sourceFilename}") : format);

    FormatSpecifierContext context;
    context.metadata = metadata;
    context.settings = settings;
    context.sourcePath = sourcePath;
    context.useTwoDigitNumbers = UserDefaults::standardUserDefaults().boolForKey("useTwoDigitNumbers");
    const std::vector<std::optional<QString>> values = FormatSpecifiers::values(context);
    const QStringList names = FormatSpecifiers::names();

    // Each step fills or deletes one group and so removes typed braces;
    // inserted braces never count, so the typed-brace count bounds the steps.
    for (qsizetype steps = text.typedBraceCount(); steps > 0; --steps) {
        const std::optional<TextRange> group = text.rangeOfDeepestBracketContainingAnyFormatSpecifier(names);
        if (!group)
            break;
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (!text.containsName(names[i], group->location, group->end()))
                continue;
            if (!values[i])
                text.removeFormatSpecifier(names[i], *group);
            else
                text.replaceFormatSpecifier(names[i],
                                            makeFileSystemSafe ? fileSystemSafeString(*values[i]) : *values[i], *group);
            break;
        }
    }

    const QString sourceName = sourceFileNameWithoutExtension(sourcePath);
    if (text.isEmpty())
        text.append(fileSystemSafeString(sourceName), true);
    removeLeadingDotOfLastComponent(text);
    if (text.text().endsWith('/'))
        text.append(fileSystemSafeString(sourceName), true);
    if (makeFileSystemSafe)
        neutraliseDotComponents(text);
    return text.text();
}

QString windowsInvalidCharacters()
{
    return QStringLiteral("<>:\"/\\|?*");
}

QString smbInvalidCharacters()
{
    return windowsInvalidCharacters() + QStringLiteral("+=[],;");
}

QString fileSystemSafeString(const QString &text)
{
    const UserDefaults &defaults = UserDefaults::standardUserDefaults();
    QString safe = text;
    safe.remove(QChar(u'\0'));
    if (!defaults.boolForKey("createWindowsSafeFilenames"))
        return replaceCharactersFromSet(safe, "/", ":");
    QString replacement =
        replaceCharactersFromSet(defaults.stringForKey("replaceInvalidCharactersWith"), smbInvalidCharacters(), "_");
    replacement.remove(QChar(u'\0'));
    const QString invalid =
        defaults.boolForKey("createSMBSafeFilenames") ? smbInvalidCharacters() : windowsInvalidCharacters();
    return replaceCharactersFromSet(safe, invalid, replacement);
}

QString replaceCharactersFromSet(const QString &text, const QString &characters, const QString &replacement)
{
    // One pass: a replacement that holds characters of the set is not
    // replaced again, so this ends whatever the replacement is.
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        if (characters.contains(c))
            result += replacement;
        else
            result += c;
    }
    return result;
}

QString lastPathComponent(const QString &path)
{
    qsizetype end = path.size();
    while (end > 0 && path[end - 1] == '/')
        --end;
    if (end == 0)
        return path.isEmpty() ? QString("") : QString("/");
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
    while (slash > 0 && path[slash - 1] == '/')
        --slash;
    return slash == 0 ? QString("/") : path.left(slash);
}

QString pathExtension(const QString &path)
{
    const QString name = lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf('.');
    if (dot <= 0 || dot == name.size() - 1)
        return QString("");
    return name.mid(dot + 1);
}

QString stringByDeletingPathExtension(const QString &path)
{
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == '/')
        --end;
    const QString trimmed = path.left(end);
    const QString extension = pathExtension(trimmed);
    if (extension.isEmpty())
        return trimmed;
    return trimmed.left(trimmed.size() - extension.size() - 1);
}

bool fileExistsAtPath(const QString &path)
{
    if (path.isEmpty())
        return false;
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QString createDirectoriesForPath(const QString &path)
{
    const QString absolute = path.startsWith('/') ? path : QDir::currentPath() + "/" + path;
    const QStringList components = absolute.split('/', Qt::SkipEmptyParts);
    if (components.isEmpty())
        return QString();
    QString current;
    for (const QString &component : components) {
        QString candidate = current + "/" + component;
        if (!fileExistsAtPath(candidate)) {
            candidate = current + "/" + fileSystemSafeString(component);
            createDirectoryIfMissing(candidate);
        }
        current = candidate;
    }
    return current;
}

void createDirectoryIfMissing(const QString &path)
{
    if (!fileExistsAtPath(path))
        QDir().mkpath(path);
}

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
            formatString(localizedString("SessionGetInfo failed: %@", "Exceptions"), {statusToString(errno)}));

    const QString pathTemplate =
        formatString("%@/%@-%.8x-XXXXXXXX", {directory, "Zelvanto", static_cast<uint32_t>(session)});
    if (QFile::encodeName(pathTemplate).size() > 1023)
        throwTemporaryFileError("Unable to create a temporary file: %s", ENAMETOOLONG);
    return createUniqueFileFromTemplate(pathTemplate);
}

QString createUniqueFileFromTemplate(const QString &pathTemplate)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static constexpr int alphabetSize = sizeof alphabet - 1;
    // Enough tries that a nearly full name space is still searched through.
    static constexpr int maximumAttempts = 10000;

    QByteArray path = QFile::encodeName(pathTemplate);
    qsizetype first = path.size();
    while (first > 0 && path[first - 1] == 'X')
        --first;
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
        if (errno != EEXIST)
            throwTemporaryFileError("Unable to create a temporary file: %s", errno);
    }
    throwTemporaryFileError("Unable to create a temporary file: %s", EEXIST);
}

int removeXAttr(const char *name, const QString &path, int options)
{
    if (path.isEmpty() || path.contains(QChar(u'\0'))) {
        errno = 33;
        return -1;
    }
    if (!name) {
        errno = EINVAL;
        return -1;
    }
    const QByteArray fileSystemPath = QFile::encodeName(path);
    const QByteArray attribute = linuxAttributeName(name);
    if (options & kXAttrNoFollow)
        return ::lremovexattr(fileSystemPath.constData(), attribute.constData());
    return ::removexattr(fileSystemPath.constData(), attribute.constData());
}

void releaseFromQuarantine(const QString &path)
{
    static constexpr const char *quarantine = "com.apple.quarantine";
    removeXAttr(quarantine, path, kXAttrNoFollow);
    if (!QFileInfo(path).isDir())
        return;
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        removeXAttr(quarantine, it.next(), kXAttrNoFollow);
}
