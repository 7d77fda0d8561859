// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's questions and alerts as the window shows them: the
// words and buttons of each dialog, and what each answer leaves on disk.
#include "EncodeTesting.h"
#include "GuiTesting.h"
#include "TestSupport.h"

#include "application/ApplicationController.h"
#include "application/QueueModel.h"
#include "conversion/FileEncodeOperation.h"
#include "gui/ErrorLogModel.h"
#include "gui/ErrorLogWindow.h"
#include "gui/MainWindow.h"
#include "gui/OutputFolderPopup.h"
#include "gui/PreferencesWindowController.h"
#include "gui/QueueView.h"
#include "gui/SelectionMetadataLoader.h"
#include "gui/ZNMenuButton.h"
#include "platform/ErrorLog.h"
#include "platform/UserDefaults.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using GuiTesting::WindowTest;

// Plain text rather than FLAC, so an output that still equals it byte for byte was never replaced
// by an encoder.
const QByteArray kOldContent = "an existing file";

// The tests share one order: defaults and sources first, then openWindow(), queue() and encode(),
// after which a dialog is found by its name and answered by the text of a button.
class Dialogs : public WindowTest {
protected:
    // Two sources whose outputs exist already.
    void prepareExistingOutputs()
    {
        set("overwriteOutputFiles", true);
        set("promptBeforeOverwriting", true);
        set("numProcesses", 1);
        // Output names follow the source names, so a.wav meets a.flac and b.wav meets b.flac: a
        // batch of both has two questions to ask unless one answer covers them.
        for (const char *name : {"a", "b"}) {
            makeSource(QString(name) + ".wav", 0.1);
            TestSupport::writeFile(out + "/" + name + ".flac", kOldContent);
        }
    }

    bool isOld(const QString &file) const { return TestSupport::readFile(out + "/" + file) == kOldContent; }
    bool isNewFLAC(const QString &file) const
    {
        // The -t option decodes the whole file without writing anything, so exit code 0 means a
        // complete stream. The old text content fails this test.
        return TestSupport::run("flac", {"-t", "-s", out + "/" + file}).exitCode == 0;
    }

    // Starts a batch and answers every overwrite question the same way;
    // returns how many were asked.
    int encodeAnswering(const QString &button, bool applyToAll)
    {
        bool finished = false;
        // Connected before encode(), so that a batch which ends at once is noticed too.
        auto connection =
            QObject::connect(&window->controller(), &ApplicationController::batchDidFinish, [&] { finished = true; });
        window->encode();
        int questions = 0;
        while (!finished) {
            // Waits for either event, because after the last answer the batch ends without another
            // question.
            const bool asked = TestSupport::spinUntil(
                [&] { return finished || !GuiTesting::visibleDialogs("overwriteDialog").isEmpty(); }, 60000);
            // A timeout leaves the loop with finished still false, and the expectation below then
            // reports it.
            if (!asked || finished)
                break;
            auto *box = qobject_cast<QMessageBox *>(GuiTesting::visibleDialogs("overwriteDialog").first());
            ++questions;
            // The box must be ticked before the click, since the click is what hands over the
            // answer.
            box->checkBox()->setChecked(applyToAll);
            GuiTesting::clickButton(box, button);
            // The answered question has to go first, or the next round could find the same box
            // again and count it twice.
            TestSupport::spinUntil([&] { return GuiTesting::visibleDialogs("overwriteDialog").isEmpty(); }, 5000);
        }
        // The lambda refers to the local variable finished, so it must not outlive this call.
        QObject::disconnect(connection);
        EXPECT_TRUE(finished);
        return questions;
    }
};

struct OverwriteCase {
    const char *button;
    bool applyToAll;
    // One question for each existing output, or a single one when the first answer applies to all.
    int questions;
    // The full content of the output folder in the order outputs() gives it: "a 2.flac" comes
    // before "a.flac" because a space sorts before a dot.
    QStringList files;
    // Which of the listed files are new encodings; the others keep the old content.
    QStringList encoded;
};

// GoogleTest finds this through the type's namespace, so it must stay beside OverwriteCase. A
// failing case then reads as "No once" or "Yes to all".
void PrintTo(const OverwriteCase &c, std::ostream *out)
{
    *out << c.button << (c.applyToAll ? " to all" : " once");
}

// WindowTest already brings the test base class, so only the parameter interface is added here.
class OverwriteAnswers : public Dialogs, public ::testing::WithParamInterface<OverwriteCase> {};

} // namespace

// "No" keeps the old file and writes the new one beside it under a numbered name, "Yes" replaces
// the old file, and "Skip" leaves it without encoding. Ticking the box changes the number of
// questions but not the files.
TEST_P(OverwriteAnswers, LeaveTheFilesTheAnswerSays)
{
    const OverwriteCase &c = GetParam();
    prepareExistingOutputs();
    openWindow();
    queue({in});
    // The expected numbers of questions hold only for exactly two jobs.
    ASSERT_EQ(window->controller().operations().size(), 2);

    EXPECT_EQ(encodeAnswering(c.button, c.applyToAll), c.questions);
    EXPECT_EQ(outputs(), c.files);
    for (const QString &file : c.files) {
        if (c.encoded.contains(file))
            EXPECT_TRUE(isNewFLAC(file)) << file.toStdString();
        else
            EXPECT_TRUE(isOld(file)) << file.toStdString();
    }
    EXPECT_EQ(EncodeTesting::leftoverTemporaryFiles(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, OverwriteAnswers,
    ::testing::Values(
        OverwriteCase{"No", false, 2, {"a 2.flac", "a.flac", "b 2.flac", "b.flac"}, {"a 2.flac", "b 2.flac"}},
        OverwriteCase{"No", true, 1, {"a 2.flac", "a.flac", "b 2.flac", "b.flac"}, {"a 2.flac", "b 2.flac"}},
        OverwriteCase{"Yes", false, 2, {"a.flac", "b.flac"}, {"a.flac", "b.flac"}},
        OverwriteCase{"Yes", true, 1, {"a.flac", "b.flac"}, {"a.flac", "b.flac"}},
        OverwriteCase{"Skip", false, 2, {"a.flac", "b.flac"}, {}},
        OverwriteCase{"Skip", true, 1, {"a.flac", "b.flac"}, {}}),
    [](const auto &info) {
        // GoogleTest takes only letters, digits and underscores in these names, and they must
        // differ: "No" with the box ticked gives NoToAll.
        return QString("%1%2").arg(info.param.button, info.param.applyToAll ? "ToAll" : "Once").toStdString();
    });

TEST_F(Dialogs, TheOverwriteQuestionHasItsWordsAndButtons)
{
    prepareExistingOutputs();
    openWindow();
    // Only a.wav is queued, so the existing b.flac raises no question.
    queue({in + "/a.wav"});
    window->encode();
    QMessageBox *box = GuiTesting::waitForDialog("overwriteDialog");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "The file \"a.flac\" already exists.");
    EXPECT_EQ(box->informativeText(), "Do you want to overwrite the existing file?");
    EXPECT_EQ(GuiTesting::buttonTexts(box), (QStringList{"No", "Yes", "Skip"}));
    ASSERT_TRUE(box->checkBox());
    EXPECT_EQ(box->checkBox()->text(), "Apply to all in this batch");
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    // The batch waits for the answer; skipping lets it end before the test does.
    GuiTesting::clickButton(box, "Skip");
    EXPECT_TRUE(TestSupport::spinUntil([&] { return !window->controller().encoderRunning(); }));
}

TEST_F(Dialogs, CancellingWhileAskingTakesTheQuestionAwayAndTheNextBatchAsksAgain)
{
    prepareExistingOutputs();
    openWindow();
    queue({in + "/a.wav"});
    window->encode();
    ASSERT_TRUE(GuiTesting::waitForDialog("overwriteDialog"));
    // The encode button cancels while a batch runs. Calling click() reaches it even though the
    // window-modal question blocks the user's own input to the window.
    window->encodeButton()->click();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return !window->controller().encoderRunning(); }));
    EXPECT_TRUE(GuiTesting::visibleDialogs("overwriteDialog").isEmpty());
    EXPECT_TRUE(isOld("a.flac"));
    // The cancelled job stays in the queue, where the next encode() finds it.
    EXPECT_EQ(window->controller().operations().size(), 1);

    EXPECT_EQ(encodeAnswering("Yes", false), 1);
    EXPECT_TRUE(isNewFLAC("a.flac"));
}

TEST_F(Dialogs, AFailedFileEndsInTheReportAndShowReportOpensTheLog)
{
    makeSource("good.wav");
    // The name and the first four bytes are those of a FLAC file but no valid stream follows, so
    // the file gets into the queue and fails only when it is encoded.
    TestSupport::writeFile(in + "/bad.flac", QByteArray("fLaC") + QByteArray(2000, 'x'));
    openWindow();
    queue({in});
    window->encode();
    QMessageBox *report = GuiTesting::waitForDialog("reportDialog");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->text(), "Failed To Encode 1 of 2 Files.");
    EXPECT_EQ(GuiTesting::buttonTexts(report), (QStringList{"OK", "Show Report"}));
    // "showLogOnError" is off: the log waits for the button.
    EXPECT_FALSE(window->errorLogWindow() && window->errorLogWindow()->isVisible());
    GuiTesting::clickButton(report, "Show Report");
    ErrorLogWindow *log = window->errorLogWindow();
    ASSERT_TRUE(log);
    EXPECT_TRUE(log->isVisible());
    // The rows may arrive after the window is shown. A timeout is left to the assertion that
    // follows.
    TestSupport::spinUntil([&] { return log->model()->rowCount() > 0; }, 5000);
    ASSERT_GT(log->model()->rowCount(), 0);
    EXPECT_TRUE(ErrorLog::shared().errorLogAsString().contains("bad.flac"));
    // One failure does not stop the other job, and the failed one leaves no output behind.
    EXPECT_EQ(outputs(), QStringList{"good.flac"});
}

TEST_F(Dialogs, WithShowLogOnErrorTheLogOpensWhenAFileFails)
{
    set("showLogOnError", true);
    TestSupport::writeFile(in + "/bad.flac", QByteArray(100, 'x'));
    openWindow();
    queue({in});
    window->encode();
    ASSERT_TRUE(GuiTesting::waitForDialog("reportDialog"));
    // Nobody clicks "Show Report" here: the log is already open while the report waits for its
    // answer.
    ASSERT_TRUE(window->errorLogWindow());
    EXPECT_TRUE(window->errorLogWindow()->isVisible());
}

TEST_F(Dialogs, QuittingAsksOnlyWhileJobsRun)
{
    setFormats({GuiTesting::mp3Format()});
    // A minute of sound keeps the encoder busy long enough for both quit questions to be asked
    // while it runs.
    makeSource("long.flac", 60, 44100);
    openWindow();
    // The count runs through the whole test: 1 after the idle quit, still 1 after "Continue
    // Operations.", 2 after "Quit Anyway".
    QSignalSpy approved(window.get(), &MainWindow::quitApproved);

    // Idle: no question.
    window->requestQuit();
    EXPECT_EQ(approved.count(), 1);
    EXPECT_TRUE(GuiTesting::visibleDialogs("quitDialog").isEmpty());
    window->show();

    queue({in});
    window->encode();
    // The question depends on running operations, so one must have started before quitting is
    // requested.
    ASSERT_TRUE(TestSupport::spinUntil([&] { return window->controller().runningOperations() > 0; }));
    window->requestQuit();
    QMessageBox *question = GuiTesting::waitForDialog("quitDialog");
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text(), "There Are Still Operations In Progress.");
    EXPECT_EQ(GuiTesting::buttonTexts(question), (QStringList{"Continue Operations.", "Quit Anyway"}));
    GuiTesting::clickButton(question, "Continue Operations.");
    EXPECT_EQ(approved.count(), 1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_GT(window->controller().runningOperations(), 0);

    // Gives the log an entry, so that finding it empty later shows that quitting cleared it.
    ErrorLog::logMessage("from this batch");
    window->requestQuit();
    question = GuiTesting::waitForDialog("quitDialog");
    ASSERT_TRUE(question);
    GuiTesting::clickButton(question, "Quit Anyway");
    EXPECT_TRUE(TestSupport::spinUntil([&] { return approved.count() == 2; }));
    EXPECT_EQ(window->controller().runningOperations(), 0);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(ErrorLog::shared().errorLog().isEmpty());
    EXPECT_EQ(outputs(), QStringList());
    EXPECT_EQ(EncodeTesting::leftoverTemporaryFiles(), QStringList());
}

TEST_F(Dialogs, TheFirstRunWelcomesAndSetsUpTheMusicFolder)
{
    set("firstRun", true);
    openWindow();
    QMessageBox *welcome = GuiTesting::waitForDialog("welcomeDialog");
    ASSERT_TRUE(welcome);
    EXPECT_EQ(welcome->text(), "Welcome to Zelvanto!");
    EXPECT_TRUE(welcome->informativeText().startsWith("Zelvanto makes converting between audio formats quick"));
    EXPECT_EQ(GuiTesting::buttonTexts(welcome), (QStringList{"OK!", "Show Preferences", "Show Help"}));
    const QString music = ApplicationController::defaultOutputFolder();
    // The folder and the flag are settled while the welcome is still open, whatever the user
    // answers.
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey("destinationDirectory"), music);
    EXPECT_TRUE(QFileInfo(music).isDir());
    EXPECT_FALSE(UserDefaults::standardUserDefaults().boolForKey("firstRun"));

    GuiTesting::clickButton(welcome, "Show Help");
    ASSERT_EQ(urls->urls.size(), 1);
    // toLocalFile() is empty for anything but a file URL, so a web address would fail here too.
    EXPECT_TRUE(urls->urls.first().toLocalFile().endsWith("desktop.md"));
}

namespace {

// The name picks the setup branch and also names the test. A name that matches neither of the
// first two branches gets the setup for a folder that cannot be written to.
struct RefusalCase {
    const char *name;
    const char *message;
    const char *button;
    bool opensFolderChooser;
};

void PrintTo(const RefusalCase &c, std::ostream *out)
{
    *out << c.name;
}

class Refusals : public Dialogs, public ::testing::WithParamInterface<RefusalCase> {};

} // namespace

TEST_P(Refusals, SayWhyAndPointToTheOutputFolder)
{
    const RefusalCase &c = GetParam();
    makeSource("a.wav");
    const QString name = c.name;
    if (name == "NoFormatsEnabled") {
        auto flac = GuiTesting::flacFormat();
        flac->setEnabled(false);
        setFormats({flac});
    } else if (name == "OutputFolderMissing") {
        set("destinationDirectory", root + "/gone");
    } else if (geteuid() != 0) {
        // Takes away writing but keeps reading and entering, so the folder is still found. Root
        // ignores these bits and needs the other branch.
        QFile::setPermissions(out, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    } else {
        // Root writes into any folder of a writable file system, but not
        // into a read-only mount.
        if (QFileInfo("/proc/sys").isWritable())
            GTEST_SKIP() << "no folder here that root cannot write to";
        set("destinationDirectory", "/proc/sys");
    }
    openWindow();
    queue({in});
    window->encode();
    QMessageBox *box = GuiTesting::waitForDialog("refusalDialog");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), c.message);
    EXPECT_EQ(GuiTesting::buttonTexts(box), QStringList{c.button});
    EXPECT_FALSE(window->controller().encoderRunning());
    GuiTesting::clickButton(box, c.button);
    // The preferences open on their general page, where the output folder is chosen.
    const bool chooserShown = TestSupport::spinUntil(
        [&] {
            // A window that does not exist yet counts as not shown. Where no chooser is expected,
            // the wait runs its full 300 ms to catch one that opens late; otherwise it ends as
            // soon as the page appears.
            PreferencesWindowController *preferences = window->preferencesWindow();
            return preferences && preferences->isVisible() &&
                   preferences->currentTag() == PreferencesWindowController::GeneralPage &&
                   preferences->outputDirectoryPopUp()->isVisible();
        },
        c.opensFolderChooser ? 5000 : 300);
    EXPECT_EQ(chooserShown, c.opensFolderChooser);
    // Makes the folder writable again, so that it can be removed after the test.
    QFile::setPermissions(out, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(outputs(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Dialogs, Refusals,
                         ::testing::Values(RefusalCase{"NoFormatsEnabled", "No Output Formats Enabled.", "OK.", false},
                                           RefusalCase{"OutputFolderMissing", "Output Folder Not Found", "OK", true},
                                           RefusalCase{"OutputFolderNotWritable", "Permissions Error.", "OK", true}),
                         [](const auto &info) { return std::string(info.param.name); });

namespace {

class ReadingMetadata : public Dialogs, public ::testing::WithParamInterface<int> {};

} // namespace

TEST_P(ReadingMetadata, ShowsProgressFromThirtyOneNewlySelectedRows)
{
    const int rows = GetParam();
    const QString first = makeSource("track00.wav");
    // Numbers are padded to two digits: 30 rows give track00.wav to track29.wav.
    for (int i = 1; i < rows; ++i)
        QFile::copy(first, in + QString("/track%1.wav").arg(i, 2, 10, QChar('0')));
    openWindow();
    queue({in});
    ASSERT_EQ(window->controller().operations().size(), rows);

    SelectionMetadataLoader &loader = window->metadataLoader();
    // Both spies must exist before the selection changes, or signals sent at once would be missed.
    QSignalSpy shown(&loader, &SelectionMetadataLoader::progressShown);
    QSignalSpy read(&loader, &SelectionMetadataLoader::selectionRead);
    window->queueView()->selectAll();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return read.count() > 0; }));
    EXPECT_EQ(read.last().first().toInt(), rows);
    // The threshold itself counts: a selection of exactly that many rows shows progress once, one
    // row fewer shows none.
    EXPECT_EQ(shown.count(), rows >= SelectionMetadataLoader::kProgressThreshold ? 1 : 0);
    EXPECT_EQ(window->queueView()->selectedRows().size(), rows);
    TestSupport::spinUntil([&] { return GuiTesting::visibleDialogs("readingMetadataDialog").isEmpty(); }, 5000);
    EXPECT_TRUE(GuiTesting::visibleDialogs("readingMetadataDialog").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Dialogs, ReadingMetadata, ::testing::Values(30, 31));
