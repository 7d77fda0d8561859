// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/WindowState.h"

#include "platform/UserDefaults.h"

#include <QString>
#include <QWidget>

namespace WindowState {

// Turns binary window state into Base64 text in the user defaults and back; the geometry functions
// go through stored() and store().
QByteArray stored(const char *key)
{
    return QByteArray::fromBase64(UserDefaults::standardUserDefaults().stringForKey(key).toLatin1());
}

void store(const char *key, const QByteArray &state)
{
    UserDefaults::standardUserDefaults().setObject(key, QString::fromLatin1(state.toBase64()));
}

void restoreGeometry(QWidget &window, const char *key)
{
    const QByteArray geometry = stored(key);
    // Empty bytes mean there is nothing to restore, so the window keeps its present geometry.
    if (!geometry.isEmpty())
        window.restoreGeometry(geometry);
}

void saveGeometry(const QWidget &window, const char *key)
{
    store(key, window.saveGeometry());
}

} // namespace WindowState
