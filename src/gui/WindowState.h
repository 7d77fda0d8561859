// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

class QWidget;

// What the windows remember between runs — their geometry, the main
// window's splitter — kept in the user defaults as Base64 text under a key
// of each window, so that the settings file stays text.
namespace WindowState {

QByteArray stored(const char *key);
void store(const char *key, const QByteArray &state);

// Puts the window where it was; leaves it as it is when nothing is stored.
void restoreGeometry(QWidget &window, const char *key);
void saveGeometry(const QWidget &window, const char *key);

} // namespace WindowState
