// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "application/MetadataCommands.h"
#include "application/QueueModel.h"
#include "application/UserInteraction.h"
#include "conversion/EncodeOperationDelegate.h"
#include "conversion/EncoderSettings.h"
#include "conversion/OutputPathClaims.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

class EncodeOperation;
struct BatchSnapshot;
class EncoderSettings;
class FileEncodeOperation;
class UserInteraction;

// The queue controller, without widgets: the queue of file jobs and the
// output-format list, the file scan, batches with at most "numProcesses" jobs
// in flight, the overwrite question, cancelling, removing rows and the report.
// Both front ends drive it; questions and messages go through
// `UserInteraction`. It lives on the main thread and changes its state only
// there; it is the delegate of every job and encode operation.
class ApplicationController : public QObject, public EncodeOperationDelegate {
    Q_OBJECT
public:
    explicit ApplicationController(UserInteraction *interaction, QObject *parent = nullptr);
    ~ApplicationController() override;

    // Registers the defaults resource with "numProcesses" = the processor count.
    static void registerDefaults();
    // Start-up: support folder, tagging thread, the output-format list from
    // the defaults, the first-run output folder and welcome.
    void applicationDidFinishLaunching();

    // The supported input extensions, lower case: every registered codec's.
    static const QSet<QString> &supportedExtensions();
    static QString defaultOutputFolder();

    // The queue.
    QList<std::shared_ptr<FileEncodeOperation>> operations() const { return _queue.jobs(); }
    // The queue as a table for the desktop's view.
    QueueModel *queueModel() { return &_queue; }
    // The metadata commands on selected jobs, with the metadata clipboard.
    MetadataCommands &metadataCommands() { return _metadataCommands; }
    QStringList paths() const;
    bool containsFile(const QString &path) const;
    bool containsExtension(const QString &extension) const;
    bool containsMP3Files() const { return _containsMP3Files; }
    // Scans files and folders on a background thread; `filesParsed` follows.
    void parseDroppedFiles(const QStringList &paths);
    void addFileEncodeOperationToQueueWithFilePath(const QString &path, const QString &topLevelPath);

    // Batches.
    void encodeFilesMenuItemSelected();
    void updateMetadataMenuItemSelected();
    void encode();
    void cancel();
    void clear();
    void removeRows(QList<int> rows);

    // The output-format list.
    QList<std::shared_ptr<EncoderSettings>> encoderSettings() const { return _encoderSettings; }
    void setEncoderSettings(QList<std::shared_ptr<EncoderSettings>> settings);
    void saveUserDefaults();

    bool encoderRunning() const { return _encoderRunning; }
    long long runningOperations() const { return _runningOperations; }
    long long failedEncodes() const { return _failedEncodes; }
    long long successfulEncodes() const { return _successfulEncodes; }
    long long skippedEncodes() const { return _skippedEncodes; }
    // Converted files whose lossless output was decoded again and matched.
    long long verifiedEncodes() const { return _verifiedEncodes; }
    // The answer to every later overwrite question of the batch, once the user gave one.
    std::optional<OverwriteAnswer> overwriteAnswerForAll() const { return _overwriteAnswerForAll; }
    bool isCancelled() const { return _cancelled; }
    bool showingAlert() const { return _showingAlert; }
    // The most jobs that ran at once in the current or last batch.
    long long peakRunningOperations() const { return _peakRunningOperations; }

    // Delegate of the jobs and encode operations (main thread).
    OutputPathClaims &outputPathClaims() override { return _outputPathClaims; }
    void addToMusicLibrary(EncodeOperation &operation) override;
    void waitingUserInputDidChange(EncodeOperation *operation) override;

Q_SIGNALS:
    void encoderRunningChanged(bool running);
    void filesParsed();
    // The last job of a batch finished.
    void batchDidFinish(long long failedEncodes, long long successfulEncodes);

private:
    void setEncoderRunning(bool running);
    void setEncoderAction(EncoderSettings::EncoderAction action);
    bool checkOutputFolder();
    bool startJob(const std::shared_ptr<FileEncodeOperation> &job);
    void operationDidFinish(FileEncodeOperation *job);
    void finishedParsingFiles();
    void answered(EncodeOperation *operation, OverwriteDecision decision);
    // The one place a parked operation goes on: skipped, replacing or beside the existing file.
    void resume(EncodeOperation *operation, OverwriteAnswer answer);
    long long maximumJobs() const;
    // Files a scan leaves out because an earlier run wrote them: outputs of
    // an enabled format, tagged as encoded by this program, in the folders the
    // outputs go to.
    struct OwnOutputs {
        bool sameAsSource = false;
        QString destination;
        QSet<QString> extensions;
    };
    OwnOutputs ownOutputsToSkip() const;
    static bool isOwnOutput(const QString &file, const QString &topLevel, const OwnOutputs &own);
    EncoderSettings::EncoderAction batchAction() const { return _batchAction; }

    UserInteraction *_interaction;
    // The running (or last) batch's settings; null before the first batch.
    std::shared_ptr<const BatchSnapshot> _batch;
    QueueModel _queue;
    MetadataCommands _metadataCommands;
    QList<std::shared_ptr<EncoderSettings>> _encoderSettings;
    OutputPathClaims _outputPathClaims;
    std::optional<OverwriteAnswer> _overwriteAnswerForAll;
    long long _runningOperations = 0;
    long long _peakRunningOperations = 0;
    long long _currentFileInQueue = 0;
    long long _failedEncodes = 0;
    long long _successfulEncodes = 0;
    long long _skippedEncodes = 0;
    long long _verifiedEncodes = 0;
    EncoderSettings::EncoderAction _batchAction = EncoderSettings::Encode;
    bool _encoderRunning = false;
    std::atomic<bool> _processingFiles{false};
    std::atomic<bool> _scanning{false};
    bool _showingAlert = false;
    // Counts the overwrite questions asked; an answer to one that was
    // withdrawn (the batch was cancelled) finds a newer count and is ignored.
    unsigned long long _question = 0;
    std::atomic<bool> _cancelled{false};
    bool _containsMP3Files = false;
};
