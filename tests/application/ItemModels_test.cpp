// SPDX-License-Identifier: GPL-3.0-or-later
// The item models of the window, checked by Qt's model tester while the
// queue and the format list change under them.
#include "EncodeTesting.h"
#include "TestSupport.h"

#include "application/ApplicationController.h"
#include "application/OutputFormatList.h"
#include "application/OutputFormatListModel.h"
#include "application/QueueModel.h"
#include "application/UserInteraction.h"
#include "conversion/EncoderSettings.h"
#include "conversion/FileEncodeOperation.h"
#include "platform/UserDefaults.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QMimeData>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class SilentInteraction : public UserInteraction {
public:
    void beep() override {}
    // Calls back immediately with a default decision; a batch that asked and got no answer would
    // leave the test spinning until its timeout.
    void askOverwrite(const QString &, std::function<void(OverwriteDecision)> answer) override { answer({}); }
    void refuseBatch(BatchRefusal, const QString &) override {}
    void reportBatch(const BatchReport &) override {}
};

// Each call makes a new record. It is shared, so a test can keep its pointer and see edits made
// through the model, or change a record the list already holds.
std::shared_ptr<EncoderSettings> flac(bool enabled = true)
{
    auto s = std::make_shared<EncoderSettings>();
    s->setEncoderType(CodecId::FLAC);
    s->setExtension("flac");
    s->setFlacCompressionLevel(5);
    s->setEnabled(enabled);
    return s;
}

} // namespace

// Scanning adds rows one by one, a batch changes each row's status and
// progress (announced row by row, never faster than the refresh interval),
// and finished jobs leave the model as removed rows.
TEST(QueueModel, FollowsTheQueueRowByRow)
{
    const QString root = TestSupport::makeTemporaryFolder("queue-model");
    QDir().mkpath(root + "/in");
    QDir().mkpath(root + "/out");
    for (const char *name : {"a.wav", "b.wav", "c.wav"})
        TestSupport::runOrFail(
            "sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", root + "/in/" + name, "synth", "2", "sine", "440"});
    EncodeTesting::resetEncodeDefaults(root + "/out");
    UserDefaults::standardUserDefaults().setArgumentValue("firstRun", false);
    ApplicationController::registerDefaults();
    // Declared before the controller, which takes its address, so it is destroyed after it.
    SilentInteraction interaction;
    ApplicationController controller(&interaction);
    controller.applicationDidFinishLaunching();
    controller.setEncoderSettings({flac()});

    QueueModel *model = controller.queueModel();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);

    bool scanned = false;
    // Connected before the scan starts, so the signal can not be missed however soon it comes.
    QObject::connect(&controller, &ApplicationController::filesParsed, [&] { scanned = true; });
    controller.parseDroppedFiles({root + "/in"});
    ASSERT_TRUE(TestSupport::spinUntil([&] { return scanned; }));
    // Counts signals, not rows: three files added in one go would give a single rowsInserted.
    EXPECT_EQ(inserted.count(), 3);
    ASSERT_EQ(model->rowCount(), 3);
    QStringList names;
    for (int row = 0; row < 3; ++row)
        names << model->data(model->index(row, QueueModel::FileColumn)).toString();
    // Sorted because the order in which the scan finds the files is not what is tested.
    names.sort();
    EXPECT_EQ(names, QStringList({"a.wav", "b.wav", "c.wav"}));
    EXPECT_EQ(model->data(model->index(0, QueueModel::ProgressColumn), QueueModel::ProgressRole).toDouble(), 0.0);

    bool finished = false;
    QObject::connect(&controller, &ApplicationController::batchDidFinish, [&] { finished = true; });
    controller.encodeFilesMenuItemSelected();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return finished; }));
    EXPECT_EQ(removed.count(), 3);
    EXPECT_EQ(model->rowCount(), 0);
    // A reset would also empty the model, but views would lose selection and scroll position;
    // three removals and no reset prove the row-by-row path.
    EXPECT_EQ(reset.count(), 0);
    for (const QList<QVariant> &arguments : changed) {
        // The rows may be gone by now, so only the row numbers kept in the indexes are compared,
        // with no lookup in the model.
        const QModelIndex first = arguments[0].toModelIndex(), last = arguments[1].toModelIndex();
        EXPECT_EQ(first.row(), last.row()) << "one row per announcement";
    }
}

// Jobs report far more often than the model announces.
TEST(QueueModel, AnnouncementsAreThrottled)
{
    QueueModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto job = std::make_shared<FileEncodeOperation>("/music/a.flac", "/music");
    model.appendJob(job);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    for (int i = 0; i < 1000; ++i)
        Q_EMIT job->percentCompleteChanged();
    // The event loop has not run since the signals were sent, so a count of 0 shows that the model
    // defers its announcement.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(TestSupport::spinUntil([&] { return changed.count() == 1; }, 5 * QueueModel::kRefreshInterval));
    // The condition is never true, so this waits the full time; a second, late announcement would
    // raise the count.
    TestSupport::spinUntil([] { return false; }, 2 * QueueModel::kRefreshInterval);
    EXPECT_EQ(changed.count(), 1);
    model.removeJob(0);
    // The test still holds the job, so it can signal after its row is gone.
    Q_EMIT job->percentCompleteChanged();
    TestSupport::spinUntil([] { return false; }, 2 * QueueModel::kRefreshInterval);
    EXPECT_EQ(changed.count(), 1) << "a removed job is forgotten";
}

// The format table: descriptions, check boxes, duplicates in dark red, and
// reordering by dragging rows 0 and 1 to row 3 (giving 2, 0, 1, 3).
TEST(OutputFormatListModel, ShowsEditsAndReordersByDrag)
{
    OutputFormatList list;
    OutputFormatListModel model(list);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QList<std::shared_ptr<EncoderSettings>> records;
    for (uint32_t level : {0u, 1u, 2u, 3u}) {
        auto r = flac();
        r->setFlacCompressionLevel(level);
        records.append(r);
    }
    list.setEncoderSettings(records);
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.data(model.index(2, OutputFormatListModel::DescriptionColumn)).toString(),
              "FLAC - Compression Level 2");
    EXPECT_EQ(model.data(model.index(2, OutputFormatListModel::EnabledColumn), Qt::CheckStateRole), Qt::Checked);

    EXPECT_TRUE(model.setData(model.index(2, OutputFormatListModel::EnabledColumn), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(records[2]->enabled());

    // Gives row 3 the level of row 0. It has to come before the next line, whose refresh then
    // finds the two alike; row 1 keeps level 1 and no colour of its own.
    records[3]->setFlacCompressionLevel(0);
    records[3]->setEncoderSetting(1); // the observed field: the table refreshes
    EXPECT_EQ(model.data(model.index(0, 0), Qt::ForegroundRole).value<QColor>(), OutputFormatList::duplicateRowColor());
    EXPECT_FALSE(model.data(model.index(1, 0), Qt::ForegroundRole).isValid());

    // The indexes are out of order and name row 0 twice, once per column; the drop must still move
    // each row once, in table order. The caller owns the returned data.
    std::unique_ptr<QMimeData> drag(model.mimeData({model.index(1, 1), model.index(0, 0), model.index(0, 1)}));
    // The target counts rows before the move. Taking rows 0 and 1 out shifts position 3 to 1, so
    // they land between records 2 and 3 and rows 1 and 2 are selected.
    EXPECT_TRUE(model.dropMimeData(drag.get(), Qt::MoveAction, 3, 0, {}));
    QList<std::shared_ptr<EncoderSettings>> expected = {records[2], records[0], records[1], records[3]};
    EXPECT_EQ(list.encoderSettings(), expected);
    EXPECT_EQ(list.selectedRows(), QList<int>({1, 2}));

    QMimeData foreign;
    // Looks like a list of rows but is plain text, not data made by mimeData, so it must be
    // refused.
    foreign.setText("1,2");
    EXPECT_FALSE(model.dropMimeData(&foreign, Qt::MoveAction, 0, 0, {}));
}
