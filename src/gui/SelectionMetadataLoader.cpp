// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/SelectionMetadataLoader.h"

#include "conversion/FileEncodeOperation.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/MainThread.h"
#include "platform/WorkerThreads.h"

#include <QElapsedTimer>
#include <QProgressDialog>
#include <QThread>

namespace {

// Runs one metadata reading at a time for the current selection and reports its end by signal.
// selectionChanged starts a worker that loads the jobs one by one and posts progress and
// completion back to the main thread, where finished closes the dialog and emits the result.
// Worker and loader share a Reading with two atomic flags; comparing it with `_reading` tells
// whether a posted call still belongs to the current selection. `_reading` and `_dialog` are used
// on the main thread only.
QString readingText(long long index, long long count)
{
    return formatString(localizedString("Reading Metadata %ld of %ld", "UI"), {index, count});
}

} // namespace

SelectionMetadataLoader::SelectionMetadataLoader(QWidget *window) : _window(window) {}

SelectionMetadataLoader::~SelectionMetadataLoader()
{
    stop();
}

// Blocks until the worker sets `done`. Cancelling takes effect between jobs, so a metadata() call
// already running is waited for.
void SelectionMetadataLoader::stop()
{
    if (!_reading)
        return;
    _reading->cancelled = true;
    // The reader holds only its own copies; wait so that it never outlives
    // the tagging thread at shut-down.
    while (!_reading->done)
        QThread::msleep(2);
    _reading.reset();
    closeDialog();
}

void SelectionMetadataLoader::closeDialog()
{
    // Later: a modal progress dialog turns the event loop in setValue, and
    // this may run from inside that.
    if (_dialog) {
        _dialog->hide();
        _dialog->deleteLater();
    }
    _dialog = nullptr;
}

void SelectionMetadataLoader::selectionChanged(const Jobs &selected)
{
    // Counts growth, not size: going from 10 rows to 40 adds 30 and shows no dialog, while 10 to
    // 41 adds 31 and does. A shrinking selection gives a negative number.
    const int grown = int(selected.size()) - _previousCount;
    _previousCount = int(selected.size());
    if (_reading) {
        // A reading of the previous selection gives way to this one.
        _reading->cancelled = true;
        // Only lets go of the old reading. Its worker still holds a reference, and whatever it
        // posts later fails the comparison with `_reading`.
        _reading.reset();
        closeDialog();
    }
    if (selected.isEmpty()) {
        Q_EMIT selectionRead(0);
        return;
    }
    const bool withDialog = grown >= kProgressThreshold;
    auto reading = std::make_shared<Reading>();
    _reading = reading;
    if (withDialog) {
        auto *dialog =
            new QProgressDialog(readingText(0, selected.size()), localizedString("Cancel", "UI"), 0, 100, _window);
        dialog->setObjectName("readingMetadataDialog");
        dialog->setWindowTitle(localizedString("Reading Metadata", "UI"));
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setMinimumDuration(0);
        // Otherwise the dialog would reset and hide itself on reaching its maximum; closeDialog
        // decides when it goes.
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        // Captures this reading rather than `_reading`, so a late cancel cannot hit a newer one.
        // It only sets the flag; the signal follows from finished.
        connect(dialog, &QProgressDialog::canceled, this, [reading] { reading->cancelled = true; });
        _dialog = dialog;
        dialog->open();
        Q_EMIT progressShown();
    }

    QPointer<SelectionMetadataLoader> self(this);
    const int count = int(selected.size());
    WorkerThreads::run([self, reading, selected, withDialog, count] {
        QElapsedTimer sinceUpdate;
        sinceUpdate.start();
        for (int i = 0; i < count && !reading->cancelled; ++i) {
            selected[i]->metadata();
            // Limits updates to one per interval, so that many quick reads do not flood the main
            // thread's event queue.
            if (withDialog && sinceUpdate.elapsed() >= kProgressInterval) {
                sinceUpdate.restart();
                MainThread::post([self, reading, i, count] {
                    if (self && self->_reading == reading && self->_dialog) {
                        // For i = 50 of 200 the bar shows 25. As i ends at count − 1, it stays
                        // below 100.
                        self->_dialog->setValue(int(100.0 * i / count));
                        self->_dialog->setLabelText(readingText(i, count));
                    }
                });
            }
        }
        // Posted after a cancel too, since finished is what reports the cancellation. `done` is
        // set only afterwards, so the worker has nothing left to post once stop() returns.
        MainThread::post([self, reading, withDialog, count] {
            if (self)
                self->finished(reading, withDialog, count);
        });
        reading->done = true;
    });
}

void SelectionMetadataLoader::finished(const std::shared_ptr<Reading> &reading, bool withDialog, int count)
{
    if (_reading != reading)
        return;
    // Cleared before any signal, so receivers see isReading() as false and may start another
    // reading.
    _reading.reset();
    if (reading->cancelled) {
        closeDialog();
        // The receiver is told to empty the selection, so the growth of the next one is counted
        // from zero.
        _previousCount = 0;
        Q_EMIT selectionCancelled();
        return;
    }
    if (withDialog && _dialog) {
        _dialog->setLabelText(formatString(localizedString("Selecting %ld Files", "UI"), {count}));
        _dialog->setRange(0, 0);
    }
    closeDialog();
    Q_EMIT selectionRead(count);
}
