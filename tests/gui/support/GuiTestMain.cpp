// SPDX-License-Identifier: GPL-3.0-or-later
// Entry point of the desktop tests: the private HOME, XDG folders and
// temporary folder of every test, and a widgets application on Qt's
// offscreen platform, so that the real window runs without a display.
#include "TestSupport.h"

#include "platform/ErrorLog.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    TestSupport::isolateEnvironment();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Zelvanto");
    QApplication::setApplicationDisplayName("Zelvanto");
    QApplication::setApplicationVersion(ZELVANTO_VERSION);
    ErrorLog::shared().setEchoToStandardError(true);
    ::testing::InitGoogleTest(&argc, argv);
    int status = RUN_ALL_TESTS();
    TestSupport::removeIsolatedEnvironment();
    return status;
}
