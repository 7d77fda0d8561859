// SPDX-License-Identifier: GPL-3.0-or-later
// The error log's window: its rows, the saved file and the e-mail link.
#include "GuiTesting.h"
#include "TestSupport.h"

#include "gui/ErrorLogModel.h"
#include "gui/ErrorLogWindow.h"
#include "platform/ErrorLog.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// The log and the user defaults are shared by the whole process, so entries or an address left by
// one test would show up in the next. Clearing the log on both sides keeps row counts exact, and
// removing the address makes each test start without a report recipient.
class ErrorLogWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ErrorLog::shared().clear();
        UserDefaults::standardUserDefaults().removeObjectForKey("errorReportEmailAddress");
        folder = TestSupport::makeTemporaryFolder("log");
    }
    void TearDown() override { ErrorLog::shared().clear(); }

    // Opens the window once the log holds what the test logged.
    void open()
    {
        // Events still pending from earlier logging are handled before the window is built, so its
        // model starts with those entries. The second round, after show(), lets the layout and row
        // heights settle.
        QApplication::processEvents();
        window = std::make_unique<ErrorLogWindow>();
        window->resize(700, 400);
        window->show();
        QApplication::processEvents();
    }

    // Matches the full label exactly, including the ellipsis character in "Save…", and returns
    // null when no button has it. Changing a label in the window therefore breaks the tests that
    // click it.
    QPushButton *button(const QString &text) const
    {
        for (QPushButton *candidate : window->findChildren<QPushButton *>())
            if (candidate->text() == text)
                return candidate;
        return nullptr;
    }

    QString folder;
    // Declared before the window, so it is destroyed after it and is still in place while the
    // window goes away.
    GuiTesting::UrlCatcher urls;
    std::unique_ptr<ErrorLogWindow> window;
};

} // namespace

TEST_F(ErrorLogWindowTest, RowsAreAsTallAsTheirMessages)
{
    ErrorLog::logMessage("One line.");
    ErrorLog::logMessage("First line\nsecond line\nthird line");
    ErrorLog::logMessage("");
    open();
    QTableView *table = window->table();
    ASSERT_EQ(window->model()->rowCount(), 3);
    EXPECT_EQ(window->model()->headerData(0, Qt::Horizontal).toString(), "Date");
    EXPECT_EQ(window->model()->headerData(1, Qt::Horizontal).toString(), "Message");
    EXPECT_EQ(window->model()->index(0, 0).data().toString(),
              ErrorLog::dateString(ErrorLog::shared().errorLog()[0].date));
    // Three lines of text need at least three line spacings, while a single line has to stay under
    // two. An empty message gives no text to measure and takes a fixed height instead.
    EXPECT_GE(table->rowHeight(1), 3 * table->fontMetrics().lineSpacing());
    EXPECT_LT(table->rowHeight(0), 2 * table->fontMetrics().lineSpacing());
    EXPECT_EQ(table->rowHeight(2), ErrorLogWindow::kEmptyRowHeight);

    // A narrow message column wraps a long message onto more lines.
    ErrorLog::logMessage(QString("word ").repeated(60));
    TestSupport::spinUntil([&] { return window->model()->rowCount() == 4; }, 5000);
    // The message is 300 characters long, 60 times "word ", and is measured here at a window width
    // of 700. At 380 it has to wrap onto more lines, so the row must grow without being logged
    // again.
    const int wide = table->rowHeight(3);
    window->resize(380, 400);
    EXPECT_TRUE(TestSupport::spinUntil([&] { return table->rowHeight(3) > wide; }, 3000));
}

TEST_F(ErrorLogWindowTest, MessagesFromOtherThreadsArriveAsRowsAndClearingEmptiesTheTable)
{
    open();
    // Two threads log 50 messages each, and the prefixes make all 100 texts distinct.
    QThread *a = QThread::create([] {
        for (int i = 0; i < 50; ++i)
            ErrorLog::logMessage(QString("a%1").arg(i));
    });
    QThread *b = QThread::create([] {
        for (int i = 0; i < 50; ++i)
            ErrorLog::logMessage(QString("b%1").arg(i));
    });
    a->start();
    b->start();
    // Both threads must have finished before they are deleted, since destroying a running QThread
    // aborts the program.
    a->wait();
    b->wait();
    delete a;
    delete b;
    EXPECT_TRUE(TestSupport::spinUntil([&] { return window->model()->rowCount() == 100; }, 5000));
    QSet<QString> seen;
    for (int row = 0; row < window->model()->rowCount(); ++row)
        seen.insert(window->model()->index(row, ErrorLogModel::MessageColumn).data().toString());
    // As many distinct texts as rows means that no message was lost or doubled. The order between
    // the threads is left open.
    EXPECT_EQ(seen.size(), 100);

    button("Clear")->click();
    EXPECT_TRUE(TestSupport::spinUntil([&] { return window->model()->rowCount() == 0; }, 5000));
    // One new row after clearing, and not 101, shows that the model starts over together with the
    // log.
    ErrorLog::logMessage("after the clearing");
    EXPECT_TRUE(TestSupport::spinUntil([&] { return window->model()->rowCount() == 1; }, 5000));
}

TEST_F(ErrorLogWindowTest, SavesTheLogAsALogFileInUTF8)
{
    ErrorLog::logMessage("Ünïcödé file «x».flac could not be read");
    ErrorLog::logMessage("two\nlines");
    open();
    button("Save…")->click();
    auto *dialog = window->findChild<QFileDialog *>("saveLogDialog");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->defaultSuffix(), "log");
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    // Sending the dialog's signal directly has the same effect as a user picking this name,
    // without driving the file list.
    Q_EMIT dialog->fileSelected(folder + "/report.log");
    dialog->close();
    const QByteArray saved = TestSupport::readFile(folder + "/report.log");
    EXPECT_EQ(saved, ErrorLog::shared().errorLogAsString().toUtf8());
    // An entry is the date, a tab, the message and a newline. Line breaks inside a message are
    // kept as they are, so two entries give two tabs but more than two lines.
    EXPECT_TRUE(saved.contains("\ttwo\nlines\n"));
    EXPECT_EQ(saved.count('\t'), 2);

    // A folder that is not there: said, and nothing written.
    EXPECT_FALSE(window->saveLog(folder + "/missing/report.log"));
    auto *failed = window->findChild<QMessageBox *>("saveFailedDialog");
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->isVisible());
    EXPECT_TRUE(failed->text().contains("missing/report.log"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/missing/report.log"));
}

TEST_F(ErrorLogWindowTest, TheReportIsAMailLinkToTheAddressOfTheSetting)
{
    // The text holds characters with a meaning in a URL. Left unescaped, the ampersand would end
    // the body early and the percent sign would start an escape.
    ErrorLog::logMessage("A & B: 100% failed?");
    ErrorLog::logMessage("second");
    open();
    QPushButton *email = button("E-mail Report");
    ASSERT_TRUE(email);
    EXPECT_FALSE(email->isEnabled());
    EXPECT_TRUE(ErrorLogWindow::reportUrl().isEmpty());

    UserDefaults::standardUserDefaults().setObject("errorReportEmailAddress", "bugs+zelvanto@example.org");
    // The window is hidden and shown again so that it takes up the changed setting and enables the
    // button.
    window->hide();
    window->show();
    EXPECT_TRUE(email->isEnabled());
    email->click();
    ASSERT_EQ(urls.urls.size(), 1);
    const QUrl url = urls.urls.first();
    EXPECT_EQ(url.scheme(), "mailto");
    EXPECT_EQ(url.path(), "bugs+zelvanto@example.org");
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded),
              QString("Zelvanto %1 - Error Report").arg(QApplication::applicationVersion()));
    // Lines in the body of a mail link end in CR LF, while the log itself uses a plain newline.
    QString expected = ErrorLog::shared().errorLogAsString();
    expected.replace("\n", "\r\n");
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), expected);
}

TEST_F(ErrorLogWindowTest, ALongLogIsCutAfterAWholeEntryInTheMailLink)
{
    UserDefaults::standardUserDefaults().setObject("errorReportEmailAddress", "bugs@example.org");
    // Keeps 2000 lines out of the test output. The log is shared, so the echo has to be switched
    // on again afterwards.
    ErrorLog::shared().setEchoToStandardError(false);
    for (int i = 0; i < 2000; ++i)
        ErrorLog::logMessage(QString("entry %1 ").arg(i) + QString("x").repeated(40));
    ErrorLog::shared().setEchoToStandardError(true);
    const QString body = QUrlQuery(ErrorLogWindow::reportUrl()).queryItemValue("body", QUrl::FullyDecoded);
    // The margin of 200 leaves room for text besides the log entries, such as the note about
    // saving that is checked below.
    EXPECT_LT(body.size(), ErrorLogWindow::kMaximumReportCharacters + 200);
    EXPECT_TRUE(body.startsWith(ErrorLog::dateString(ErrorLog::shared().errorLog()[0].date)));
    // The trailing space pins the number: "entry 1" alone would also match "entry 10". The oldest
    // entries are kept and the newest are cut.
    EXPECT_TRUE(body.contains("entry 0 "));
    EXPECT_FALSE(body.contains("entry 1999 "));
    EXPECT_TRUE(body.contains("save it with Save"));
    // Every line of the log that is there is whole.
    const QStringList lines = body.split("\r\n");
    for (const QString &line : lines) {
        if (line.contains("entry ")) {
            // Each entry ends in 40 x's, so a cut in the middle of one would leave fewer at the
            // end of its line.
            EXPECT_TRUE(line.endsWith(QString("x").repeated(40))) << line.toStdString();
        }
    }
}
