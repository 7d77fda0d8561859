// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QComboBox>
#include <QPointer>

class OutputFolderChooser;
class QFileDialog;

// The output-folder chooser as a pop-up menu: the chosen folder with its
// icon, "Same As Source" and the entry that opens a folder dialog, drawn
// from an OutputFolderChooser, which keeps the choice in the user defaults.
// A folder dropped on the pop-up is chosen as if picked in the dialog. The
// dialog is window-modal and answers through its signals.
class OutputFolderPopup : public QComboBox {
    Q_OBJECT
public:
    explicit OutputFolderPopup(QWidget *parent = nullptr);
    ~OutputFolderPopup() override;

    OutputFolderChooser &chooser() const { return *_chooser; }
    // Shows the folder dialog of the chooser's third item.
    void openFolderDialog();
    // The open folder dialog; null while none is open.
    QFileDialog *folderDialog() const { return _dialog; }
    // The tag of the item at `index` (OutputFolderChooser::ItemTag).
    int tagAt(int index) const;
    void chooseTag(int tag);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void refresh();
    static QStringList droppedFolders(const QMimeData *data);

    OutputFolderChooser *_chooser;
    QPointer<QFileDialog> _dialog;
};
