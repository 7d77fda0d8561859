// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QVariantMap>
#include <exception>

// The one exception type of the system: a name for the kind of failure, a
// reason the user can read and a user-info map (the system error number and
// its text, for example); callers tell the kinds apart by name.
class ZNException : public std::exception {
public:
    static constexpr const char *InternalInconsistency = "NSInternalInconsistencyException";
    static constexpr const char *IllegalInput = "IllegalInputException";
    static constexpr const char *IO = "IOException";
    static constexpr const char *AudioFile = "AudioFileException";
    static constexpr const char *TTA = "TTAException";

    ZNException(QString name, QString reason, QVariantMap userInfo = {});

    // The internal-inconsistency exception with the given reason.
    static ZNException internalInconsistency(const QString &reason, QVariantMap userInfo = {});
    // The precondition form: "Invalid parameter not satisfying: <condition>".
    static ZNException invalidParameter(const char *condition);
    // "Unable to allocate memory: <strerror(errno)>".
    static ZNException allocationFailure(int errorNumber);

    const QString &name() const noexcept { return _name; }
    const QString &reason() const noexcept { return _reason; }
    const QVariantMap &userInfo() const noexcept { return _userInfo; }
    const char *what() const noexcept override { return _what.constData(); }

private:
    QString _name;
    QString _reason;
    QVariantMap _userInfo;
    QByteArray _what;
};

// Throws the precondition exception with `text` when `condition` is false.
// The text is the condition as the message shows it ("nil != directory"),
// which need not be the C++ expression.
inline void ZNRequire(bool condition, const char *text)
{
    if (!condition)
        throw ZNException::invalidParameter(text);
}
