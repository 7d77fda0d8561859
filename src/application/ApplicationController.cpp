// SPDX-License-Identifier: GPL-3.0-or-later
#include "application/ApplicationController.h"

#include "application/UserInteraction.h"
#include "application/library/MusicLibraryHandOff.h"
#include "application/library/MusicLibrarySettings.h"
#include "conversion/BatchOptions.h"
#include "conversion/CodecRegistry.h"
#include "conversion/EncodeOperation.h"
#include "conversion/EncoderSettings.h"
#include "conversion/FileEncodeOperation.h"
#include "conversion/MetadataReader.h"
#include "metadata/AudioMetadata.h"
#include "naming/NamingScheme.h"
#include "platform/ErrorLog.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/MainThread.h"
#include "platform/TaggingThread.h"
#include "platform/UserDefaults.h"
#include "platform/WorkerThreads.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <thread>

namespace {

// Feeds dropped files into a queue of jobs and runs that queue as batches with a limited number of
// jobs at once. A worker lists and filters the files, but hands each addition to the main thread,
// where the queue and counters change. `encode` freezes the settings in a snapshot and starts the
// first jobs; each job's finish comes back through the event loop to `operationDidFinish`, which
// counts it, starts successors and closes the batch when none is running. Operations whose output
// already exists park until an answer arrives, one question at a time, and go on through `resume`.
// The cancel flag is shared by scan, batch and destructor.
UserDefaults &defaults()
{
    return UserDefaults::standardUserDefaults();
}

// Reading order of paths: runs of digits compare by their value ("track 2"
// before "track 10"), everything else character by character, folders by
// their names first. Independent of the locale's collation, which may not
// know numbers.
bool readsBefore(const QString &a, const QString &b)
{
    // The indices move separately because equal numbers may differ in length: after "07" against
    // "7", i has advanced by two and j by one.
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype iEnd = i, jEnd = j;
            while (iEnd < a.size() && a[iEnd].isDigit())
                ++iEnd;
            while (jEnd < b.size() && b[jEnd].isDigit())
                ++jEnd;
            // Without leading zeros the longer run is the greater number.
            QStringView x = QStringView(a).mid(i, iEnd - i), y = QStringView(b).mid(j, jEnd - j);
            // At least one digit stays, so "000" becomes "0" and still compares as a number.
            while (x.size() > 1 && x.front() == u'0')
                x = x.mid(1);
            while (y.size() > 1 && y.front() == u'0')
                y = y.mid(1);
            // "track 2" against "track 10": the runs are "2" and "10", one digit against two, so
            // "track 2" comes first. Comparing lengths and then digits also keeps runs too long
            // for an integer type from overflowing.
            if (x.size() != y.size())
                return x.size() < y.size();
            if (const int order = x.compare(y); order != 0)
                return order < 0;
            i = iEnd;
            j = jEnd;
            continue;
        }
        // For "a/x" against "a b" the slash wins, although a space has the smaller character code.
        if (a[i] != b[j]) {
            // "/" first, so that a folder's files come before a longer name beside it.
            if (a[i] == u'/' || b[j] == u'/')
                return a[i] == u'/';
            // Letter case decides only between two forms of the same letter, so that "A" and "a"
            // still have a fixed order, as std::sort needs.
            const char16_t x = a[i].toCaseFolded().unicode(), y = b[j].toCaseFolded().unicode();
            return x != y ? x < y : a[i] < b[j];
        }
        ++i;
        ++j;
    }
    // One path is used up here, and the one with less left comes first. Equal remainders give
    // false both ways, so "07" and "7" count as equivalent.
    return a.size() - i < b.size() - j;
}

} // namespace

ApplicationController::ApplicationController(UserInteraction *interaction, QObject *parent)
    : QObject(parent), _interaction(interaction)
{
}

ApplicationController::~ApplicationController()
{
    // A file scan still running calls back into the controller on the main
    // thread: stop it, and serve its calls until it has ended.
    _cancelled = true;
    // Each pass returns after about 10 ms at the latest, so the flag is read again even after the
    // worker's last call has been served.
    while (_scanning)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

const QSet<QString> &ApplicationController::supportedExtensions()
{
    return CodecRegistry::supportedExtensions();
}

QString ApplicationController::defaultOutputFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::MusicLocation) + "/Zelvanto";
}

void ApplicationController::registerDefaults()
{
    UserDefaults &store = defaults();
    store.registerDefaultsFromResource();
    // The standard lets hardware_concurrency return 0 when the count is unknown; the lower bound
    // keeps at least one job allowed.
    store.registerDefaults({{"numProcesses", QString::number(std::max(1u, std::thread::hardware_concurrency()))}});
}

void ApplicationController::applicationDidFinishLaunching()
{
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    TaggingThread::start();

    QList<std::shared_ptr<EncoderSettings>> list;
    for (const QVariant &entry : defaults().arrayForKey("encoderSettings"))
        list.append(EncoderSettings::settingsWithDictionary(entry.toMap()));
    _encoderSettings = list;

    const QString folder = defaultOutputFolder();
    // The destination is stored before the welcome appears, and the flag is cleared after that
    // call returns, so an interrupted first start is treated as a first run again.
    if (defaults().boolForKey("firstRun")) {
        defaults().setObject("destinationDirectory", folder);
        _interaction->welcome();
        defaults().setObject("firstRun", false);
    }
    // Only the default folder is created here. A folder the user chose is left alone when missing,
    // and `checkOutputFolder` refuses the batch instead.
    if (defaults().stringForKey("destinationDirectory") == folder)
        createDirectoriesForPath(folder);
}

// Changes the list in memory only; `saveUserDefaults`, which `encode` also calls, stores it. A
// running batch keeps reading its snapshot.
void ApplicationController::setEncoderSettings(QList<std::shared_ptr<EncoderSettings>> settings)
{
    _encoderSettings = std::move(settings);
}

void ApplicationController::saveUserDefaults()
{
    QVariantList dictionaries;
    for (const auto &settings : _encoderSettings)
        dictionaries.append(settings->settingsDictionary());
    defaults().setObject("encoderSettings", dictionaries);
}

QStringList ApplicationController::paths() const
{
    QStringList list;
    for (const auto &job : _queue.jobs())
        list.append(job->inFilePath());
    return list;
}

// Compares the path strings exactly, so another spelling of the same file is not found.
bool ApplicationController::containsFile(const QString &path) const
{
    return std::any_of(_queue.jobs().begin(), _queue.jobs().end(),
                       [&](const auto &job) { return job->inFilePath() == path; });
}

// The extension must be given in lower case, because only the job's suffix is converted.
bool ApplicationController::containsExtension(const QString &extension) const
{
    return std::any_of(_queue.jobs().begin(), _queue.jobs().end(),
                       [&](const auto &job) { return QFileInfo(job->inFilePath()).suffix().toLower() == extension; });
}

// Emits the signal only on a real change, so callers may set the same state repeatedly.
void ApplicationController::setEncoderRunning(bool running)
{
    if (_encoderRunning == running)
        return;
    _encoderRunning = running;
    Q_EMIT encoderRunningChanged(running);
}

// A scan counts as "running": the flag set here keeps a batch or a second scan from starting until
// `finishedParsingFiles` lowers it.
void ApplicationController::parseDroppedFiles(const QStringList &paths)
{
    if (_runningOperations > 0 || _encoderRunning) {
        _interaction->beep();
        return;
    }
    _processingFiles = true;
    _cancelled = false;
    setEncoderRunning(true);

    // Collected before the worker starts, because the format list belongs to the main thread; the
    // worker gets its own copy.
    const OwnOutputs ownOutputs = ownOutputsToSkip();
    _scanning = true;
    WorkerThreads::run([this, paths, ownOutputs] {
        QSet<QString> queued;
        // The worker reads `queued` right after this call, so the call has to return only once the
        // block has run on the main thread.
        MainThread::perform([&] {
            for (const QString &path : this->paths())
                queued.insert(path);
        });
        // The cheap tests on suffix and path come first; `isOwnOutput` may have to read the file's
        // tags.
        auto addIfSupported = [&](const QString &file, const QString &topLevel) {
            if (!supportedExtensions().contains(QFileInfo(file).suffix().toLower()) || queued.contains(file))
                return;
            if (isOwnOutput(file, topLevel, ownOutputs))
                return;
            MainThread::perform([&] { addFileEncodeOperationToQueueWithFilePath(file, topLevel); });
        };
        // Files in the order people read them ("track 2" before "track 10"),
        // so that the queue, and with it the batch, runs in that order.
        for (const QString &given : paths) {
            // Clean ("in/", "./in/.") so that the folder keeps its name as the top level.
            const QString path = QDir::cleanPath(QFileInfo(given).absoluteFilePath());
            // A folder becomes the top level of everything found below it, while a single file is
            // its own top level. A path that is neither is passed over.
            if (QFileInfo(path).isDir()) {
                QStringList files;
                QDirIterator it(path, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
                while (it.hasNext() && !_cancelled)
                    files.append(it.next());
                // QDirIterator promises no order, so the whole folder is listed before its first
                // file is queued.
                std::sort(files.begin(), files.end(), readsBefore);
                for (const QString &file : std::as_const(files)) {
                    if (_cancelled)
                        break;
                    addIfSupported(file, path);
                }
            } else if (QFileInfo(path).isFile()) {
                addIfSupported(path, path);
            }
            if (_cancelled)
                break;
        }
        // Runs after a cancelled scan too; otherwise the running flag would stay up and block
        // every later batch.
        MainThread::perform([this] { finishedParsingFiles(); });
        // Must stay the last access to the controller: once this is false, the destructor stops
        // waiting and the object may be gone.
        _scanning = false;
    });
}

ApplicationController::OwnOutputs ApplicationController::ownOutputsToSkip() const
{
    OwnOutputs own;
    own.sameAsSource = defaults().boolForKey("outputSameAsSource");
    // Cleaned like the scanned paths, so that the prefix comparisons in `isOwnOutput` see the same
    // spelling.
    own.destination = QDir::cleanPath(defaults().stringForKey("destinationDirectory"));
    for (const auto &settings : _encoderSettings)
        if (settings->enabled())
            own.extensions.insert(settings->extension().toLower());
    return own;
}

// The folders overlap when they are equal or one lies inside the other. The added "/" keeps
// "/m/out" from matching "/m/outtakes". With destination "/m/out", scanning "/m" and dropping
// "/m/out/a.flac" both count as overlapping.
bool ApplicationController::isOwnOutput(const QString &file, const QString &topLevel, const OwnOutputs &own)
{
    // Only where this batch's outputs land among the files it scans.
    const bool outputsHere = own.sameAsSource || own.destination == topLevel ||
                             own.destination.startsWith(topLevel + "/") || topLevel.startsWith(own.destination + "/");
    if (!outputsHere || !own.extensions.contains(QFileInfo(file).suffix().toLower()))
        return false;
    std::shared_ptr<AudioMetadata> record;
    TaggingThread::perform([&] { record = MetadataReader::metadataFromFile(file, MetadataReadOptions{}); });
    // A file without a readable record or without an encoder note is not taken for an own output,
    // so it is queued.
    const std::optional<QString> encodedWith = record ? record->sourceEncodedWith() : std::nullopt;
    return encodedWith && encodedWith->contains(QLatin1String(" via Zelvanto"));
}

void ApplicationController::finishedParsingFiles()
{
    // The state goes down before the signal, so a slot on `filesParsed` can start a batch at once;
    // `encode` returns early while the flag is up.
    setEncoderRunning(false);
    _processingFiles = false;
    Q_EMIT filesParsed();
}

// Does not look for duplicates; the scan does that before calling. Runs on the main thread, as it
// changes the queue.
void ApplicationController::addFileEncodeOperationToQueueWithFilePath(const QString &path, const QString &topLevelPath)
{
    auto job = std::make_shared<FileEncodeOperation>(path, topLevelPath);
    job->setDelegate(this);
    FileEncodeOperation *raw = job.get();
    // The queued connection delays the handler until control is back in the event loop, so a job
    // finishing inside `start` cannot change the queue under a loop that is starting jobs. The
    // lambda holds a raw pointer, since a shared one stored in the job's own connection would keep
    // the job alive.
    connect(
        job.get(), &FileEncodeOperation::isFinishedChanged, this,
        [this, raw] {
            if (raw->isFinished())
                operationDidFinish(raw);
        },
        Qt::QueuedConnection);
    _queue.appendJob(job);
    if (QFileInfo(path).suffix().toLower() == "mp3")
        _containsMP3Files = true;
}

// Gives every format the same action; `encode` reads it back from them to tell a metadata batch
// from a conversion.
void ApplicationController::setEncoderAction(EncoderSettings::EncoderAction action)
{
    _batchAction = action;
    for (const auto &settings : _encoderSettings)
        settings->setEncoderAction(action);
}

void ApplicationController::encodeFilesMenuItemSelected()
{
    if (_encoderRunning)
        return;
    _currentFileInQueue = 0;
    setEncoderAction(EncoderSettings::Encode);
    encode();
}

void ApplicationController::updateMetadataMenuItemSelected()
{
    if (_encoderRunning)
        return;
    _currentFileInQueue = 0;
    setEncoderAction(EncoderSettings::UpdateMetadataOnly);
    encode();
}

// Outputs placed beside their sources need no common folder. An empty setting is refused as a
// missing folder.
bool ApplicationController::checkOutputFolder()
{
    if (defaults().boolForKey("outputSameAsSource"))
        return true;
    const QString folder = defaults().stringForKey("destinationDirectory");
    QFileInfo info(folder);
    if (folder.isEmpty() || !info.isDir())
        _interaction->refuseBatch(BatchRefusal::OutputFolderMissing, folder);
    else if (!info.isWritable())
        _interaction->refuseBatch(BatchRefusal::OutputFolderNotWritable, folder);
    else
        return true;
    return false;
}

// Read from the snapshot, so changing the setting during a batch does not change its limit. Before
// the first batch the limit is 1.
long long ApplicationController::maximumJobs() const
{
    return _batch ? _batch->options.maximumJobs : 1;
}

// Returns false without counting when the job already runs or is finished, so callers can offer
// any job. The count rises before `start`, and the matching decrement follows in
// `operationDidFinish`.
bool ApplicationController::startJob(const std::shared_ptr<FileEncodeOperation> &job)
{
    if (job->isExecuting() || job->isFinished())
        return false;
    ++_runningOperations;
    _peakRunningOperations = std::max(_peakRunningOperations, _runningOperations);
    job->start(_batch);
    return true;
}

// The checks come before any change of state, so a refused batch leaves the previous counters and
// log as they were.
void ApplicationController::encode()
{
    if (_queue.jobs().isEmpty()) {
        _interaction->beep();
        return;
    }
    if (_encoderRunning)
        return;
    const bool metadataOnly = std::any_of(_encoderSettings.begin(), _encoderSettings.end(), [](const auto &s) {
        return s->encoderAction() == EncoderSettings::UpdateMetadataOnly;
    });
    // A metadata batch may run with no format enabled; a conversion may not.
    if (!metadataOnly &&
        std::none_of(_encoderSettings.begin(), _encoderSettings.end(), [](const auto &s) { return s->enabled(); })) {
        _interaction->refuseBatch(BatchRefusal::NoFormatsEnabled, {});
        return;
    }
    if (!checkOutputFolder())
        return;

    saveUserDefaults();
    // From here on the batch reads only its own copies of the settings.
    _batch = BatchSnapshot::take(_encoderSettings,
                                 metadataOnly ? EncoderSettings::UpdateMetadataOnly : EncoderSettings::Encode);
    _batchAction = _batch->action;
    ErrorLog::shared().clear();
    _runningOperations = 0;
    _peakRunningOperations = 0;
    _failedEncodes = 0;
    _successfulEncodes = 0;
    _skippedEncodes = 0;
    _verifiedEncodes = 0;
    _overwriteAnswerForAll.reset();
    _cancelled = false;
    _outputPathClaims.clear();

    const long long limit = maximumJobs();
    // Jobs may finish at once (nothing to do); their completion is queued, so
    // the list does not change under this loop.
    for (const auto &job : QList(_queue.jobs())) {
        if (_runningOperations >= limit)
            break;
        // Counts the jobs started, which also gives the next row to start: with ten fresh jobs and
        // a limit of 4 it ends at 4, the index of the fifth.
        if (startJob(job))
            ++_currentFileInQueue;
    }
    setEncoderRunning(_runningOperations > 0);
}

void ApplicationController::cancel()
{
    _cancelled = true;
    if (_showingAlert) {
        // The operation that asked is completed below; its question goes.
        _showingAlert = false;
        // If question 3 was open, the count is now 4, and a late answer carrying 3 is ignored.
        ++_question;
        _interaction->withdrawOverwriteQuestion();
    }
    for (const auto &job : _queue.jobs()) {
        if (!job->isExecuting())
            continue;
        job->cancel();
        // An operation parked for the overwrite question would wait forever:
        // a cancelled operation produces nothing and counts as successful.
        for (const auto &operation : job->operations())
            if (operation->waitingUserInput()) {
                // Lowered before completing, so a waiting notice that arrives later finds nothing
                // to resume.
                operation->setWaitingUserInput(false);
                operation->setSuccess(true);
                operation->completeOperation();
            }
    }
}

void ApplicationController::operationDidFinish(FileEncodeOperation *finished)
{
    // The shared pointer keeps the job alive after its row is removed below. A job no longer in
    // the queue is ignored and not counted down.
    std::shared_ptr<FileEncodeOperation> job;
    for (const auto &candidate : _queue.jobs())
        if (candidate.get() == finished)
            job = candidate;
    if (!job)
        return;
    --_runningOperations;

    bool removed = false;
    // A cancelled job is reset and stays in the queue; its results are not counted and it starts
    // no successor.
    if (job->isCancelled()) {
        job->resetOperation();
    } else {
        // A job counts every operation: one that failed in one format and
        // converted in another adds to both.
        _successfulEncodes += job->successfulEncodes();
        _skippedEncodes += job->skippedEncodes();
        _verifiedEncodes += job->verifiedEncodes();
        _failedEncodes += job->failedEncodes();
        if (!job->success() && _batch->options.showLogOnError)
            _interaction->showErrorLog();
        // Deleting originals overrides keeping the files after a conversion, but has no say in a
        // metadata batch.
        const bool keep = (_batchAction == EncoderSettings::Encode && _batch->options.keepFilesInQueueAfterEncoding &&
                           !_batch->options.deleteOriginal) ||
                          (_batchAction == EncoderSettings::UpdateMetadataOnly &&
                           _batch->options.keepFilesInQueueAfterWritingMetadata);
        if (keep) {
            job->resetOperation();
        } else {
            disconnect(job.get(), nullptr, this, nullptr);
            _queue.removeJob(int(_queue.jobs().indexOf(job)));
            removed = true;
        }
        if (_containsMP3Files && !containsExtension("mp3"))
            _containsMP3Files = false;

        if (!_cancelled) {
            const long long limit = maximumJobs();
            // Removal shifts the rows, so the stored index no longer fits and the queue is
            // searched from the front; `startJob` turns down those already running. Kept jobs stay
            // in place after their reset, and a search from the front could start them again, so
            // there the index only moves forward.
            if (removed) {
                for (const auto &next : QList(_queue.jobs())) {
                    if (_runningOperations >= limit)
                        break;
                    if (!next->isCancelled())
                        startJob(next);
                }
            } else {
                while (_runningOperations < limit && _currentFileInQueue < _queue.jobs().size()) {
                    startJob(_queue.jobs()[int(_currentFileInQueue)]);
                    ++_currentFileInQueue;
                }
            }
        }
    }

    // The last running job closes the batch, cancelled or not. With 2 failed and 10 successful
    // conversions the report says 2 of 12.
    if (_runningOperations == 0) {
        setEncoderRunning(false);
        if (_failedEncodes > 0) {
            _interaction->reportBatch({_failedEncodes, _failedEncodes + _successfulEncodes});
        }
        if (_batch->options.openOutputDirectoryWhenFinished && !_batch->options.outputSameAsSource)
            _interaction->openFolder(_batch->options.destinationDirectory);
        // Sent after the running flag is down, so a slot may start the next batch.
        Q_EMIT batchDidFinish(_failedEncodes, _successfulEncodes);
    } else {
        setEncoderRunning(true);
    }
    if (_queue.jobs().isEmpty())
        _containsMP3Files = false;
}

void ApplicationController::addToMusicLibrary(EncodeOperation &operation)
{
    const auto options = operation.batchOptions();
    const auto record = operation.metadata();
    if (!options || !record || !operation.settings())
        return;
    // A local copy of the batch's settings, so the playlist name expanded for this file does not
    // reach the next one.
    MusicLibrarySettings settings = MusicLibrarySettings::fromSettings(options->settings);
    // A playlist name is no file name: expanded without file-name safety.
    if (settings.addToPlaylist)
        settings.playlistName = operation.expandFormat(options->settings.stringForKey("iTunesPlaylistName"), false);
    MusicLibraryHandOff::addToMPD(operation.outFilePath(), *record,
                                  MusicLibraryHandOff::outputKind(*operation.settings()), settings);
}

void ApplicationController::waitingUserInputDidChange(EncodeOperation *operation)
{
    // A question can arrive after the operation was already resumed (by
    // "Apply to all"); only a waiting operation may be resumed, once.
    if (!operation->waitingUserInput())
        return;
    if (_overwriteAnswerForAll) {
        resume(operation, *_overwriteAnswerForAll);
        return;
    }
    // The operation stays parked without a question of its own; `answered` comes back for it.
    if (_showingAlert)
        return;
    _showingAlert = true;
    const unsigned long long question = ++_question;
    // The job holds a parked operation, but a cancelled one may be gone by
    // the time an answer comes.
    std::weak_ptr<EncodeOperation> asking = operation->shared_from_this();
    _interaction->askOverwrite(QFileInfo(operation->outFilePath()).fileName(),
                               [this, question, asking](OverwriteDecision decision) {
                                   if (question != _question)
                                       return;
                                   // If the operation is gone, just the flag is lowered, so that a
                                   // later question can be shown.
                                   if (auto parked = asking.lock())
                                       answered(parked.get(), decision);
                                   else
                                       _showingAlert = false;
                               });
}

void ApplicationController::answered(EncodeOperation *operation, OverwriteDecision decision)
{
    _showingAlert = false;
    operation->setWaitingUserInput(false);

    if (decision.applyToAll) {
        _overwriteAnswerForAll = decision.answer;
        // The others plan their output again and meet the answer for all.
        for (const auto &job : _queue.jobs())
            for (const auto &other : job->operations())
                if (other.get() != operation && other->waitingUserInput()) {
                    // Clearing the path is what makes the operation plan its output anew instead
                    // of using the one that raised the question.
                    other->setOutFilePath({});
                    other->setWaitingUserInput(false);
                    other->start();
                }
    }
    resume(operation, decision.answer);

    // Asks about the next parked operation and stops there, because only one question may be open
    // at a time.
    if (!decision.applyToAll) {
        for (const auto &job : _queue.jobs())
            for (const auto &other : job->operations())
                if (other.get() != operation && other->waitingUserInput()) {
                    waitingUserInputDidChange(other.get());
                    return;
                }
        return;
    }
    const long long limit = maximumJobs();
    for (const auto &job : QList(_queue.jobs())) {
        if (_runningOperations >= limit)
            break;
        if (!_cancelled && !job->isExecuting() && !job->isFinished())
            startJob(job);
    }
}

void ApplicationController::resume(EncodeOperation *operation, OverwriteAnswer answer)
{
    switch (answer) {
    case OverwriteAnswer::Skip:
        operation->setSuccess(true);
        operation->setSkipped(true);
        operation->completeOperation();
        return;
    case OverwriteAnswer::Replace:
        // The old file stays until its successor is complete; the operation
        // then renames the new one over it, the old one to the trash.
        _outputPathClaims.claim(operation->outFilePath());
        operation->setReplacesExistingOutput(true);
        operation->start();
        return;
    // The existing file stays; the claimed free path has to be set before the start, as it becomes
    // this operation's output.
    case OverwriteAnswer::KeepBoth:
        operation->setOutFilePath(_outputPathClaims.claimFree(operation->outFilePath()));
        operation->start();
        return;
    }
}

void ApplicationController::clear()
{
    QList<int> rows;
    for (int i = 0; i < _queue.jobs().size(); ++i)
        rows.append(i);
    removeRows(rows);
}

// Rows must be distinct; those outside the queue are skipped. The call is refused with a beep
// while jobs are running.
void ApplicationController::removeRows(QList<int> rows)
{
    if (_runningOperations > 0) {
        _interaction->beep();
        return;
    }
    _cancelled = false;
    std::sort(rows.begin(), rows.end());
    // From the highest row down, so a removal does not shift the rows still to come: for rows 1
    // and 3, row 3 goes first and row 1 still names the same job.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (_cancelled)
            break;
        if (*it < 0 || *it >= _queue.jobs().size())
            continue;
        auto job = _queue.job(*it);
        _queue.removeJob(*it);
        job->cancel();
        disconnect(job.get(), nullptr, this, nullptr);
    }
    _containsMP3Files = containsExtension("mp3");
}
