// SPDX-License-Identifier: GPL-3.0-or-later
#include "application/OutputDirectoryNotification.h"

// Creates the single sender on first use; directly connected receivers have run by the time a post
// returns.
OutputDirectoryNotification &OutputDirectoryNotification::center()
{
    static OutputDirectoryNotification instance;
    return instance;
}

void OutputDirectoryNotification::post(QObject *object)
{
    Q_EMIT outputDirectoryDidChange(object);
}
