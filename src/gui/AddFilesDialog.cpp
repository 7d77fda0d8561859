// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/AddFilesDialog.h"

#include "conversion/CodecRegistry.h"
#include "platform/Localization.h"

#include <QAbstractItemView>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>

#include <algorithm>

// Lets the user pick files and folders together and sends the chosen paths out through
// `pathsChosen`. On confirmation, `accept` reads the selection from the dialog's views: if it
// holds a folder, the paths go through `choose`, otherwise QFileDialog applies its own checks. The
// dialog deletes itself on closing, so receivers should keep the paths and not the dialog.
AddFilesDialog::AddFilesDialog(QWidget *parent) : QFileDialog(parent, localizedString("Add Files", "UI"))
{
    setObjectName("addFilesDialog");
    // The selection of folders needs the dialog's own views.
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFiles);
    setAcceptMode(QFileDialog::AcceptOpen);
    setNameFilter(nameFilter());
    setLabelText(QFileDialog::Accept, localizedString("Add", "UI"));
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    for (QAbstractItemView *view : findChildren<QAbstractItemView *>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

QString AddFilesDialog::nameFilter()
{
    QStringList patterns;
    for (const QString &extension : CodecRegistry::supportedExtensions())
        patterns.append("*." + extension);
    std::sort(patterns.begin(), patterns.end());
    return localizedString("Audio Files", "UI") + " (" + patterns.join(' ') + ")";
}

QStringList AddFilesDialog::selectedInViews() const
{
    // The list and the detail view share one selection model.
    for (QAbstractItemView *view : findChildren<QAbstractItemView *>()) {
        // Hidden views are passed over, so the paths come from a view the user can see.
        if (!view->isVisible() || !view->selectionModel() || view->objectName().isEmpty())
            continue;
        QStringList paths;
        for (const QModelIndex &index : view->selectionModel()->selectedRows())
            paths.append(index.data(QFileSystemModel::FilePathRole).toString());
        // Rows whose model gives no file path turn into empty strings, which must not reach the
        // receivers.
        paths.removeAll(QString());
        if (!paths.isEmpty())
            return paths;
    }
    return {};
}

void AddFilesDialog::choose(const QStringList &paths)
{
    Q_EMIT pathsChosen(paths);
    // QFileDialog's own `accept` would enter a folder instead of closing, so its base class is
    // called directly.
    QDialog::accept();
}

void AddFilesDialog::accept()
{
    const QStringList selected = selectedInViews();
    // One folder is enough to send the whole selection this way: a folder and two files give three
    // paths.
    const bool folder =
        std::any_of(selected.begin(), selected.end(), [](const QString &path) { return QFileInfo(path).isDir(); });
    if (folder) {
        choose(selected);
        return;
    }
    // Files, or a name typed in: the dialog's own rules.
    QFileDialog::accept();
    // QFileDialog may refuse and stay open, for example when a typed name doesn't exist; the
    // result is then not Accepted and nothing is reported.
    if (result() == QDialog::Accepted)
        Q_EMIT pathsChosen(selectedFiles());
}
