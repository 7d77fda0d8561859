// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>

// How the window looks in light and dark mode. Dark mode is read from the
// palette the window is drawn with, so it follows whatever the desktop's
// theme (or a style sheet, or a test) gives the application; nothing asks
// the platform. The toolbar's pictures are drawn here in the palette's own
// colours for the same reason.
namespace Appearance {

// Whether the palette draws light text on a dark window.
bool isDarkMode(const QPalette &palette);
// The background of the output-format table: a shade set off from the window.
QColor formatTableBackground(const QPalette &palette);
// The Encode button's picture (a play arrow with the menu's small triangle)
// and the Cancel button's (a stop square).
QIcon encodeIcon(const QPalette &palette);
QIcon cancelIcon(const QPalette &palette);
// The output-format list's duplicate command: two overlapping sheets.
QIcon duplicateIcon(const QPalette &palette);
// The colour of duplicate rows: the list's dark red, lightened on a dark
// background so that it stays readable.
QColor duplicateRowColor(const QPalette &palette);
// The application's icon (resources/zelvanto.svg).
QIcon applicationIcon();

} // namespace Appearance
