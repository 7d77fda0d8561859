// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "application/UserInteraction.h"

#include <QString>

// The desktop's words for the controller's dialogs, looked up in the "UI"
// table. The command line words its own.
namespace InteractionTexts {

struct Text {
    QString message;
    QString informative;
};

Text welcome();
Text refusal(BatchRefusal reason);
Text overwriteQuestion(const QString &fileName);
// "Failed To Encode %ld of %ld Files."
QString report(const BatchReport &report);

} // namespace InteractionTexts
