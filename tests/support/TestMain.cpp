// SPDX-License-Identifier: GPL-3.0-or-later
// Entry point of every test binary: gives the tests a private HOME, XDG
// folders and temporary folder, so that no test reads or writes the user's
// files or settings, and a Qt application object for the main thread.
#include "TestSupport.h"

#include "platform/ErrorLog.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char **argv)
{
    TestSupport::isolateEnvironment();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    app.setApplicationName("Zelvanto");
    // The error log goes to standard error, which ctest shows for a failing test.
    ErrorLog::shared().setEchoToStandardError(true);
    ::testing::InitGoogleTest(&argc, argv);
    int status = RUN_ALL_TESTS();
    TestSupport::removeIsolatedEnvironment();
    return status;
}
