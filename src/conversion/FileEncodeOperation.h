// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Locked.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <deque>
#include <memory>
#include <vector>

class AudioMetadata;
struct BatchSnapshot;
class EncodeOperation;
class EncodeOperationDelegate;
class EncoderSettings;
struct CodecDescriptor;

// The job for one queued source file: creates one encode operation per
// applicable output format, runs them one at a time, follows their progress
// and status, and finishes when the last has finished, counting successes and
// failures. It carries the file's metadata record, shared with its operations.
//
// `start` and `main` run on the main thread; the observation of the encode
// operations runs on their threads and forwards every change of the job's own
// observable state to the main thread. Signals are emitted where the value
// changed (the main thread for progress, status and completion).
class FileEncodeOperation : public QObject, public std::enable_shared_from_this<FileEncodeOperation> {
    Q_OBJECT
public:
    FileEncodeOperation(const QString &fullPath, const QString &topLevelPath);
    ~FileEncodeOperation() override;

    // Runs the job in a batch; a job started without one takes the user
    // defaults and no output formats.
    void start(std::shared_ptr<const BatchSnapshot> batch);
    void cancel();
    void setCancelled(bool cancelled);
    // Cancels every operation and returns to the initial state, keeping the
    // paths and the delegate, so that the job can run again.
    void resetOperation();

    EncodeOperationDelegate *delegate() const { return _delegate; }
    void setDelegate(EncodeOperationDelegate *delegate) { _delegate = delegate; }
    QString inFilePath() const { return _inFilePath.get(); }
    QString topLevelPath() const { return _topLevelPath; }

    // The record, read on the tagging thread on first use.
    std::shared_ptr<AudioMetadata> metadata();
    void setMetadata(std::shared_ptr<AudioMetadata> metadata);
    // The operations that have not finished yet.
    std::vector<std::shared_ptr<EncodeOperation>> operations() const;

    bool isCancelled() const { return _cancelled; }
    bool isExecuting() const { return _executing; }
    bool isFinished() const { return _finished; }
    bool success() const { return _success; }
    bool skipped() const { return _skipped; }
    bool reEncodeToSamefile() const { return _reEncodeToSamefile; }
    QString currentStatus() const { return _currentStatus.get(); }
    long long failedEncodes() const { return _failedEncodes; }
    long long successfulEncodes() const { return _successfulEncodes; }
    // Operations that left an existing output alone (overwrite answer
    // "skip", or an output that would be its source); not counted as successful.
    long long skippedEncodes() const { return _skippedEncodes; }
    // Successful operations whose lossless output was decoded again and matched.
    long long verifiedEncodes() const { return _verifiedEncodes; }
    float percentComplete() const { return _percentComplete; }
    bool progressUnknown() const { return _progressUnknown; }

    // The codec whose metadata update writes a source's tags back: the codec
    // of its extension (Ogg files by their first packet); nullptr when none.
    static const CodecDescriptor *metadataUpdateCodec(const QString &path);
    // Whether an output format applies to a source under the same-type rule.
    static bool sameTypeRuleSkips(const QString &path, const EncoderSettings &settings);

Q_SIGNALS:
    void isExecutingChanged();
    void isFinishedChanged();
    // Progress and status change on the operation's thread and are emitted
    // there, without waiting for anyone: observers connect with a context
    // object of theirs (queued to its thread) and read the current values.
    void percentCompleteChanged();
    void currentStatusChanged();

private:
    void main();
    void completeOperation();
    void setPercentCompleteNumber(float percent);
    void setCurrentStatus(const QString &status);
    void observe(const std::shared_ptr<EncodeOperation> &operation);
    void operationDidFinish(EncodeOperation *operation);
    void operationFrameChanged(EncodeOperation *operation);
    void startNextOperation();

    EncodeOperationDelegate *_delegate = nullptr;
    std::shared_ptr<const BatchSnapshot> _batch;
    Locked<QString> _inFilePath;
    const QString _topLevelPath;
    mutable QMutex _lock; // guards metadata, operations, the pending queue and strings
    std::shared_ptr<AudioMetadata> _metadata;
    std::vector<std::shared_ptr<EncodeOperation>> _operations;
    std::deque<std::shared_ptr<EncodeOperation>> _pending;
    std::shared_ptr<EncodeOperation> _running;
    Locked<QString> _currentStatus;
    std::atomic<bool> _cancelled{false};
    std::atomic<bool> _success{true};
    std::atomic<bool> _skipped{false};
    std::atomic<bool> _finished{false};
    std::atomic<bool> _executing{false};
    std::atomic<bool> _reEncodeToSamefile{false};
    std::atomic<long long> _failedEncodes{0};
    std::atomic<long long> _successfulEncodes{0};
    std::atomic<long long> _skippedEncodes{0};
    std::atomic<long long> _verifiedEncodes{0};
    // An operation succeeded whose output was to be verified and was not.
    std::atomic<bool> _unverifiedOutput{false};
    std::atomic<float> _percentComplete{0};
    std::atomic<bool> _progressUnknown{false};
};
