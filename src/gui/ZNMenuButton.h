// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

// A toolbar button that is also a menu: a click sends the button's action,
// while holding it down for `kHoldInterval` opens its menu at the button.
// QToolButton's own delayed pop-up takes its delay from the style and shows
// an arrow; this button keeps the fixed delay and looks like a plain button.
// A disabled button gets no mouse events and so does neither.
class ZNMenuButton : public QToolButton {
    Q_OBJECT
public:
    static constexpr int kHoldInterval = 600; // milliseconds

    explicit ZNMenuButton(QWidget *parent = nullptr);

    void setHoldMenu(QMenu *menu);
    QMenu *holdMenu() const { return _menu; }

Q_SIGNALS:
    void holdMenuShown();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void showHoldMenu();

    QPointer<QMenu> _menu;
    QTimer _hold;
};
