// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

// "ZNOutputDirectoryDidChangeNotification": one process-wide sender, so that
// every output-folder chooser (the main window's, the preferences') hears
// about a change made through another. Post and receive on the main thread.
class OutputDirectoryNotification : public QObject {
    Q_OBJECT
public:
    static OutputDirectoryNotification &center();
    // `object` is the chooser that changed, or null.
    void post(QObject *object);

Q_SIGNALS:
    void outputDirectoryDidChange(QObject *object);

private:
    OutputDirectoryNotification() = default;
};
