// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ErrorLog.h"

#include <QSaveFile>

#include <cstdio>

ErrorLogWindowController &ErrorLogWindowController::sharedController()
{
    // Created on first use (thread-safe static) and never destroyed, so that
    // threads still running at exit can log.
    static auto *instance = new ErrorLogWindowController;
    return *instance;
}

void ErrorLogWindowController::logMessage(const QString &message)
{
    sharedController().addMessage(message);
}

void ErrorLogWindowController::addMessage(const QString &message)
{
    int index;
    {
        QMutexLocker locker(&_lock);
        _entries.append({QDateTime::currentDateTime(), message});
        index = int(_entries.size()) - 1;
        if (_echo) {
            QByteArray line = message.toUtf8() + '\n';
            std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
            std::fflush(stderr);
        }
    }
    Q_EMIT entryAdded(index);
}

void ErrorLogWindowController::clear()
{
    {
        QMutexLocker locker(&_lock);
        _entries.clear();
    }
    Q_EMIT cleared();
}

QList<ErrorLogWindowController::Entry> ErrorLogWindowController::errorLog() const
{
    QMutexLocker locker(&_lock);
    return _entries;
}

QString ErrorLogWindowController::dateString(const QDateTime &date)
{
    int seconds = date.offsetFromUtc();
    QChar sign = seconds < 0 ? '-' : '+';
    seconds = std::abs(seconds);
    QString offset =
        QString("%1%2%3").arg(sign).arg(seconds / 3600, 2, 10, QChar('0')).arg(seconds % 3600 / 60, 2, 10, QChar('0'));
    return date.toString("yyyy-MM-dd HH:mm:ss ") + offset;
}

QString ErrorLogWindowController::errorLogAsString() const
{
    QString text;
    for (const Entry &entry : errorLog())
        text += dateString(entry.date) + '\t' + entry.log + '\n';
    return text;
}

bool ErrorLogWindowController::saveToFile(const QString &path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(errorLogAsString().toUtf8());
    return file.commit();
}

void ErrorLogWindowController::setEchoToStandardError(bool echo)
{
    QMutexLocker locker(&_lock);
    _echo = echo;
}
