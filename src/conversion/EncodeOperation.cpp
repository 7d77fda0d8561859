// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/EncodeOperation.h"

#include "audio/AudioConverter.h"
#include "audio/BackgroundLoudnessMeter.h"
#include "audio/LoudnessMeter.h"
#include "audio/PCMHash.h"
#include "audio/ReplayGainValues.h"
#include "audio/ZNChannelMixer.h"
#include "conversion/BatchOptions.h"
#include "conversion/CodecRegistry.h"
#include "conversion/EncodeOperationDelegate.h"
#include "conversion/EncoderSettings.h"
#include "conversion/LoudnessTagging.h"
#include "conversion/MetadataReader.h"
#include "conversion/OutputPathClaims.h"
#include "conversion/OutputPaths.h"
#include "conversion/ZNDecoder.h"
#include "metadata/AudioMetadata.h"
#include "metadata/TagFileUpdate.h"
#include "naming/NamingScheme.h"
#include "naming/OutputFormatFacts.h"
#include "platform/ErrorLog.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/MainThread.h"
#include "platform/TaggingThread.h"
#include "platform/TemporaryFiles.h"
#include "platform/WorkerThreads.h"
#include "platform/ZNException.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The untranslated format is the lookup key, so the arguments are filled in after the translation
// has been found.
void logLocalized(const QString &format, std::initializer_list<FormatArgument> arguments)
{
    ErrorLog::logMessage(formatString(localizedString(format.toUtf8().constData()), arguments));
}

// A file that cannot be opened and an empty one both give an empty array, which attachResourceFork
// treats alike.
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

// The AppleDouble companion "._name" beside a file, where libsndfile keeps
// the resource fork of a Sound Designer II file.
QString resourceForkCompanion(const QString &path)
{
    // For example, "/music/a.sd2" gives "/music/._a.sd2".
    const QFileInfo info(path);
    return info.absolutePath() + "/._" + info.fileName();
}

// Tests only: names the frame of the encoder's input whose first sample is
// changed after it was hashed, so that verification has a fault to find.
// Read only while an output is verified, so it never yields a kept output.
constexpr const char *kCorruptedFrameVariable = "ZELVANTO_TEST_CORRUPT_ENCODER_INPUT_FRAME";

QString exceptionText(const std::exception &e)
{
    // A ZNException already holds its reason as a QString; what() of other exceptions is read as
    // UTF-8.
    if (auto *z = dynamic_cast<const ZNException *>(&e))
        return z->reason();
    return QString::fromUtf8(e.what());
}

} // namespace

// Only records the two paths. The settings have to be in place before a run: start() supplies
// default options when there are none, but no settings.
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
    // 0 marks a width without a buffer size. A chunk buffer that small would make
    // runConversionLoop ask for zero frames per pass.
    default:
        return 0;
    }
}

QString EncodeOperation::displayName(const QString &path)
{
    // The whole path: the same name may be in many folders of a batch.
    return QFileInfo(path).absoluteFilePath();
}

void EncodeOperation::setCurrentStatus(const QString &status)
{
    if (_currentStatus.change(status))
        Q_EMIT currentStatusChanged();
}

void EncodeOperation::setCurrentFrame(int64_t frame)
{
    // The exchange stores the value and yields the old one in a single step, so two threads
    // setting the same new frame emit one signal between them.
    if (_currentFrame.exchange(frame) != frame)
        Q_EMIT currentFrameChanged();
}

void EncodeOperation::publishProgress(int64_t frame)
{
    // Every published change queues events to the main thread (the queue's
    // row, the command line's status), whose display refreshes five times a
    // second at most: more often only adds contention for its event queue,
    // which costs a batch of 15 jobs several per cent. Between publications
    // the frame is still stored for readers that poll it.
    constexpr auto kInterval = std::chrono::milliseconds(100);
    const auto now = std::chrono::steady_clock::now();
    // A zero time point means nothing has been published yet, so the first call goes through.
    // After a publication at 0 ms, a call at 40 ms only stores its frame and one at 120 ms
    // publishes again.
    if (_progressPublished.time_since_epoch().count() != 0 && now - _progressPublished < kInterval) {
        _currentFrame = frame;
        return;
    }
    _progressPublished = now;
    setCurrentFrame(frame);
    // 441000 of 1764000 frames shows as 25.0%. An unknown total of 0 shows 0% instead of dividing
    // by zero.
    const float percent = totalFrames() > 0 ? 100.0f * float(frame) / float(totalFrames()) : 0.0f;
    setCurrentStatus(formatString(localizedString("Encoding %@ - %0.1f%%"),
                                  {_settings->outputFormatDescription(), double(percent)}));
}

void EncodeOperation::setTotalFrames(int64_t frames)
{
    _totalFrames = frames;
}

// Returns the operation's shared record, reading it from the source on first use. The lock is not
// held while the file is read, so two threads may both load it; the record stored first wins and
// both callers receive that one. A null result is not remembered, so the next call reads the file
// again.
std::shared_ptr<AudioMetadata> EncodeOperation::metadata()
{
    {
        QMutexLocker locker(&_lock);
        if (_metadata)
            return _metadata;
    }
    std::shared_ptr<AudioMetadata> loaded;
    const MetadataReadOptions options = _options ? _options->sourceMetadata : MetadataReadOptions::fromUserDefaults();
    // The lambda fills a local variable that is used right afterwards, so perform has to finish
    // the work before it returns.
    TaggingThread::perform([&] { loaded = MetadataReader::metadataFromFile(_inFilePath, options); });
    {
        QMutexLocker locker(&_lock);
        if (!_metadata)
            _metadata = loaded;
        loaded = _metadata;
    }
    // Emitted after the lock is released, so a directly connected slot can call metadata() without
    // blocking on its own thread.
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

// Tags the finished temporary file, not the final output, so a file reaches its final name with
// its tags already in it. Runs inside TaggingThread::perform, called from runCommonSkeleton.
void EncodeOperation::writeMetadata()
{
    const QString path = tempFilePath();
    // A cancelled run has had its temporary file removed and its path cleared, which leaves
    // nothing to tag.
    if (path.isEmpty() || !QFile::exists(path))
        return;
    auto record = metadata();
    if (!record)
        return;
    // Without a finished measurement, because it was off or failed, the record is written as it
    // is.
    if (!_loudnessMeter) {
        writeTags(QFile::encodeName(path), *record);
        return;
    }
    // The job's record is shared with its other outputs: the values go into
    // a copy of it. Album values follow once every file of the album is done.
    const std::unique_ptr<AudioMetadata> measured = record->copy();
    ReplayGainTags::apply(ReplayGainValues::forTrack(*_loudnessMeter),
                          LoudnessTagging::familyForCodec(CodecRegistry::outputCodec(_settings->encoderType())),
                          *measured);
    writeTags(QFile::encodeName(path), *measured);
}

// Has to run before the first read from the decoder, since the meter sees only the frames that
// pass through the tap. The tap's lambda holds its own reference to the meter, so the meter
// outlives a reset of _meterThread for as long as the tap exists.
void EncodeOperation::startLoudnessMeter(ZNDecoder &decoder)
{
    // An operation can be started again after park(), so results of an earlier run are dropped
    // first.
    _loudnessMeter.reset();
    _meterThread.reset();
    // The track values end up in the tags, so nothing is measured when no tags are written.
    if (_options->replayGainMode == BatchOptions::ReplayGainMode::Off || !_options->writeMetadata)
        return;
    try {
        _meterThread = std::make_shared<BackgroundLoudnessMeter>(decoder.decodeFormat(), decoder.channelLayout());
    } catch (const std::exception &e) {
        // The conversion goes on; the output carries the source's tags as they are.
        logLocalized("Could Not Measure The Loudness Of %@: %@", {displayName(_inFilePath), exceptionText(e)});
        return;
    }
    // The samples as the decoder delivers them, before any rate, width or
    // channel conversion.
    decoder.setPCMTap([meter = _meterThread](std::span<const std::byte> pcm) { meter->addFrames(pcm); });
}

void EncodeOperation::finishLoudnessMeter()
{
    if (!_meterThread)
        return;
    try {
        // If this throws, _loudnessMeter stays null and writeMetadata falls back to the unmeasured
        // record.
        _loudnessMeter = _meterThread->finish();
    } catch (const std::exception &e) {
        logLocalized("Could Not Measure The Loudness Of %@: %@", {displayName(_inFilePath), exceptionText(e)});
    }
    _meterThread.reset();
}

QString EncodeOperation::expandFormat(const QString &format, bool fileNameForm)
{
    const OutputFormatFacts facts = _settings->namingFacts();
    // The temporary pointer returned by metadata() keeps the record alive until the call ends,
    // even if setMetadata replaces it meanwhile.
    return expandFormatSpecifiers(format, metadata().get(), &facts, _inFilePath, fileNameForm, _options->naming);
}

std::optional<QString> EncodeOperation::encodedByText(const char *format, const char *libraryVersion) const
{
    if (!_options->writeEncodedByMetadataTag)
        return std::nullopt;
    // The library version fills the first placeholder and the application version the second, so a
    // format has to name them in that order.
    return formatString(localizedString(format), {libraryVersion, QCoreApplication::applicationVersion()});
}

std::optional<QString> EncodeOperation::commentText()
{
    // The expanded format string takes the place of the source's comment; the two are not joined.
    if (_options->writeFormatStringToComments)
        return expandFormat(_options->commentsFormatString, false);
    auto record = metadata();
    return record ? record->trackComment() : std::nullopt;
}

void EncodeOperation::start()
{
    // An operation cancelled before its start counts as a success and goes straight to finished.
    // _executing was not set by this call, so no isExecutingChanged is emitted.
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
    // Starting is also how a parked operation resumes, so its waiting state ends here.
    setWaitingUserInput(false);
    if (!_options)
        _options = std::make_shared<BatchOptions>(BatchOptions::fromUserDefaults());
    // The captured pointer keeps the operation alive until main() returns. It requires that the
    // operation is already owned by a shared_ptr; shared_from_this() throws otherwise.
    WorkerThreads::run([self = shared_from_this()] { self->main(); });
}

void EncodeOperation::setWaitingUserInput(bool waiting)
{
    if (_waitingUserInput.exchange(waiting) != waiting)
        Q_EMIT waitingUserInputChanged();
}

// Both flags change before either signal goes out, so a slot on the first signal already sees the
// final state. The run reaches this through onMainThread as its last step.
void EncodeOperation::completeOperation()
{
    _executing = false;
    _finished = true;
    Q_EMIT isFinishedChanged();
    Q_EMIT isExecutingChanged();
}

// Ends the run without finishing the operation: _finished stays untouched and _executing is
// cleared, which lets start() run it again once the question is answered.
void EncodeOperation::park()
{
    _executing = false;
    Q_EMIT isExecutingChanged();
    _waitingUserInput = true;
    Q_EMIT waitingUserInputChanged();
}

// Returns true when outFilePath() is settled and the run may go on. False means the run has
// already been ended here, either completed as skipped or parked, so the caller must return
// without completing it again.
bool EncodeOperation::determineOutputPath()
{
    // A path chosen earlier stands, as when a parked operation is started again.
    if (!outFilePath().isEmpty())
        return true;
    const QString candidate =
        OutputPaths::plannedPath(_inFilePath, _topLevelPath, *_settings, *_options, metadata().get());
    OutputPathClaims *claims = _delegate ? &_delegate->outputPathClaims() : nullptr;
    // Without a delegate there is no batch to share names with, and the file system alone decides
    // what is free.
    auto claimFree = [claims](const QString &path) {
        return claims ? claims->claimFree(path) : uniquePathForPath(path);
    };

    // An output that would be its source replaces it only when asked to; a
    // numbered copy beside it would be taken for a source by the next run.
    if (candidate == _inFilePath) {
        if (!_options->replaceSource) {
            logLocalized("The Output Would Replace Its Source.  Skipping File: %@", {_inFilePath});
            // A skipped file is a success: nothing failed, and _skipped tells the two apart.
            _success = true;
            _skipped = true;
            onMainThread([this] { completeOperation(); });
            return false;
        }
        setOutFilePath(candidate);
        setReplacesExistingOutput(true);
        // Claimed even though the name is not new, so that another output of the batch does not
        // settle on it too.
        if (claims)
            claims->claim(candidate);
        return true;
    }
    // Free, or taken by another output of this batch: the next free name.
    if ((claims && claims->isClaimed(candidate)) || !fileExistsAtPath(candidate)) {
        setOutFilePath(claimFree(candidate));
        return true;
    }

    // A file from before the batch: replaced, asked about (the answer
    // decides whether it is claimed), or kept with a numbered name beside it.
    _outputFileExistedBeforeEncode = true;
    switch (_options->existingOutput) {
    case BatchOptions::ExistingOutput::Ask:
        // Storing the path makes the next run pass the check at the top. If the replace flag is
        // not set by then, the move keeps the old file and places the output under another free
        // name.
        setOutFilePath(candidate);
        park();
        return false;
    case BatchOptions::ExistingOutput::Replace:
        setOutFilePath(candidate);
        if (claims)
            claims->claim(candidate);
        setReplacesExistingOutput(true);
        return true;
    case BatchOptions::ExistingOutput::Skip:
        // The path names the existing file, although this run writes nothing to it.
        setOutFilePath(candidate);
        _success = true;
        _skipped = true;
        onMainThread([this] { completeOperation(); });
        return false;
    // Leaves the switch for the claim of a free name below.
    case BatchOptions::ExistingOutput::KeepBoth:
        break;
    }
    setOutFilePath(claimFree(candidate));
    return true;
}

void EncodeOperation::main()
{
    runCommonSkeleton();
}

// The operation's name becomes part of the lookup key, while the two %@ stay in place for the path
// and the error that runCommonSkeleton supplies.
QString EncodeOperation::decoderRaisedFormat() const
{
    return abortingOperationName() + " Encode Operation Aborting.  Could Not Initialize Decoder For: %@ Error: %@";
}

QString EncodeOperation::noDecoderFormat() const
{
    return abortingOperationName() + " Encode Operation Aborting.  Could Not Initialize Decoder For: %@";
}

QString EncodeOperation::outputErrorText(const char *message, int error)
{
    QString text = localizedString(message, "Exceptions");
    // The full stop gives way to the system's text: "Writing Failed." with ENOSPC becomes "Writing
    // Failed: No space left on device".
    if (text.endsWith('.'))
        text.chop(1);
    return text + ": " + QString::fromLocal8Bit(std::strerror(error));
}

void EncodeOperation::raiseOutputError(const char *message, int error)
{
    // The code and its text also travel as separate entries, so a handler need not parse the
    // message.
    throw ZNException(ZNException::IO, outputErrorText(message, error),
                      {{"errorCode", error}, {"errorString", QString::fromLocal8Bit(std::strerror(error))}});
}

QString EncodeOperation::failureMessage(EncodePhase, const QString &reason) const
{
    // The complete sentence, operation name included, is the key for the translation.
    const QString format = operationName() + " Encode Operation Failed To Encode File: %@.  Error: %@";
    return formatString(localizedString(format.toUtf8().constData()), {displayName(_inFilePath), reason});
}

FileHandle EncodeOperation::openOutputStream(const QString &path, const char *mode)
{
    // Cleared first, so that a failure which sets no errno is not reported with a left-over one.
    errno = 0;
    FileHandle stream(std::fopen(QFile::encodeName(path).constData(), mode));
    if (!stream) {
        // Saved at once, because building the message may itself change errno.
        const int error = errno;
        throw ZNException(
            ZNException::IO,
            formatString(localizedString("Unable to create the output file: %s", "Exceptions"), {std::strerror(error)}),
            {{"errorCode", error}, {"errorString", QString::fromLocal8Bit(std::strerror(error))}});
    }
    return stream;
}

// Carries one operation from source to placed output on the worker thread: settle the path, open
// the decoder, encode into a temporary file, then tag, verify and move it. _success gates the
// later stages, and exceptions from decoding, encoding and finishing become log messages. Every
// path out either completes the operation on the main thread or, when the user has to be asked,
// parks it.
void EncodeOperation::runCommonSkeleton()
{
    if (_settings->encoderAction() == EncoderSettings::UpdateMetadataOnly) {
        updateMetadataOnly();
        return;
    }
    const QString description = _settings->outputFormatDescription();
    setCurrentStatus(formatString(localizedString("Preparing To Encode %@"), {description}));
    // determineOutputPath has already completed or parked the operation.
    if (!determineOutputPath())
        return;
    // -1 lies below any real frame number, so the first published frame counts as a change even if
    // it is 0.
    setCurrentFrame(-1);

    std::unique_ptr<ZNDecoder> decoder;
    try {
        // Checked ahead of the decoder, so a missing file or a folder is reported with the
        // system's reason rather than a decoder's complaint about its format.
        ZNDecoder::requireReadableFile(_inFilePath);
        decoder = ZNDecoder::decoderWithFilename(_inFilePath, _options->settings);
    } catch (const std::exception &e) {
        logLocalized(decoderRaisedFormat(), {_inFilePath, exceptionText(e)});
        // encode() has not run, so this run has no temporary file to remove.
        onMainThread([this] { completeOperation(); });
        return;
    }
    if (!decoder) {
        logLocalized(noDecoderFormat(), {_inFilePath});
        onMainThread([this] { completeOperation(); });
        return;
    }

    startLoudnessMeter(*decoder);
    try {
        encode(*decoder);
        // Also reached after a cancellation, because the chunk loop then simply ends; the stage
        // after encoding removes the partial file.
        _success = true;
    } catch (const AbortedEncode &) {
        // An aborted encode ends without a log message from here.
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
        // Logged only if encoding had succeeded until now; otherwise the first reason has been
        // logged already and this one would merely follow from it.
        if (_success)
            ErrorLog::logMessage(failureMessage(EncodePhase::Encoding, exceptionText(e)));
        _success = false;
    }
    // The decoder goes before the meter is finished, so no further frames can arrive through the
    // tap.
    decoder.reset();
    finishLoudnessMeter();

    if (_success) {
        try {
            // Clearing the temporary path turns the tagging and moving steps below into no-ops for
            // a cancelled run.
            deletePartiallyEncodedFileIfCancelled();
            if (_options->writeMetadata) {
                setCurrentStatus(formatString(localizedString("%@ - Writing Metadata"), {description}));
                // Loads the record before entering the tagging thread, where writeMetadata asks
                // for it again and then finds it cached.
                metadata();
                TaggingThread::perform([this] { writeMetadata(); });
            }
            // Verified as it will be placed: with its tags, before the move.
            if (verifiesOutput() && !isCancelled()) {
                setCurrentStatus(formatString(localizedString("%@ - Verifying"), {description}));
                _outputVerified = verifyOutput();
                // A false result keeps the file from being moved, and the clean-up at the end
                // removes it.
                _success = _outputVerified.load();
            }
            if (_success) {
                setCurrentStatus(formatString(localizedString("%@ - Moving To Output Location"), {description}));
                // The move reports a failure by clearing _success instead of throwing, which is
                // why the steps below test it again.
                moveEncodedFileToOutputLocation();
            }
            // _outputVerified implies that _encodedHash exists, since verifyOutput fails without
            // it.
            if (_success && _outputVerified)
                logLocalized("Verified %@: Decoded Again, The %@ Output Matches The %lld Frames Its Encoder Received.",
                             {displayName(outFilePath()), description, _encodedHash->frames()});
            if (_success && _options->saveAlbumArtworkToFile)
                saveAlbumArtworkToFile();
            if (_success && _options->addToMusicLibrary && isMusicLibraryCompatible() && _delegate)
                _delegate->addToMusicLibrary(*this);
            // Comes after the move, so the delegate finds the output under its final path.
            if (_success && !isCancelled() && _loudnessMeter && _delegate &&
                _options->replayGainMode == BatchOptions::ReplayGainMode::Album)
                _delegate->loudnessMeasured(*this);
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
    const QString temp = tempFilePath();
    if (temp.isEmpty() || temp == _inFilePath)
        return;
    QFile::remove(temp);
    // The side file is named after the temporary file, so it would be left behind if only the main
    // file were removed.
    QFile::remove(resourceForkCompanion(temp));
    TemporaryFiles::forget(temp);
    // With the path cleared, a second call returns at once; a failed move relies on this, as
    // runCommonSkeleton calls here again.
    setTempFilePath({});
}

// Writes the edited record into the source and, if asked, renames the source by the naming scheme.
// No decoder or encoder takes part. As in the full run, each way out either completes the
// operation or has been ended by determineOutputPath.
void EncodeOperation::updateMetadataOnly()
{
    _success = true;
    // Naming the source as the temporary file makes removeTemporaryFile and the move leave it
    // alone, as both test for that case.
    setTempFilePath(_inFilePath);

    if (_options->useCustomNamingScheme && _options->renameAfterUpdatingMetadata) {
        if (!determineOutputPath())
            return;
        QFileInfo out(outFilePath());
        QString sourceExtension = QFileInfo(_inFilePath).suffix();
        // The planned name has the output format's extension, but the audio stays as it is:
        // "/out/01. Song.flac" planned for a source "x.mp3" becomes "/out/01. Song.mp3". A source
        // without an extension gets no dot.
        setOutFilePath(out.path() + "/" + out.completeBaseName() +
                       (sourceExtension.isEmpty() ? QString() : "." + sourceExtension));
    } else {
        setOutFilePath(_inFilePath);
    }

    // The record goes back into the source itself: only what was edited
    // changes, through a copy that replaces the source when it is complete.
    const std::shared_ptr<AudioMetadata> record = metadata();
    const std::optional<QString> comment = commentText();
    TagFileUpdate::Options updateOptions;
    const long long id3v2Choice = _options->settings.integerForKey("WriteMP3ID3v2TagVersion");
    // Settings of 2 and 3 both give version 3; any other number, 0 included, gives 4.
    updateOptions.newID3v2Version = id3v2Choice == 2 || id3v2Choice == 3 ? 3 : 4;
    bool written = false;
    QString error;
    // The file as it is, read as the record was, except that a cover found
    // beside it counts as new: asking for folder covers embeds them. A
    // title taken from the file name is no edit and is not written.
    MetadataReadOptions fileAsItIs = _options->sourceMetadata;
    fileAsItIs.readAlbumArtworkFromFile = false;
    // No exception may leave the operation's thread.
    TaggingThread::perform([&] {
        try {
            // The file is read afresh because the cached record may hold edits; the update needs
            // both states to find what changed.
            const std::shared_ptr<AudioMetadata> current = MetadataReader::metadataFromFile(_inFilePath, fileAsItIs);
            written = record && TagFileUpdate::update(_inFilePath, *current, *record, comment, updateOptions, &error);
        } catch (const std::exception &e) {
            error = formatString(localizedString("The Tags Of %@ Can Not Be Updated: %@"),
                                 {displayName(_inFilePath), exceptionText(e)});
        }
    });
    if (!written) {
        ErrorLog::logMessage(error);
        _success = false;
        onMainThread([this] { completeOperation(); });
        return;
    }

    const QString target = outFilePath();
    // The temporary path is still the source's, so this asks whether the file is to get a new
    // name.
    if (target != tempFilePath()) {
        // The folder may come back under a different name than planned, and the file follows it
        // there. If none comes back, the planned path is tried and the rename reports what is
        // wrong.
        QString folder = createDirectoriesForPath(QFileInfo(target).absolutePath(), _options->naming.safety);
        const QString wanted = folder.isEmpty() ? target : folder + "/" + QFileInfo(target).fileName();
        // The renamed file never replaces another: a name that is taken gets
        // the next free number.
        OutputPathClaims *claims = _delegate ? &_delegate->outputPathClaims() : nullptr;
        QString destination = wanted;
        int error = 0;
        // A new name is derived from the wanted one on each pass, not from the last attempt, so
        // numbers do not pile up. Any error other than EEXIST ends the loop.
        while ((error = renameWithoutReplacing(_inFilePath, destination)) == EEXIST)
            destination = claims ? claims->claimFree(wanted) : uniquePathForPath(wanted);
        if (error != 0) {
            logLocalized("Could Not Move Encoded File To Folder %@.  Error: %@",
                         {QFileInfo(destination).absolutePath(), QString::fromLocal8Bit(std::strerror(error))});
            // The new tags are in the source by now; only the rename has failed, and the file
            // keeps its old name.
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

// Gives the finished temporary file its final name. Failure is reported through _success and the
// log, after which the temporary file is removed. On success outFilePath() holds the name really
// used, which may differ from the planned one.
void EncodeOperation::moveEncodedFileToOutputLocation()
{
    const QString temp = tempFilePath();
    // Nothing to place: the run was cancelled, or the path is the source itself.
    if (temp.isEmpty() || temp == _inFilePath || !QFileInfo::exists(temp))
        return;
    // The resource fork (libsndfile's Sound Designer II description) becomes
    // the file's attribute, and goes beside the output under its final name,
    // where libsndfile reads it back.
    const QString resourceFork = resourceForkCompanion(temp);
    const bool hasResourceFork = QFileInfo::exists(resourceFork);
    // The attribute belongs to the file, not to its name, so it stays attached through the rename.
    if (hasResourceFork)
        attachResourceFork(temp, resourceFork);
    // Done before the rename, so the output does not appear under its final name with the
    // permissions of a temporary file.
    giveNewFilePermissions(temp);

    const QString out = outFilePath();
    OutputPathClaims *claims = _delegate ? &_delegate->outputPathClaims() : nullptr;
    QString placed = out;
    int error = 0;
    if (replacesExistingOutput()) {
        // The old file goes to the trash only now that its successor is
        // complete; where there is no trash the rename replaces it.
        if (fileExistsAtPath(out))
            QFile::moveToTrash(out);
        error = renameReplacing(temp, out);
    } else {
        // Something outside the batch may take the name first: the next free one then.
        while ((error = renameWithoutReplacing(temp, placed)) == EEXIST)
            placed = claims ? claims->claimFree(out) : uniquePathForPath(out);
    }
    if (error != 0) {
        logLocalized("Could Not Move Encoded File To Folder %@.  Error: %@",
                     {QFileInfo(out).absolutePath(), QString::fromLocal8Bit(std::strerror(error))});
        _success = false;
        removeTemporaryFile();
        return;
    }
    // The file is no longer temporary: with the path cleared, a later removeTemporaryFile cannot
    // touch the placed output.
    TemporaryFiles::forget(temp);
    setTempFilePath({});
    setOutFilePath(placed);
    if (hasResourceFork)
        renameReplacing(resourceFork, resourceForkCompanion(placed));
}

// Creates the output folder and, inside it, the temporary file the encoder writes to.
// outFilePath() must be settled first and may be changed here.
QString EncodeOperation::createTemporaryOutputFile()
{
    const QString out = outFilePath();
    const QString folder = createDirectoriesForPath(QFileInfo(out).absolutePath(), _options->naming.safety);
    // If the folder was created under another name, the output path has to follow, or the move
    // would look for a folder that is not there.
    if (!folder.isEmpty() && folder != QFileInfo(out).absolutePath())
        setOutFilePath(folder + "/" + QFileInfo(out).fileName());
    // Placed beside the output, so that the final step is a rename within one folder and not a
    // copy between file systems.
    const QString temp = createTemporaryFileBeside(outFilePath());
    // From here on the clean-up after a failure or a cancellation can find the file.
    setTempFilePath(temp);
    return temp;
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
    // An image type missing from the table is saved as "jpg".
    QString extension = extensions.value(artwork->mimeType(), "jpg");
    // The name is shortened with the extension's length in mind, for example 4 for "tiff".
    QString name = OutputPaths::fitComponentsToFileSystem(expandFormat(_options->albumArtworkFileName, true),
                                                          int(extension.size()));
    // Uses the output path as it is after the move, so the image lands beside the placed file.
    QString path = QFileInfo(outFilePath()).absolutePath() + "/" + name + "." + extension;
    artwork->writeToFile(path);
}

// Returns the mixer that takes the source's channels to the target's, or null when the samples can
// go to the encoder as they are. target.convertedFormat has to be filled in before the call.
std::shared_ptr<ZNChannelMixer> EncodeOperation::channelMixerFor(const ZNDecoder &decoder,
                                                                 const ConversionTarget &target)
{
    const AudioStreamBasicDescription &f = target.sourceFormat;
    std::shared_ptr<ZNChannelMixer> mixer;
    const AudioChannelLayout *sourceLayout = decoder.channelLayout();
    // Explicit labels win over the layout tag.
    AudioChannelLayoutPtr targetLayout = target.layoutLabels.empty() ? channelLayoutWithTag(target.layoutTag)
                                                                     : channelLayoutWithLabels(target.layoutLabels);
    // Two layouts of channel descriptions differ when their labels do; a
    // target that takes the source's tag without labels of its own keeps the
    // source's channels as they are.
    const bool keepsSource = target.layoutLabels.empty() && sourceLayout &&
                             target.layoutTag == sourceLayout->mChannelLayoutTag &&
                             target.channels == f.mChannelsPerFrame;
    // Equal tags are not enough when both say "use the descriptions": that tag covers different
    // arrangements, so the labels themselves are compared.
    const bool sameLayout =
        keepsSource || (sourceLayout && sourceLayout->mChannelLayoutTag == targetLayout->mChannelLayoutTag &&
                        (targetLayout->mChannelLayoutTag != kAudioChannelLayoutTag_UseChannelDescriptions ||
                         channelLabelsForLayout(sourceLayout) == channelLabelsForLayout(targetLayout.get())));
    // A mixer needs to know what the source's channels are, so a missing or unknown layout gives
    // none.
    if (sourceLayout && sourceLayout->mChannelLayoutTag != kAudioChannelLayoutTag_Unknown && !sameLayout) {
        // The mixer works behind the converter, so both its formats have the converted rate and
        // width and differ in channels alone. 24 bits in 2 channels make 24 / 8 * 2 = 6 bytes per
        // frame.
        AudioStreamBasicDescription h = target.convertedFormat;
        h.mChannelsPerFrame = target.channels;
        h.mBytesPerFrame = h.mBytesPerPacket = target.bitsPerChannel / 8 * target.channels;
        mixer = ZNChannelMixer::initWithSrcFormat(target.convertedFormat, h, sourceLayout, targetLayout.get());
    }
    // Equal channel counts can do without a mixer; a change in number cannot, and failing here
    // stops the job before any audio is encoded.
    if (!mixer && target.channels != f.mChannelsPerFrame)
        throw ZNException::internalInconsistency(formatString(
            localizedString("Can Not Convert %u Channels To %u Channels Without A Channel Layout.", "Exceptions"),
            {f.mChannelsPerFrame, target.channels}));
    return mixer;
}

// Works out, from the decoder's format and the settings, what the encoder will receive: rate,
// width, channels, layout and, where needed, the mixer. It also sets the total that progress is
// measured against.
EncodeOperation::ConversionTarget
EncodeOperation::planConversion(const ZNDecoder &decoder,
                                const std::function<uint32_t(uint32_t channels)> &layoutTagForChannels,
                                CodecConverts codecConverts)
{
    ConversionTarget target;
    const AudioStreamBasicDescription f = decoder.decodeFormat();
    target.sourceFormat = f;
    // A codec that converts by itself gets the source's rate and width: both settings are read as
    // 0, which means "same as the source" here.
    const bool byCodec = codecConverts == CodecConverts::RateWidthAndStereoToMono;
    const uint32_t bitDepth = byCodec ? 0 : _settings->bitDepth();
    const int64_t sampleRate = byCodec ? 0 : _settings->sampleRate();
    target.bitsPerChannel = bitDepth != 0 ? bitDepth : f.mBitsPerChannel;
    target.sampleRate = sampleRate != 0 ? double(sampleRate) : f.mSampleRate;
    // A setting equal to the source's value needs no converter: 44100 Hz chosen for a 44100 Hz
    // file leaves this false.
    target.needsConversion =
        (bitDepth != 0 && bitDepth != f.mBitsPerChannel) || (sampleRate != 0 && double(sampleRate) != f.mSampleRate);

    const CodecDescriptor *codec = CodecRegistry::outputCodec(_settings->encoderType());
    // 0 means no known limit, so nothing is folded down on its account.
    const uint32_t maximumChannels = codec ? codec->maximumChannels : 0;
    bool foldingDown = false;
    switch (_settings->channelMode()) {
    case EncoderSettings::Stereo:
        target.channels = 2;
        target.layoutTag = kAudioChannelLayoutTag_Stereo;
        break;
    case EncoderSettings::Mono:
        // Stereo is passed on as two channels, because such a codec makes the mono signal itself.
        // Sources with any other channel count are still brought to one channel here.
        if (byCodec && f.mChannelsPerFrame == 2) {
            target.channels = 2;
            target.layoutTag = kAudioChannelLayoutTag_Stereo;
        } else {
            target.channels = 1;
            target.layoutTag = kAudioChannelLayoutTag_Mono;
        }
        break;
    default:
        // With no channel choice the source's channels are kept, unless the codec takes fewer: 6
        // channels for a codec limited to 2 become stereo.
        foldingDown = maximumChannels != 0 && f.mChannelsPerFrame > maximumChannels;
        target.channels = foldingDown ? 2 : f.mChannelsPerFrame;
        target.layoutTag = foldingDown ? kAudioChannelLayoutTag_Stereo : layoutTagForChannels(f.mChannelsPerFrame);
        break;
    }
    target.convertedFormat = f;
    target.convertedFormat.mSampleRate = target.sampleRate;
    target.convertedFormat.mBitsPerChannel = target.bitsPerChannel;
    // Keeps the source's channel count, since the converter changes rate and width and leaves
    // channels to the mixer. 16 bits in 6 channels make 12 bytes per frame.
    target.convertedFormat.mBytesPerFrame = target.bitsPerChannel / 8 * f.mChannelsPerFrame;
    target.convertedFormat.mBytesPerPacket = target.convertedFormat.mBytesPerFrame;
    target.convertedFormat.mFramesPerPacket = 1;

    // Has to follow the block above, because channelMixerFor reads the converted format.
    target.mixer = channelMixerFor(decoder, target);
    if (foldingDown)
        logLocalized(
            "Folding %u Channels Down To Stereo For %@: %@ Takes At Most %u Channels.",
            {f.mChannelsPerFrame, displayName(_inFilePath), _settings->outputFormatDescription(), maximumChannels});

    const int64_t decoderTotal = decoder.totalFrames();
    // Counted in output frames: 441000 frames at 44100 Hz become 480000 at 48000 Hz. The result is
    // cut to a whole number, so after a rate change it is an estimate, and a source rate of 0
    // leaves the decoder's count as it is.
    setTotalFrames(f.mSampleRate != 0 ? int64_t(double(decoderTotal) * target.sampleRate / f.mSampleRate)
                                      : decoderTotal);
    return target;
}

namespace {

// What the converter's input callback needs: the decoder and the chunk buffer.
struct ConverterInput {
    ZNDecoder *decoder;
    // Belongs to the caller of runConversionLoop and has to outlive the converter's use of it, as
    // the converter is handed pointers into it and not a copy.
    std::vector<uint8_t> *chunkBuffer;
    uint32_t bytesPerFrame;
    AudioBufferList list;
};

// Called by the converter whenever it wants more input; decodes the next chunk in the source's
// format.
OSStatus supplyDecodedFrames(AudioConverterRef, uint32_t *ioNumberDataPackets, AudioBufferList *ioData,
                             AudioStreamPacketDescription **, void *userData)
{
    auto *input = static_cast<ConverterInput *>(userData);
    input->list.mNumberBuffers = 1;
    input->list.mBuffers[0].mData = input->chunkBuffer->data();
    // The full capacity is stated afresh on each call, whatever size the previous read left in the
    // list.
    input->list.mBuffers[0].mDataByteSize = uint32_t(input->chunkBuffer->size());
    input->list.mBuffers[0].mNumberChannels = input->decoder->decodeFormat().mChannelsPerFrame;
    uint32_t frames =
        input->decoder->readAudio(&input->list, uint32_t(input->chunkBuffer->size()) / input->bytesPerFrame);
    ioData->mBuffers[0] = input->list.mBuffers[0];
    *ioNumberDataPackets = frames;
    // The status is 0 even when no frames were read; the zero packet count tells the converter
    // that its input has ended.
    return 0;
}

} // namespace

// Moves the audio from decoder to encoder in chunks: decode, convert rate and width if planned,
// mix channels if needed, hash for verification, then hand over to encodeChunk. It ends when the
// decoder is at its end and nothing more comes out, or when the operation is cancelled, which is
// no error here.
void EncodeOperation::runConversionLoop(
    ZNDecoder &decoder, const ConversionTarget &target, std::vector<uint8_t> &chunkBuffer,
    const std::function<void(const AudioBufferList &chunk, uint32_t frames)> &encodeChunk)
{
    const AudioStreamBasicDescription &f = target.sourceFormat;
    const AudioStreamBasicDescription &g = target.convertedFormat;
    // A buffer of 65536 bytes holds 16384 frames of 16-bit stereo at 4 bytes each.
    const uint32_t chunkFrames = uint32_t(chunkBuffer.size()) / f.mBytesPerFrame;

    int64_t framesRemaining = totalFrames();

    AudioConverterPtr converter;
    if (target.needsConversion) {
        AudioConverterRef ref = nullptr;
        if (AudioConverterNew(&f, &g, &ref) != 0 || !ref)
            throw ZNException::internalInconsistency(
                localizedString("Could Not Create An Audio Converter.", "Exceptions"));
        // Owned from here on, so a later exception still releases the converter.
        converter.reset(ref);
        uint32_t complexity = kAudioConverterSampleRateConverterComplexity_Mastering;
        AudioConverterSetProperty(ref, kAudioConverterSampleRateConverterComplexity, sizeof complexity, &complexity);
        uint32_t quality = kAudioConverterQuality_Max;
        AudioConverterSetProperty(ref, kAudioConverterSampleRateConverterQuality, sizeof quality, &quality);
    }

    // A target that was not planned here (a codec with a conversion stage of
    // its own) gets its mixer now.
    const std::shared_ptr<ZNChannelMixer> mixer = target.mixer ? target.mixer : channelMixerFor(decoder, target);

    setCurrentStatus(formatString(localizedString("Encoding %@"), {_settings->outputFormatDescription()}));
    if (verifiesOutput()) {
        // The hash describes what the encoder is given, so it takes the mixer's channel count when
        // there is one and the converter's otherwise.
        _encodedHash = std::make_unique<PCMHash>(mixer ? target.channels : g.mChannelsPerFrame);
        _encodedBitsPerChannel = mixer ? target.bitsPerChannel : g.mBitsPerChannel;
        bool isNumber = false;
        const qint64 frame = qEnvironmentVariable(kCorruptedFrameVariable).toLongLong(&isNumber);
        // -1 matches no frame, so a missing, malformed or negative value changes nothing.
        _corruptedFrame = isNumber && frame >= 0 ? frame : -1;
    }

    ConverterInput input{&decoder, &chunkBuffer, f.mBytesPerFrame, {}};
    std::vector<uint8_t> converted;
    std::vector<uint8_t> mixed;
    AudioBufferList chunk{};
    chunk.mNumberBuffers = 1;
    for (uint64_t k = 1;; ++k) {
        uint32_t m = 0;
        if (!converter) {
            chunk.mBuffers[0].mData = chunkBuffer.data();
            // The buffer's full size is set again on each pass, since the list describes the
            // previous chunk by then.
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
            // The frame count comes from the bytes really produced, which may be fewer than were
            // asked for.
            m = chunk.mBuffers[0].mDataByteSize / g.mBytesPerFrame;
        }
        // Both conditions matter: the decoder can be at its end while the converter still holds
        // frames to give out, and an empty pass before the end does not finish the file.
        if (decoder.isEndOfFile() && m == 0)
            break;
        if (m == 0) {
            // An empty supply has told the converter that its input was over; the reset lets it
            // accept more on the next pass.
            if (converter)
                AudioConverterReset(converter.get());
            continue;
        }
        if (mixer) {
            // Sized to the frames at hand: 1000 frames of 24-bit stereo take 6000 bytes.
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
            hashEncoderInput(mixedList, m);
            encodeChunk(mixedList, m);
        } else {
            // Hashing comes before encoding, because the test aid in hashEncoderInput alters the
            // buffer after hashing it and the encoder has to receive the altered samples.
            hashEncoderInput(chunk, m);
            encodeChunk(chunk, m);
        }
        framesRemaining -= m;
        // Cancellation and progress are looked at after every eighth pass. With chunks of 16384
        // frames that is 131072 frames, about 3 seconds of audio at 44100 Hz.
        if (k % 8 == 0) {
            if (isCancelled())
                break;
            publishProgress(totalFrames() - framesRemaining);
        }
    }
}

bool EncodeOperation::writesLosslessly() const
{
    // Without settings, or with a codec that writes no files, the answer is false.
    const CodecDescriptor *codec = _settings ? CodecRegistry::outputCodec(_settings->encoderType()) : nullptr;
    return codec && codec->lossless;
}

bool EncodeOperation::verifiesOutput() const
{
    // Options are tested first, since the operation may be asked before start() has supplied them.
    return _options && _options->verifiesLosslessOutputs() && writesLosslessly();
}

void EncodeOperation::hashEncoderInput(const AudioBufferList &chunk, uint32_t frames)
{
    if (!_encodedHash)
        return;
    // Read before the chunk is added, so it is the number of the chunk's first frame in the whole
    // output.
    const int64_t first = _encodedHash->frames();
    auto *bytes = static_cast<uint8_t *>(chunk.mBuffers[0].mData);
    _encodedHash->add(std::span(bytes, chunk.mBuffers[0].mDataByteSize), frames, _encodedBitsPerChannel);
    if (_corruptedFrame >= first && _corruptedFrame < first + frames) {
        // With 16-bit stereo, frame 20000 in a chunk starting at 16384 is sample 3616 * 2 = 7232,
        // at byte 14464. Flipping one bit there after hashing makes the encoded audio differ from
        // its hash.
        const size_t sample = size_t(_corruptedFrame - first) * _encodedHash->channels();
        bytes[sample * (_encodedBitsPerChannel / 8)] ^= 1;
    }
}

// Decodes the tagged temporary file again and compares it, block by block, with the hash of what
// the encoder received. Returns true only if channel counts and hashes agree. Failures are logged
// here, but the file is removed by runCommonSkeleton when it sees false.
bool EncodeOperation::verifyOutput()
{
    const QString description = _settings->outputFormatDescription();
    auto fail = [&](const QString &reason) {
        ErrorLog::logMessage(failureMessage(
            EncodePhase::AfterEncoding,
            formatString(
                localizedString("Verification Failed: %@. The Output Was Removed; The Source Is Left In Place"),
                {reason})));
        return false;
    };
    // An encoder that did not use runConversionLoop left no hash; having nothing to compare counts
    // as a failure, not as a match.
    if (!_encodedHash)
        return fail(formatString(
            localizedString("The %@ Encoder Did Not Pass Its Input Through The Verified Chunk Loop"), {description}));
    _encodedHash->finish();

    // A file with its description in a side file (the "._" resource fork of
    // Sound Designer II) is found by its extension and the side file beside
    // it: both are linked under such a name while it is decoded.
    const QString extension = QFileInfo(outFilePath()).suffix();
    QString decodedPath = tempFilePath();
    std::vector<QString> links;
    // Removes the links on each way out, including the early returns and a link that was made
    // before the second one failed.
    const auto unlinkAll = qScopeGuard([&links] {
        for (const QString &link : links) {
            QFile::remove(link);
            TemporaryFiles::forget(link);
        }
    });
    // For a temporary file "/out/x" and the extension "sd2", the links are "/out/x.sd2" and
    // "/out/._x.sd2". Both names point at the same data, so nothing is copied.
    if (const QString side = resourceForkCompanion(decodedPath); QFileInfo::exists(side)) {
        const QString named = decodedPath + "." + extension;
        for (const auto &[from, to] : {std::pair(decodedPath, named), std::pair(side, resourceForkCompanion(named))}) {
            // Only a link made here is removed again, never a file that had the name.
            if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
                return fail(outputErrorText("Linking The Output For Decoding Failed", errno));
            TemporaryFiles::track(to);
            links.push_back(to);
        }
        decodedPath = named;
    }

    std::unique_ptr<ZNDecoder> decoder;
    // Declared outside the try so that the handler can name the decoder; "-" stands in the message
    // if opening it failed.
    QString decoderName = "-";
    try {
        // Every sample is compared with the encoder's input below, which
        // makes the file's own checksum of its audio a second, slower check.
        decoder = ZNDecoder::decoderWithFilename(
            decodedPath, _options->settings.with(ZNDecoder::kChecksEmbeddedChecksumsKey, false), extension);
        if (!decoder)
            return fail(formatString(localizedString("The %@ Output Could Not Be Opened For Decoding"), {description}));
        decoderName = decoder->decoderName();
        const AudioStreamBasicDescription format = decoder->decodeFormat();
        PCMHash decoded(format.mChannelsPerFrame);
        // A decoder that stalls without reaching its end has ended too: the
        // frame counts then differ.
        uint64_t chunks = 0;
        const ZNDecoder::ReadEnd end =
            decoder->readToEnd(PCMHash::kBlockFrames, 64, [&](std::span<uint8_t> bytes, uint32_t frames) {
                decoded.add(bytes, frames, format.mBitsPerChannel);
                // Cancellation is checked after each 64th chunk; returning false ends the reading
                // early.
                return ++chunks % 64 != 0 || !isCancelled();
            });
        // A cancelled check is not a failed one: it returns false without a message, and the
        // unfinished output is removed all the same.
        if (end == ZNDecoder::ReadEnd::Stopped)
            return false;
        decoded.finish();
        // Tested before the hashes, so the message names the real cause and not the first block,
        // which would differ as a consequence.
        if (format.mChannelsPerFrame != _encodedHash->channels())
            return fail(
                formatString(localizedString("The %@ Output Decoded By %@ Has %u Channels, Its Encoder Received %u"),
                             {description, decoderName, format.mChannelsPerFrame, _encodedHash->channels()}));
        if (const std::optional<int64_t> frame = PCMHash::firstDifference(*_encodedHash, decoded)) {
            // The hashes tell the block; the difference is somewhere in it.
            const int64_t longer = std::max(_encodedHash->frames(), decoded.frames());
            // The block is cut at the end of the longer stream. If blocks had 4096 frames, a
            // difference at 8192 with totals of 10000 and 9000 would be reported as frames 8192 to
            // 9999.
            const int64_t last = std::min(*frame + PCMHash::kBlockFrames, longer) - 1;
            return fail(formatString(
                localizedString("The %@ Output Decoded By %@ Differs From The Audio Its Encoder Received, First In "
                                "Frames %lld To %lld (%lld Frames Encoded, %lld Decoded)"),
                {description, decoderName, *frame, std::max(last, *frame), _encodedHash->frames(), decoded.frames()}));
        }
    } catch (const std::exception &e) {
        return fail(formatString(localizedString("Decoding The %@ Output With %@ Failed: %@"),
                                 {description, decoderName, exceptionText(e)}));
    }
    return true;
}
