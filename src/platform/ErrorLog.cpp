// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ErrorLog.h"

#include <QSaveFile>

#include <cstdio>

namespace {

// Keeps one shared list of timed messages and shows each new message to the logging thread's open
// captures before it joins the list. The captures form a chain per thread, innermost first,
// starting at this pointer, so they need no lock; the entries and the echo flag are shared by all
// threads and guarded by `_lock`. Signals go out after the lock is released, and saving works on a
// copy of the list.
thread_local ErrorLog::Capture *currentCapture = nullptr;

} // namespace

ErrorLog::Capture::Capture() : _outer(currentCapture)
{
    currentCapture = this;
}

ErrorLog::Capture::~Capture()
{
    // Captures of one thread must end in the reverse order of their construction, or this would
    // put back a pointer to one that is gone.
    currentCapture = _outer;
}

QString ErrorLog::Capture::lastMessage(const QString &fallback) const
{
    return _messages.isEmpty() ? fallback : _messages.last();
}

ErrorLog &ErrorLog::shared()
{
    // Created on first use (thread-safe static) and never destroyed, so that
    // threads still running at exit can log.
    static auto *instance = new ErrorLog;
    return *instance;
}

void ErrorLog::logMessage(const QString &message)
{
    shared().addMessage(message);
}

void ErrorLog::addMessage(const QString &message)
{
    for (Capture *capture = currentCapture; capture; capture = capture->_outer)
        capture->_messages.append(message);
    int index;
    {
        QMutexLocker locker(&_lock);
        _entries.append({QDateTime::currentDateTime(), message});
        // Taken under the lock, so that it is this entry's position even when other threads log at
        // once.
        index = int(_entries.size()) - 1;
        if (_echo) {
            QByteArray line = message.toUtf8() + '\n';
            std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
            std::fflush(stderr);
        }
    }
    // Emitted unlocked: `_lock` is not recursive, so a directly connected slot that calls
    // `errorLog` would otherwise deadlock.
    Q_EMIT entryAdded(index);
}

void ErrorLog::clear()
{
    {
        QMutexLocker locker(&_lock);
        _entries.clear();
    }
    Q_EMIT cleared();
}

QList<ErrorLog::Entry> ErrorLog::errorLog() const
{
    QMutexLocker locker(&_lock);
    return _entries;
}

QString ErrorLog::dateString(const QDateTime &date)
{
    // An offset of -12600 seconds gives "-0330": the sign is taken first, then 12600 / 3600 = 3
    // and 1800 / 60 = 30.
    int seconds = date.offsetFromUtc();
    QChar sign = seconds < 0 ? '-' : '+';
    seconds = std::abs(seconds);
    QString offset =
        QString("%1%2%3").arg(sign).arg(seconds / 3600, 2, 10, QChar('0')).arg(seconds % 3600 / 60, 2, 10, QChar('0'));
    return date.toString("yyyy-MM-dd HH:mm:ss ") + offset;
}

QString ErrorLog::errorLogAsString() const
{
    QString text;
    for (const Entry &entry : errorLog())
        text += dateString(entry.date) + '\t' + entry.log + '\n';
    return text;
}

bool ErrorLog::saveToFile(const QString &path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(errorLogAsString().toUtf8());
    return file.commit();
}

void ErrorLog::setEchoToStandardError(bool echo)
{
    QMutexLocker locker(&_lock);
    _echo = echo;
}
