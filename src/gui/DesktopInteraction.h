// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "application/UserInteraction.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// The desktop's answers to the queue controller: every question and alert is
// a window-modal dialog on the main window with the words of
// InteractionTexts, and every answer arrives through the dialog's buttons, so
// the main thread never waits in a nested loop for the user. What a dialog's
// buttons lead to outside the dialog (the folder chooser, the error log, the
// help) goes out as signals for the window to carry out. Each dialog has an
// object name, so tests and screenshots find it.
class DesktopInteraction : public QObject, public UserInteraction {
    Q_OBJECT
public:
    explicit DesktopInteraction(QWidget *window);

    void beep() override;
    void askOverwrite(const QString &fileName, std::function<void(OverwriteDecision)> answer) override;
    void withdrawOverwriteQuestion() override;
    void refuseBatch(BatchRefusal reason, const QString &folder) override;
    void reportBatch(const BatchReport &report) override;
    void welcome() override;
    void showErrorLog() override;
    void openFolder(const QString &path) override;

    // "There Are Still Operations In Progress.": `answer` gets true for
    // "Quit Anyway", false for "Continue Operations.".
    void askQuitWhileRunning(std::function<void(bool quit)> answer);
    // An alert with one "OK" button.
    void inform(const QString &message, const QString &informative);
    // While the application quits: no dialogs, no folders opened; a pending
    // overwrite question is answered "Skip".
    void setQuiet(bool quiet) { _quiet = quiet; }

Q_SIGNALS:
    // Where the preferences would be: the output-folder choice.
    void preferencesRequested();
    void helpRequested();
    void errorLogRequested();

private:
    QMessageBox *makeBox(const char *objectName, const QString &message, const QString &informative);

    QPointer<QWidget> _window;
    QPointer<QMessageBox> _question;
    bool _quiet = false;
};
