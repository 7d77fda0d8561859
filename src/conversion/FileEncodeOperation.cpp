// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/FileEncodeOperation.h"

#include "audio/AudioFileService.h"
#include "conversion/BatchOptions.h"
#include "conversion/CodecRegistry.h"
#include "conversion/EncodeOperation.h"
#include "conversion/EncodeOperationDelegate.h"
#include "conversion/EncoderSettings.h"
#include "conversion/MetadataReader.h"
#include "conversion/ZNDecoder.h"
#include "metadata/AudioMetadata.h"
#include "platform/ErrorLog.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/MainThread.h"
#include "platform/TaggingThread.h"
#include "platform/WorkerThreads.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

// Turns one source file into its outputs, one encode operation after another. start keeps the
// batch snapshot and hands main to a worker thread, which builds and queues the operations before
// the first one starts. After that the operations drive the job: the connections made in observe
// bring a finish to operationDidFinish, which counts the result and starts the next operation or,
// after the last, completes the job on the main thread. _operations holds the unfinished
// operations, _pending the ones not yet started and _running the current one, all under _lock.
// Operations are started and cancelled outside that lock, because their signals lead back into
// code that takes it.
FileEncodeOperation::FileEncodeOperation(const QString &fullPath, const QString &topLevelPath)
    : _inFilePath(fullPath), _topLevelPath(topLevelPath), _currentStatus(QFileInfo(fullPath).fileName())
{
}

FileEncodeOperation::~FileEncodeOperation() = default;

void FileEncodeOperation::setCurrentStatus(const QString &status)
{
    _currentStatus.set(status);
    Q_EMIT currentStatusChanged();
}

// Returns the stored record or reads it from the file. The lock is released during the read, so
// other threads can still ask for the operations while the tagging thread works.
std::shared_ptr<AudioMetadata> FileEncodeOperation::metadata()
{
    {
        QMutexLocker locker(&_lock);
        if (_metadata)
            return _metadata;
    }
    const QString path = inFilePath();
    const MetadataReadOptions options =
        _batch ? _batch->options.sourceMetadata : MetadataReadOptions::fromUserDefaults();
    std::shared_ptr<AudioMetadata> loaded;
    TaggingThread::perform([&] { loaded = MetadataReader::metadataFromFile(path, options); });
    QMutexLocker locker(&_lock);
    // Another thread may have stored a record during the read. The stored one wins, so edits
    // passed to setMetadata are not overwritten by the file's tags.
    if (!_metadata)
        _metadata = loaded;
    return _metadata;
}

// Operations receive the record when main creates them, so a replacement has to be set before
// that. Setting null makes the next metadata() call read the file again.
void FileEncodeOperation::setMetadata(std::shared_ptr<AudioMetadata> metadata)
{
    QMutexLocker locker(&_lock);
    _metadata = std::move(metadata);
}

std::vector<std::shared_ptr<EncodeOperation>> FileEncodeOperation::operations() const
{
    QMutexLocker locker(&_lock);
    return _operations;
}

void FileEncodeOperation::setPercentCompleteNumber(float percent)
{
    // A negative percent leaves the unknown flag as it is; zero or more clears it.
    if (percent >= 0)
        _progressUnknown = false;
    // The exchange stores the value and yields the old one in a single step, so an unchanged value
    // emits no signal.
    if (_percentComplete.exchange(percent) != percent)
        Q_EMIT percentCompleteChanged();
}

void FileEncodeOperation::cancel()
{
    setCancelled(true);
}

void FileEncodeOperation::setCancelled(bool cancelled)
{
    _cancelled = cancelled;
    // Clearing the flag does not revive operations that were already cancelled.
    if (!cancelled)
        return;
    // operations() returns a copy, so _lock is free while cancel runs and a finish reported from
    // inside it can take the lock.
    for (const auto &operation : operations())
        operation->cancel();
}

void FileEncodeOperation::start(std::shared_ptr<const BatchSnapshot> batch)
{
    // Without a batch the format list is empty: main then creates no operation and the job simply
    // completes.
    _batch = batch ? std::move(batch)
                   : std::make_shared<const BatchSnapshot>(
                         BatchSnapshot{BatchOptions::fromUserDefaults(), {}, EncoderSettings::Encode});
    // A job cancelled before its start finishes at once, with no worker and no isExecutingChanged.
    if (_cancelled) {
        _finished = true;
        Q_EMIT isFinishedChanged();
        _success = true;
        return;
    }
    _executing = true;
    Q_EMIT isExecutingChanged();
    // Planning reads the source's tags: on a worker, so that the main thread
    // never waits for the tagging thread.
    WorkerThreads::run([self = shared_from_this()] { self->main(); });
}

void FileEncodeOperation::completeOperation()
{
    // Both flags change before either signal goes out, so an observer of one signal already reads
    // the final state of both.
    _executing = false;
    _finished = true;
    Q_EMIT isFinishedChanged();
    Q_EMIT isExecutingChanged();
}

const CodecDescriptor *FileEncodeOperation::metadataUpdateCodec(const QString &path)
{
    return CodecRegistry::codecForFile(path);
}

bool FileEncodeOperation::sameTypeRuleSkips(const QString &path, const EncoderSettings &settings)
{
    // Case is ignored on both sides: a source named song.FLAC matches a record whose extension is
    // flac.
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension != settings.extension().toLower())
        return false;
    const CodecDescriptor *codec = CodecRegistry::codecForExtension(extension);
    if (!codec || !codec->containersHoldSeveralCodings)
        return true;
    // The same container can hold different codings (ALAC and AAC in m4a):
    // skip only when the coding is the same too, or cannot be read.
    std::unique_ptr<AudioFileReader> reader = AudioFileService::openForReading(path);
    const uint32_t formatID = reader ? reader->dataFormat().mFormatID : 0;
    // With an AAC source in m4a and an Apple Lossless record for m4a, the IDs differ ('aac '
    // against 'alac'), so the result is false and the file is encoded.
    return formatID == 0 || formatID == settings.formatID();
}

void FileEncodeOperation::main()
{
    const auto self = shared_from_this();
    const QString path = inFilePath();
    // This pointer shares ownership of the whole snapshot while pointing at its options member, so
    // an operation holding it keeps the snapshot alive.
    const auto options = std::shared_ptr<const BatchOptions>(_batch, &_batch->options);
    const bool skipSameType = options->skipFilesOfSameType;

    bool created = false;
    for (const auto &settings : _batch->formats) {
        const bool metadataOnly = settings->encoderAction() == EncoderSettings::UpdateMetadataOnly;
        // A metadata update runs even when its record is disabled, and the same-type rule below
        // does not apply to it either.
        if (!metadataOnly && !settings->enabled())
            continue;
        if (skipSameType && !metadataOnly && sameTypeRuleSkips(path, *settings))
            continue;

        const CodecDescriptor *codec = metadataOnly ? metadataUpdateCodec(path) : settings->outputCodec();
        CodecDescriptor::EncodeOperationFactory create = nullptr;
        if (codec)
            create = metadataOnly ? codec->createMetadataUpdate : codec->createEncodeOperation;
        std::shared_ptr<EncodeOperation> operation = create ? create(path, _topLevelPath) : nullptr;
        if (!operation) {
            if (metadataOnly) {
                // Saying nothing here would let the batch report success.
                ErrorLog::logMessage(formatString(
                    localizedString(
                        "The Tags Of %@ Can Not Be Updated: Zelvanto Writes No Tags Into Files Of This Kind"),
                    {path}));
                _success = false;
                ++_failedEncodes;
                MainThread::perform([this] { completeOperation(); });
                return;
            }
            if (codec) {
                // A known format whose encoder is not part of this build: say so
                // and count it as a failure rather than silently producing nothing.
                ErrorLog::logMessage(
                    formatString(localizedString("The %@ Encoder Is Not Available In This Build.  Skipping File: %@"),
                                 {settings->outputFormatDescription(), path}));
                _success = false;
                ++_failedEncodes;
            }
            continue;
        }
        operation->setSettings(settings);
        operation->setBatchOptions(options);
        operation->setDelegate(_delegate);
        // The first pass may read the file here; later passes get the record already stored, so
        // the operations share one.
        operation->setMetadata(metadata());
        // Connected before the operation can start, so that no finish is missed.
        observe(operation);
        {
            QMutexLocker locker(&_lock);
            _operations.push_back(operation);
            _pending.push_back(operation);
        }
        created = true;
        // One tag update per source is enough; further formats are not looked at.
        if (metadataOnly)
            break;
    }

    if (!created) {
        // The posted call holds self, because main may have returned before it runs.
        MainThread::post([self] { self->completeOperation(); });
        return;
    }
    // Starting waits until the list is complete. If an operation finished while formats were still
    // being added, _operations could be empty and the job would complete too early.
    startNextOperation();
}

void FileEncodeOperation::startNextOperation()
{
    std::shared_ptr<EncodeOperation> next;
    {
        QMutexLocker locker(&_lock);
        // At most one operation runs at a time; a call while one is running changes nothing.
        if (_running || _pending.empty())
            return;
        next = _pending.front();
        _pending.pop_front();
        _running = next;
    }
    // Covers a cancel that arrived while main was still building the list. The operation is
    // started all the same, since the job completes only once its operations have reported their
    // finish.
    if (_cancelled)
        next->cancel();
    next->start();
}

void FileEncodeOperation::observe(const std::shared_ptr<EncodeOperation> &operation)
{
    // The handlers capture a plain pointer: a shared one stored in the operation's own connection
    // would keep the operation alive. Direct connections run them on the emitting thread.
    EncodeOperation *op = operation.get();
    connect(
        op, &EncodeOperation::isFinishedChanged, this,
        [this, op] {
            if (op->isFinished())
                operationDidFinish(op);
        },
        Qt::DirectConnection);
    connect(
        op, &EncodeOperation::waitingUserInputChanged, this,
        [this, op] {
            if (op->waitingUserInput() && _delegate)
                MainThread::perform([this, op] { _delegate->waitingUserInputDidChange(op); });
        },
        Qt::DirectConnection);
    connect(
        op, &EncodeOperation::currentFrameChanged, this, [this, op] { operationFrameChanged(op); },
        Qt::DirectConnection);
    connect(
        op, &EncodeOperation::currentStatusChanged, this,
        [this, op] {
            setCurrentStatus(formatString("%@ - %@", {QFileInfo(inFilePath()).fileName(), op->currentStatus()}));
        },
        Qt::DirectConnection);
}

void FileEncodeOperation::operationFrameChanged(EncodeOperation *operation)
{
    float done = float(_successfulEncodes + _failedEncodes + _skippedEncodes);
    float remaining;
    {
        QMutexLocker locker(&_lock);
        remaining = float(_operations.size());
    }
    float fraction =
        operation->totalFrames() != 0 ? float(operation->currentFrame()) / float(operation->totalFrames()) : 0.0f;
    // The running operation is still in _operations. With three formats, one done and the second
    // half way, this gives (1 + 0.5) / (1 + 2) = 0.5. A format whose encoder was unavailable
    // counts as done from the outset.
    setPercentCompleteNumber((done + fraction) / (done + remaining));
}

void FileEncodeOperation::operationDidFinish(EncodeOperation *operation)
{
    if (!operation->success()) {
        _success = false;
        ++_failedEncodes;
    } else if (operation->skipped()) {
        ++_skippedEncodes;
    } else {
        ++_successfulEncodes;
        if (operation->outputVerified())
            ++_verifiedEncodes;
        else if (operation->verifiesOutput())
            _unverifiedOutput = true;
    }
    // When the output replaced the source, trashing the original would trash the result, so this
    // flag blocks it below.
    if (operation->inFilePath() == operation->outFilePath())
        _reEncodeToSamefile = true;
    // Overwritten at each finish, so it tells about the latest operation only; _skippedEncodes has
    // the total.
    _skipped = operation->skipped();

    // Erasing the entry and resetting _running may drop the last other references, while the
    // operation is still emitting its signal and is read again below.
    std::shared_ptr<EncodeOperation> keepAlive;
    bool last;
    {
        QMutexLocker locker(&_lock);
        for (auto it = _operations.begin(); it != _operations.end(); ++it)
            if (it->get() == operation) {
                keepAlive = *it;
                _operations.erase(it);
                break;
            }
        if (_running.get() == operation)
            _running.reset();
        last = _operations.empty();
    }
    disconnect(operation, nullptr, this, nullptr);
    if (!last) {
        // The next operation is started from inside the finished one's signal, on that thread.
        startNextOperation();
        return;
    }

    // Only once every output of the source was written (none left from
    // before, in place of one) and every lossless one verified.
    if (_batch->options.deleteOriginal && _success && !_reEncodeToSamefile && !_cancelled && _skippedEncodes == 0 &&
        !_unverifiedOutput) {
        // _success is also false when main found an encoder unavailable, so the original stays in
        // that case too. This has to come before _inFilePath can change below.
        QFile::moveToTrash(inFilePath());
    }
    // A tag update may leave the file under another path; the job follows it, so a later run finds
    // the file.
    if (operation->settings() && operation->settings()->encoderAction() == EncoderSettings::UpdateMetadataOnly)
        _inFilePath.set(operation->outFilePath());
    MainThread::perform([this] { completeOperation(); });
}

void FileEncodeOperation::resetOperation()
{
    std::vector<std::shared_ptr<EncodeOperation>> toCancel;
    {
        QMutexLocker locker(&_lock);
        // The copy keeps the operations alive after the lists are cleared and lets them be
        // cancelled without the lock.
        toCancel = _operations;
        for (const auto &op : _pending)
            toCancel.push_back(op);
        _pending.clear();
        _operations.clear();
        _running.reset();
    }
    // The record stays: it may hold the user's edits.
    _currentStatus.set(QFileInfo(inFilePath()).fileName());
    for (const auto &operation : toCancel) {
        // Disconnected first, because a finish reported during cancel would otherwise reach
        // operationDidFinish and count towards the job being reset.
        disconnect(operation.get(), nullptr, this, nullptr);
        operation->cancel();
    }
    // Left set, this flag would make the next start finish at once without encoding.
    _cancelled = false;
    _success = true;
    _skipped = false;
    _finished = false;
    _executing = false;
    _reEncodeToSamefile = false;
    _failedEncodes = 0;
    _successfulEncodes = 0;
    _skippedEncodes = 0;
    _verifiedEncodes = 0;
    _unverifiedOutput = false;
    _percentComplete = 0;
    _progressUnknown = false;
}
