// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/OutputFolderPopup.h"

#include "application/OutputFolderChooser.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyle>
#include <QUrl>

// Draws the output-folder chooser's items as a combo box and passes the user's picks, dialog
// results and drops to it. The chooser owns the selection: a pick travels as a tag through
// `chooseTag`, and the chooser's signals then trigger a redraw or open the folder dialog.
// `refresh` rebuilds the whole list from the chooser, and the stored `destinationDirectory`
// setting supplies the tooltip and the dialog's starting folder.
OutputFolderPopup::OutputFolderPopup(QWidget *parent) : QComboBox(parent), _chooser(new OutputFolderChooser(this))
{
    setAcceptDrops(true);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setIconSize({16, 16});
    connect(_chooser, &OutputFolderChooser::itemsChanged, this, &OutputFolderPopup::refresh);
    connect(_chooser, &OutputFolderChooser::folderChooserRequested, this, &OutputFolderPopup::openFolderDialog);
    connect(this, &QComboBox::activated, this, [this](int index) { chooseTag(tagAt(index)); });
    refresh();
}

OutputFolderPopup::~OutputFolderPopup() = default;

int OutputFolderPopup::tagAt(int index) const
{
    return itemData(index).toInt();
}

void OutputFolderPopup::chooseTag(int tag)
{
    // By now the combo box already displays the picked item, so a refused tag needs a redraw to
    // return to the chooser's selection.
    if (!_chooser->validateMenuItem(tag)) {
        refresh();
        return;
    }
    _chooser->outputDirectoryPopupChanged(tag);
}

void OutputFolderPopup::refresh()
{
    const QSignalBlocker blocker(this);
    clear();
    // The cast relies on the combo box keeping its default model; giving it another model type
    // would break the enabling of items below.
    auto *items = static_cast<QStandardItemModel *>(model());
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    int selected = -1;
    for (const OutputFolderChooser::Item &item : _chooser->items()) {
        addItem(item.showsFolderIcon ? folderIcon : QIcon(), item.title, item.tag);
        items->item(count() - 1)->setEnabled(item.enabled && _chooser->validateMenuItem(item.tag));
        // Rows are taken from `count()`, not from the item's position, because the separator
        // occupies a row too. If the same-as-source item is row 0, the separator is row 1 and the
        // next item row 2. The row is recorded before the separator is inserted, while `count() -
        // 1` still means this item.
        if (item.tag == _chooser->selectedTag())
            selected = count() - 1;
        if (item.tag == OutputFolderChooser::SameAsSourceItem)
            insertSeparator(count());
    }
    // Stays -1, showing no current item, when no tag matches the chooser's selection.
    setCurrentIndex(selected);
    const QString folder = UserDefaults::standardUserDefaults().stringForKey("destinationDirectory");
    setToolTip(_chooser->selectedTag() == OutputFolderChooser::FolderItem ? folder : QString());
}

void OutputFolderPopup::openFolderDialog()
{
    // A repeated request brings the open dialog forward instead of stacking a second one.
    if (_dialog) {
        _dialog->raise();
        return;
    }
    auto *dialog = new QFileDialog(window(), localizedString("Choose Output Folder", "UI"));
    dialog->setObjectName("outputFolderDialog");
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, localizedString("Choose", "UI"));
    const QString folder = UserDefaults::standardUserDefaults().stringForKey("destinationDirectory");
    // An empty or vanished folder fails this test, and the dialog keeps its own starting
    // directory.
    if (QFileInfo(folder).isDir())
        dialog->setDirectory(folder);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) {
        // A refused folder ends like a cancelled dialog, so the chooser hears of an outcome either
        // way.
        if (!_chooser->chooseFolder(path)) {
            QApplication::beep();
            _chooser->folderChoiceCancelled();
        }
    });
    connect(dialog, &QFileDialog::rejected, _chooser, &OutputFolderChooser::folderChoiceCancelled);
    _dialog = dialog;
    dialog->open();
}

// Returns the local paths in drop order, plain files included; testing for a directory is left to
// the callers. Null data or data without URLs gives an empty list.
QStringList OutputFolderPopup::droppedFolders(const QMimeData *data)
{
    QStringList folders;
    if (!data || !data->hasUrls())
        return folders;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            folders.append(url.toLocalFile());
    return folders;
}

void OutputFolderPopup::dragEnterEvent(QDragEnterEvent *event)
{
    const QStringList folders = droppedFolders(event->mimeData());
    // Only the first path decides: a folder followed by files is accepted, a file followed by
    // folders is not.
    if (!folders.isEmpty() && QFileInfo(folders.first()).isDir())
        event->acceptProposedAction();
    else
        event->ignore();
}

void OutputFolderPopup::dragMoveEvent(QDragMoveEvent *event)
{
    const QStringList folders = droppedFolders(event->mimeData());
    if (!folders.isEmpty() && QFileInfo(folders.first()).isDir())
        event->acceptProposedAction();
    else
        event->ignore();
}

void OutputFolderPopup::dropEvent(QDropEvent *event)
{
    // The chooser gets the full list here, and its answer, not the drag test, settles whether the
    // drop is accepted.
    if (_chooser->foldersDropped(droppedFolders(event->mimeData())))
        event->acceptProposedAction();
    else
        event->ignore();
}
