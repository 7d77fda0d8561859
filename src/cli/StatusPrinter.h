// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMutex>
#include <QString>

// Serialises everything written to standard error, so that the live progress
// line and the error log's messages do not cut into each other.
class StatusPrinter {
public:
    explicit StatusPrinter(bool live) : _live(live) {}

    // A line of its own (a message of the error log, a note).
    void message(const QString &text);
    // The progress line: redrawn in place on a terminal, else printed when it changed.
    void status(const QString &line);
    // Clears the progress line.
    void finish();
    bool isLive() const { return _live; }

    // The width of the terminal on standard error, so that the live line never wraps.
    static int terminalColumns();

private:
    void clearLine();

    QMutex _lock;
    bool _live;
    QString _line;
};
