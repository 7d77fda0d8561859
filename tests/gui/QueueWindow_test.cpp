// SPDX-License-Identifier: GPL-3.0-or-later
// The main window driven as a user drives it: files dropped on it, batches
// started and cancelled with the toolbar button, judged by the rows the
// queue shows and by the files left on disk (checked by flac and ogginfo).
#include "EncodeTesting.h"
#include "GuiTesting.h"
#include "TestSupport.h"

#include "application/ApplicationController.h"
#include "application/QueueModel.h"
#include "conversion/FileEncodeOperation.h"
#include "gui/MainWindow.h"
#include "gui/QueueView.h"
#include "gui/ZNMenuButton.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using GuiTesting::WindowTest;

// Each test prepares sources and settings first, opens the window, acts on it, then spins the
// event loop until a signal or a state shows that the work has ended, and only then compares. That
// order matters because scans and encodes go on after the call that starts them has returned. The
// two helpers here read the results: queuedNames() takes the queue from its model, and
// expectValid() hands an output to an outside tool. The window, the in and out folders and the
// caught links come from the WindowTest fixture.
class QueueWindow : public WindowTest {
protected:
    // Names come back sorted, so a test does not depend on the order in which a scan found the
    // files. They are the text of the file column, so deep/er/b.wav is expected as plain b.wav.
    QStringList queuedNames() const
    {
        QStringList names;
        QueueModel *model = window->controller().queueModel();
        for (int row = 0; row < model->rowCount(); ++row)
            names.append(model->index(row, QueueModel::FileColumn).data().toString());
        names.sort();
        return names;
    }

    // Judged by the tool's exit code alone. The first list entry is the program and mid(1) its
    // arguments, so a .flac file runs flac with -t, -s and the path. EXPECT rather than ASSERT
    // lets a loop over several outputs go on after a bad one and name each failing file.
    void expectValid(const QString &file)
    {
        const QString path = out + "/" + file;
        QStringList check;
        if (file.endsWith(".flac"))
            check = {"flac", "-t", "-s", path};
        else if (file.endsWith(".ogg"))
            check = {"ogginfo", path};
        else
            check = {"ffprobe", "-v", "error", path};
        EXPECT_EQ(TestSupport::run(check.first(), check.mid(1)).exitCode, 0) << file.toStdString();
    }
};

} // namespace

TEST_F(QueueWindow, ADroppedFolderQueuesItsSupportedVisibleFiles)
{
    // Six files are made and two should be queued: b.wav shows that the scan goes down more than
    // one level, the dotted names that both a hidden file and a visible file inside a hidden
    // folder stay out.
    makeSource("a.flac");
    makeSource("deep/er/b.wav");
    makeSource(".hidden.flac");
    makeSource(".hiddenfolder/c.flac");
    TestSupport::writeFile(in + "/notes.txt", "text");
    TestSupport::writeFile(in + "/cover.jpg", "jpeg");
    openWindow();

    bool parsed = false;
    QObject::connect(&window->controller(), &ApplicationController::filesParsed, [&] { parsed = true; });
    // Dropped on the queue's rows; the drop falls through to the window.
    EXPECT_TRUE(GuiTesting::dropFiles(window->queueView()->viewport(), {in}));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return parsed; }));
    EXPECT_EQ(queuedNames(), (QStringList{"a.flac", "b.wav"}));

    // Dropping the same folder again adds nothing already queued.
    parsed = false;
    // The text file is also dropped by its own path here, so the type check has to hold for files
    // named directly and not just for those met in a folder scan. The flag was cleared before the
    // drop; otherwise the wait would end at once on the first scan's result.
    GuiTesting::dropFiles(window->queueView()->viewport(), {in, in + "/notes.txt"});
    ASSERT_TRUE(TestSupport::spinUntil([&] { return parsed; }));
    EXPECT_EQ(queuedNames(), (QStringList{"a.flac", "b.wav"}));
}

TEST_F(QueueWindow, ABatchOfTwoFormatsFillsEveryRowAndWritesEveryFile)
{
    set("openOutputDirectoryWhenFinished", true);
    setFormats({GuiTesting::flacFormat(), GuiTesting::vorbisFormat()});
    // Three sources and two formats make six outputs, but the queue holds three operations, one
    // per source.
    for (const char *name : {"a.flac", "b.wav", "c.flac"})
        makeSource(name, 0.6, 44100);
    openWindow();
    queue({in});
    ASSERT_EQ(window->controller().operations().size(), 3);

    // What the view can draw: the progress of each row whenever the model
    // announces a change, and the last value before the row leaves.
    QueueModel *model = window->controller().queueModel();
    // Keyed by path and not by row: rows leave during the batch, so row 0 may stand for a.flac at
    // one moment and b.wav the next.
    QMap<QString, double> reached;
    auto look = [&](int first, int last) {
        // The bound on rowCount() keeps a reported range that reaches past the end from reading
        // rows that do not exist.
        for (int row = first; row <= last && row < model->rowCount(); ++row) {
            const QString path = model->index(row, 0).data(QueueModel::PathRole).toString();
            // Keeps the highest value seen. A path met for the first time starts from 0.0, the
            // value() default of the map.
            reached[path] =
                std::max(reached.value(path), model->index(row, 0).data(QueueModel::ProgressRole).toDouble());
        }
    };
    QObject::connect(model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex &from, const QModelIndex &to) { look(from.row(), to.row()); });
    // The signal before the removal is needed, as the rows can still be read then; after it the
    // final progress would be gone with them.
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved,
                     [&](const QModelIndex &, int first, int last) { look(first, last); });

    bool finished = false;
    QObject::connect(&window->controller(), &ApplicationController::batchDidFinish, [&] { finished = true; });
    EXPECT_EQ(window->encodeButton()->text(), "Encode");
    window->encodeButton()->click();
    // Checked with no event loop in between, so the label has to change within the click itself.
    EXPECT_EQ(window->encodeButton()->text(), "Cancel");
    ASSERT_TRUE(TestSupport::spinUntil([&] { return finished; }));

    ASSERT_EQ(reached.size(), 3);
    for (auto it = reached.begin(); it != reached.end(); ++it)
        EXPECT_GE(it.value(), 0.999) << it.key().toStdString();
    const QStringList expected{"a.flac", "a.ogg", "b.flac", "b.ogg", "c.flac", "c.ogg"};
    EXPECT_EQ(outputs(), expected);
    for (const QString &file : outputs())
        expectValid(file);
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(window->encodeButton()->text(), "Encode");
    // The folder is opened through QDesktopServices, where the fixture's UrlCatcher records the
    // address instead of starting a file manager.
    EXPECT_TRUE(urls->urls.contains(QUrl::fromLocalFile(out)));
}

TEST_F(QueueWindow, CancellingMidBatchLeavesNoPartialOutputOrTemporaryFile)
{
    setFormats({GuiTesting::mp3Format()});
    // Forty seconds of sound per file gives the wait below time to catch a job part way through.
    for (int i = 0; i < 4; ++i)
        makeSource(QString("long%1.flac").arg(i), 40, 44100);
    openWindow();
    queue({in});
    QueueModel *model = window->controller().queueModel();
    int finishedRows = 0;
    // The range includes both ends, so removing rows 1 to 2 adds 2 - 1 + 1 = 2.
    QObject::connect(model, &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex &, int first, int last) { finishedRows += last - first + 1; });

    window->encodeButton()->click();
    // Waits for real progress in some job, so that the cancel meets an encoder that has already
    // begun its work.
    ASSERT_TRUE(TestSupport::spinUntil([&] {
        for (const auto &job : window->controller().operations())
            if (job->percentComplete() > 0.05f)
                return true;
        return false;
    }));
    window->encodeButton()->click();
    // Nothing more to press until the cancelled jobs have ended.
    EXPECT_FALSE(window->encodeButton()->isEnabled());
    ASSERT_TRUE(TestSupport::spinUntil([&] { return !window->controller().encoderRunning(); }));
    EXPECT_TRUE(window->encodeButton()->isEnabled());
    EXPECT_EQ(window->encodeButton()->text(), "Encode");

    // Only files that were complete before the cancel are there.
    EXPECT_EQ(outputs().size(), finishedRows);
    for (const QString &file : outputs())
        expectValid(file);
    EXPECT_EQ(EncodeTesting::leftoverTemporaryFiles(), QStringList());
    EXPECT_EQ(model->rowCount(), 4 - finishedRows);
    // Guards the test itself: had all four jobs finished first, the checks above would pass
    // without a cancel having been tried.
    EXPECT_LT(finishedRows, 4);
}

TEST_F(QueueWindow, TheEncodeButtonClicksOrOpensItsMenuWhenHeld)
{
    openWindow();
    ZNMenuButton *button = window->encodeButton();
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    QSignalSpy menus(button, &ZNMenuButton::holdMenuShown);

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(menus.count(), 0);

    // Press and release are sent apart, with the event loop running in between, so that the button
    // can notice the hold. A timeout here shows up in the menu count below.
    QTest::mousePress(button, Qt::LeftButton);
    TestSupport::spinUntil([&] { return menus.count() > 0; }, 3000);
    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_EQ(menus.count(), 1);
    // Still 1 from the first click: a hold that opened the menu must not count as a click when the
    // button is released.
    EXPECT_EQ(clicks.count(), 1);
    ASSERT_TRUE(button->holdMenu());
    QStringList commands;
    for (QAction *action : button->holdMenu()->actions())
        commands.append(action->text());
    EXPECT_EQ(commands, (QStringList{"Encode", "Update Metadata Only"}));
    button->holdMenu()->hide();
}

TEST_F(QueueWindow, ClosingTheWindowDuringAScanOrABatchLeavesNothingRunning)
{
    setFormats({GuiTesting::mp3Format()});
    const QString first = makeSource("a.flac", 30, 44100);
    // The copies make 301 files in the folder, enough that the scan is still going when the window
    // is destroyed.
    for (int i = 0; i < 300; ++i)
        QFile::copy(first, in + QString("/copy%1.flac").arg(i));
    openWindow();
    window->openFiles({in});
    // A scan counts as running too, and does so as soon as openFiles() returns, before any event
    // is handled.
    EXPECT_TRUE(window->controller().encoderRunning());
    window.reset();

    openWindow();
    queue({first});
    window->encode();
    // Waits for a job that has really started; destroying the window earlier would test an idle
    // queue instead of a running encoder.
    ASSERT_TRUE(TestSupport::spinUntil([&] { return window->controller().runningOperations() > 0; }));
    window.reset();
    EXPECT_EQ(outputs(), QStringList());
    EXPECT_EQ(EncodeTesting::leftoverTemporaryFiles(), QStringList());
}
