// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ZNMenuButton.h"

#include <QMenu>
#include <QMouseEvent>

ZNMenuButton::ZNMenuButton(QWidget *parent) : QToolButton(parent)
{
    _hold.setSingleShot(true);
    _hold.setInterval(kHoldInterval);
    connect(&_hold, &QTimer::timeout, this, &ZNMenuButton::showHoldMenu);
}

void ZNMenuButton::setHoldMenu(QMenu *menu)
{
    _menu = menu;
}

void ZNMenuButton::mousePressEvent(QMouseEvent *event)
{
    QToolButton::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && _menu && isDown())
        _hold.start();
}

void ZNMenuButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Released before the menu opened: an ordinary click.
    _hold.stop();
    QToolButton::mouseReleaseEvent(event);
}

void ZNMenuButton::showHoldMenu()
{
    if (!_menu || !isDown())
        return;
    // No longer down, so the release that follows sends no click.
    setDown(false);
    _menu->popup(mapToGlobal(rect().bottomLeft()));
    Q_EMIT holdMenuShown();
}
