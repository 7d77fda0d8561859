// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QUrl>
#include <QWidget>

class ErrorLogModel;
class QPushButton;
class QTableView;

// The error log's window: every entry with its date, each row as tall as
// its message needs at the message column's width; the log saved as a
// ".log" file; and the report as a new e-mail to the address of the
// "errorReportEmailAddress" setting, which the command needs (it is disabled
// while the setting is empty). The window only shows the shared log; the
// queue controller decides when it is cleared.
class ErrorLogWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaximumRowHeight = 1000;
    static constexpr int kEmptyRowHeight = 16;
    // More than this much of the log does not fit a mail link.
    static constexpr int kMaximumReportCharacters = 32 * 1024;

    explicit ErrorLogWindow(QWidget *parent = nullptr);
    ~ErrorLogWindow() override;

    QTableView *table() const { return _table; }
    ErrorLogModel *model() const { return _model; }

    // Writes the log to `path` as UTF-8, atomically; false, after saying so,
    // when it cannot.
    bool saveLog(const QString &path);
    // Asks for a ".log" file, then saves.
    void save();
    // The report as a "mailto:" link; empty without a recipient.
    static QUrl reportUrl();
    void emailReport();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void measureRows(int first, int last);
    void updateCommands();

    ErrorLogModel *_model;
    QTableView *_table;
    QPushButton *_save;
    QPushButton *_email;
};
