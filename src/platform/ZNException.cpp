// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ZNException.h"

#include "platform/Localization.h"

#include <cstring>

// Builds the exception and its ready-made forms, which go through `internalInconsistency` and so
// share its name. The reason is also kept as UTF-8, because `what` returns a pointer into it.
// `_what` is made from the `_reason` member, as the parameter has been moved from by then, so
// `_reason` must stay declared before it.
ZNException::ZNException(QString name, QString reason, QVariantMap userInfo)
    : _name(std::move(name)), _reason(std::move(reason)), _userInfo(std::move(userInfo)), _what(_reason.toUtf8())
{
}

ZNException ZNException::internalInconsistency(const QString &reason, QVariantMap userInfo)
{
    return ZNException(InternalInconsistency, reason, std::move(userInfo));
}

ZNException ZNException::invalidParameter(const char *condition)
{
    // The placeholder is filled after the lookup, since the text containing "%@" is the
    // translation key.
    return internalInconsistency(
        localizedString("Invalid parameter not satisfying: %@", "Exceptions").replace("%@", condition));
}

ZNException ZNException::allocationFailure(int errorNumber)
{
    return internalInconsistency(localizedString("Unable to allocate memory: %s", "Exceptions")
                                     .replace("%s", QString::fromLocal8Bit(std::strerror(errorNumber))));
}
