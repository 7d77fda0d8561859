// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileDialog>
#include <QStringList>

// The open dialog of the queue: files with a supported extension and
// folders, several at once. A file dialog chooses either files or a folder;
// this one takes whatever is selected when the user confirms, so a folder
// is added (and scanned) instead of opened. It is window-modal and reports
// the choice with `pathsChosen`.
class AddFilesDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit AddFilesDialog(QWidget *parent);

    // "Audio Files (*.mp3 *.flac ...)": every supported extension, sorted.
    static QString nameFilter();
    // Confirms these paths as if the user had selected them.
    void choose(const QStringList &paths);

Q_SIGNALS:
    void pathsChosen(const QStringList &paths);

public Q_SLOTS:
    void accept() override;

private:
    QStringList selectedInViews() const;
};
