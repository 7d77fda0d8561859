// SPDX-License-Identifier: GPL-3.0-or-later
#include "naming/NamingScheme.h"

#include "naming/FormatSpecifiers.h"
#include "naming/SpecifierText.h"
#include "platform/FileSystem.h"
#include "platform/UserDefaults.h"

#include <QDir>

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

} // namespace

FileNameSafety FileNameSafety::fromUserDefaults()
{
    return fromSettings(UserDefaults::standardUserDefaults().snapshot());
}

FileNameSafety FileNameSafety::fromSettings(const SettingsSnapshot &settings)
{
    return {settings.boolForKey("createWindowsSafeFilenames"), settings.boolForKey("createSMBSafeFilenames"),
            settings.stringForKey("replaceInvalidCharactersWith")};
}

NamingOptions NamingOptions::fromUserDefaults()
{
    return fromSettings(UserDefaults::standardUserDefaults().snapshot());
}

NamingOptions NamingOptions::fromSettings(const SettingsSnapshot &settings)
{
    return {settings.boolForKey("useTwoDigitNumbers"), FileNameSafety::fromSettings(settings)};
}

QString expandFormatSpecifiers(const QString &format, const AudioMetadata *metadata, const OutputFormatFacts *output,
                               const QString &sourcePath, bool makeFileSystemSafe)
{
    return expandFormatSpecifiers(format, metadata, output, sourcePath, makeFileSystemSafe,
                                  NamingOptions::fromUserDefaults());
}

QString expandFormatSpecifiers(const QString &format, const AudioMetadata *metadata, const OutputFormatFacts *output,
                               const QString &sourcePath, bool makeFileSystemSafe, const NamingOptions &options)
{
    SpecifierText text(format.isEmpty() ? QStringLiteral("{sourceFilename}") : format);
    auto safe = [&options](const QString &value) { return fileSystemSafeString(value, options.safety); };

    FormatSpecifierContext context;
    context.metadata = metadata;
    context.output = output;
    context.sourcePath = sourcePath;
    context.useTwoDigitNumbers = options.useTwoDigitNumbers;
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
                text.replaceFormatSpecifier(names[i], makeFileSystemSafe ? safe(*values[i]) : *values[i], *group);
            break;
        }
    }

    // A name that expands to nothing, or to nothing but its hiding dot
    // (a title "."), is the source's name instead.
    const QString sourceName = sourceFileNameWithoutExtension(sourcePath);
    removeLeadingDotOfLastComponent(text);
    if (text.isEmpty() || text.text().endsWith('/')) {
        text.append(safe(sourceName), true);
        removeLeadingDotOfLastComponent(text);
    }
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
    return fileSystemSafeString(text, FileNameSafety::fromUserDefaults());
}

QString fileSystemSafeString(const QString &text, const FileNameSafety &safety)
{
    QString safe = text;
    safe.remove(QChar(u'\0'));
    if (!safety.windowsSafe)
        return replaceCharactersFromSet(safe, "/", ":");
    QString replacement = replaceCharactersFromSet(safety.replacement, smbInvalidCharacters(), "_");
    replacement.remove(QChar(u'\0'));
    const QString invalid = safety.smbSafe ? smbInvalidCharacters() : windowsInvalidCharacters();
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

QString createDirectoriesForPath(const QString &path)
{
    return createDirectoriesForPath(path, FileNameSafety::fromUserDefaults());
}

QString createDirectoriesForPath(const QString &path, const FileNameSafety &safety)
{
    const QString absolute = path.startsWith('/') ? path : QDir::currentPath() + "/" + path;
    const QStringList components = absolute.split('/', Qt::SkipEmptyParts);
    if (components.isEmpty())
        return QString();
    QString current;
    for (const QString &component : components) {
        QString candidate = current + "/" + component;
        if (!fileExistsAtPath(candidate)) {
            candidate = current + "/" + fileSystemSafeString(component, safety);
            createDirectoryIfMissing(candidate);
        }
        current = candidate;
    }
    return current;
}
