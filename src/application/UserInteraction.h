// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// A question or message to the user: a sheet on the desktop, a prompt or a
// policy on the command line.
struct Alert {
    QString messageText;
    QString informativeText;
    QStringList buttons;   // in display order; the answer is the index
    QString checkboxTitle; // empty: no check box
};

// Everything the queue controller asks of a front end. Every call is made on
// the main thread; `completion` may run later, also on the main thread.
class UserInteraction {
public:
    virtual ~UserInteraction() = default;

    // The platform's beep: a command that cannot apply.
    virtual void beep() = 0;
    // Shows an alert; `completion` receives the index of the chosen button and
    // the state of the check box.
    virtual void showAlert(const Alert &alert, std::function<void(int button, bool checked)> completion) = 0;

    // The welcome of the first run; a front end without a place for it may ignore it.
    virtual void showWelcome(const Alert &alert, std::function<void(int button, bool checked)> completion)
    {
        showAlert(alert, std::move(completion));
    }
    virtual void showPreferences() {}
    virtual void showHelp() {}
    virtual void showErrorLog() {}
    virtual void openFolder(const QString &path) { (void)path; }
};
