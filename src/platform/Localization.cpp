// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Localization.h"

#include <QCoreApplication>

QString localizedString(const char *key, const char *table)
{
    // The table name is the translation context, "Localizable" being the default table.
    return QCoreApplication::translate(table ? table : "Localizable", key);
}
