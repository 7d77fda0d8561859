// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ZNTextField.h"

// Announces the focus only after QLineEdit has handled the event.
void ZNTextField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    Q_EMIT didBecomeFirstResponder(this);
}
