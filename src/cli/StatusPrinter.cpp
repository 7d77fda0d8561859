// SPDX-License-Identifier: GPL-3.0-or-later
#include "StatusPrinter.h"

#include "CliCommand.h"

#include <sys/ioctl.h>
#include <unistd.h>

// Each public writer holds the lock while it wipes the live line, prints, and keeps _line as the
// text to restore, so a message lands above the progress line.
void StatusPrinter::message(const QString &text)
{
    QMutexLocker locker(&_lock);
    clearLine();
    printError(text.endsWith('\n') ? text : text + '\n');
    if (_live)
        printError(_line);
}

void StatusPrinter::status(const QString &line)
{
    QMutexLocker locker(&_lock);
    if (_live) {
        clearLine();
        // One column stays free: a terminal 80 columns wide gets at most 79 characters.
        _line = line.left(terminalColumns() - 1);
        printError(_line);
    } else if (line != _line) {
        _line = line;
        printError(line + '\n');
    }
}

void StatusPrinter::finish()
{
    QMutexLocker locker(&_lock);
    clearLine();
    _line.clear();
}

void StatusPrinter::clearLine()
{
    if (_live && !_line.isEmpty())
        printError("\r\x1b[K");
}

int StatusPrinter::terminalColumns()
{
    winsize size{};
    // A failed call, as when standard error is no terminal, falls back to 80.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 10)
        return size.ws_col;
    return 80;
}
