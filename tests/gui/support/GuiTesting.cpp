// SPDX-License-Identifier: GPL-3.0-or-later
#include "GuiTesting.h"

#include "EncodeTesting.h"
#include "TestSupport.h"

#include "application/ApplicationController.h"
#include "conversion/EncoderSettings.h"
#include "gui/MainWindow.h"
#include "platform/ErrorLog.h"
#include "platform/UserDefaults.h"
#include "platform/WorkerThreads.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QDropEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>

namespace GuiTesting {

// Gives the desktop tests their tools: finding and answering dialogs, imitating a drop, building
// encoder formats, catching opened links, and a fixture that owns the window and its folders. A
// test stores its settings, calls openWindow(), fills the queue with queue() and encodes with
// runBatch(), then reads outputs(). The waiting helpers all spin the event loop on the calling
// thread, so the window keeps working while a test waits. SetUp() and TearDown() frame this: links
// are caught before a window can exist and until it and the worker threads are gone.
QList<QWidget *> visibleDialogs(const QString &objectName)
{
    QList<QWidget *> found;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->objectName() == objectName)
            found.append(top);
    return found;
}

// Looks again on each turn of the loop, so the call can come before the dialog has appeared. The
// result is null on a timeout, and also when the first match is not a QMessageBox, so callers
// check it before use.
QMessageBox *waitForDialog(const QString &objectName, int timeoutMs)
{
    QMessageBox *box = nullptr;
    TestSupport::spinUntil(
        [&] {
            const QList<QWidget *> dialogs = visibleDialogs(objectName);
            box = dialogs.isEmpty() ? nullptr : qobject_cast<QMessageBox *>(dialogs.first());
            return box != nullptr;
        },
        timeoutMs);
    return box;
}

// Texts come as the buttons hold them, including any ampersand that marks a shortcut key.
QStringList buttonTexts(QMessageBox *box)
{
    QStringList texts;
    for (QAbstractButton *button : box->buttons())
        texts.append(button->text());
    return texts;
}

// The text must match exactly. Returning straight after the click matters, as the click may close
// the box while the loop is still walking its buttons. A missing text fails the test and lists the
// texts that were there.
void clickButton(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *button : box->buttons())
        if (button->text() == text) {
            button->click();
            return;
        }
    ADD_FAILURE() << "no button " << text.toStdString() << " in " << buttonTexts(box).join(", ").toStdString();
}

bool dropFiles(QWidget *target, const QStringList &paths)
{
    // Can live on the stack because sendEvent() delivers at once: the events pointing to it are
    // handled before the function returns.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    const QPointF at = QRectF(target->rect()).center();
    // Enter, move and drop follow the order of a real drag. Qt settles the receiving widget when
    // the enter event is accepted, searching upwards from the target, so a drop sent alone would
    // find no receiver.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // Tells whether some widget took the drop, not whether the files were of use.
    return drop.isAccepted();
}

std::shared_ptr<EncoderSettings> flacFormat(int level)
{
    auto flac = std::make_shared<EncoderSettings>();
    flac->setEncoderType(CodecId::FLAC);
    flac->setExtension("flac");
    flac->setFlacCompressionLevel(uint32_t(level));
    flac->setEnabled(true);
    return flac;
}

std::shared_ptr<EncoderSettings> vorbisFormat()
{
    auto vorbis = std::make_shared<EncoderSettings>();
    vorbis->setEncoderType(CodecId::OggVorbis);
    vorbis->setExtension("ogg");
    vorbis->setBitrateMethod(EncoderSettings::VariableBitrate);
    vorbis->setVbrQuality(4);
    vorbis->setBitrate(128000);
    vorbis->setEnabled(true);
    return vorbis;
}

std::shared_ptr<EncoderSettings> mp3Format()
{
    auto mp3 = std::make_shared<EncoderSettings>();
    mp3->setEncoderType(CodecId::MP3);
    mp3->setExtension("mp3");
    mp3->setBitrateMethod(EncoderSettings::ConstantBitrate);
    mp3->setBitrate(128);
    mp3->setQuality(8);
    mp3->setVbrQuality(8);
    mp3->setEnabled(true);
    return mp3;
}

// Registers itself for the whole process, so one catcher should exist at a time. The slot is found
// by its name, "open", which has to stay in step with the method below.
UrlCatcher::UrlCatcher()
{
    for (const char *scheme : {"file", "mailto", "http", "https"})
        QDesktopServices::setUrlHandler(scheme, this, "open");
}

// The handlers have to be removed here, or QDesktopServices would go on calling an object that no
// longer exists.
UrlCatcher::~UrlCatcher()
{
    for (const char *scheme : {"file", "mailto", "http", "https"})
        QDesktopServices::unsetUrlHandler(scheme);
}

void UrlCatcher::open(const QUrl &url)
{
    urls.append(url);
}

// The paths come first because setDefaults() stores the output folder as the destination. The
// built-in defaults are registered before the test's own values are laid over them.
void WindowTest::SetUp()
{
    root = TestSupport::makeTemporaryFolder("window");
    in = root + "/in";
    out = root + "/out";
    QDir().mkpath(in);
    QDir().mkpath(out);
    urls = std::make_unique<UrlCatcher>();
    ApplicationController::registerDefaults();
    setDefaults();
}

void WindowTest::setDefaults()
{
    // Stored values, not process overrides: the window changes some of them.
    const QVariantMap values = {
        {"firstRun", false},
        {"outputSameAsSource", false},
        {"destinationDirectory", out},
        {"preserveInputFileDirectoryStructure", false},
        {"useCustomNamingScheme", false},
        {"overwriteOutputFiles", false},
        {"promptBeforeOverwriting", false},
        {"deleteOriginal", false},
        {"keepFilesInQueueAfterEncoding", false},
        {"showLogOnError", false},
        {"openOutputDirectoryWhenFinished", false},
        {"numProcesses", 2},
    };
    // Goes through set(), the same path a test uses, so a later set() in the test simply replaces
    // the value.
    for (auto it = values.begin(); it != values.end(); ++it)
        set(it.key().toUtf8().constData(), it.value());
    setFormats({flacFormat()});
}

// Replaces the whole stored list rather than adding to it; the FLAC entry from setDefaults() is
// gone unless passed again. The order given is the order stored.
void WindowTest::setFormats(const QList<std::shared_ptr<EncoderSettings>> &formats)
{
    QVariantList dictionaries;
    for (const auto &format : formats)
        dictionaries.append(format->settingsDictionary());
    set("encoderSettings", dictionaries);
}

void WindowTest::set(const char *key, const QVariant &value)
{
    UserDefaults::standardUserDefaults().setObject(key, value);
}

// A test that opens a second window resets the first one beforehand: make_unique builds the new
// window before the assignment destroys an old one, so both would exist for a moment.
void WindowTest::openWindow()
{
    window = std::make_unique<MainWindow>();
    window->show();
    window->start();
}

void WindowTest::TearDown()
{
    if (window) {
        // Dialogs still open belong to the window; let it go with them.
        window.reset();
    }
    // Comes after the window, whose end may leave threads finishing their work, and before the log
    // is cleared, so that a late message does not reach the next test.
    WorkerThreads::waitForDone();
    ErrorLog::shared().clear();
    urls.reset();
}

QString WindowTest::makeSource(const QString &relative, double seconds, int rate)
{
    const QString path = in + "/" + relative;
    // Creates missing parent folders, so that a name like deep/er/b.wav works as it stands.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // sox picks the file format from the extension. With 0.6 seconds at 44100 Hz the tone has
    // 26460 samples per channel.
    TestSupport::runOrFail("sox", {"-n", "-r", QString::number(rate), "-b", "16", "-c", "2", path, "synth",
                                   QString::number(seconds), "sine", "440"});
    return path;
}

void WindowTest::queue(const QStringList &paths)
{
    bool done = false;
    // Connected before openFiles(), so that the signal cannot slip by, however early it comes.
    auto connection =
        QObject::connect(&window->controller(), &ApplicationController::filesParsed, [&] { done = true; });
    window->openFiles(paths);
    EXPECT_TRUE(TestSupport::spinUntil([&] { return done; }));
    // Needed because the lambda refers to the local flag; a later scan would otherwise write to a
    // variable that is gone.
    QObject::disconnect(connection);
}

// False means the time ran out, and the batch may then still be running. The connection is cut in
// that case too, since the flag it writes to ends with this call.
bool WindowTest::runBatch(int timeoutMs)
{
    bool done = false;
    auto connection =
        QObject::connect(&window->controller(), &ApplicationController::batchDidFinish, [&] { done = true; });
    window->encode();
    const bool finished = TestSupport::spinUntil([&] { return done; }, timeoutMs);
    QObject::disconnect(connection);
    return finished;
}

QStringList WindowTest::outputs() const
{
    QStringList files;
    // Hidden files are included so that a stray dotted file in the output folder shows up in a
    // comparison. Folders are not listed, so an empty one goes unnoticed.
    QDirIterator it(out, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next().mid(out.size() + 1));
    files.sort();
    return files;
}

} // namespace GuiTesting
