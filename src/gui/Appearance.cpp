// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Appearance.h"

#include "application/OutputFormatList.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace Appearance {

namespace {

// Derives the window's colours and toolbar pictures from the palette passed in. `isDarkMode` makes
// the light or dark choice that the other functions build on, and the icons are painted onto
// transparent pixmaps at twice the logical resolution. Nothing is cached, so after a palette
// change the callers have to ask for colours and icons again.
constexpr int kIconSize = 32;

// The pixmap has 64 by 64 device pixels at ratio 2, so painters work in coordinates from 0 to 32
// and the picture stays sharp on dense screens.
QPixmap blankIcon()
{
    QPixmap pixmap(kIconSize * 2, kIconSize * 2);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

bool isDarkMode(const QPalette &palette)
{
    // Comparing the two colours needs no fixed threshold; equal lightness counts as light mode.
    return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF();
}

QColor formatTableBackground(const QPalette &palette)
{
    const QColor base = palette.color(QPalette::Base);
    // The factors are percentages: 135 makes the base 35% brighter, while 104 darkens it only
    // slightly.
    return isDarkMode(palette) ? base.lighter(135) : base.darker(104);
}

QIcon encodeIcon(const QPalette &palette)
{
    QPixmap pixmap = blankIcon();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = isDarkMode(palette) ? QColor(0x5c, 0xd6, 0x8a) : QColor(0x1e, 0x8e, 0x4e);
    QPainterPath arrow;
    arrow.moveTo(6, 4);
    arrow.lineTo(24, 15);
    arrow.lineTo(6, 26);
    arrow.closeSubpath();
    painter.setPen(QPen(accent.darker(130), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(accent);
    painter.drawPath(arrow);
    // The small triangle that says the button holds a menu.
    QPainterPath menu;
    menu.moveTo(23, 25);
    menu.lineTo(31, 25);
    menu.lineTo(27, 30);
    menu.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.color(QPalette::WindowText));
    painter.drawPath(menu);
    return QIcon(pixmap);
}

QIcon cancelIcon(const QPalette &palette)
{
    QPixmap pixmap = blankIcon();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = isDarkMode(palette) ? QColor(0xff, 0x6b, 0x6b) : QColor(0xc0, 0x39, 0x2b);
    painter.setPen(QPen(accent.darker(130), 1.5));
    painter.setBrush(accent);
    // The square runs from 6 to 26 on both axes, which centres it in the 32-unit icon.
    painter.drawRoundedRect(QRectF(6, 6, 20, 20), 3, 3);
    return QIcon(pixmap);
}

QIcon duplicateIcon(const QPalette &palette)
{
    // Unlike `blankIcon`, this is 32 device pixels at ratio 2, so the drawing has to fit within 16
    // units.
    QPixmap pixmap(32, 32);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.color(QPalette::WindowText), 1.2));
    painter.setBrush(palette.color(QPalette::Base));
    painter.drawRoundedRect(QRectF(1.5, 1.5, 9, 9), 1.5, 1.5);
    // Drawn second and filled, this sheet covers the corner of the first and appears to lie in
    // front.
    painter.drawRoundedRect(QRectF(5.5, 5.5, 9, 9), 1.5, 1.5);
    return QIcon(pixmap);
}

QColor duplicateRowColor(const QPalette &palette)
{
    const QColor red = OutputFormatList::duplicateRowColor();
    return isDarkMode(palette) ? QColor(0xff, 0x6e, 0x6e) : red;
}

QIcon applicationIcon()
{
    return QIcon(QStringLiteral(":/zelvanto.svg"));
}

} // namespace Appearance
