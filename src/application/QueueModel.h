// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QSet>
#include <QTimer>

#include <memory>

class FileEncodeOperation;

// The queue as the desktop's table shows it: one row per job in queue order,
// with the file's name, the job's status text and its progress. The queue
// controller owns the model and tells it of every job it adds or removes, so
// views get row insertions and removals rather than resets. Jobs report
// status and progress often while they encode; the model gathers the rows
// that changed and announces them at most every `kRefreshInterval`, so a
// view never redraws faster than a person can read.
class QueueModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { FileColumn, StatusColumn, ProgressColumn, ColumnCount };
    // ProgressColumn's Qt::DisplayRole is the percentage as text; ProgressRole
    // gives the fraction done (0–1), or -1 while the job cannot tell.
    enum Role { ProgressRole = Qt::UserRole + 1, PathRole };
    static constexpr int kRefreshInterval = 100; // milliseconds

    explicit QueueModel(QObject *parent = nullptr);
    ~QueueModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    std::shared_ptr<FileEncodeOperation> job(int row) const;
    const QList<std::shared_ptr<FileEncodeOperation>> &jobs() const { return _jobs; }

    // The controller's changes of the queue.
    void appendJob(std::shared_ptr<FileEncodeOperation> job);
    void removeJob(int row);
    // Announces the rows whose jobs changed since the last announcement now.
    void flushChanges();

private:
    void jobChanged(FileEncodeOperation *job);
    // A job that finished without failing reads as complete until it runs
    // again: its last published progress is only that of its last chunk, and
    // a job kept in the queue is reset without a word.
    void jobFinished(FileEncodeOperation *job);
    float fractionDone(const FileEncodeOperation &job) const;

    QList<std::shared_ptr<FileEncodeOperation>> _jobs;
    QSet<FileEncodeOperation *> _changed;
    QSet<const FileEncodeOperation *> _completed;
    QTimer _refresh;
};
