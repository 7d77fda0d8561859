// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Looks up a user-visible text in a translation table. The English text is the
// key; the table is "UI" for labels, alerts and buttons, "Exceptions" for
// exception reasons and nullptr for the default table. Without an installed
// translation the key itself is returned.
QString localizedString(const char *key, const char *table = nullptr);
