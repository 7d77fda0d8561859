// SPDX-License-Identifier: GPL-3.0-or-later
#include "application/QueueModel.h"

#include "conversion/FileEncodeOperation.h"
#include "platform/Localization.h"

#include <QFileInfo>

#include <algorithm>

// Shows the queue's jobs as table rows and limits how often their progress repaints a view. A
// status or progress signal puts the job into _changed and starts a single-shot timer, whose
// timeout runs flushChanges to find the current rows and announce them. A successful finish skips
// the timer: jobFinished marks the job in _completed, which fractionDone reads before the job's
// own numbers, and announces the row at once. Both sets hold raw pointers, so removeJob clears the
// job from them along with its row.
QueueModel::QueueModel(QObject *parent) : QAbstractTableModel(parent)
{
    _refresh.setSingleShot(true);
    _refresh.setInterval(kRefreshInterval);
    connect(&_refresh, &QTimer::timeout, this, &QueueModel::flushChanges);
}

QueueModel::~QueueModel() = default;

int QueueModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_jobs.size());
}

int QueueModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant QueueModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const FileEncodeOperation &job = *_jobs[index.row()];
    const float fraction = fractionDone(job);
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case FileColumn:
            return QFileInfo(job.inFilePath()).fileName();
        case StatusColumn:
            return job.currentStatus();
        case ProgressColumn:
            // Rounds to the nearest whole percent: 0.426 gives 42.6 + 0.5 = 43.1, shown as "43%".
            // The negative value for unknown progress gives an empty text.
            return fraction < 0 ? QString() : QString("%1%").arg(int(fraction * 100.0f + 0.5f));
        }
        return {};
    case Qt::ToolTipRole:
    case PathRole:
        return job.inFilePath();
    case ProgressRole:
        return double(fraction);
    default:
        return {};
    }
}

QVariant QueueModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case FileColumn:
        return localizedString("File", "UI");
    case StatusColumn:
        return localizedString("Status", "UI");
    case ProgressColumn:
        return localizedString("Progress", "UI");
    }
    return {};
}

std::shared_ptr<FileEncodeOperation> QueueModel::job(int row) const
{
    return row >= 0 && row < _jobs.size() ? _jobs[row] : nullptr;
}

void QueueModel::appendJob(std::shared_ptr<FileEncodeOperation> job)
{
    // Taken before the move below empties `job`. The lambdas capture this raw pointer, because a
    // shared one would let the job's own connections keep it alive.
    FileEncodeOperation *raw = job.get();
    const int row = int(_jobs.size());
    beginInsertRows({}, row, row);
    _jobs.append(std::move(job));
    endInsertRows();
    // The job's progress signals come from its operations' threads: queued
    // to this model's thread, where the row is looked up again.
    connect(raw, &FileEncodeOperation::currentStatusChanged, this, [this, raw] { jobChanged(raw); });
    connect(raw, &FileEncodeOperation::percentCompleteChanged, this, [this, raw] { jobChanged(raw); });
    // A new run must lose the completed mark, or the row would stay at 100% throughout it.
    connect(raw, &FileEncodeOperation::isExecutingChanged, this, [this, raw] {
        if (raw->isExecuting())
            _completed.remove(raw);
        jobChanged(raw);
    });
    connect(raw, &FileEncodeOperation::isFinishedChanged, this, [this, raw] { jobFinished(raw); });
}

float QueueModel::fractionDone(const FileEncodeOperation &job) const
{
    if (_completed.contains(&job))
        return 1.0f;
    return job.progressUnknown() ? -1.0f : job.percentComplete();
}

void QueueModel::jobFinished(FileEncodeOperation *job)
{
    // The state is read on delivery. A cancelled or failed job gets no mark and keeps showing its
    // own progress.
    if (!job->isFinished() || job->isCancelled() || !job->success())
        return;
    _completed.insert(job);
    // At once: the controller may take the row away next.
    const int row =
        int(std::find_if(_jobs.begin(), _jobs.end(), [job](const auto &j) { return j.get() == job; }) - _jobs.begin());
    // A job no longer in the list yields the end position, so row equals the size and nothing is
    // announced.
    if (row < _jobs.size()) {
        // The announcement below covers any pending change, so flushChanges need not repeat it.
        _changed.remove(job);
        Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
    }
}

void QueueModel::removeJob(int row)
{
    if (row < 0 || row >= _jobs.size())
        return;
    beginRemoveRows({}, row, row);
    // This local reference keeps the job alive for the cleanup below, even if the list held the
    // last one.
    std::shared_ptr<FileEncodeOperation> job = _jobs.takeAt(row);
    endRemoveRows();
    _changed.remove(job.get());
    _completed.remove(job.get());
    disconnect(job.get(), nullptr, this, nullptr);
}

void QueueModel::jobChanged(FileEncodeOperation *job)
{
    _changed.insert(job);
    // A running timer is not restarted: signals at 0, 30 and 60 ms share one flush at 100 ms,
    // whereas restarting would put it off for as long as signals keep coming.
    if (!_refresh.isActive())
        _refresh.start();
}

void QueueModel::flushChanges()
{
    // flushChanges may also be called directly, which makes a pending timeout needless.
    _refresh.stop();
    for (int row = 0; row < _jobs.size() && !_changed.isEmpty(); ++row)
        if (_changed.remove(_jobs[row].get()))
            Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
    _changed.clear();
}
