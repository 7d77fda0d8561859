// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/MetadataReader.h"

#include "conversion/CodecRegistry.h"
#include "conversion/ZNDecoder.h"
#include "metadata/AlbumArtwork.h"
#include "metadata/AudioFileMetadataReader.h"
#include "metadata/AudioMetadata.h"
#include "naming/NamingScheme.h"
#include "platform/ErrorLog.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "platform/ZNException.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

using Reader = CodecDescriptor::MetadataReader;

// Files no codec names a reader for: stream properties, then tags, through
// the audio file service.
std::shared_ptr<AudioMetadata> metadataFromAudioFile(const QString &path)
{
    // Both calls fill the same record. An exception from either one ends in `guarded`, called by
    // `metadataFromFile`, and the partly filled record is dropped.
    auto metadata = std::make_shared<AudioMetadata>();
    AudioFileMetadataReader::getAudioFileInfoFromFile(path, *metadata);
    AudioFileMetadataReader::getAudioFileMetadataFromFile(path, *metadata);
    return metadata;
}

Reader readerForExtension(const CodecDescriptor &codec, const QString &extension)
{
    // The comparison is exact, so `extension` must already be in lower case, as `readerForPath`
    // passes it. The first matching row wins, and null tells the caller to fall back.
    for (const CodecDescriptor::MetadataReaderRow &row : codec.metadataReaders)
        for (const char *candidate : row.extensions)
            if (extension == QLatin1String(candidate))
                return row.read;
    return nullptr;
}

// An Ogg file is read by the reader of the codec its first packet names; a
// stream of no known codec gives an empty record.
std::shared_ptr<AudioMetadata> metadataFromOggFile(const QString &path)
{
    const CodecDescriptor *codec = CodecRegistry::codecForOggStreamType(ZNDecoder::oggStreamType(path));
    // The check for an empty reader list also protects the `front()` call below.
    if (!codec || codec->metadataReaders.empty())
        return std::make_shared<AudioMetadata>();
    // The extension plays no part here: the stream type has already chosen the codec, so its first
    // reader is used.
    return codec->metadataReaders.front().read(path);
}

// Only picks the function and does not run it. The Ogg probe is tested before the extension rows,
// because for such codecs the extension does not decide the reader. "Song.FLAC" is looked up as
// "flac".
Reader readerForPath(const QString &path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    const CodecDescriptor *codec = CodecRegistry::codecForExtension(extension);
    if (!codec)
        return &metadataFromAudioFile;
    if (codec->selection == CodecDescriptor::DecoderSelection::ByOggProbe)
        return &metadataFromOggFile;
    Reader reader = readerForExtension(*codec, extension);
    return reader ? reader : &metadataFromAudioFile;
}

void logFailure(const QString &path, const QString &description)
{
    ErrorLog::logMessage(
        formatString(localizedString("Could Not Initialize Audio Metadata for: %@ Error: %@"), {path, description}));
}

// Runs `work`, logging exceptions; false when one was raised.
template <typename Work> bool guarded(const QString &path, Work work)
{
    // Only ZNException and exceptions derived from std::exception are turned into a log entry and
    // false; anything else passes through to the caller.
    try {
        work();
        return true;
    } catch (const ZNException &exception) {
        logFailure(path, exception.reason());
    } catch (const std::exception &exception) {
        logFailure(path, QString::fromLocal8Bit(exception.what()));
    }
    return false;
}

// Case folded, with diacritics (combining marks after canonical
// decomposition) removed.
QString comparableName(const QString &text)
{
    // "É" decomposes into "E" and a combining accent; the accent is dropped and the rest folds to
    // "e", so "É" and "e" compare equal.
    QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString result;
    result.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_SpacingCombining &&
            c.category() != QChar::Mark_Enclosing)
            result += c;
    return result.toCaseFolded();
}

} // namespace

MetadataReadOptions MetadataReadOptions::fromUserDefaults()
{
    return fromSettings(UserDefaults::standardUserDefaults().snapshot());
}

MetadataReadOptions MetadataReadOptions::fromSettings(const SettingsSnapshot &settings)
{
    // The values are matched to the struct's members by position, so this list must keep their
    // declaration order.
    return {settings.boolForKey(QStringLiteral("readAlbumArtworkFromFile")),
            settings.stringForKey(QStringLiteral("readAlbumArtworkFileName")),
            settings.boolForKey(QStringLiteral("fallbackOnFilenameWhenTitleIsMissing")),
            NamingOptions::fromSettings(settings)};
}

std::shared_ptr<AudioMetadata> MetadataReader::metadataFromFile(const QString &path)
{
    return metadataFromFile(path, MetadataReadOptions::fromUserDefaults());
}

std::shared_ptr<AudioMetadata> MetadataReader::metadataFromFile(const QString &path, const MetadataReadOptions &options)
{
    std::shared_ptr<AudioMetadata> metadata;
    // Reading and completing are guarded separately. When reading fails, the result is a new
    // record that `complete` has not touched; when completing fails, the tags already read are
    // kept.
    if (!guarded(path, [&] { metadata = readerForPath(path)(path); }) || !metadata)
        return std::make_shared<AudioMetadata>();
    guarded(path, [&] { complete(path, *metadata, options); });
    return metadata;
}

void MetadataReader::complete(const QString &path, AudioMetadata &metadata, const MetadataReadOptions &options)
{
    metadata.setSourceLocation(path);
    const QFileInfo info(path);
    // Size and modification time are set only for a file that exists; the location is set in
    // either case.
    if (info.exists()) {
        metadata.setSourceFileSize(info.size());
        metadata.setSourceDateModified(info.lastModified());
    }

    // Artwork already in the record takes precedence over an image in the folder.
    if (options.readAlbumArtworkFromFile && !metadata.albumArtwork()) {
        // The name is expanded before the title fallback below, so a format that uses the title
        // sees the one from the tags and not one made from the file name.
        const QString name = coverImageFileName(options.readAlbumArtworkFileName, metadata, path, options.naming);
        readAlbumArtworkFromFilename(info.absolutePath() + u'/' + name, metadata);
    }
    // Only the last suffix is cut: "Intro.live.flac" gives the title "Intro.live".
    if (options.fallbackOnFilenameWhenTitleIsMissing && !metadata.trackTitle())
        metadata.setTrackTitle(info.completeBaseName());
}

QString MetadataReader::coverImageFileName(const QString &format, const AudioMetadata &metadata, const QString &path,
                                           const NamingOptions &naming)
{
    return expandFormatSpecifiers(format, &metadata, nullptr, path, true, naming);
}

bool MetadataReader::coverNameMatches(const QString &name, const QString &pattern)
{
    QString expression;
    // The pattern is folded before it is translated, in the same way as the name below, so both
    // sides compare alike. Every character but the two wildcards is escaped: "Cover.*" becomes
    // "cover", an escaped dot and ".*".
    for (QChar c : comparableName(pattern)) {
        if (c == u'*')
            expression += QStringLiteral(".*");
        else if (c == u'?')
            expression += u'.';
        else
            expression += QRegularExpression::escape(QString(c));
    }
    // Anchoring makes the pattern cover the whole name: "cover.jp?" matches "cover.jpg" but not
    // "cover.jpeg".
    const QRegularExpression regex(QRegularExpression::anchoredPattern(expression),
                                   QRegularExpression::DotMatchesEverythingOption);
    return regex.match(comparableName(name)).hasMatch();
}

void MetadataReader::readAlbumArtworkFromFilename(const QString &pattern, AudioMetadata &metadata)
{
    const QFileInfo patternInfo(pattern);
    const QString namePattern = patternInfo.fileName();
    // A pattern that ends in a slash has no last component, which is what an empty cover name
    // leads to.
    if (namePattern.isEmpty())
        return;
    const QDir folder = patternInfo.dir();
    // Sorting by name makes the choice among several matching files repeatable. Hidden files take
    // part too.
    const QStringList entries = folder.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries) {
        if (!coverNameMatches(entry, namePattern))
            continue;
        if (std::shared_ptr<AlbumArtwork> artwork = AlbumArtwork::albumArtworkFromFile(folder.filePath(entry)))
            metadata.setAlbumArtwork(artwork);
        // The first matching name ends the search even when it gave no artwork; later matches are
        // not tried, and the record then stays unchanged.
        return;
    }
}
