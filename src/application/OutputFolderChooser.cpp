// SPDX-License-Identifier: GPL-3.0-or-later
#include "application/OutputFolderChooser.h"

#include "application/OutputDirectoryNotification.h"
#include "platform/FolderBookmark.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Keeps three menu items and the selected tag in step with the output-folder defaults. A choice is
// first written to the defaults and then posted, because receivers react by reading the defaults
// again. This object is connected to the same notification, so its own posts refresh it too. The
// dialog entry stores nothing by itself; the stored values change only once a folder is accepted.
QString expandingTilde(const QString &path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

// Cleaning drops a trailing slash, so "/data/Music/" gives "Music". The root has no file name and
// is returned as "/".
QString lastPathComponent(const QString &path)
{
    QString clean = QDir::cleanPath(path);
    QString name = QFileInfo(clean).fileName();
    return name.isEmpty() ? clean : name;
}

} // namespace

OutputFolderChooser::OutputFolderChooser(QObject *parent) : QObject(parent)
{
    // The items must exist before the first refresh, which looks up the folder item by tag. Its
    // title stays empty until then.
    _items = {
        {FolderItem, QString(), false, false},
        {SameAsSourceItem, localizedString("Same As Source", "UI"), true, false},
        {ChooseFolderItem, localizedString("Choose Folder…", "UI"), true, false},
    };
    refreshFromUserDefaults();
    connect(&OutputDirectoryNotification::center(), &OutputDirectoryNotification::outputDirectoryDidChange, this,
            &OutputFolderChooser::refreshFromUserDefaults);
}

// An unknown tag yields the first item, the folder item, so the list must not be empty.
const OutputFolderChooser::Item &OutputFolderChooser::item(int tag) const
{
    for (const Item &i : _items)
        if (i.tag == tag)
            return i;
    return _items.first();
}

OutputFolderChooser::Item &OutputFolderChooser::mutableItem(int tag)
{
    for (Item &i : _items)
        if (i.tag == tag)
            return i;
    return _items.first();
}

void OutputFolderChooser::showFolder(const QString &path)
{
    Item &folder = mutableItem(FolderItem);
    QString expanded = expandingTilde(path);
    // With no stored folder the item is still selected and enabled, but reads "Not Specified" and
    // has no icon.
    folder.title = expanded.isEmpty() ? localizedString("Not Specified", "UI") : lastPathComponent(expanded);
    folder.showsFolderIcon = !expanded.isEmpty();
    folder.enabled = true;
    _selectedTag = FolderItem;
}

void OutputFolderChooser::showNotSpecified()
{
    Item &folder = mutableItem(FolderItem);
    folder.title = localizedString("Not Specified", "UI");
    folder.showsFolderIcon = false;
    folder.enabled = false;
    // The folder item is only relabelled and disabled here; the selection moves to the "Same As
    // Source" item.
    _selectedTag = SameAsSourceItem;
}

void OutputFolderChooser::refreshFromUserDefaults()
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    if (defaults.boolForKey("outputSameAsSource"))
        showNotSpecified();
    else
        showFolder(defaults.stringForKey("destinationDirectory"));
    Q_EMIT itemsChanged();
}

void OutputFolderChooser::outputDirectoryPopupChanged(int tag)
{
    switch (tag) {
    case SameAsSourceItem:
        UserDefaults::standardUserDefaults().setObject("outputSameAsSource", true);
        showNotSpecified();
        Q_EMIT itemsChanged();
        OutputDirectoryNotification::center().post(nullptr);
        break;
    case ChooseFolderItem:
        // This selection is temporary: an accepted folder or a refresh from the defaults replaces
        // it.
        _selectedTag = ChooseFolderItem;
        Q_EMIT itemsChanged();
        Q_EMIT folderChooserRequested();
        break;
    default:
        // The folder item is the current choice already; nothing changes.
        break;
    }
}

bool OutputFolderChooser::chooseFolder(const QString &path)
{
    // The tilde is expanded before the check, since QFileInfo would take "~" as an ordinary name.
    QFileInfo info(expandingTilde(path));
    if (path.isEmpty() || !info.isDir())
        return false;
    // Stored as an absolute, cleaned path, so its meaning does not depend on the current directory
    // later.
    QString folder = QDir::cleanPath(info.absoluteFilePath());
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.setObject("destinationDirectoryBookmark", FolderBookmark::bookmarkDataForFolder(folder));
    defaults.setObject("destinationDirectory", folder);
    // All three values are set before the first post; a chooser refreshing while the flag was
    // still on would show "Not Specified".
    defaults.setObject("outputSameAsSource", false);
    OutputDirectoryNotification::center().post(nullptr);
    showFolder(folder);
    Q_EMIT itemsChanged();
    OutputDirectoryNotification::center().post(this);
    return true;
}

void OutputFolderChooser::folderChoiceCancelled()
{
    // Opening the dialog left the defaults untouched, so reading them again brings back the
    // earlier selection.
    refreshFromUserDefaults();
    OutputDirectoryNotification::center().post(nullptr);
}

bool OutputFolderChooser::foldersDropped(const QStringList &paths)
{
    if (paths.isEmpty() || !QFileInfo(paths.first()).isDir())
        return false;
    return chooseFolder(paths.first());
}

bool OutputFolderChooser::validateMenuItem(int tag) const
{
    // Asks the defaults and not the item's own enabled flag.
    if (tag == FolderItem)
        return !UserDefaults::standardUserDefaults().boolForKey("outputSameAsSource");
    return true;
}
