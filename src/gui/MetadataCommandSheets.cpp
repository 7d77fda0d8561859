// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/MetadataCommandSheets.h"

#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/MainThread.h"
#include "platform/WorkerThreads.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Asks before clearing or reverting the metadata of the given jobs, then does the work. Both
// commands pass through ask() and, on "Yes", run(), which handles a short list at once and gives a
// longer one to a worker thread. The two threads share a Work object: the main thread sets its
// cancelled flag, the worker sets done. While _work is set, a further command is turned away;
// finished() clears it on the main thread and sends the closing signals.
QString ui(const char *text)
{
    return localizedString(text, "UI");
}

} // namespace

MetadataCommandSheets::MetadataCommandSheets(QWidget *window) : _window(window) {}

MetadataCommandSheets::~MetadataCommandSheets()
{
    if (!_work)
        return;
    // The worker hands its progress to this thread and waits for it: serve
    // it until the worker has stopped.
    _work->cancelled = true;
    while (!_work->done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void MetadataCommandSheets::clearAllMetadata(const Jobs &jobs)
{
    ask(Command::Clear, jobs);
}

void MetadataCommandSheets::revertMetadata(const Jobs &jobs)
{
    ask(Command::Revert, jobs);
}

void MetadataCommandSheets::ask(Command command, const Jobs &jobs)
{
    if (jobs.isEmpty() || _work) {
        QApplication::beep();
        return;
    }
    const bool clear = command == Command::Clear;
    auto *box = new QMessageBox(_window);
    box->setObjectName(clear ? "clearMetadataDialog" : "revertMetadataDialog");
    box->setIcon(QMessageBox::Warning);
    box->setText(clear ? ui("Clear Metadata") : ui("Revert Metadata"));
    box->setInformativeText(formatString(
        clear ? ui("Are you sure you want to clear all the metadata from %lu selected files?")
              : ui("Are you sure you want to revert the metadata on %lu selected files?  This will re-read the "
                   "metadata from the original source file and undo any changes you've made."),
        {jobs.size()}));
    QPushButton *yes = box->addButton(ui("Yes"), QMessageBox::AcceptRole);
    box->addButton(ui("No"), QMessageBox::RejectRole);
    box->setDefaultButton(yes);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The jobs are captured by value, so the answer applies to the files the question counted,
    // even if the caller's list changes while the box is open.
    connect(box, &QMessageBox::finished, this, [this, box, yes, command, jobs] {
        if (box->clickedButton() == yes)
            run(command, jobs);
    });
    box->open();
}

void MetadataCommandSheets::run(Command command, const Jobs &jobs)
{
    const bool clear = command == Command::Clear;
    const auto work = clear ? &MetadataCommands::clearAllMetadata : &MetadataCommands::revertMetadata;
    if (jobs.size() < MetadataCommands::kProgressThreshold) {
        // A short run has no sheet and so nothing to cancel it or show progress; busyChanged is
        // not sent either, only recordsChanged.
        const std::atomic<bool> never{false};
        MetadataCommands::forEachJob(jobs, work, never, nullptr);
        Q_EMIT recordsChanged();
        return;
    }

    const QString title = clear ? ui("Clearing Metadata") : ui("Reading Metadata");
    const QString progressText = clear ? ui("Clearing Metadata %ld of %ld") : ui("Reading Metadata %ld of %ld");
    auto *sheet = new QProgressDialog(title, ui("Cancel"), 0, 100, _window);
    sheet->setObjectName("metadataProgressSheet");
    sheet->setWindowTitle(title);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setMinimumDuration(0);
    // Left on, these would reset and hide the sheet as soon as the value reached 100; finished()
    // takes it down instead.
    sheet->setAutoClose(false);
    sheet->setAutoReset(false);
    sheet->setValue(0);
    auto state = std::make_shared<Work>();
    connect(sheet, &QProgressDialog::canceled, this, [state] { state->cancelled = true; });
    _sheet = sheet;
    _work = state;
    sheet->open();
    Q_EMIT busyChanged(true);
    Q_EMIT progressShown();

    QPointer<MetadataCommandSheets> self(this);
    WorkerThreads::run([self, state, jobs, work, progressText] {
        // Capturing by reference works because perform() blocks the worker until the main thread
        // has used index and count.
        MetadataCommands::forEachJob(jobs, work, state->cancelled, [&](long long index, long long count) {
            MainThread::perform([&] {
                if (self && self->_work == state && self->_sheet) {
                    // Job 3 of 12 gives 100.0 * 3 / 12 = 25.
                    self->_sheet->setValue(int(100.0 * double(index) / double(count)));
                    self->_sheet->setLabelText(formatString(progressText, {index, count}));
                }
            });
        });
        MainThread::post([self, state] {
            if (self)
                self->finished(state);
        });
        state->done = true;
    });
}

void MetadataCommandSheets::finished(const std::shared_ptr<Work> &work)
{
    // A late call from a run that is no longer the current one must not close the sheet of
    // another.
    if (_work != work)
        return;
    // Cleared before the signals go out, so that a slot asking isRunning() gets false and may
    // start the next command.
    _work.reset();
    if (_sheet) {
        _sheet->hide();
        _sheet->deleteLater();
    }
    _sheet = nullptr;
    Q_EMIT busyChanged(false);
    Q_EMIT recordsChanged();
}
