// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "application/ApplicationController.h"
#include "application/OutputFormatList.h"
#include "gui/DesktopInteraction.h"
#include "gui/ErrorLogWindow.h"
#include "gui/MetadataCommandSheets.h"
#include "gui/MetadataWindowcontroller.h"
#include "gui/PreferencesWindowController.h"
#include "gui/SelectionMetadataLoader.h"

#include <QMainWindow>
#include <QPointer>

class FileEncodeOperation;
class OptionsRowWidget;
class QMenu;
class OutputFolderPopup;
class OutputFormatTableView;
class QAction;
class QSplitter;
class QueueView;
class ZNMenuButton;

// The desktop application's main window: the queue, the output-format
// table with the options row of its selected format, the output-folder
// chooser and the Encode/Cancel button, over the core's queue controller.
// The window keeps the one output-format list the user edits and hands its
// records to the controller when a batch starts; everything the controller
// asks of the user comes back as window-modal dialogs (DesktopInteraction).
// The window itself holds no batch state: it draws the controller's models
// and forwards commands.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Start-up once the window is on screen: the output folder and the
    // welcome of a first run.
    void start();

    // Queues files and folders (the open dialog, drops, the command line,
    // a second instance).
    void openFiles(const QStringList &paths);
    void showAddFilesDialog();
    void encode();
    void updateMetadataOnly();
    void cancelBatch();
    // The queue's removal: the clicked row, or the selection for −1.
    void removeQueueRows(int clickedRow = -1);
    void clearQueue();
    ErrorLogWindow *showErrorLog();
    // Creates the preferences window on first use and shows it.
    PreferencesWindowController *showPreferences();
    // The metadata window on a tab (MetadataWindowcontroller::Tab); from the
    // queue's context menu the clicked row is selected first.
    MetadataWindowcontroller *showMetadataWindow(int tab = MetadataWindowcontroller::MetadataTab, int clickedRow = -1);
    // The metadata commands on the selected rows.
    void clearAllMetadata();
    void clearAlbumArtwork();
    void clearLyrics();
    void copyAllMetadata();
    void pasteAllMetadata();
    void revertMetadata();
    void showHelp();
    // The quit command: asks first while jobs run.
    void requestQuit();
    // Whether the window draws in dark mode (from its palette).
    bool isDarkMode() const;

    ApplicationController &controller() { return _controller; }
    OutputFormatList &formatList() { return _formats; }
    DesktopInteraction &interaction() { return _interaction; }
    QueueView *queueView() const { return _queueView; }
    OutputFormatTableView *formatTable() const { return _formatTable; }
    OptionsRowWidget *optionsRow() const { return _optionsRow; }
    OutputFolderPopup *folderPopup() const { return _folderPopup; }
    ZNMenuButton *encodeButton() const { return _encodeButton; }
    ErrorLogWindow *errorLogWindow() const { return _errorLog; }
    PreferencesWindowController *preferencesWindow() const { return _preferences; }
    MetadataWindowcontroller *metadataWindow() const { return _metadataWindow; }
    MetadataCommandSheets &metadataSheets() { return _metadataSheets; }
    SelectionMetadataLoader &metadataLoader() { return _metadataLoader; }

Q_SIGNALS:
    // The user may quit: nothing runs any more, and the settings are saved.
    void quitApproved();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildWidgets();
    void buildMenus();
    void applyAppearance();
    void encoderRunningChanged(bool running);
    void batchFinished();
    void queueSelectionChanged();
    void buildMetadataMenu(QMenu *menu);
    void encodeButtonClicked();
    void openWebPage();
    void sendFeedback();
    void showAbout();
    // Cancels what runs, waits for it, then approves the quit.
    void quitAnyway();
    void saveState();
    static QStringList droppedFiles(const QMimeData *data);

    // The controller goes first at destruction, while what its last
    // callbacks touch still exists.
    DesktopInteraction _interaction;
    OutputFormatList _formats;
    SelectionMetadataLoader _metadataLoader;
    ApplicationController _controller;
    MetadataCommandSheets _metadataSheets;
    // The selection whose records the loader reads; the metadata window gets it once they are read.
    QList<std::shared_ptr<FileEncodeOperation>> _selectedJobs;
    QueueView *_queueView = nullptr;
    OutputFormatTableView *_formatTable = nullptr;
    OptionsRowWidget *_optionsRow = nullptr;
    OutputFolderPopup *_folderPopup = nullptr;
    ZNMenuButton *_encodeButton = nullptr;
    QSplitter *_splitter = nullptr;
    QPointer<ErrorLogWindow> _errorLog;
    QPointer<PreferencesWindowController> _preferences;
    MetadataWindowcontroller *_metadataWindow = nullptr;
    QAction *_addFilesAction = nullptr;
    QAction *_errorLogAction = nullptr;
    QAction *_encodeAction = nullptr;
    QAction *_updateMetadataAction = nullptr;
    QAction *_cancelAction = nullptr;
    bool _cancelling = false;
    bool _quitApproved = false;
    bool _askingToQuit = false;
};
