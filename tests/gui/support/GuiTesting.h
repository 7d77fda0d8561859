// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

class MainWindow;
class QMessageBox;
class QWidget;
class EncoderSettings;

// Helpers for tests that drive the desktop window as a user would: find
// its dialogs and press their buttons, drop files, and catch what it hands
// to the desktop (folders and links) instead of starting a program.
namespace GuiTesting {

// The visible dialog with this object name, waiting for it; null when none
// appears in time.
QMessageBox *waitForDialog(const QString &objectName, int timeoutMs = 30000);
// Visible dialogs with this object name now.
QList<QWidget *> visibleDialogs(const QString &objectName);
// Presses the dialog's button with this text; fails the test when there is none.
void clickButton(QMessageBox *box, const QString &text);
QStringList buttonTexts(QMessageBox *box);

// Drags local files onto a widget and drops them there, as a file manager does.
bool dropFiles(QWidget *target, const QStringList &paths);

// A format of the table for a test.
std::shared_ptr<EncoderSettings> flacFormat(int level = 0);
std::shared_ptr<EncoderSettings> vorbisFormat();
std::shared_ptr<EncoderSettings> mp3Format();

// Takes the URLs the window would open with the desktop's programs.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher();
    ~UrlCatcher() override;
    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl &url);
};

// The window on fresh settings: output into `out`, one FLAC format, no
// first-run welcome, shown and started.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The settings a test starts with; tests change them before `openWindow`.
    virtual void setDefaults();
    void openWindow();
    // A short sine made by sox.
    QString makeSource(const QString &relative, double seconds = 0.05, int rate = 8000);
    // Queues the paths (a scan) and waits for the scan to end.
    void queue(const QStringList &paths);
    // Presses Encode and waits for the batch to end; false when it does not.
    bool runBatch(int timeoutMs = 120000);
    QStringList outputs() const;
    void setFormats(const QList<std::shared_ptr<EncoderSettings>> &formats);
    void set(const char *key, const QVariant &value);

    QString root, in, out;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<UrlCatcher> urls;
};

} // namespace GuiTesting
