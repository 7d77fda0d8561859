// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop application as the system sees it: one instance per user that
// takes the files of later starts, the open dialog's filter, the desktop
// file, and a command line that still runs without Qt Widgets.
#include "GuiTesting.h"
#include "TestSupport.h"

#include "application/ApplicationController.h"
#include "conversion/CodecRegistry.h"
#include "gui/AddFilesDialog.h"
#include "gui/InstanceChannel.h"
#include "gui/MainWindow.h"
#include "platform/WorkerThreads.h"

#include <QDir>
#include <QLocalSocket>
#include <QMap>
#include <QMimeDatabase>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using GuiTesting::WindowTest;

class FrontEnds : public WindowTest {};

} // namespace

TEST_F(FrontEnds, ASecondStartHandsItsFilesToTheRunningWindow)
{
    makeSource("a.wav");
    makeSource("sub/b.wav");
    openWindow();
    // The test process itself plays the running instance. The program started below is a real
    // second process that has to find this channel by its socket name.
    InstanceChannel channel;
    ASSERT_TRUE(channel.listen());
    QObject::connect(&channel, &InstanceChannel::filesReceived, window.get(), &MainWindow::openFiles);

    QProcess second;
    // The relative name "b.wav" must be resolved against this folder by the second process, giving
    // sub/b.wav. The receiving side has a different working directory and could not do it.
    second.setWorkingDirectory(in + "/sub");
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    // One absolute path, one relative to the second start's folder.
    second.start(ZELVANTO_GUI_PATH, {in + "/a.wav", "b.wav"});
    ASSERT_TRUE(second.waitForStarted());
    // Spinning is needed instead of a blocking wait, because this process has to run its event
    // loop to answer the second one.
    ASSERT_TRUE(TestSupport::spinUntil([&] { return second.state() == QProcess::NotRunning; }, 30000))
        << "the second start opened a window of its own";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    ASSERT_TRUE(TestSupport::spinUntil([&] { return window->controller().operations().size() == 2; }));
    QStringList queued = window->controller().paths();
    // Sorted because the order of arrival is not part of what is tested.
    queued.sort();
    EXPECT_EQ(queued, (QStringList{in + "/a.wav", in + "/sub/b.wav"}));
}

TEST_F(FrontEnds, TheChannelIgnoresMessagesThatAreNotListsOfFiles)
{
    InstanceChannel channel;
    ASSERT_TRUE(channel.listen());
    QSignalSpy received(&channel, &InstanceChannel::filesReceived);
    // Returns whether the connection was made, not whether the message was accepted. That is
    // judged by the spy after all three messages are sent.
    auto send = [](const QByteArray &bytes) {
        QLocalSocket socket;
        socket.connectToServer(InstanceChannel::socketName());
        if (!socket.waitForConnected(3000))
            return false;
        // Writes pieces of 1 MiB and runs events in between, since the receiving channel lives in
        // this same thread and can read only then.
        for (qsizetype at = 0; at < bytes.size(); at += 1 << 20) {
            socket.write(bytes.mid(at, 1 << 20));
            socket.waitForBytesWritten(3000);
            QCoreApplication::processEvents();
        }
        socket.disconnectFromServer();
        return true;
    };
    ASSERT_TRUE(send("not json"));
    // Of the three entries only the absolute path may come through. The number and the relative
    // path are dropped without rejecting the whole message.
    ASSERT_TRUE(send(R"({"files": [1, "relative/path", "/absolute/path"]})"));
    // Goes 1000 bytes over the limit, so this message must be ignored because of its size.
    ASSERT_TRUE(send(QByteArray(InstanceChannel::kMaximumMessageBytes + 1000, '[')));
    TestSupport::spinUntil([&] { return received.count() > 0; }, 2000);
    // The condition never holds, so this always spends 300 ms. A second, unwanted signal that
    // arrives late would then still be counted.
    TestSupport::spinUntil([&] { return false; }, 300);
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.first().first().toStringList(), QStringList{"/absolute/path"});
}

TEST_F(FrontEnds, TheSocketOfAnInstanceThatDiedIsTakenOver)
{
    TestSupport::writeFile(InstanceChannel::socketName(), "left behind");
    // A file lies at the socket's path but nobody listens, so the hand-over has to give up and
    // return false. Listening below must then succeed in spite of that file.
    EXPECT_FALSE(InstanceChannel::handOver({in}, 500));
    InstanceChannel channel;
    ASSERT_TRUE(channel.listen());
    QSignalSpy received(&channel, &InstanceChannel::filesReceived);
    bool handed = false;
    // The hand-over runs on a worker thread because the channel answers from this thread's event
    // loop, which a call made here would hold up.
    WorkerThreads::run([&] { handed = InstanceChannel::handOver({in}); });
    EXPECT_TRUE(TestSupport::spinUntil([&] { return received.count() == 1; }, 10000));
    // The worker writes to `handed` by reference, so it has to be finished before the value is
    // read and before the variable goes away.
    WorkerThreads::waitForDone();
    EXPECT_TRUE(handed);
}

TEST_F(FrontEnds, TheOpenDialogOffersEverySupportedExtensionAndTakesFolders)
{
    openWindow();
    const QString filter = AddFilesDialog::nameFilter();
    // The pattern may stand in the middle of the list, first after the bracket or last before it.
    // Checking the delimiters keeps a short extension from matching the start of a longer one.
    for (const QString &extension : CodecRegistry::supportedExtensions())
        EXPECT_TRUE(filter.contains(" *." + extension + " ") || filter.contains("(*." + extension + " ") ||
                    filter.contains(" *." + extension + ")"))
            << extension.toStdString();
    makeSource("deep/a.wav");
    window->showAddFilesDialog();
    auto *dialog = window->findChild<AddFilesDialog *>("addFilesDialog");
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    bool parsed = false;
    QObject::connect(&window->controller(), &ApplicationController::filesParsed, [&] { parsed = true; });
    // A folder is chosen, and the file two levels down is what ends up in the queue.
    dialog->choose({in});
    ASSERT_TRUE(TestSupport::spinUntil([&] { return parsed; }));
    EXPECT_EQ(window->controller().paths(), QStringList{in + "/deep/a.wav"});
}

TEST(DesktopFile, IsValidAndDeclaresTheTypesOfTheSupportedInputs)
{
    const QString path = QStringLiteral(ZELVANTO_SOURCE_DIR) + "/resources/zelvanto.desktop";
    if (TestSupport::haveProgram("desktop-file-validate")) {
        const auto result = TestSupport::run("desktop-file-validate", {path});
        EXPECT_EQ(result.exitCode, 0) << result.standardOutput.toStdString() << result.standardError.toStdString();
    }
    // Key=value lines; lists end in ";" (QSettings would take ";" for a comment).
    QMap<QString, QString> entry;
    for (const QByteArray &line : TestSupport::readFile(path).split('\n')) {
        // Splits at the first "=", so later ones stay in the value. Lines without one, such as
        // group headers, are skipped, and a repeated key keeps its last value.
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            entry.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    EXPECT_EQ(entry.value("Exec"), "zelvanto %F");
    EXPECT_EQ(entry.value("Icon"), "zelvanto");
    const QStringList declared = entry.value("MimeType").split(';', Qt::SkipEmptyParts);

    QMimeDatabase database;
    for (const QString &extension : CodecRegistry::supportedExtensions()) {
        // Matching by extension needs only the name, so no such file has to exist. The result
        // depends on the MIME database of the system.
        const QMimeType type = database.mimeTypeForFile("x." + extension, QMimeDatabase::MatchExtension);
        if (type.isDefault())
            continue; // the system knows no type for it
        // The same type can be known under several names, so a declared alias counts as well as
        // the main name.
        bool covered = declared.contains(type.name());
        for (const QString &alias : type.aliases())
            covered = covered || declared.contains(alias);
        EXPECT_TRUE(covered) << extension.toStdString() << " is " << type.name().toStdString();
    }
    EXPECT_TRUE(QFileInfo(QStringLiteral(ZELVANTO_SOURCE_DIR) + "/resources/zelvanto.svg").isFile());
}

TEST(CommandLine, StillLinksWithoutQtWidgets)
{
    if (!TestSupport::haveProgram("ldd"))
        GTEST_SKIP() << "no ldd";
    const auto cli = TestSupport::run("ldd", {TestSupport::cliPath()});
    ASSERT_EQ(cli.exitCode, 0);
    EXPECT_TRUE(cli.standardOutput.contains("libQt6Core"));
    // The listing from ldd includes indirect dependencies, so Widgets pulled in through another
    // library would fail here too.
    EXPECT_FALSE(cli.standardOutput.contains("libQt6Widgets")) << cli.standardOutput.toStdString();
    // The check would see Widgets where it is linked.
    const auto desktop = TestSupport::run("ldd", {ZELVANTO_GUI_PATH});
    EXPECT_TRUE(desktop.standardOutput.contains("libQt6Widgets"));
}
