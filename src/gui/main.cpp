// SPDX-License-Identifier: GPL-3.0-or-later
// zelvanto: the desktop front end.
#include "application/ApplicationController.h"
#include "gui/Appearance.h"
#include "gui/InstanceChannel.h"
#include "gui/MainWindow.h"
#include "platform/WorkerThreads.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Zelvanto");
    QApplication::setApplicationDisplayName("Zelvanto");
    QApplication::setApplicationVersion(ZELVANTO_VERSION);
    QApplication::setDesktopFileName("zelvanto");
    QApplication::setWindowIcon(Appearance::applicationIcon());

    // Files given to a second start go to the window that is open already.
    const QStringList files = InstanceChannel::pathsFromArguments(QApplication::arguments().mid(1));
    if (InstanceChannel::handOver(files))
        return 0;

    ApplicationController::registerDefaults();

    InstanceChannel channel;
    channel.listen();
    int status;
    {
        MainWindow window;
        QObject::connect(&channel, &InstanceChannel::filesReceived, &window, [&window](const QStringList &paths) {
            window.raise();
            window.activateWindow();
            if (!paths.isEmpty())
                window.openFiles(paths);
        });
        QObject::connect(&window, &MainWindow::quitApproved, &app, &QApplication::quit, Qt::QueuedConnection);
        // However the application ends (the session may end it), the formats are kept.
        QObject::connect(&app, &QApplication::aboutToQuit, &window,
                         [&window] { window.formatList().saveUserDefaults(); });
        window.show();
        window.start();
        if (!files.isEmpty())
            window.openFiles(files);
        status = QApplication::exec();
    }
    WorkerThreads::waitForDone();
    return status;
}
