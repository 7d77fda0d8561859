// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/EncodeOperation.h"

#include "audio/AudioConverter.h"
#include "audio/ZNChannelMixer.h"
#include "conversion/BatchOptions.h"
#include "conversion/EncodeOperationDelegate.h"
#include "conversion/EncoderSettings.h"
#include "conversion/MetadataReader.h"
#include "conversion/ZNDecoder.h"
#include "metadata/AudioMetadata.h"
#include "naming/NamingScheme.h"
#include "naming/OutputFormatFacts.h"
#include "platform/ErrorLog.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/MainThread.h"
#include "platform/TaggingThread.h"
#include "platform/WorkerThreads.h"
#include "platform/ZNException.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/xattr.h>

namespace {

void logLocalized(const QString &format, std::initializer_list<FormatArgument> arguments)
{
    ErrorLog::logMessage(formatString(localizedString(format.toUtf8().constData()), arguments));
}

QByteArray readWholeFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Attaches the bytes of an AppleDouble "._" file as the resource-fork
// attribute, as copying from a foreign file system would.
void attachResourceFork(const QString &path, const QString &resourceForkFile)
{
    QByteArray bytes = readWholeFile(resourceForkFile);
    if (bytes.isEmpty())
        return;
    ::setxattr(QFile::encodeName(path).constData(), "user.com.apple.ResourceFork", bytes.constData(),
               size_t(bytes.size()), 0);
}

// Shortens every "/"-separated component of a name made from tags to what a
// file system takes (255 bytes), keeping room in the last one for a free-name
// number (" 999") and the extension, and never splitting a character.
QString fitComponentsToFileSystem(const QString &name, int extensionBytes)
{
    constexpr int kMaximumComponentBytes = 255;
    QStringList components = name.split('/');
    for (qsizetype i = 0; i < components.size(); ++i) {
        const bool last = i + 1 == components.size();
        const int limit = last ? kMaximumComponentBytes - 1 - extensionBytes - 4 : kMaximumComponentBytes;
        QString &component = components[i];
        while (component.toUtf8().size() > limit) {
            qsizetype cut = component.size() - 1;
            if (cut > 0 && component[cut].isLowSurrogate())
                --cut;
            component.truncate(cut);
        }
    }
    return components.join('/');
}

// The AppleDouble companion "._name" beside a file, where libsndfile keeps
// the resource fork of a Sound Designer II file.
QString resourceForkCompanion(const QString &path)
{
    const QFileInfo info(path);
    return info.absolutePath() + "/._" + info.fileName();
}

QString exceptionText(const std::exception &e)
{
    if (auto *z = dynamic_cast<const ZNException *>(&e))
        return z->reason();
    return QString::fromUtf8(e.what());
}

} // namespace

EncodeOperation::EncodeOperation(const QString &filePath, const QString &topLevelPath)
    : _inFilePath(filePath), _topLevelPath(topLevelPath)
{
}

EncodeOperation::~EncodeOperation() = default;

void EncodeOperation::onMainThread(const std::function<void()> &work)
{
    MainThread::perform(work);
}

size_t EncodeOperation::readBufferSizeForWidth(uint32_t bits)
{
    switch (bits) {
    case 8:
    case 24:
        return 32768;
    case 16:
        return 65536;
    case 32:
        return 131072;
    default:
        return 0;
    }
}

QString EncodeOperation::displayName(const QString &path)
{
    return QFileInfo(path).fileName();
}

void EncodeOperation::setCurrentStatus(const QString &status)
{
    if (_currentStatus.change(status))
        Q_EMIT currentStatusChanged();
}

void EncodeOperation::setCurrentFrame(int64_t frame)
{
    if (_currentFrame.exchange(frame) != frame)
        Q_EMIT currentFrameChanged();
}

void EncodeOperation::setTotalFrames(int64_t frames)
{
    _totalFrames = frames;
}

std::shared_ptr<AudioMetadata> EncodeOperation::metadata()
{
    {
        QMutexLocker locker(&_lock);
        if (_metadata)
            return _metadata;
    }
    std::shared_ptr<AudioMetadata> loaded;
    const MetadataReadOptions options = _options ? _options->sourceMetadata : MetadataReadOptions::fromUserDefaults();
    TaggingThread::perform([&] { loaded = MetadataReader::metadataFromFile(_inFilePath, options); });
    {
        QMutexLocker locker(&_lock);
        if (!_metadata)
            _metadata = loaded;
        loaded = _metadata;
    }
    Q_EMIT metadataChanged();
    return loaded;
}

void EncodeOperation::setMetadata(std::shared_ptr<AudioMetadata> metadata)
{
    {
        QMutexLocker locker(&_lock);
        _metadata = std::move(metadata);
    }
    Q_EMIT metadataChanged();
}

void EncodeOperation::writeMetadata()
{
    const QString path = tempFilePath();
    if (path.isEmpty() || !QFile::exists(path))
        return;
    if (auto record = metadata())
        writeTags(QFile::encodeName(path), *record);
}

QString EncodeOperation::expandFormat(const QString &format, bool fileNameForm)
{
    const OutputFormatFacts facts = _settings->namingFacts();
    return expandFormatSpecifiers(format, metadata().get(), &facts, _inFilePath, fileNameForm, _options->naming);
}

std::optional<QString> EncodeOperation::encodedByText(const char *format, const char *libraryVersion) const
{
    if (!_options->writeEncodedByMetadataTag)
        return std::nullopt;
    return formatString(localizedString(format), {libraryVersion, QCoreApplication::applicationVersion()});
}

std::optional<QString> EncodeOperation::commentText()
{
    if (_options->writeFormatStringToComments)
        return expandFormat(_options->commentsFormatString, false);
    auto record = metadata();
    return record ? record->trackComment() : std::nullopt;
}

void EncodeOperation::start()
{
    if (_cancelled) {
        _success = true;
        _finished = true;
        Q_EMIT isFinishedChanged();
        return;
    }
    // Never two runs of one operation at once.
    if (_executing.exchange(true))
        return;
    Q_EMIT isExecutingChanged();
    setWaitingUserInput(false);
    if (!_options)
        _options = std::make_shared<BatchOptions>(BatchOptions::fromUserDefaults());
    WorkerThreads::run([self = shared_from_this()] { self->main(); });
}

void EncodeOperation::setWaitingUserInput(bool waiting)
{
    if (_waitingUserInput.exchange(waiting) != waiting)
        Q_EMIT waitingUserInputChanged();
}

void EncodeOperation::completeOperation()
{
    _executing = false;
    _finished = true;
    Q_EMIT isFinishedChanged();
    Q_EMIT isExecutingChanged();
}

void EncodeOperation::park()
{
    _executing = false;
    Q_EMIT isExecutingChanged();
    _waitingUserInput = true;
    Q_EMIT waitingUserInputChanged();
}

bool EncodeOperation::determineOutputPath()
{
    const bool sameAsSource = _options->outputSameAsSource;
    const bool preserveStructure = _options->preserveInputFileDirectoryStructure;
    const bool customScheme = _options->useCustomNamingScheme;
    const QString extension = _settings->extension();
    const QString base = sameAsSource ? QFileInfo(_inFilePath).absolutePath() : _options->destinationDirectory;

    if (!outFilePath().isEmpty())
        return true;

    QString candidate;
    if (preserveStructure && !sameAsSource) {
        QString relative;
        if (_inFilePath.size() != _topLevelPath.size()) {
            // The part after the folder that contains the top-level folder:
            // "/" + the top-level folder's name + the rest.
            QString container = QFileInfo(_topLevelPath).absolutePath();
            if (container == "/")
                container.clear();
            relative = _inFilePath.mid(container.size());
        } else {
            relative = "/" + QFileInfo(_inFilePath).fileName();
        }
        QFileInfo info(relative);
        QString withoutExtension = info.path() + "/" + info.completeBaseName();
        if (withoutExtension.startsWith("//"))
            withoutExtension.remove(0, 1);
        candidate = base + withoutExtension + "." + extension;
    } else if (customScheme) {
        QString scheme = _options->customNamingScheme;
        if (scheme.isEmpty())
            scheme = "{sourceFilename}";
        QString name = fitComponentsToFileSystem(expandFormat(scheme, true), int(extension.toUtf8().size()));
        int slash = int(name.lastIndexOf('/'));
        QString folder = slash >= 0 ? name.left(slash) : QString();
        QString last = slash >= 0 ? name.mid(slash + 1) : name;
        candidate =
            base + (folder.isEmpty() || folder.startsWith('/') ? folder : "/" + folder) + "/" + last + "." + extension;
    } else {
        candidate = base + "/" + QFileInfo(_inFilePath).completeBaseName() + "." + extension;
    }

    if (!QFileInfo::exists(candidate)) {
        setOutFilePath(uniquePathForPath(candidate));
        return true;
    }

    _outputFileExistedBeforeEncode = true;
    bool createdInThisBatch = false;
    onMainThread([&] { createdInThisBatch = _delegate && _delegate->createdOutputPathsContains(candidate); });

    if (_options->overwriteOutputFiles) {
        setOutFilePath(candidate);
        if (_options->promptBeforeOverwriting && !createdInThisBatch) {
            park();
            return false;
        }
        return true;
    }
    const bool sameExtension = QFileInfo(_inFilePath).suffix().toLower() == extension.toLower();
    setOutFilePath(sameAsSource && sameExtension ? candidate : uniquePathForPath(candidate));
    return true;
}

void EncodeOperation::main()
{
    runCommonSkeleton();
}

QString EncodeOperation::decoderRaisedFormat() const
{
    return abortingOperationName() + " Encode Operation Aborting.  Could Not Initialize Decoder For: %@ Error: %@";
}

QString EncodeOperation::noDecoderFormat() const
{
    return abortingOperationName() + " Encode Operation Aborting.  Could Not Initialize Decoder For: %@";
}

QString EncodeOperation::failureMessage(EncodePhase, const QString &reason) const
{
    const QString format = operationName() + " Encode Operation Failed To Encode File: %@.  Error:%@";
    return formatString(localizedString(format.toUtf8().constData()), {displayName(_inFilePath), reason});
}

FileHandle EncodeOperation::openOutputStream(const QString &path, const char *mode)
{
    errno = 0;
    FileHandle stream(std::fopen(QFile::encodeName(path).constData(), mode));
    if (!stream) {
        const int error = errno;
        throw ZNException(
            ZNException::IO,
            formatString(localizedString("Unable to create the output file: %s", "Exceptions"), {std::strerror(error)}),
            {{"errorCode", error}, {"errorString", QString::fromLocal8Bit(std::strerror(error))}});
    }
    return stream;
}

void EncodeOperation::runCommonSkeleton()
{
    if (_settings->encoderAction() == EncoderSettings::UpdateMetadataOnly) {
        updateMetadataOnly();
        return;
    }
    const QString description = _settings->outputFormatDescription();
    setCurrentStatus(formatString(localizedString("Preparing To Encode %@"), {description}));
    if (!determineOutputPath())
        return;
    setCurrentFrame(-1);

    std::unique_ptr<ZNDecoder> decoder;
    try {
        decoder = ZNDecoder::decoderWithFilename(_inFilePath, _options->settings);
    } catch (const std::exception &e) {
        logLocalized(decoderRaisedFormat(), {_inFilePath, exceptionText(e)});
        onMainThread([this] { completeOperation(); });
        return;
    }
    if (!decoder) {
        logLocalized(noDecoderFormat(), {_inFilePath});
        onMainThread([this] { completeOperation(); });
        return;
    }

    try {
        encode(*decoder);
        _success = true;
    } catch (const AbortedEncode &) {
        _success = false;
    } catch (const std::exception &e) {
        _success = false;
        ErrorLog::logMessage(failureMessage(EncodePhase::Encoding, exceptionText(e)));
    }
    // Releasing a codec that failed half-way may fail too: the file is
    // then bad, and the operation fails with that reason.
    try {
        releaseCodec();
    } catch (const std::exception &e) {
        if (_success)
            ErrorLog::logMessage(failureMessage(EncodePhase::Encoding, exceptionText(e)));
        _success = false;
    }
    decoder.reset();

    if (_success) {
        try {
            deletePartiallyEncodedFileIfCancelled();
            if (_options->writeMetadata) {
                setCurrentStatus(formatString(localizedString("%@ - Writing Metadata"), {description}));
                metadata();
                TaggingThread::perform([this] { writeMetadata(); });
            }
            setCurrentStatus(formatString(localizedString("%@ - Moving To Output Location"), {description}));
            moveEncodedFileToOutputLocation();
            if (_options->saveAlbumArtworkToFile)
                saveAlbumArtworkToFile();
            handOffToMusicLibrary();
        } catch (const std::exception &e) {
            _success = false;
            ErrorLog::logMessage(failureMessage(EncodePhase::AfterEncoding, exceptionText(e)));
        }
    }
    // A failed encode leaves nothing behind.
    if (!_success)
        removeTemporaryFile();
    onMainThread([this] { completeOperation(); });
}

void EncodeOperation::removeTemporaryFile()
{
    // The source is never removed: a metadata-only update writes into it.
    QString temp = tempFilePath();
    if (!temp.isEmpty() && temp != _inFilePath) {
        QFile::remove(temp);
        QFile::remove(resourceForkCompanion(temp));
    }
}

void EncodeOperation::updateMetadataOnly()
{
    _success = true;
    setTempFilePath(_inFilePath);

    if (_options->useCustomNamingScheme && _options->renameAfterUpdatingMetadata) {
        if (!determineOutputPath())
            return;
        QFileInfo out(outFilePath());
        QString sourceExtension = QFileInfo(_inFilePath).suffix();
        setOutFilePath(out.path() + "/" + out.completeBaseName() +
                       (sourceExtension.isEmpty() ? QString() : "." + sourceExtension));
    } else {
        setOutFilePath(_inFilePath);
    }

    metadata();
    TaggingThread::perform([this] { writeMetadata(); });

    const QString target = outFilePath();
    if (target != tempFilePath()) {
        QString folder = createDirectoriesForPath(QFileInfo(target).absolutePath(), _options->naming.safety);
        QString destination = folder.isEmpty() ? target : folder + "/" + QFileInfo(target).fileName();
        QFile::remove(destination);
        QFile source(_inFilePath);
        if (!source.rename(destination)) {
            logLocalized("Could Not Move Encoded File To Folder %@.  Error:%@",
                         {displayName(QFileInfo(destination).absolutePath()), source.errorString()});
            _success = false;
        } else {
            setOutFilePath(destination);
        }
    }
    onMainThread([this] { completeOperation(); });
}

void EncodeOperation::deletePartiallyEncodedFileIfCancelled()
{
    if (_cancelled)
        removeTemporaryFile();
}

void EncodeOperation::moveEncodedFileToOutputLocation()
{
    const QString temp = tempFilePath();
    if (!temp.isEmpty() && QFileInfo::exists(temp)) {
        const QString resourceFork = resourceForkCompanion(temp);
        const bool hasResourceFork = QFileInfo::exists(resourceFork);
        if (hasResourceFork)
            attachResourceFork(temp, resourceFork);
        QFile::setPermissions(temp, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                        QFileDevice::ReadOther);

        const QString out = outFilePath();
        QString unique = uniquePathForPath(out);
        QString folder = createDirectoriesForPath(QFileInfo(unique).absolutePath(), _options->naming.safety);
        QString staging =
            (folder.isEmpty() ? QFileInfo(unique).absolutePath() : folder) + "/" + QFileInfo(unique).fileName();

        // A rename where both are on one file system, a copy otherwise.
        QFile encoded(temp);
        if (!encoded.rename(staging)) {
            logLocalized("Could Not Move Encoded File To Folder %@.  Error:%@",
                         {displayName(QFileInfo(out).absolutePath()), encoded.errorString()});
            _success = false;
        } else {
            const bool exists = QFileInfo::exists(out);
            const bool overwrite = _options->overwriteOutputFiles;
            bool created = false;
            onMainThread([&] { created = _delegate && _delegate->createdOutputPathsContains(out); });
            const bool same = _options->deleteOriginal && _inFilePath == out;
            const bool replace = (exists && overwrite && _outputFileExistedBeforeEncode && !created) ? true : same;
            QString placed = staging;
            if (replace && staging != out) {
                if (!QFile::moveToTrash(out))
                    QFile::remove(out);
                QFile moved(staging);
                if (!moved.rename(out)) {
                    logLocalized("Could Not Move File To Output Location %@.  Error:%@",
                                 {displayName(out), moved.errorString()});
                    _success = false;
                } else {
                    placed = out;
                }
            }
            // The resource fork also goes beside the output in the form the
            // libraries of this system read it back.
            if (hasResourceFork) {
                const QString companion = resourceForkCompanion(placed);
                QFile::remove(companion);
                QFile::rename(resourceFork, companion);
            }
            onMainThread([&] {
                if (_delegate)
                    _delegate->addCreatedOutputPath(out);
            });
        }
    }
    removeTemporaryFile();
}

void EncodeOperation::saveAlbumArtworkToFile()
{
    auto record = metadata();
    auto artwork = record ? record->albumArtwork() : nullptr;
    if (!artwork)
        return;
    static const QMap<QString, QString> extensions = {
        {"image/jpeg", "jpg"}, {"image/png", "png"}, {"image/gif", "gif"}, {"image/tiff", "tiff"}, {"image/bmp", "bmp"},
    };
    QString extension = extensions.value(artwork->mimeType(), "jpg");
    QString name = fitComponentsToFileSystem(expandFormat(_options->albumArtworkFileName, true), int(extension.size()));
    QString path = QFileInfo(outFilePath()).absolutePath() + "/" + name + "." + extension;
    artwork->writeToFile(path);
}

EncodeOperation::ConversionTarget
EncodeOperation::planConversion(const ZNDecoder &decoder,
                                const std::function<uint32_t(uint32_t channels)> &layoutTagForChannels)
{
    ConversionTarget target;
    const AudioStreamBasicDescription f = decoder.decodeFormat();
    target.sourceFormat = f;
    target.bitsPerChannel = _settings->bitDepth() != 0 ? _settings->bitDepth() : f.mBitsPerChannel;
    target.sampleRate = _settings->sampleRate() != 0 ? double(_settings->sampleRate()) : f.mSampleRate;
    target.needsConversion = (_settings->bitDepth() != 0 && _settings->bitDepth() != f.mBitsPerChannel) ||
                             (_settings->sampleRate() != 0 && double(_settings->sampleRate()) != f.mSampleRate);
    switch (_settings->channelMode()) {
    case EncoderSettings::Stereo:
        target.channels = 2;
        target.layoutTag = kAudioChannelLayoutTag_Stereo;
        break;
    case EncoderSettings::Mono:
        target.channels = 1;
        target.layoutTag = kAudioChannelLayoutTag_Mono;
        break;
    default:
        target.channels = f.mChannelsPerFrame;
        target.layoutTag = layoutTagForChannels(f.mChannelsPerFrame);
        break;
    }
    target.convertedFormat = f;
    target.convertedFormat.mSampleRate = target.sampleRate;
    target.convertedFormat.mBitsPerChannel = target.bitsPerChannel;
    target.convertedFormat.mBytesPerFrame = target.bitsPerChannel / 8 * f.mChannelsPerFrame;
    target.convertedFormat.mBytesPerPacket = target.convertedFormat.mBytesPerFrame;
    target.convertedFormat.mFramesPerPacket = 1;

    const int64_t decoderTotal = decoder.totalFrames();
    setTotalFrames(f.mSampleRate != 0 ? int64_t(double(decoderTotal) * target.sampleRate / f.mSampleRate)
                                      : decoderTotal);
    return target;
}

namespace {

// What the converter's input callback needs: the decoder and the chunk buffer.
struct ConverterInput {
    ZNDecoder *decoder;
    std::vector<uint8_t> *chunkBuffer;
    uint32_t bytesPerFrame;
    AudioBufferList list;
};

OSStatus supplyDecodedFrames(AudioConverterRef, uint32_t *ioNumberDataPackets, AudioBufferList *ioData,
                             AudioStreamPacketDescription **, void *userData)
{
    auto *input = static_cast<ConverterInput *>(userData);
    input->list.mNumberBuffers = 1;
    input->list.mBuffers[0].mData = input->chunkBuffer->data();
    input->list.mBuffers[0].mDataByteSize = uint32_t(input->chunkBuffer->size());
    input->list.mBuffers[0].mNumberChannels = input->decoder->decodeFormat().mChannelsPerFrame;
    uint32_t frames =
        input->decoder->readAudio(&input->list, uint32_t(input->chunkBuffer->size()) / input->bytesPerFrame);
    ioData->mBuffers[0] = input->list.mBuffers[0];
    *ioNumberDataPackets = frames;
    return 0;
}

} // namespace

void EncodeOperation::runConversionLoop(
    ZNDecoder &decoder, const ConversionTarget &target, std::vector<uint8_t> &chunkBuffer,
    const std::function<void(const AudioBufferList &chunk, uint32_t frames)> &encodeChunk)
{
    const AudioStreamBasicDescription &f = target.sourceFormat;
    const AudioStreamBasicDescription &g = target.convertedFormat;
    const uint32_t chunkFrames = uint32_t(chunkBuffer.size()) / f.mBytesPerFrame;

    int64_t framesRemaining = totalFrames();

    AudioConverterPtr converter;
    if (target.needsConversion) {
        AudioConverterRef ref = nullptr;
        if (AudioConverterNew(&f, &g, &ref) != 0 || !ref)
            throw ZNException::internalInconsistency(
                localizedString("Could Not Create An Audio Converter.", "Exceptions"));
        converter.reset(ref);
        uint32_t complexity = kAudioConverterSampleRateConverterComplexity_Mastering;
        AudioConverterSetProperty(ref, kAudioConverterSampleRateConverterComplexity, sizeof complexity, &complexity);
        uint32_t quality = kAudioConverterQuality_Max;
        AudioConverterSetProperty(ref, kAudioConverterSampleRateConverterQuality, sizeof quality, &quality);
    }

    std::unique_ptr<ZNChannelMixer> mixer;
    AudioChannelLayoutPtr targetLayout = channelLayoutWithTag(target.layoutTag);
    const AudioChannelLayout *sourceLayout = decoder.channelLayout();
    if (sourceLayout && sourceLayout->mChannelLayoutTag != kAudioChannelLayoutTag_Unknown &&
        sourceLayout->mChannelLayoutTag != target.layoutTag) {
        AudioStreamBasicDescription h = g;
        h.mChannelsPerFrame = target.channels;
        h.mBytesPerFrame = h.mBytesPerPacket = target.bitsPerChannel / 8 * target.channels;
        mixer = ZNChannelMixer::initWithSrcFormat(g, h, sourceLayout, targetLayout.get());
    }
    if (!mixer && target.channels != f.mChannelsPerFrame)
        throw ZNException::internalInconsistency(formatString(
            localizedString("Can Not Convert %u Channels To %u Channels Without A Channel Layout.", "Exceptions"),
            {f.mChannelsPerFrame, target.channels}));

    setCurrentStatus(formatString(localizedString("Encoding %@"), {_settings->outputFormatDescription()}));

    ConverterInput input{&decoder, &chunkBuffer, f.mBytesPerFrame, {}};
    std::vector<uint8_t> converted;
    std::vector<uint8_t> mixed;
    AudioBufferList chunk{};
    chunk.mNumberBuffers = 1;
    for (uint64_t k = 1;; ++k) {
        uint32_t m = 0;
        if (!converter) {
            chunk.mBuffers[0].mData = chunkBuffer.data();
            chunk.mBuffers[0].mDataByteSize = uint32_t(chunkBuffer.size());
            m = decoder.readAudio(&chunk, chunkFrames);
        } else {
            converted.resize(size_t(chunkFrames) * g.mBytesPerFrame);
            chunk.mBuffers[0].mData = converted.data();
            chunk.mBuffers[0].mDataByteSize = uint32_t(converted.size());
            chunk.mBuffers[0].mNumberChannels = g.mChannelsPerFrame;
            uint32_t frames = chunkFrames;
            if (AudioConverterFillComplexBuffer(converter.get(), supplyDecodedFrames, &input, &frames, &chunk,
                                                nullptr) != 0)
                throw ZNException::internalInconsistency("AudioConverterFillComplexBuffer");
            m = chunk.mBuffers[0].mDataByteSize / g.mBytesPerFrame;
        }
        if (decoder.isEndOfFile() && m == 0)
            break;
        if (m == 0) {
            if (converter)
                AudioConverterReset(converter.get());
            continue;
        }
        if (mixer) {
            mixed.resize(size_t(m) * target.channels * target.bitsPerChannel / 8);
            AudioBufferList mixedList{};
            mixedList.mNumberBuffers = 1;
            mixedList.mBuffers[0].mData = mixed.data();
            mixedList.mBuffers[0].mDataByteSize = uint32_t(mixed.size());
            mixedList.mBuffers[0].mNumberChannels = target.channels;
            OSStatus status = mixer->mixFrom(&chunk, &mixedList, m);
            if (status != 0)
                throw ZNException::internalInconsistency(
                    formatString(localizedString("Channel Mixer Failed: %@", "Exceptions"), {statusToString(status)}));
            encodeChunk(mixedList, m);
        } else {
            encodeChunk(chunk, m);
        }
        framesRemaining -= m;
        if (k % 8 == 0) {
            if (isCancelled())
                break;
            setCurrentFrame(totalFrames() - framesRemaining);
            float percent = totalFrames() != 0 ? 100.0f * float(currentFrame()) / float(totalFrames()) : 0.0f;
            setCurrentStatus(formatString(localizedString("Encoding %@ - %0.1f%%"),
                                          {_settings->outputFormatDescription(), double(percent)}));
        }
    }
}
