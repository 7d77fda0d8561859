// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ErrorLog.h"

#include "TestSupport.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// Exercises the process-wide error log: concurrent logging, its text form, saving, clearing and
// per-thread captures. The fixture's log member refers to the same shared object that the static
// logMessage writes to, so tests can log by either route and read the result back through log.
// Because that object outlives each test, SetUp empties it first; otherwise the exact counts below
// would include entries from earlier tests.
class ErrorLogTest : public ::testing::Test {
protected:
    void SetUp() override { ErrorLog::shared().clear(); }
    ErrorLog &log = ErrorLog::shared();
};

TEST_F(ErrorLogTest, MessagesFromSeveralThreadsAllArriveOnce)
{
    constexpr int kPerThread = 500;
    auto logFrom = [](char thread) {
        for (int i = 0; i < kPerThread; ++i)
            ErrorLog::logMessage(QString("%1 %2").arg(thread).arg(i));
    };
    std::thread a(logFrom, 'a');
    std::thread b(logFrom, 'b');
    a.join();
    b.join();

    QStringList messages;
    for (const auto &entry : log.errorLog())
        messages << entry.log;
    // Stops here on a wrong total, since the per-message counts below would then only repeat the
    // failure up to 1000 times.
    ASSERT_EQ(messages.size(), 2 * kPerThread);
    for (char thread : {'a', 'b'})
        for (int i = 0; i < kPerThread; ++i)
            EXPECT_EQ(messages.count(QString("%1 %2").arg(thread).arg(i)), 1);
    // Each thread's messages keep their order.
    EXPECT_LT(messages.indexOf("a 10"), messages.indexOf("a 11"));
}

TEST_F(ErrorLogTest, TextIsDateTabMessageLineFeedPerEntry)
{
    log.addMessage("First");
    log.addMessage("Two\nlines");
    const QString text = log.errorLogAsString();
    static const QRegularExpression date(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} [+-]\d{4}$)");
    // Two entries hold one tab each, so splitting gives three parts: the first date, "First\n"
    // followed by the second date, and the second message. The line feed inside that message is
    // kept as it is.
    const QStringList parts = text.split('\t');
    ASSERT_EQ(parts.size(), 3) << text.toStdString();
    EXPECT_TRUE(date.match(parts[0]).hasMatch()) << parts[0].toStdString();
    EXPECT_TRUE(parts[1].startsWith("First\n"));
    // Skips the six characters of "First\n" to reach the second entry's date.
    EXPECT_TRUE(date.match(parts[1].mid(6)).hasMatch()) << parts[1].toStdString();
    EXPECT_EQ(parts[2], "Two\nlines\n");
}

TEST_F(ErrorLogTest, SavingWritesTheTextAsUTF8)
{
    const QString folder = TestSupport::makeTemporaryFolder("log");
    ASSERT_TRUE(log.saveToFile(folder + "/empty.log"));
    EXPECT_TRUE(QFile::exists(folder + "/empty.log"));
    // An empty log still produces a file, with no bytes in it.
    EXPECT_EQ(TestSupport::readFile(folder + "/empty.log"), QByteArray());

    log.addMessage("Ünïcode");
    ASSERT_TRUE(log.saveToFile(folder + "/one.log"));
    EXPECT_EQ(TestSupport::readFile(folder + "/one.log"), log.errorLogAsString().toUtf8());
    EXPECT_TRUE(TestSupport::readFile(folder + "/one.log").endsWith("\tÜnïcode\n"));
}

TEST_F(ErrorLogTest, ClearingKeepsOnlyLaterMessages)
{
    log.addMessage("before");
    log.clear();
    log.addMessage("after");
    ASSERT_EQ(log.errorLog().size(), 1);
    EXPECT_EQ(log.errorLog()[0].log, "after");
}

// A capture sees what its own thread logs while it lives, nested captures
// too, and nothing from other threads.
TEST_F(ErrorLogTest, CaptureSeesOnlyItsThreadsMessages)
{
    ErrorLog::logMessage("before");
    ErrorLog::Capture outer;
    ErrorLog::logMessage("one");
    {
        ErrorLog::Capture inner;
        // Joined at once, so the foreign message is logged while both captures are alive and
        // before "two".
        std::thread([] { ErrorLog::logMessage("other thread"); }).join();
        ErrorLog::logMessage("two");
        EXPECT_EQ(inner.messages(), QStringList{"two"});
    }
    EXPECT_EQ(outer.messages(), QStringList({"one", "two"}));
    EXPECT_EQ(outer.lastMessage(), "two");
    // This temporary capture starts after the earlier messages and has seen nothing, so the
    // fallback text is returned.
    EXPECT_EQ(ErrorLog::Capture().lastMessage("none"), "none");
    // The log itself takes messages from any thread, captured or not: "before", "one", "other
    // thread" and "two".
    EXPECT_EQ(log.errorLog().size(), 4);
}
