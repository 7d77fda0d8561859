// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// The output-folder chooser without a widget: three items (1 the chosen
// folder, 2 "Same As Source", 3 the entry that opens a folder dialog), which
// one is selected, and the choices, which go straight to the user defaults
// ("destinationDirectory", "destinationDirectoryBookmark",
// "outputSameAsSource"). Every chooser refreshes itself when any chooser
// posts the output-directory notification, so the main window's and the
// preferences' choosers agree. The folder dialog belongs to the front end:
// choosing item 3 asks for it with `folderChooserRequested`, and the front
// end answers with `chooseFolder` or `folderChoiceCancelled`.
class OutputFolderChooser : public QObject {
    Q_OBJECT
public:
    enum ItemTag : int {
        FolderItem = 1,
        SameAsSourceItem = 2,
        ChooseFolderItem = 3,
    };
    struct Item {
        int tag;
        QString title;
        bool enabled;
        // The folder item shows a 16 × 16 folder icon while it names a folder.
        bool showsFolderIcon;
    };

    explicit OutputFolderChooser(QObject *parent = nullptr);

    const QList<Item> &items() const { return _items; }
    const Item &item(int tag) const;
    int selectedTag() const { return _selectedTag; }

    // Shows the folder of "destinationDirectory", or "Not Specified" and
    // "Same As Source" when "outputSameAsSource" is on.
    void refreshFromUserDefaults();
    // `outputDirectoryPopupChanged:`: a choice of item 1, 2 or 3.
    void outputDirectoryPopupChanged(int tag);
    // The folder dialog was confirmed: stores the folder and its grant and
    // turns "same as source" off. Refuses (false, nothing stored) anything
    // that is not an existing folder.
    bool chooseFolder(const QString &path);
    void folderChoiceCancelled();
    // Paths dropped on the chooser: the first one counts, if it is a folder.
    bool foldersDropped(const QStringList &paths);
    // Menu validation: the folder item is enabled only while outputs do not
    // go next to their sources.
    bool validateMenuItem(int tag) const;

Q_SIGNALS:
    // The items or the selection changed; redraw.
    void itemsChanged();
    // Item 3 was chosen: show a folder dialog (folders only, one, new
    // folders allowed).
    void folderChooserRequested();

private:
    Item &mutableItem(int tag);
    void showFolder(const QString &path);
    void showNotSpecified();

    QList<Item> _items;
    int _selectedTag = SameAsSourceItem;
};
