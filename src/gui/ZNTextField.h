// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLineEdit>

// A text field that says when it takes the keyboard focus, so that the
// metadata window can put the focus back on the last field the user was
// in after moving to another queue row.
class ZNTextField : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

Q_SIGNALS:
    void didBecomeFirstResponder(ZNTextField *field);

protected:
    void focusInEvent(QFocusEvent *event) override;
};
