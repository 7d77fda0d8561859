// SPDX-License-Identifier: GPL-3.0-or-later
// Takes the documentation's screenshots of the desktop window on a real X
// server (scripts/screenshots.sh runs it under Xvfb): the main window in
// light and dark mode with a batch under way, the overwrite question and
// the error log; the preferences in both modes; the metadata window with a
// cover for one file and for several files, in both modes. Everything runs in a private HOME with sources made by sox.
#include "GuiTesting.h"
#include "TestSupport.h"

#include "application/ApplicationController.h"
#include "application/OutputFormatList.h"
#include "application/OutputFormatListModel.h"
#include "application/QueueModel.h"
#include "conversion/EncoderSettings.h"
#include "conversion/FileEncodeOperation.h"
#include "gui/ErrorLogWindow.h"
#include "gui/MainWindow.h"
#include "gui/MetadataWindowcontroller.h"
#include "gui/OutputFormatTableView.h"
#include "gui/PreferencesWindowController.h"
#include "gui/QueueView.h"
#include "metadata/AlbumArtwork.h"
#include "metadata/AudioMetadata.h"
#include "platform/ErrorLog.h"
#include "platform/UserDefaults.h"
#include "platform/WorkerThreads.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QStyleFactory>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

using namespace GuiTesting;

// Plays one scripted session: main() prepares settings and sources, then walks a single main
// window through its scenes and photographs each. The helpers wait by running the event loop, so
// batches, dialogs and repaints go on while the script stands still. The folders below are shared
// by the helpers and have to be filled in by main() before the first of them runs. The scenes
// depend on their order, because each starts from the queue, the output folder and the palette
// that the one before left behind. The exit status is 1 if the overwrite question or the error log
// does not appear.
QString sourceFolder, outputFolder, shotFolder;

// Handles events for the whole time and does not sleep, so that repaints and palette changes are
// carried out. The 20 ms limit returns control to the clock between batches of events.
void settle(int ms = 400)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool wait(const std::function<bool()> &done, int ms = 60000)
{
    return TestSupport::spinUntil(done, ms);
}

// The screen's pixels where the window is, so that its dialogs show too.
void shoot(QWidget *window, const QString &name)
{
    // Lets pending paints reach the screen first, since the picture is taken from there and not
    // from the widget.
    settle();
    const QRect frame = window->frameGeometry();
    // Window id 0 stands for the whole screen, and the frame's rectangle cuts out the part wanted.
    // Anything else that lies inside this rectangle is in the picture too, while parts of a dialog
    // beyond it are cut off.
    QPixmap pixmap = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    const QString path = shotFolder + "/" + name;
    if (!pixmap.save(path))
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
}

QPalette darkPalette()
{
    QPalette p;
    const QColor window(0x2b, 0x2d, 0x31), base(0x1e, 0x1f, 0x22), text(0xe6, 0xe6, 0xe6);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0x26, 0x27, 0x2b));
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9c, 0xa0));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x35, 0x37, 0x3c));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(0x3d, 0x7e, 0xd6));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x6c, 0xa8, 0xff));
    // setColor() without a group sets the colour for all groups, so the disabled colours must come
    // after the general ones or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    return p;
}

// Makes eight files of 40 seconds each, long enough for a batch to be caught half way.
QStringList makeSources()
{
    const char *titles[] = {"01 Morning Light",   "02 Harbour Lanterns", "03 The Long Field", "04 Glass River",
                            "05 Northern Stairs", "06 Paper Boats",      "07 Late Trains",    "08 Quiet Hours"};
    QStringList paths;
    int i = 0;
    for (const char *title : titles) {
        // i % 3 == 2 holds for i = 2 and 5, so files 03 and 06 are WAV and the others FLAC. The
        // first has to stay FLAC, because main() copies it as a ready-made FLAC output.
        const QString path = sourceFolder + "/" + title + (i % 3 == 2 ? ".wav" : ".flac");
        TestSupport::run("sox",
                         {"-n", "-r", "44100", "-b", "16", "-c", "2", path, "synth", "40", "pinknoise", "vol", "0.3"});
        paths.append(path);
        ++i;
    }
    return paths;
}

std::shared_ptr<EncoderSettings> mp3Vbr()
{
    auto mp3 = mp3Format();
    mp3->setBitrateMethod(EncoderSettings::VariableBitrate);
    mp3->setVbrQuality(8);
    mp3->setBitrate(192);
    return mp3;
}

// Waits until the queue holds something and the controller is idle. Entries left from before would
// meet the first condition at once, so main() clears the queue and waits for it to be empty before
// it queues again.
void queueAll(MainWindow &window, const QStringList &paths)
{
    window.openFiles(paths);
    wait([&] { return !window.controller().encoderRunning() && window.controller().operations().size() > 0; });
}

// Starts a batch and waits until the first files are well under way.
void startBatchAndWait(MainWindow &window)
{
    window.encode();
    QueueModel *model = window.controller().queueModel();
    // Looks at whichever job is in the first row and waits for it to pass 35 percent. The row
    // count is tested first, as the queue may be empty at that moment.
    wait([&] { return model->rowCount() > 0 && model->index(0, 0).data(QueueModel::ProgressRole).toDouble() > 0.35; });
    model->flushChanges();
}

void cancelAndWait(MainWindow &window)
{
    // The jobs end some time after this call. The output folder may be removed only when the
    // encoder has stopped, or a running job could still be writing into it.
    window.cancelBatch();
    wait([&] { return !window.controller().encoderRunning(); });
    settle(200);
    // What finished before the cancel would be asked about next time.
    QDir(outputFolder).removeRecursively();
    // The folder is created again because it stays the destination in the settings, and main()
    // later copies a file into it.
    QDir().mkpath(outputFolder);
}

// A cover picture: a dusk gradient with a low sun over water.
QString makeCover(const QString &folder)
{
    QImage image(600, 600, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 600);
    sky.setColorAt(0, QColor(0x1d, 0x2b, 0x53));
    sky.setColorAt(0.55, QColor(0xe0, 0x7a, 0x5f));
    sky.setColorAt(1, QColor(0x3d, 0x40, 0x5b));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xf2, 0xcc, 0x8f));
    // The sun reaches from y = 240 to 420 and the water painted next starts at 360, so its lower
    // third is covered. The water's alpha of 230 out of 255 lets it shimmer through.
    painter.drawEllipse(QPoint(300, 330), 90, 90);
    painter.fillRect(QRect(0, 360, 600, 240), QColor(0x2a, 0x3d, 0x5c, 230));
    painter.setPen(QColor(0xf4, 0xf1, 0xde));
    QFont font = painter.font();
    font.setPixelSize(46);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(0, 440, 600, 80), Qt::AlignCenter, "HARBOUR SONGS");
    // The painter has to finish before the image is saved.
    painter.end();
    const QString path = folder + "/cover.png";
    image.save(path);
    return path;
}

// Both ends are included: 0 to 3 selects four rows. The metadata window must be open already,
// because its count of selected jobs tells when the new selection has arrived; a picture taken
// earlier could show the previous one.
void selectRows(MainWindow &window, int first, int last)
{
    QueueView *view = window.queueView();
    // The loop adds rows to the selection, so the old one has to go first.
    view->clearSelection();
    for (int row = first; row <= last; ++row)
        view->selectionModel()->select(view->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    wait([&] { return window.metadataWindow()->selectedJobs().size() == last - first + 1; });
}

} // namespace

int main(int argc, char **argv)
{
    // Comes before the application object and the settings, so that whatever they look up under
    // HOME is in the private one.
    TestSupport::isolateEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Zelvanto");
    QApplication::setApplicationDisplayName("Zelvanto");
    QApplication::setApplicationVersion(ZELVANTO_VERSION);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    // Taken from the style once Fusion is set, and kept so that each dark scene can be undone with
    // it.
    const QPalette light = QApplication::style()->standardPalette();
    QApplication::setPalette(light);
    shotFolder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(shotFolder);

    const QString root = TestSupport::makeTemporaryFolder("shots");
    sourceFolder = root + "/Music/Album";
    outputFolder = root + "/Music/Converted";
    QDir().mkpath(sourceFolder);
    QDir().mkpath(outputFolder);

    ApplicationController::registerDefaults();
    // The settings are stored before the main window is built, so it starts with them in place.
    UserDefaults &d = UserDefaults::standardUserDefaults();
    d.setObject("firstRun", false);
    d.setObject("destinationDirectory", outputFolder);
    d.setObject("outputSameAsSource", false);
    d.setObject("numProcesses", 2);
    d.setObject("showLogOnError", false);
    d.setObject("overwriteOutputFiles", true);
    d.setObject("promptBeforeOverwriting", true);
    QVariantList formats;
    auto flac = flacFormat(5);
    auto vorbis = vorbisFormat();
    vorbis->setVbrQuality(6);
    // A copy, so that switching it off leaves the first FLAC entry enabled.
    auto duplicate = flac->copy();
    duplicate->setEnabled(false);
    // This order gives the rows of the format table that are used further down: 0 MP3, 1 FLAC, 2
    // Vorbis, 3 the disabled FLAC copy.
    for (const auto &format : {mp3Vbr(), flac, vorbis, duplicate})
        formats.append(format->settingsDictionary());
    d.setObject("encoderSettings", formats);

    const QStringList sources = makeSources();
    int status = 0;
    {
        // The block destroys the main window before the worker threads are waited for and the
        // private folders are removed.
        MainWindow window;
        window.resize(1040, 720);
        window.move(20, 20);
        window.show();
        window.start();
        queueAll(window, sources);
        window.formatList().setSelectedRows({0});

        startBatchAndWait(window);
        shoot(&window, "main-window-light.png");
        cancelAndWait(window);

        // The palette belongs to the whole application. settle() lets the widgets take it on
        // before the next batch starts.
        QApplication::setPalette(darkPalette());
        settle();
        startBatchAndWait(window);
        shoot(&window, "main-window-dark.png");
        cancelAndWait(window);
        QApplication::setPalette(light);
        settle();

        // An output that exists already: the question. The files the
        // cancelled batches finished have left the queue: queue all again.
        window.clearQueue();
        wait([&] { return window.controller().operations().isEmpty() && !window.controller().encoderRunning(); });
        queueAll(window, sources);
        // This is the path where the FLAC output of the first source would go, so the next batch
        // meets an existing file. The folder was emptied by the last cancel, which makes this the
        // only one.
        QFile::copy(sources.first(), outputFolder + "/01 Morning Light.flac");
        // Only FLAC, unticked as a click on the check boxes would.
        QAbstractItemModel *formatsModel = window.formatTable()->model();
        // Unticks MP3 and Vorbis. Row 3 is disabled from the start, so row 1 alone remains.
        for (int row : {0, 2})
            formatsModel->setData(formatsModel->index(row, OutputFormatListModel::EnabledColumn), Qt::Unchecked,
                                  Qt::CheckStateRole);
        window.encode();
        // encode() has returned by now with the question still open, so the script can photograph
        // and answer it.
        QMessageBox *question = waitForDialog("overwriteDialog");
        if (question) {
            shoot(&window, "overwrite-dialog.png");
            question->checkBox()->setChecked(true);
            clickButton(question, "Skip");
        } else {
            // A missing dialog marks the run as failed, but the remaining pictures are still
            // taken.
            status = 1;
        }
        cancelAndWait(window);

        // Files that cannot be read: the error log.
        QFile broken(sourceFolder + "/09 Broken Download.flac");
        broken.open(QIODevice::WriteOnly);
        // The file begins with the FLAC stream marker and goes on with filler, so it looks like
        // FLAC at first but has no readable stream.
        broken.write(QByteArray("fLaC") + QByteArray(3000, '\x5a'));
        // Closing writes the buffered bytes to disk before the file is queued.
        broken.close();
        QFile empty(sourceFolder + "/10 Empty.mp3");
        empty.open(QIODevice::WriteOnly);
        empty.close();
        window.clearQueue();
        wait([&] { return window.controller().operations().isEmpty() && !window.controller().encoderRunning(); });
        queueAll(window, {broken.fileName(), empty.fileName()});
        window.encode();
        QMessageBox *report = waitForDialog("reportDialog");
        if (report)
            clickButton(report, "Show Report");
        // Asked for after the button was clicked, since that click is what brings up the log.
        ErrorLogWindow *log = window.errorLogWindow();
        if (log) {
            log->resize(900, 300);
            log->move(60, 120);
            settle();
            shoot(log, "error-log.png");
        } else {
            status = 1;
        }
        if (log)
            log->close();

        // The preferences, in both modes, naming outputs by a scheme.
        d.setObject("useCustomNamingScheme", true);
        d.setObject("customNamingScheme", "{albumArtist}/{albumTitle}/{trackNumber} {trackTitle}");
        PreferencesWindowController *preferences = window.showPreferences();
        preferences->move(80, 60);
        settle();
        shoot(preferences, "preferences-light.png");
        QApplication::setPalette(darkPalette());
        settle();
        shoot(preferences, "preferences-dark.png");
        QApplication::setPalette(light);
        preferences->close();

        // The metadata window: one file with its cover, then several.
        window.clearQueue();
        wait([&] { return window.controller().operations().isEmpty() && !window.controller().encoderRunning(); });
        queueAll(window, sources);
        // The cover is loaded once and given to each record below. Its file lies in the root
        // folder, outside the album folder.
        const auto cover = AlbumArtwork::albumArtworkFromFile(makeCover(root));
        int track = 1;
        // The records are filled in before the metadata window opens, so that it finds them
        // complete.
        for (const auto &job : window.controller().operations()) {
            const std::shared_ptr<AudioMetadata> record = job->metadata();
            // mid(3) drops the number and the space: "01 Morning Light" becomes "Morning Light".
            record->setTrackTitle(QFileInfo(job->inFilePath()).completeBaseName().mid(3));
            record->setTrackArtist(QStringLiteral("The Sample Players"));
            record->setAlbumArtist(QStringLiteral("The Sample Players"));
            record->setAlbumTitle(QStringLiteral("Harbour Songs"));
            record->setTrackGenre(QStringLiteral("Folk"));
            record->setTrackYear(2024);
            record->setTrackNumber(track++);
            record->setTotalTracks(8);
            record->setDiscNumber(1);
            record->setDiscTotal(1);
            record->setAlbumArtwork(cover);
        }
        // Has to come before selectRows(), which waits on this window's selection.
        MetadataWindowcontroller *metadata = window.showMetadataWindow();
        metadata->resize(780, 470);
        metadata->move(90, 80);
        selectRows(window, 0, 0);
        shoot(metadata, "metadata-window-cover-light.png");
        selectRows(window, 0, 3);
        shoot(metadata, "metadata-window-several-light.png");
        QApplication::setPalette(darkPalette());
        // Going from four rows back to one changes the count that selectRows() waits for, so it
        // cannot be satisfied by the old selection.
        selectRows(window, 0, 0);
        shoot(metadata, "metadata-window-cover-dark.png");
        selectRows(window, 0, 3);
        shoot(metadata, "metadata-window-several-dark.png");
        QApplication::setPalette(light);
        metadata->close();
    }
    // Work still running on other threads may use files in the private folders, so it has to end
    // before these are removed.
    WorkerThreads::waitForDone();
    TestSupport::removeIsolatedEnvironment();
    return status;
}
