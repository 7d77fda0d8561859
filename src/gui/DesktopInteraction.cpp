// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/DesktopInteraction.h"

#include "application/InteractionTexts.h"
#include "platform/Localization.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace {

// Shows the application's questions and alerts as message boxes that open without blocking. Each
// method takes its box from `makeBox`, adds buttons, connects `finished` where an answer matters,
// and calls `open`, which returns at once. The outcome arrives later, through a callback or one of
// the signals. The quiet flag makes several methods return without a dialog, and `_question`
// remembers the open overwrite question so that it can be withdrawn.
QString ui(const char *text)
{
    return localizedString(text, "UI");
}

} // namespace

DesktopInteraction::DesktopInteraction(QWidget *window) : _window(window) {}

// The box is deleted when it closes, so callers must not keep a plain pointer to it beyond that.
// It is returned without buttons and not yet shown.
QMessageBox *DesktopInteraction::makeBox(const char *objectName, const QString &message, const QString &informative)
{
    auto *box = new QMessageBox(_window);
    box->setObjectName(QString::fromLatin1(objectName));
    box->setWindowTitle(QApplication::applicationDisplayName());
    box->setText(message);
    box->setInformativeText(informative);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

void DesktopInteraction::beep()
{
    QApplication::beep();
}

void DesktopInteraction::askOverwrite(const QString &fileName, std::function<void(OverwriteDecision)> answer)
{
    if (_quiet) {
        // The callback runs before this method returns, so callers must be ready for an immediate
        // answer. With `applyToAll` set, the skip is meant for the rest of the batch too.
        answer({OverwriteAnswer::Skip, true});
        return;
    }
    const InteractionTexts::Text text = InteractionTexts::overwriteQuestion(fileName);
    QMessageBox *box = makeBox("overwriteDialog", text.message, text.informative);
    box->setIcon(QMessageBox::Question);
    // One role for all three keeps them in the order No, Yes, Skip.
    QPushButton *no = box->addButton(ui("No"), QMessageBox::ActionRole);
    QPushButton *yes = box->addButton(ui("Yes"), QMessageBox::ActionRole);
    QPushButton *skip = box->addButton(ui("Skip"), QMessageBox::ActionRole);
    // Keeping both files is the answer that loses nothing; closing the
    // dialog leaves the existing file alone.
    box->setDefaultButton(no);
    // Escape and the window's close button count as this button. None of the three has a reject
    // role, so the escape button is named explicitly.
    box->setEscapeButton(skip);
    box->setCheckBox(new QCheckBox(ui("Apply to all in this batch"), box));
    // The lambda holds its own copy of `answer`, because the parameter is gone by the time the
    // user responds. Using the box as context ends the connection along with the box.
    QObject::connect(box, &QMessageBox::finished, box, [box, no, yes, answer] {
        OverwriteDecision decision;
        decision.applyToAll = box->checkBox()->isChecked();
        QAbstractButton *clicked = box->clickedButton();
        // Anything other than No or Yes, including no clicked button at all, falls through to
        // Skip, so a file is replaced only on an explicit Yes.
        decision.answer = clicked == no    ? OverwriteAnswer::KeepBoth
                          : clicked == yes ? OverwriteAnswer::Replace
                                           : OverwriteAnswer::Skip;
        answer(decision);
    });
    // This is a QPointer and turns null once the box is deleted, so a withdrawal after the answer
    // does nothing.
    _question = box;
    box->open();
}

void DesktopInteraction::withdrawOverwriteQuestion()
{
    if (!_question)
        return;
    // Closed without an answer.
    QObject::disconnect(_question, &QMessageBox::finished, _question, nullptr);
    _question->close();
}

void DesktopInteraction::refuseBatch(BatchRefusal reason, const QString &)
{
    if (_quiet)
        return;
    const InteractionTexts::Text text = InteractionTexts::refusal(reason);
    QMessageBox *box = makeBox("refusalDialog", text.message, text.informative);
    box->setIcon(QMessageBox::Warning);
    // With no format enabled there is a plain acknowledgement; any other reason leads on to the
    // preferences once the box is closed.
    if (reason == BatchRefusal::NoFormatsEnabled) {
        box->addButton(ui("OK."), QMessageBox::AcceptRole);
    } else {
        box->addButton(ui("OK"), QMessageBox::AcceptRole);
        // The folder is the problem: offer the place to choose another.
        QObject::connect(box, &QMessageBox::finished, this, &DesktopInteraction::preferencesRequested,
                         Qt::QueuedConnection);
    }
    box->open();
}

void DesktopInteraction::reportBatch(const BatchReport &report)
{
    if (_quiet)
        return;
    QMessageBox *box = makeBox("reportDialog", InteractionTexts::report(report), {});
    box->setIcon(QMessageBox::Warning);
    box->addButton(ui("OK"), QMessageBox::AcceptRole);
    QPushButton *showReport = box->addButton(ui("Show Report"), QMessageBox::ActionRole);
    // The box is the sender and still exists while `finished` is handled, so asking it for the
    // clicked button is valid. Closing it in another way than Show Report requests nothing.
    QObject::connect(box, &QMessageBox::finished, this, [this, box, showReport] {
        if (box->clickedButton() == showReport)
            Q_EMIT errorLogRequested();
    });
    box->open();
}

void DesktopInteraction::welcome()
{
    const InteractionTexts::Text text = InteractionTexts::welcome();
    QMessageBox *box = makeBox("welcomeDialog", text.message, text.informative);
    box->setIcon(QMessageBox::Information);
    // This must follow `setIcon`, which would otherwise put its standard picture over the
    // application's icon.
    box->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    QPushButton *ok = box->addButton(ui("OK!"), QMessageBox::AcceptRole);
    QPushButton *preferences = box->addButton(ui("Show Preferences"), QMessageBox::ActionRole);
    QPushButton *help = box->addButton(ui("Show Help"), QMessageBox::HelpRole);
    box->setDefaultButton(ok);
    // The OK button needs no branch: it just closes the box.
    QObject::connect(box, &QMessageBox::finished, this, [this, box, preferences, help] {
        if (box->clickedButton() == preferences)
            Q_EMIT preferencesRequested();
        else if (box->clickedButton() == help)
            Q_EMIT helpRequested();
    });
    box->open();
}

void DesktopInteraction::showErrorLog()
{
    if (_quiet)
        return;
    Q_EMIT errorLogRequested();
}

void DesktopInteraction::openFolder(const QString &path)
{
    if (_quiet)
        return;
    // `fromLocalFile` treats the text as a path, so characters such as "#" in a folder name aren't
    // read as URL syntax. A beep tells the user that the folder could not be opened.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        beep();
}

void DesktopInteraction::askQuitWhileRunning(std::function<void(bool quit)> answer)
{
    QMessageBox *box = makeBox("quitDialog", ui("There Are Still Operations In Progress."), {});
    box->setIcon(QMessageBox::Warning);
    QPushButton *keepGoing = box->addButton(ui("Continue Operations."), QMessageBox::RejectRole);
    QPushButton *quit = box->addButton(ui("Quit Anyway"), QMessageBox::DestructiveRole);
    box->setDefaultButton(keepGoing);
    // Escape, closing the box and the default button all mean carrying on; only a click on Quit
    // Anyway passes true.
    box->setEscapeButton(keepGoing);
    QObject::connect(box, &QMessageBox::finished, box, [box, quit, answer] { answer(box->clickedButton() == quit); });
    box->open();
}

// No handler is connected, so the caller isn't told when the alert is dismissed.
void DesktopInteraction::inform(const QString &message, const QString &informative)
{
    QMessageBox *box = makeBox("informDialog", message, informative);
    box->setIcon(QMessageBox::Warning);
    box->addButton(ui("OK"), QMessageBox::AcceptRole);
    box->open();
}
