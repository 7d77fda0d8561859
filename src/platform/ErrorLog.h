// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

// The process-wide error log: every part of the system reports problems the
// user should see here. Entries live in memory until cleared; the desktop's
// log window and the command line observe them through `entryAdded` and
// `cleared`, which are emitted on the thread that logged.
//
// Code that needs to know why one call failed (the command line's probe,
// for example) opens a `Capture` around the call: it sees the messages its
// own thread logs while it lives, so no caller has to read the shared log
// and guess which entries are its own.
class ErrorLog : public QObject {
    Q_OBJECT
public:
    struct Entry {
        QDateTime date;
        QString log;
    };

    // Collects the messages logged on the constructing thread for as long as
    // it lives; nested captures each see them.
    class Capture {
    public:
        Capture();
        ~Capture();
        Capture(const Capture &) = delete;
        Capture &operator=(const Capture &) = delete;

        const QStringList &messages() const { return _messages; }
        // The last message, or `fallback` when nothing was logged.
        QString lastMessage(const QString &fallback = {}) const;

    private:
        friend class ErrorLog;
        Capture *_outer;
        QStringList _messages;
    };

    static ErrorLog &shared();
    // Appends a message to the shared log.
    static void logMessage(const QString &message);

    void addMessage(const QString &message);
    void clear();
    QList<Entry> errorLog() const;
    // The whole log, one "date<TAB>message<LF>" per entry, oldest first.
    QString errorLogAsString() const;
    // Writes `errorLogAsString` to a file as UTF-8, atomically.
    bool saveToFile(const QString &path) const;

    // Echo every new entry's message to standard error as it arrives (the
    // command-line front end).
    void setEchoToStandardError(bool echo);

    // The date as the saved log shows it: year-month-day, time, UTC offset.
    static QString dateString(const QDateTime &date);

Q_SIGNALS:
    void entryAdded(int index);
    void cleared();

private:
    ErrorLog() = default;

    mutable QMutex _lock;
    QList<Entry> _entries;
    bool _echo = false;
};
