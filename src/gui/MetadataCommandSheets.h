// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "application/MetadataCommands.h"

#include <QObject>
#include <QPointer>
#include <QProgressDialog>

#include <atomic>
#include <memory>

class QWidget;

// The two metadata commands that ask first, clear all and revert, as the
// main window runs them: a window-modal question ("Yes" / "No"), then the
// work: at once on the main thread for fewer than
// MetadataCommands::kProgressThreshold jobs, else on a worker thread behind
// a window-modal progress sheet that can cancel it between jobs (the jobs
// already done keep the change). `recordsChanged` follows the work on the
// main thread.
class MetadataCommandSheets : public QObject {
    Q_OBJECT
public:
    using Jobs = MetadataCommands::Jobs;

    explicit MetadataCommandSheets(QWidget *window);
    ~MetadataCommandSheets() override;

    void clearAllMetadata(const Jobs &jobs);
    void revertMetadata(const Jobs &jobs);

    bool isRunning() const { return _work != nullptr; }
    QProgressDialog *progressSheet() const { return _sheet; }

Q_SIGNALS:
    void progressShown();
    // Work is under way (true) or over (false); the records may change meanwhile.
    void busyChanged(bool busy);
    // The work ended; the records it reached changed.
    void recordsChanged();

private:
    enum class Command { Clear, Revert };
    struct Work {
        std::atomic<bool> cancelled{false};
        std::atomic<bool> done{false};
    };
    void ask(Command command, const Jobs &jobs);
    // `clearMetadataAlertDidEnd` / `revertMetadataAlertDidEnd` on "Yes".
    void run(Command command, const Jobs &jobs);
    void finished(const std::shared_ptr<Work> &work);

    QPointer<QWidget> _window;
    QPointer<QProgressDialog> _sheet;
    std::shared_ptr<Work> _work;
};
