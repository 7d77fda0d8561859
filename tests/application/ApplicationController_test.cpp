// SPDX-License-Identifier: GPL-3.0-or-later
// The queue controller driven as a front end would: scans, batches with a job
// limit, failures, and the overwrite question with its handlings, judged by
// the files left on disk.
#include "EncodeTesting.h"
#include "TestSupport.h"

#include "application/ApplicationController.h"
#include "application/InteractionTexts.h"
#include "application/UserInteraction.h"
#include "conversion/EncoderSettings.h"
#include "conversion/FileEncodeOperation.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <deque>

namespace {

// Records every refusal and report and answers the overwrite question from a script.
class ScriptedInteraction : public UserInteraction {
public:
    void beep() override { ++beeps; }
    void refuseBatch(BatchRefusal reason, const QString &) override
    {
        // Keeps the message as the user would read it, so tests can compare whole sentences.
        alerts.append(InteractionTexts::refusal(reason).message);
    }
    void reportBatch(const BatchReport &report) override { alerts.append(InteractionTexts::report(report)); }
    void askOverwrite(const QString &, std::function<void(OverwriteDecision)> answer) override
    {
        ++questions;
        // With the script used up, a default decision is given, so an unexpected question shows in
        // the count instead of staying unanswered.
        OverwriteDecision decision = answers.empty() ? OverwriteDecision{} : answers.front();
        if (!answers.empty())
            answers.pop_front();
        // The entry has already left the script, so a question asked from within this callback
        // gets the next one.
        answer(decision);
    }

    int beeps = 0;
    int questions = 0;
    QStringList alerts;
    std::deque<OverwriteDecision> answers;
};

// Gives each test a controller with one enabled FLAC format and its own "in" and "out" folders.
// Preferences are set as argument values, which override stored ones and never reach the settings
// file.
class Controller : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = TestSupport::makeTemporaryFolder("controller");
        in = root + "/in";
        out = root + "/out";
        QDir().mkpath(in);
        QDir().mkpath(out);
        EncodeTesting::resetEncodeDefaults(out);
        UserDefaults::standardUserDefaults().setArgumentValue("firstRun", false);
        ApplicationController::registerDefaults();
        controller = std::make_unique<ApplicationController>(&interaction);
        controller->applicationDidFinishLaunching();
        auto flac = std::make_shared<EncoderSettings>();
        flac->setEncoderType(CodecId(2));
        flac->setExtension("flac");
        // Level 0 is FLAC's fastest; the tests judge which files appear, not how small they are.
        flac->setFlacCompressionLevel(0);
        flac->setEnabled(true);
        controller->setEncoderSettings({flac});
    }

    // Makes a mono 16-bit tone at 8000 Hz, 400 samples at the default length. sox picks the format
    // from the extension, so the same helper makes FLAC and WAV sources.
    QString makeSource(const QString &relative, double seconds = 0.05)
    {
        QString path = in + "/" + relative;
        // sox does not create folders, and `relative` may name nested ones.
        QDir().mkpath(QFileInfo(path).absolutePath());
        TestSupport::runOrFail(
            "sox", {"-n", "-r", "8000", "-b", "16", "-c", "1", path, "synth", QString::number(seconds), "sine", "440"});
        return path;
    }

    void scan(const QStringList &paths)
    {
        bool done = false;
        // Connected before the scan starts, so the signal is caught even if it comes during the
        // call.
        auto connection = QObject::connect(controller.get(), &ApplicationController::filesParsed, [&] { done = true; });
        controller->parseDroppedFiles(paths);
        EXPECT_TRUE(TestSupport::spinUntil([&] { return done; }));
        // The lambda refers to the local `done`, so it must not stay connected after this method
        // returns.
        QObject::disconnect(connection);
    }

    // Starts the batch as the menu item does and returns when it has finished or was refused.
    void runBatch()
    {
        bool done = false;
        auto connection =
            QObject::connect(controller.get(), &ApplicationController::batchDidFinish, [&] { done = true; });
        controller->encodeFilesMenuItemSelected();
        // A refused batch is not running after the call, and waiting for its end would only run
        // into a failed expectation.
        if (controller->encoderRunning()) {
            EXPECT_TRUE(TestSupport::spinUntil([&] { return done; }));
        }
        QObject::disconnect(connection);
    }

    // Lists the output files relative to `out`, sorted because the directory iterator promises no
    // order. With `out` as "/t/out", "/t/out/a.flac" loses its first seven characters and becomes
    // "a.flac".
    QStringList outputs()
    {
        QStringList files;
        QDirIterator it(out, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next().mid(out.size() + 1));
        files.sort();
        return files;
    }

    void set(const char *key, const QVariant &value)
    {
        UserDefaults::standardUserDefaults().setArgumentValue(key, value);
    }

    // The interaction is declared before the controller that holds its address, so the controller
    // is destroyed first.
    QString root, in, out;
    ScriptedInteraction interaction;
    std::unique_ptr<ApplicationController> controller;
};

} // namespace

// Covers what a scan must leave out: a hidden file, a file in a hidden folder, unsupported types
// and a file that is already queued.
TEST_F(Controller, FolderScanTakesSupportedVisibleFilesNotQueuedYet)
{
    makeSource("a.flac");
    makeSource("deep/er/b.flac");
    makeSource(".hidden.flac");
    makeSource(".hiddenfolder/c.flac");
    TestSupport::writeFile(in + "/notes.txt", "text");
    TestSupport::writeFile(in + "/image.jpg", "jpeg");
    // Queues one file by itself, so that the folder scan below meets it a second time.
    scan({in + "/a.flac"});
    ASSERT_EQ(controller->operations().size(), 1);
    scan({in});
    QStringList queued = controller->paths();
    queued.sort();
    EXPECT_EQ(queued, (QStringList{in + "/a.flac", in + "/deep/er/b.flac"}));
    // The last operation comes from the folder scan, and its top level is the folder that was
    // dropped, not the subfolder the file lies in.
    EXPECT_EQ(controller->operations().last()->topLevelPath(), in);
}

TEST_F(Controller, AtMostTheJobLimitRunsAndEveryFileConverts)
{
    set("numProcesses", 4);
    // Half a second of audio each gives the jobs time to overlap. The number is padded to two
    // digits, so 3 gives "track03.flac".
    for (int i = 0; i < 20; ++i)
        makeSource(QString("track%1.flac").arg(i, 2, 10, QChar('0')), 0.5);
    scan({in});
    ASSERT_EQ(controller->operations().size(), 20);
    runBatch();
    EXPECT_EQ(controller->successfulEncodes(), 20);
    EXPECT_EQ(controller->failedEncodes(), 0);
    EXPECT_LE(controller->peakRunningOperations(), 4);
    // The lower bound shows that jobs really ran side by side; a controller running one at a time
    // would pass the upper bound alone.
    EXPECT_GE(controller->peakRunningOperations(), 2);
    EXPECT_EQ(outputs().size(), 20);
    // Converted files leave the queue here; `JobsStartInQueueOrder` sets a preference to keep
    // them.
    EXPECT_TRUE(controller->operations().isEmpty());
}

TEST_F(Controller, DamagedFilesFailAndTheRestConvert)
{
    for (int i = 0; i < 5; ++i)
        makeSource(QString("good%1.flac").arg(i));
    // Both bad files carry a supported extension, so the scan queues them and they fail only on
    // conversion: 5 good and 2 bad make the 7 in the report.
    TestSupport::writeFile(in + "/bad1.flac", "not audio at all");
    TestSupport::writeFile(in + "/bad2.flac", QByteArray(100, '\0'));
    scan({in});
    runBatch();
    EXPECT_EQ(controller->successfulEncodes(), 5);
    EXPECT_EQ(controller->failedEncodes(), 2);
    EXPECT_TRUE(interaction.alerts.contains("Failed To Encode 2 of 7 Files."));
    EXPECT_EQ(outputs().size(), 5);
}

TEST_F(Controller, BatchChecksRefuseToStart)
{
    makeSource("a.flac");
    scan({in});
    // This is the only format, so disabling it leaves the batch nothing to write.
    controller->encoderSettings().first()->setEnabled(false);
    runBatch();
    EXPECT_TRUE(interaction.alerts.contains("No Output Formats Enabled."));
    // Enabled again so that the missing folder is the only reason left to refuse.
    controller->encoderSettings().first()->setEnabled(true);
    set("destinationDirectory", root + "/missing");
    runBatch();
    EXPECT_TRUE(interaction.alerts.contains("Output Folder Not Found"));
    EXPECT_TRUE(outputs().isEmpty());

    ApplicationController empty(&interaction);
    empty.encodeFilesMenuItemSelected();
    // The interaction is shared with the first controller, so a count of exactly one also shows
    // that the two refusals above did not beep.
    EXPECT_EQ(interaction.beeps, 1);
}

constexpr OverwriteAnswer KeepBoth = OverwriteAnswer::KeepBoth;
constexpr OverwriteAnswer Replace = OverwriteAnswer::Replace;
constexpr OverwriteAnswer Skip = OverwriteAnswer::Skip;

// Runs every handling against three sources whose output names are all taken. The second field of
// a decision applies it to the rest of the batch, so later files are settled without a question.
// In "yes, then skip all" the first file is replaced, the second question skips the second file
// and the third follows silently: 2 questions, 1 replaced, 0 numbered.
TEST_F(Controller, OverwriteHandlings)
{
    set("overwriteOutputFiles", true);
    set("promptBeforeOverwriting", true);
    const struct {
        const char *name;
        std::deque<OverwriteDecision> answers;
        int questions;
        int replaced; // existing files replaced by new ones
        int numbered; // new files written under a numbered name
    } cases[] = {
        {"no to each", {{KeepBoth, false}, {KeepBoth, false}, {KeepBoth, false}}, 3, 0, 3},
        {"yes to each", {{Replace, false}, {Replace, false}, {Replace, false}}, 3, 3, 0},
        {"skip to each", {{Skip, false}, {Skip, false}, {Skip, false}}, 3, 0, 0},
        {"yes to all", {{Replace, true}}, 1, 3, 0},
        {"skip all", {{Skip, true}}, 1, 0, 0},
        {"no to all", {{KeepBoth, true}}, 1, 0, 3},
        {"yes, then skip all", {{Replace, false}, {Skip, true}}, 2, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from emptied folders, so numbered files of one case cannot be counted
        // in the next.
        QDir(in).removeRecursively();
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        for (int i = 0; i < 3; ++i) {
            makeSource(QString("s%1.flac").arg(i));
            // The text marks an untouched file: an output that no longer reads "existing" has been
            // replaced.
            TestSupport::writeFile(QString("%1/s%2.flac").arg(out).arg(i), "existing");
        }
        interaction.questions = 0;
        interaction.answers = c.answers;
        set("numProcesses", 1);
        scan({in});
        runBatch();
        EXPECT_EQ(interaction.questions, c.questions);
        int replaced = 0;
        for (int i = 0; i < 3; ++i)
            if (TestSupport::readFile(QString("%1/s%2.flac").arg(out).arg(i)) != "existing")
                ++replaced;
        EXPECT_EQ(replaced, c.replaced);
        // The three taken names remain in every case, replaced or not, so only numbered files add
        // to them: "no to all" leaves 3 + 3 = 6.
        EXPECT_EQ(outputs().size(), 3 + c.numbered) << outputs().join(", ").toStdString();
        EXPECT_FALSE(controller->encoderRunning());
    }
}

// The queue is in reading order whatever order the folder lists its files in
// (a tmpfs lists the newest first), and jobs start in queue order for every
// job limit, as the jobs themselves record it.
TEST_F(Controller, JobsStartInQueueOrder)
{
    QStringList expected;
    // Made from 12 down to 1, so creation order is the reverse of what is expected. Plain text
    // sorting would fail as well, since it puts "track 10" before "track 2".
    for (int i = 12; i >= 1; --i)
        makeSource(QString("track %1.wav").arg(i));
    for (int i = 1; i <= 12; ++i)
        expected << in + QString("/track %1.wav").arg(i);
    scan({in});
    // Compared as one joined text, so that a failure prints both lists in full.
    ASSERT_EQ(controller->paths().join("\n").toStdString(), expected.join("\n").toStdString());

    for (int jobs : {1, 3, 8}) {
        SCOPED_TRACE(jobs);
        set("numProcesses", jobs);
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        set("keepFilesInQueueAfterEncoding", true);
        // The queue keeps its files after each round, so the same twelve jobs run for every limit
        // and only the record of starts is new.
        QStringList started;
        std::vector<QMetaObject::Connection> connections;
        for (const auto &job : controller->operations()) {
            FileEncodeOperation *raw = job.get();
            connections.push_back(QObject::connect(raw, &FileEncodeOperation::isExecutingChanged, [raw, &started] {
                // The signal reports the end of a job as well as its start; only starts are
                // recorded.
                if (raw->isExecuting())
                    started << raw->inFilePath();
            }));
        }
        runBatch();
        // The jobs outlive this round but `started` does not, so the lambdas that refer to it must
        // go.
        for (const auto &connection : connections)
            QObject::disconnect(connection);
        EXPECT_EQ(started.join("\n").toStdString(), expected.join("\n").toStdString());
    }
}

// Eight jobs for eight files let all of them wait on the overwrite question together, and one
// answer for all must then release each exactly once.
TEST_F(Controller, ApplyToAllWhileManyOperationsWaitResumesEachOnce)
{
    set("overwriteOutputFiles", true);
    set("promptBeforeOverwriting", true);
    set("numProcesses", 8);
    for (int i = 0; i < 8; ++i) {
        makeSource(QString("p%1.flac").arg(i), 0.5);
        TestSupport::writeFile(QString("%1/p%2.flac").arg(out).arg(i), "existing");
    }
    for (OverwriteDecision answer : {OverwriteDecision{Replace, true}, OverwriteDecision{KeepBoth, true}}) {
        // A single scripted answer: a further question would get the default decision instead.
        interaction.answers = {answer};
        scan({in});
        runBatch();
        EXPECT_EQ(controller->failedEncodes(), 0);
        // Eight successes out of eight files mean that no waiting operation was lost and none was
        // counted twice.
        EXPECT_EQ(controller->successfulEncodes(), 8);
    }
    // "Yes to all" replaced the eight; "no to all" then added eight numbered ones.
    EXPECT_EQ(outputs().size(), 16) << outputs().join(", ").toStdString();
    // The first round's replacements must still be there after the second, which only adds files
    // beside them.
    for (int i = 0; i < 8; ++i)
        EXPECT_NE(TestSupport::readFile(QString("%1/p%2.flac").arg(out).arg(i)), "existing");
}

// A running batch works on the copies it took when it started: editing its
// format, replacing the format list and changing the preferences while the
// first file converts change nothing for the files still to come.
TEST_F(Controller, ARunningBatchIgnoresEditsOfItsFormatsAndPreferences)
{
    set("numProcesses", 1);
    // Three seconds of audio keep the first job busy while the edits below are made; the short
    // files are still to come.
    makeSource("one.wav", 3);
    makeSource("two.wav", 0.2);
    makeSource("three.wav", 0.2);
    scan({in});
    const QString elsewhere = root + "/elsewhere";
    QDir().mkpath(elsewhere);

    bool done = false;
    QObject::connect(controller.get(), &ApplicationController::batchDidFinish, [&] { done = true; });
    controller->encodeFilesMenuItemSelected();
    // Without a running batch the edits below would prove nothing, so the test ends here.
    ASSERT_TRUE(controller->encoderRunning());

    // While "one.wav" converts: the format becomes Ogg FLAC with another
    // extension, a second format is added, and every placement preference changes.
    const std::shared_ptr<EncoderSettings> format = controller->encoderSettings().front();
    // Edits the very object the controller was given, so a batch that shared it would write the
    // later files in the new format.
    format->setEncoderType(CodecId::OggFLAC);
    format->setExtension("oga");
    auto mp3 = std::make_shared<EncoderSettings>();
    mp3->setEncoderType(CodecId::MP3);
    mp3->setExtension("mp3");
    mp3->setEnabled(true);
    controller->setEncoderSettings({format, mp3});
    set("destinationDirectory", elsewhere);
    set("useCustomNamingScheme", true);
    set("customNamingScheme", "renamed/{sourceFilename}");
    set("skipFilesOfSameType", true);
    set("numProcesses", 8);

    ASSERT_TRUE(TestSupport::spinUntil([&] { return done; }));
    EXPECT_EQ(controller->failedEncodes(), 0);
    // The old extension, names and folder show that neither the format edits nor the placement
    // preferences got through, and the absence of MP3 files that the added format did not either.
    EXPECT_EQ(outputs(), QStringList({"one.flac", "three.flac", "two.flac"}));
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    // The limit was raised to 8 in mid-batch, yet the batch keeps the one job it started with.
    EXPECT_EQ(controller->peakRunningOperations(), 1);
    // `flac -t` decodes each file without writing anything, which checks the contents and not just
    // the names.
    for (const char *name : {"one", "two", "three"})
        EXPECT_EQ(TestSupport::run("flac", {"-t", "-s", out + "/" + name + ".flac"}).exitCode, 0) << name;
}
