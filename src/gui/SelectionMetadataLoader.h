// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>

#include <atomic>
#include <memory>

class FileEncodeOperation;
class QWidget;

// Reads the metadata of the queue rows the user selects, off the main
// thread: a job reads its file's tags on first use, waiting for the tagging
// thread, which must never hold up the window. When the selection grows by
// `kProgressThreshold` rows or more at once, a window-modal progress dialog
// ("Reading Metadata") shows how far the reading is and can cancel it,
// which empties the selection; smaller selections are read without a dialog.
class SelectionMetadataLoader : public QObject {
    Q_OBJECT
public:
    using Jobs = QList<std::shared_ptr<FileEncodeOperation>>;
    static constexpr int kProgressThreshold = 31;
    static constexpr int kProgressInterval = 200; // milliseconds between updates

    explicit SelectionMetadataLoader(QWidget *window);
    ~SelectionMetadataLoader() override;

    // The queue's selection changed to `selected`.
    void selectionChanged(const Jobs &selected);
    // Whether a reading is under way.
    bool isReading() const { return _reading != nullptr; }
    QProgressDialog *progressDialog() const { return _dialog; }

Q_SIGNALS:
    void progressShown();
    // The reading of a large selection was cancelled: empty the selection.
    void selectionCancelled();
    // Every selected job's record is loaded.
    void selectionRead(int count);

private:
    struct Reading {
        std::atomic<bool> cancelled{false};
        std::atomic<bool> done{false};
    };
    void stop();
    void closeDialog();
    void finished(const std::shared_ptr<Reading> &reading, bool withDialog, int count);

    QPointer<QWidget> _window;
    QPointer<QProgressDialog> _dialog;
    std::shared_ptr<Reading> _reading;
    int _previousCount = 0;
};
