// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/MetadataReader.h"

#include "platform/ErrorLog.h"
#include "naming/NamingScheme.h"
#include "conversion/ZNDecoder.h"
#include "metadata/AlbumArtwork.h"
#include "metadata/AudioMetadata.h"
#include "metadata/DSDMetadataReader.h"
#include "metadata/FFmpegMetadataReader.h"
#include "metadata/MPEGMetadataReader.h"
#include "metadata/ModuleMetadataReader.h"
#include "metadata/AudioFileMetadataReader.h"
#include "metadata/TagLibMetadataReader.h"
#include "metadata/XiphMetadataReader.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "platform/ZNException.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <span>

namespace {

using Reader = std::shared_ptr<AudioMetadata> (*)(const QString &path);

std::shared_ptr<AudioMetadata> metadataFromOggFile(const QString &path)
{
    switch (ZNDecoder::oggStreamType(path)) {
    case kOggStreamTypeVorbis:
        return XiphMetadataReader::metadataFromOggVorbisFile(path);
    case kOggStreamTypeFLAC:
        return XiphMetadataReader::metadataFromOggFLACFile(path);
    case kOggStreamTypeSpeex:
        return XiphMetadataReader::metadataFromOggSpeexFile(path);
    case kOggStreamTypeOpus:
        return XiphMetadataReader::metadataFromOpusFile(path);
    default:
        return std::make_shared<AudioMetadata>();
    }
}

// Files of no listed extension: stream properties, then tags, through the
// platform audio-file service.
std::shared_ptr<AudioMetadata> metadataFromPlatformFile(const QString &path)
{
    auto metadata = std::make_shared<AudioMetadata>();
    AudioFileMetadataReader::getAudioFileInfoFromFile(path, *metadata);
    AudioFileMetadataReader::getAudioFileMetadataFromFile(path, *metadata);
    return metadata;
}

constexpr const char *kFLAC[] = {"flac"};
constexpr const char *kWMA[] = {"wma"};
constexpr const char *kMP3[] = {"mp3"};
constexpr const char *kMP4[] = {"mp4", "m4a"};
constexpr const char *kFFmpeg[] = {"aac", "ra", "rm", "rmf", "rmj"};
constexpr const char *kAIFF[] = {"aiff", "aif"};
constexpr const char *kWAVE[] = {"wave", "wav"};
constexpr const char *kMonkeysAudio[] = {"ape"};
constexpr const char *kTrueAudio[] = {"tta"};
constexpr const char *kWavPack[] = {"wv"};
constexpr const char *kMusepack[] = {"mpc"};
constexpr const char *kModules[] = {"mod", "s3m", "xm",  "it",  "669", "amf", "ams", "dbm", "dmf", "dsm", "far",
                                    "mdl", "med", "mtm", "okt", "ptm", "stm", "ult", "umx", "mt2", "psm", "abc"};
constexpr const char *kDSD[] = {"dff", "dsf"};
constexpr const char *kOgg[] = {"ogg", "oga", "oggflac", "spx", "opus"};

struct ReaderRow {
    std::span<const char *const> extensions;
    Reader read;
};

// In order; the first row naming the lower-cased extension decides.
constexpr ReaderRow kReaderRows[] = {
    {kFLAC, &XiphMetadataReader::metadataFromFLACFile},
    {kWMA, &TagLibMetadataReader::metadataFromWMAFile},
    {kMP3, &MPEGMetadataReader::metadataFromMP3File},
    {kMP4, &TagLibMetadataReader::metadataFromMP4File},
    {kFFmpeg, &FFmpegMetadataReader::metadataFromFFMPEGFile},
    {kAIFF, &TagLibMetadataReader::metadataFromAIFFFile},
    {kWAVE, &TagLibMetadataReader::metadataFromWAVEFile},
    {kMonkeysAudio, &TagLibMetadataReader::metadataFromMonkeysAudioFile},
    {kTrueAudio, &TagLibMetadataReader::metadataFromTrueAudioFile},
    {kWavPack, &TagLibMetadataReader::metadataFromWavPackFile},
    {kMusepack, &TagLibMetadataReader::metadataFromMusepackFile},
    {kModules, &ModuleMetadataReader::metadataFromModFile},
    {kDSD, &DSDMetadataReader::metadataFromDSDFile},
    {kOgg, &metadataFromOggFile},
};

Reader readerForPath(const QString &path)
{
    const QByteArray extension = QFileInfo(path).suffix().toLower().toUtf8();
    for (const ReaderRow &row : kReaderRows)
        for (const char *candidate : row.extensions)
            if (extension == candidate)
                return row.read;
    return &metadataFromPlatformFile;
}

void logFailure(const QString &path, const QString &description)
{
    ErrorLog::logMessage(
        formatString(localizedString("Could Not Initialize Audio Metadata for: %@ Error: %@"), {path, description}));
}

// Runs `work`, logging exceptions; false when one was raised.
template <typename Work> bool guarded(const QString &path, Work work)
{
    try {
        work();
        return true;
    } catch (const ZNException &exception) {
        logFailure(path, exception.reason());
    } catch (const std::exception &exception) {
        logFailure(path, QString::fromLocal8Bit(exception.what()));
    } catch (...) {
    }
    return false;
}

// Case folded, with diacritics (combining marks after canonical
// decomposition) removed.
QString comparableName(const QString &text)
{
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

std::shared_ptr<AudioMetadata> MetadataReader::metadataFromFile(const QString &path)
{
    std::shared_ptr<AudioMetadata> metadata;
    if (!guarded(path, [&] { metadata = readerForPath(path)(path); }) || !metadata)
        return std::make_shared<AudioMetadata>();
    guarded(path, [&] { complete(path, *metadata); });
    return metadata;
}

void MetadataReader::complete(const QString &path, AudioMetadata &metadata)
{
    metadata.setSourceLocation(path);
    const QFileInfo info(path);
    if (info.exists()) {
        metadata.setSourceFileSize(info.size());
        metadata.setSourceDateModified(info.lastModified());
    }

    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    if (defaults.boolForKey(QStringLiteral("readAlbumArtworkFromFile")) && !metadata.albumArtwork()) {
        const QString name =
            coverImageFileName(defaults.stringForKey(QStringLiteral("readAlbumArtworkFileName")), metadata, path);
        readAlbumArtworkFromFilename(info.absolutePath() + u'/' + name, metadata);
    }
    if (defaults.boolForKey(QStringLiteral("fallbackOnFilenameWhenTitleIsMissing")) && !metadata.trackTitle())
        metadata.setTrackTitle(info.completeBaseName());
}

QString MetadataReader::coverImageFileName(const QString &format, const AudioMetadata &metadata, const QString &path)
{
    return expandFormatSpecifiers(format, &metadata, nullptr, path, true);
}

bool MetadataReader::coverNameMatches(const QString &name, const QString &pattern)
{
    QString expression;
    for (QChar c : comparableName(pattern)) {
        if (c == u'*')
            expression += QStringLiteral(".*");
        else if (c == u'?')
            expression += u'.';
        else
            expression += QRegularExpression::escape(QString(c));
    }
    const QRegularExpression regex(QRegularExpression::anchoredPattern(expression),
                                   QRegularExpression::DotMatchesEverythingOption);
    return regex.match(comparableName(name)).hasMatch();
}

void MetadataReader::readAlbumArtworkFromFilename(const QString &pattern, AudioMetadata &metadata)
{
    const QFileInfo patternInfo(pattern);
    const QString namePattern = patternInfo.fileName();
    if (namePattern.isEmpty())
        return;
    const QDir folder = patternInfo.dir();
    const QStringList entries = folder.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries) {
        if (!coverNameMatches(entry, namePattern))
            continue;
        if (std::shared_ptr<AlbumArtwork> artwork = AlbumArtwork::albumArtworkFromFile(folder.filePath(entry)))
            metadata.setAlbumArtwork(artwork);
        return;
    }
}
