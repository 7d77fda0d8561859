// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/MainWindow.h"

#include "application/OutputFolderChooser.h"
#include "application/QueueModel.h"
#include "conversion/FileEncodeOperation.h"
#include "gui/AddFilesDialog.h"
#include "gui/Appearance.h"
#include "gui/ErrorLogWindow.h"
#include "gui/OptionsRowWidget.h"
#include "gui/OutputFolderPopup.h"
#include "gui/OutputFormatTableView.h"
#include "gui/PreferencesWindowController.h"
#include "gui/QueueView.h"
#include "gui/WindowState.h"
#include "gui/ZNMenuButton.h"
#include "platform/ErrorLog.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPalette>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Runs the main window: it builds the queue, format and folder views, turns menu, button and drop
// events into controller calls, and manages quitting. Encoding takes the settings from the format
// list, hands them to the controller, and learns of start and end through encoderRunningChanged,
// which switches the commands. A queue selection passes through the metadata loader before the
// metadata window receives it. Closing with jobs running first asks the user, then cancels and
// waits before closing again. The controller, the format list and the loader are members that
// outlive the views, an order the destructor takes care to keep.
QString ui(const char *text)
{
    return localizedString(text, "UI");
}

UserDefaults &defaults()
{
    return UserDefaults::standardUserDefaults();
}

// Names under which the window's layout and the two optional addresses are stored; renaming one
// loses the value saved under the old name.
const char *const kGeometryKey = "mainWindowGeometry";
const char *const kSplitterKey = "mainWindowSplitterState";
const char *const kWebPageKey = "productWebPageURL";
const char *const kFeedbackKey = "feedbackEmailAddress";
// How long quitting waits for cancelled jobs to wind down.
constexpr int kQuitWaitMs = 30000;

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent), _interaction(this), _metadataLoader(this), _controller(&_interaction), _metadataSheets(this)
{
    setObjectName("mainWindow");
    setWindowTitle(QApplication::applicationDisplayName());
    setAcceptDrops(true);
    // Loaded before buildWidgets, which hands this list to the format table and the options row.
    _formats.loadFromUserDefaults();
    buildWidgets();
    // The order matters: buildMenus adds the copy and paste actions to the metadata window, and
    // applyAppearance sets icons on actions and buttons that the two build methods create.
    _metadataWindow = new MetadataWindowcontroller(this);
    buildMenus();
    applyAppearance();

    connect(&_controller, &ApplicationController::encoderRunningChanged, this, &MainWindow::encoderRunningChanged);
    connect(&_controller, &ApplicationController::batchDidFinish, this, &MainWindow::batchFinished);
    connect(&_interaction, &DesktopInteraction::errorLogRequested, this, &MainWindow::showErrorLog);
    connect(&_interaction, &DesktopInteraction::helpRequested, this, &MainWindow::showHelp);
    connect(&_interaction, &DesktopInteraction::preferencesRequested, this, &MainWindow::showPreferences);
    // The loader stands between the selection and the metadata window: a cancelled read clears the
    // selection in the queue, a finished one passes on the jobs remembered by
    // queueSelectionChanged.
    connect(&_metadataLoader, &SelectionMetadataLoader::selectionCancelled, _queueView, &QueueView::clearSelection);
    connect(&_metadataLoader, &SelectionMetadataLoader::selectionRead, this,
            [this] { _metadataWindow->setSelectedJobs(_selectedJobs); });
    connect(_metadataWindow, &MetadataWindowcontroller::selectNextItemRequested, _queueView,
            &QueueView::selectNextItem);
    connect(_metadataWindow, &MetadataWindowcontroller::selectPreviousItemRequested, _queueView,
            &QueueView::selectPreviousItem);
    connect(_metadataWindow, &MetadataWindowcontroller::updateMetadataRequested, this, &MainWindow::updateMetadataOnly);
    connect(&_metadataSheets, &MetadataCommandSheets::recordsChanged, _metadataWindow,
            &MetadataWindowcontroller::refreshFields);
    // The window takes no input while a metadata sheet is at work, so its fields cannot be edited
    // in the middle of a command.
    connect(&_metadataSheets, &MetadataCommandSheets::busyChanged, _metadataWindow,
            [this](bool busy) { _metadataWindow->setEnabled(!busy); });

    // The size for a first run; a stored geometry replaces it on the next line.
    resize(960, 680);
    WindowState::restoreGeometry(*this, kGeometryKey);
    const QByteArray splitter = WindowState::stored(kSplitterKey);
    if (!splitter.isEmpty())
        _splitter->restoreState(splitter);
}

// Takes the window apart in a fixed order: stop the jobs, delete the secondary windows, cut the
// signals, then delete the views while the models they show still exist as members.
MainWindow::~MainWindow()
{
    // Jobs call back into the controller from their threads: let them end.
    if (_controller.runningOperations() > 0) {
        // Quiet comes before cancel, so that an overwrite question still pending is answered with
        // "Skip" and ending jobs open no dialog on a window that is going away.
        _interaction.setQuiet(true);
        _controller.cancel();
        QElapsedTimer waited;
        // Events are still processed in slices of up to 20 ms, so calls that ending jobs queue for
        // this thread can arrive. After 30 seconds the wait gives up even if jobs remain.
        waited.start();
        while (_controller.runningOperations() > 0 && waited.elapsed() < kQuitWaitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Deleted here and not left to the QObject parent, whose children go after this class's
    // members are already destroyed. Deleting a null pointer is harmless, so windows that were not
    // opened need no check.
    delete _errorLog;
    delete _preferences;
    delete _metadataWindow;
    _metadataWindow = nullptr;
    // From here on nothing may call back into the window: the controller's
    // destructor still serves the end of a file scan, and the views go
    // before the models they show.
    disconnect(&_controller, nullptr, this, nullptr);
    disconnect(&_interaction, nullptr, this, nullptr);
    // Cuts the loader from all receivers, not just this window, because it is also connected
    // directly to the queue view that is deleted below.
    disconnect(&_metadataLoader, nullptr, nullptr, nullptr);
    disconnect(_queueView->selectionModel(), nullptr, this, nullptr);
    // Taking the splitter out gives its ownership to this code. Deleting it removes the queue
    // view, format table and options row before _controller and _formats are destroyed.
    delete takeCentralWidget();
}

// Creates the toolbar and the central splitter, with the queue above and the formats, options and
// folder below. Widgets made without a parent get one when a layout or the splitter takes them.
void MainWindow::buildWidgets()
{
    auto *toolbar = addToolBar(ui("Toolbar"));
    toolbar->setObjectName("mainToolbar");
    toolbar->setMovable(false);
    toolbar->setIconSize({32, 32});
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    _encodeButton = new ZNMenuButton(toolbar);
    _encodeButton->setObjectName("encodeButton");
    _encodeButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    _encodeButton->setIconSize({32, 32});
    _encodeButton->setMinimumWidth(72);
    connect(_encodeButton, &QToolButton::clicked, this, &MainWindow::encodeButtonClicked);
    toolbar->addWidget(_encodeButton);
    _addFilesAction = toolbar->addAction(ui("Add Files"), this, &MainWindow::showAddFilesDialog);
    _errorLogAction = toolbar->addAction(ui("Error Log"), this, &MainWindow::showErrorLog);

    _queueView = new QueueView(_controller.queueModel());
    connect(_queueView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindow::queueSelectionChanged);
    connect(_queueView, &QueueView::removeRequested, this, &MainWindow::removeQueueRows);
    connect(_queueView, &QueueView::clearRequested, this, &MainWindow::clearQueue);
    connect(_queueView, &QueueView::addFilesRequested, this, &MainWindow::showAddFilesDialog);
    // The signal gives row then tab, while showMetadataWindow takes tab then row, so the lambda
    // swaps them.
    connect(_queueView, &QueueView::metadataWindowRequested, this,
            [this](int row, int tab) { showMetadataWindow(tab, row); });

    _formatTable = new OutputFormatTableView(_formats);
    _formatTable->setObjectName("formatTable");
    // Room for three rows and 4 pixels for the frame: with a default row of 24 pixels the table is
    // at least 76 high.
    _formatTable->setMinimumHeight(_formatTable->verticalHeader()->defaultSectionSize() * 3 + 4);
    _optionsRow = new OptionsRowWidget(_formats);
    _optionsRow->setObjectName("optionsRow");
    _folderPopup = new OutputFolderPopup;
    _folderPopup->setObjectName("outputFolderPopup");

    auto smallButton = [](const QString &text, const QString &tip) {
        auto *button = new QToolButton;
        button->setText(text);
        button->setToolTip(tip);
        button->setAutoRaise(true);
        return button;
    };
    auto *add = smallButton("+", ui("Add Output Format"));
    auto *remove = smallButton("−", ui("Remove Output Format"));
    auto *duplicate = smallButton(QString(), ui("Duplicate Output Format"));
    // applyAppearance finds the button by this name to give it its icon, so the two strings must
    // stay the same.
    duplicate->setObjectName("duplicateFormatButton");
    connect(add, &QToolButton::clicked, &_formats, &OutputFormatList::addOutputFormat);
    // The lambda drops the checked flag that clicked carries, so the list's command runs with its
    // default arguments.
    connect(remove, &QToolButton::clicked, this, [this] { _formats.removeOutputFormat(); });
    connect(duplicate, &QToolButton::clicked, this, [this] { _formats.duplicateOutputFormat(); });

    auto *formatsTitle = new QLabel(ui("Output Formats"));
    QFont bold = formatsTitle->font();
    bold.setBold(true);
    formatsTitle->setFont(bold);
    auto *formatsHeader = new QHBoxLayout;
    formatsHeader->addWidget(formatsTitle);
    formatsHeader->addStretch(1);
    formatsHeader->addWidget(add);
    formatsHeader->addWidget(remove);
    formatsHeader->addWidget(duplicate);

    auto *optionsFrame = new QFrame;
    optionsFrame->setObjectName("optionsFrame");
    optionsFrame->setFrameShape(QFrame::StyledPanel);
    auto *optionsLayout = new QVBoxLayout(optionsFrame);
    optionsLayout->setContentsMargins(0, 0, 0, 0);
    optionsLayout->addWidget(_optionsRow);

    auto *folderRow = new QHBoxLayout;
    auto *folderLabel = new QLabel(ui("Output Folder:"));
    folderLabel->setBuddy(_folderPopup);
    folderRow->addWidget(folderLabel);
    folderRow->addWidget(_folderPopup);
    folderRow->addStretch(1);

    auto *bottom = new QWidget;
    auto *bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(8, 6, 8, 8);
    bottomLayout->setSpacing(6);
    bottomLayout->addLayout(formatsHeader);
    bottomLayout->addWidget(_formatTable, 1);
    bottomLayout->addWidget(optionsFrame);
    bottomLayout->addLayout(folderRow);

    _splitter = new QSplitter(Qt::Vertical);
    _splitter->setObjectName("mainSplitter");
    // Neither half can be dragged down to nothing, which would leave the queue or the formats out
    // of sight.
    _splitter->setChildrenCollapsible(false);
    _splitter->addWidget(_queueView);
    _splitter->addWidget(bottom);
    _splitter->setStretchFactor(0, 3);
    _splitter->setStretchFactor(1, 2);
    setCentralWidget(_splitter);
}

// Needs the widgets and the metadata window to exist. The encode and update actions made here are
// reused in other menus, so enabling or disabling one takes effect wherever it appears.
void MainWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(ui("&File"));
    QAction *addFiles = file->addAction(ui("Add Files…"), this, &MainWindow::showAddFilesDialog);
    addFiles->setShortcut(QKeySequence::Open);
    file->addSeparator();
    _encodeAction = file->addAction(ui("Encode"), this, &MainWindow::encode);
    _encodeAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    _updateMetadataAction = file->addAction(ui("Update Metadata Only"), this, &MainWindow::updateMetadataOnly);
    _updateMetadataAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    _cancelAction = file->addAction(ui("Cancel"), this, &MainWindow::cancelBatch);
    _cancelAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Period));
    // Nothing runs yet; encoderRunningChanged enables the action once a batch does.
    _cancelAction->setEnabled(false);
    file->addSeparator();
    file->addAction(ui("Choose Output Folder…"), _folderPopup, &OutputFolderPopup::openFolderDialog);
    file->addSeparator();
    QAction *preferences = file->addAction(ui("Preferences…"), this, &MainWindow::showPreferences);
    preferences->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // On macOS, Qt uses the role to move the entry to the application menu; the quit and about
    // entries have roles for the same reason.
    preferences->setMenuRole(QAction::PreferencesRole);
    file->addSeparator();
    QAction *quit = file->addAction(ui("Quit"), this, &MainWindow::requestQuit);
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);

    QMenu *edit = menuBar()->addMenu(ui("&Edit"));
    // With -1 there is no clicked row, so removeQueueRows works on the selection.
    edit->addAction(ui("Remove Selected Files"), this, [this] { removeQueueRows(-1); });
    edit->addAction(ui("Clear Queue"), this, &MainWindow::clearQueue);
    edit->addSeparator();
    QAction *selectAll = edit->addAction(ui("Select All Files"), _queueView, &QAbstractItemView::selectAll);
    selectAll->setShortcut(QKeySequence::SelectAll);
    QAction *previous = edit->addAction(ui("Select Previous File"), _queueView, &QueueView::selectPreviousItem);
    previous->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
    QAction *next = edit->addAction(ui("Select Next File"), _queueView, &QueueView::selectNextItem);
    next->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));

    QMenu *formats = menuBar()->addMenu(ui("F&ormats"));
    QAction *add = formats->addAction(ui("Add Output Format"), &_formats, &OutputFormatList::addOutputFormat);
    add->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    formats->addAction(ui("Remove Output Format"), this, [this] { _formats.removeOutputFormat(); });
    QAction *duplicate =
        formats->addAction(ui("Duplicate Output Format"), this, [this] { _formats.duplicateOutputFormat(); });
    duplicate->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    formats->addAction(ui("Use As Default Output Format"), this, [this] { _formats.useSelectedFormatAsDefault(); });

    buildMetadataMenu(menuBar()->addMenu(ui("&Metadata")));

    QMenu *window = menuBar()->addMenu(ui("&Window"));
    QAction *log = window->addAction(ui("Error Log"), this, &MainWindow::showErrorLog);
    log->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));

    QMenu *help = menuBar()->addMenu(ui("&Help"));
    QAction *guide = help->addAction(ui("Zelvanto Help"), this, &MainWindow::showHelp);
    guide->setShortcut(QKeySequence::HelpContents);
    QAction *webPage = help->addAction(ui("Zelvanto Web Page"), this, &MainWindow::openWebPage);
    QAction *feedback = help->addAction(ui("Send Feedback…"), this, &MainWindow::sendFeedback);
    help->addSeparator();
    QAction *about = help->addAction(ui("About Zelvanto"), this, &MainWindow::showAbout);
    about->setMenuRole(QAction::AboutRole);
    // Both addresses are settings without a default.
    connect(help, &QMenu::aboutToShow, this, [webPage, feedback] {
        // Read each time the menu opens, so an address entered since then enables its command
        // without a restart.
        webPage->setEnabled(!defaults().stringForKey(kWebPageKey).trimmed().isEmpty());
        feedback->setEnabled(!defaults().stringForKey(kFeedbackKey).trimmed().isEmpty());
    });

    // The menu shown by holding the Encode button. It holds the File menu's own actions, so their
    // state during a batch needs no second update.
    auto *buttonMenu = new QMenu(_encodeButton);
    buttonMenu->setObjectName("encodeButtonMenu");
    buttonMenu->addAction(_encodeAction);
    buttonMenu->addAction(_updateMetadataAction);
    _encodeButton->setHoldMenu(buttonMenu);
}

// The commands work on the rows whose records are read; with none selected
// (or nothing copied) they do nothing.
void MainWindow::buildMetadataMenu(QMenu *menu)
{
    // A lambda, since a pointer to showMetadataWindow would not bring along the default values of
    // its tab and row.
    QAction *show = menu->addAction(ui("Show Metadata"), this, [this] { showMetadataWindow(); });
    show->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    QAction *info = menu->addAction(ui("Show File Information"), this,
                                    [this] { showMetadataWindow(MetadataWindowcontroller::FileInformationTab); });
    info->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));
    menu->addSeparator();
    QAction *copy = menu->addAction(ui("Copy Metadata"), this, &MainWindow::copyAllMetadata);
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_C));
    QAction *paste = menu->addAction(ui("Paste Metadata"), this, &MainWindow::pasteAllMetadata);
    paste->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_V));
    menu->addSeparator();
    menu->addAction(ui("Clear Metadata…"), this, &MainWindow::clearAllMetadata);
    menu->addAction(ui("Clear Artwork"), this, &MainWindow::clearAlbumArtwork);
    menu->addAction(ui("Clear Lyrics"), this, &MainWindow::clearLyrics);
    menu->addAction(ui("Revert Metadata…"), this, &MainWindow::revertMetadata);
    menu->addSeparator();
    menu->addAction(_updateMetadataAction);
    // The same shortcuts in the metadata window.
    for (QAction *action : {copy, paste})
        _metadataWindow->addAction(action);
}

// Shows the one metadata window on the given tab and brings it to the front. A negative row means
// that no row was clicked, and the selection stays as it is.
MetadataWindowcontroller *MainWindow::showMetadataWindow(int tab, int clickedRow)
{
    // A click inside the selection keeps it: with rows 2 and 4 selected, a click on 4 still shows
    // both, while a click on 7 moves the selection to row 7 first.
    if (clickedRow >= 0 && !_queueView->selectedRows().contains(clickedRow))
        _queueView->selectRow(clickedRow);
    _metadataWindow->switchToMetadataWindowTab(tab);
    _metadataWindow->show();
    _metadataWindow->raise();
    _metadataWindow->activateWindow();
    return _metadataWindow;
}

// Works on the jobs the metadata window holds, which it received after their records were read,
// and not on the queue's current selection. The fields are refreshed through the sheets'
// recordsChanged signal.
void MainWindow::clearAllMetadata()
{
    _metadataSheets.clearAllMetadata(_metadataWindow->selectedJobs());
}

void MainWindow::revertMetadata()
{
    _metadataSheets.revertMetadata(_metadataWindow->selectedJobs());
}

// This command runs without a sheet and so without recordsChanged; the fields have to be refreshed
// here or they would keep showing the old values.
void MainWindow::clearAlbumArtwork()
{
    MetadataCommands::clearAlbumArtwork(_metadataWindow->selectedJobs());
    _metadataWindow->refreshFields();
}

void MainWindow::clearLyrics()
{
    MetadataCommands::clearLyrics(_metadataWindow->selectedJobs());
    _metadataWindow->refreshFields();
}

void MainWindow::copyAllMetadata()
{
    _controller.metadataCommands().copyAllMetadata(_metadataWindow->selectedJobs());
}

// Uses the same command object of the controller as copyAllMetadata, then refreshes the fields,
// because the selected records may now differ from what the window shows.
void MainWindow::pasteAllMetadata()
{
    _controller.metadataCommands().pasteAllMetadata(_metadataWindow->selectedJobs());
    _metadataWindow->refreshFields();
}

// Separate from the constructor, so that the launch work runs when the caller chooses, with the
// window already built and connected.
void MainWindow::start()
{
    _controller.applicationDidFinishLaunching();
    // The first run chose the output folder.
    _folderPopup->chooser().refreshFromUserDefaults();
}

bool MainWindow::isDarkMode() const
{
    return Appearance::isDarkMode(palette());
}

// Sets everything that depends on the palette, the style or a running batch. It can be repeated at
// any time: the constructor, changeEvent and encoderRunningChanged all call it.
void MainWindow::applyAppearance()
{
    const QPalette current = palette();
    _addFilesAction->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    _errorLogAction->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
    if (auto *duplicate = findChild<QToolButton *>("duplicateFormatButton"))
        duplicate->setIcon(Appearance::duplicateIcon(current));
    const bool busy = _controller.encoderRunning();
    _encodeButton->setIcon(busy ? Appearance::cancelIcon(current) : Appearance::encodeIcon(current));
    _encodeButton->setText(busy ? ui("Cancel") : ui("Encode"));
    _encodeButton->setToolTip(busy ? ui("Stop the batch") : ui("Encode the queued files (hold for more)"));
    // Both row colours get the same shade, so alternating rows show no stripes. The resulting
    // palette event goes to the table and not to this window, so changeEvent does not call back
    // into this method.
    QPalette table = _formatTable->palette();
    table.setColor(QPalette::Base, Appearance::formatTableBackground(current));
    table.setColor(QPalette::AlternateBase, Appearance::formatTableBackground(current));
    _formatTable->setPalette(table);
}

// Switching the desktop between light and dark arrives as one of these events, and the icons,
// drawn in the old colours, are made again.
void MainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange ||
        event->type() == QEvent::StyleChange)
        applyAppearance();
    QMainWindow::changeEvent(event);
}

// The common end of the Add Files dialog and of a drop: both deliver plain paths here for the
// controller to look through.
void MainWindow::openFiles(const QStringList &paths)
{
    _controller.parseDroppedFiles(paths);
}

void MainWindow::showAddFilesDialog()
{
    // The queue takes no new files from the dialog during a batch; a beep answers instead.
    if (_controller.encoderRunning()) {
        _interaction.beep();
        return;
    }
    auto *dialog = new AddFilesDialog(this);
    connect(dialog, &AddFilesDialog::pathsChosen, this, &MainWindow::openFiles);
    dialog->open();
}

// The settings are handed over at each start, before the command, so that the batch uses the list
// as it stands now and not as it was for the last batch.
void MainWindow::encode()
{
    _controller.setEncoderSettings(_formats.encoderSettings());
    _controller.encodeFilesMenuItemSelected();
}

void MainWindow::updateMetadataOnly()
{
    _controller.setEncoderSettings(_formats.encoderSettings());
    _controller.updateMetadataMenuItemSelected();
}

// Asks the running batch to stop and returns without waiting; encoderRunningChanged(false) later
// makes the button usable again.
void MainWindow::cancelBatch()
{
    if (!_controller.encoderRunning())
        return;
    // Set before cancel, so that a running change announced in the meantime does not enable the
    // button or the Cancel action again.
    _cancelling = true;
    _controller.cancel();
    // Disabled until what was cancelled has ended.
    _encodeButton->setEnabled(false);
    _cancelAction->setEnabled(false);
}

void MainWindow::encodeButtonClicked()
{
    if (_controller.encoderRunning())
        cancelBatch();
    else
        encode();
}

// Brings the commands in line with the controller. While running, Encode and Update are disabled,
// Cancel is enabled and the queue cannot be selected; at the end this is reversed and _cancelling
// is reset.
void MainWindow::encoderRunningChanged(bool running)
{
    if (!running)
        _cancelling = false;
    // The button stays enabled during a batch because it then serves as Cancel; it is disabled
    // just while a cancellation is under way.
    _encodeButton->setEnabled(!_cancelling);
    _encodeAction->setEnabled(!running);
    _updateMetadataAction->setEnabled(!running);
    _cancelAction->setEnabled(running && !_cancelling);
    _queueView->setSelectable(!running);
    // The flag alone is not enough: the secondary windows close only if operations are really
    // running, so a running state without any leaves them open.
    if (running && _controller.runningOperations() > 0) {
        // A batch started: its log begins empty (the controller cleared it).
        if (_errorLog)
            _errorLog->close();
        if (_preferences)
            _preferences->close();
        _metadataWindow->close();
    }
    // Swaps the button between Encode and Cancel, with picture, text and tooltip.
    applyAppearance();
}

void MainWindow::batchFinished()
{
    // The options row stays live through a batch and nothing in a batch
    // changes what it shows, so it is not made anew here: that would only
    // write the family's memory to the settings file again, on this thread.
    _queueView->scrollToTop();
}

// Turns the selected rows into jobs and starts reading them. Rows for which the model has no job
// are left out.
void MainWindow::queueSelectionChanged()
{
    SelectionMetadataLoader::Jobs jobs;
    for (int row : _queueView->selectedRows())
        if (auto job = _controller.queueModel()->job(row))
            jobs.append(job);
    // Stored before the loader is told, because the selectionRead handler passes on _selectedJobs
    // and must find the new jobs even if the answer comes during the call.
    _selectedJobs = jobs;
    _metadataLoader.selectionChanged(jobs);
}

// A clicked row is removed alone, even if others are selected: with 2 and 4 selected, a click on 3
// removes just 3. Without one the selection goes, and an empty selection beeps.
void MainWindow::removeQueueRows(int clickedRow)
{
    const QList<int> rows = clickedRow >= 0 ? QList<int>{clickedRow} : _queueView->selectedRows();
    if (rows.isEmpty()) {
        _interaction.beep();
        return;
    }
    _controller.removeRows(rows);
    _queueView->clearSelection();
}

void MainWindow::clearQueue()
{
    _controller.clear();
    _queueView->clearSelection();
}

// Created at the first request and reused while it exists; the window is its parent.
PreferencesWindowController *MainWindow::showPreferences()
{
    if (!_preferences)
        _preferences = new PreferencesWindowController(this);
    _preferences->show();
    _preferences->raise();
    _preferences->activateWindow();
    return _preferences;
}

// Closing the error log only hides it, since it does not delete itself on close. A later call
// therefore shows the same window again, with its table intact.
ErrorLogWindow *MainWindow::showErrorLog()
{
    if (!_errorLog)
        _errorLog = new ErrorLogWindow(this);
    _errorLog->show();
    _errorLog->raise();
    _errorLog->activateWindow();
    return _errorLog;
}

void MainWindow::showHelp()
{
    // The installed help is tried first, then the one in the source tree. A file that exists but
    // cannot be opened also leads on to the next, and the beep comes if neither opens.
    for (const char *path : {ZELVANTO_INSTALLED_HELP, ZELVANTO_SOURCE_HELP})
        if (QFileInfo::exists(QString::fromUtf8(path)) &&
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromUtf8(path))))
            return;
    _interaction.beep();
}

void MainWindow::openWebPage()
{
    const QUrl url(defaults().stringForKey(kWebPageKey).trimmed());
    // An empty or malformed setting is not passed to the desktop; it beeps just like a page that
    // fails to open.
    if (!url.isValid() || url.isEmpty() || !QDesktopServices::openUrl(url))
        _interaction.beep();
}

void MainWindow::sendFeedback()
{
    const QString address = defaults().stringForKey(kFeedbackKey).trimmed();
    if (address.isEmpty()) {
        _interaction.beep();
        return;
    }
    const QString subject = QApplication::applicationName() + " " + QApplication::applicationVersion() + " " +
                            localizedString("Feedback", "UI");
    // The subject contains spaces, which a link cannot carry as they are; each becomes %20.
    const QByteArray link =
        "mailto:" + QUrl::toPercentEncoding(address, "@+") + "?subject=" + QUrl::toPercentEncoding(subject);
    if (!QDesktopServices::openUrl(QUrl::fromEncoded(link, QUrl::StrictMode)))
        _interaction.beep();
}

void MainWindow::showAbout()
{
    QMessageBox::about(
        this, ui("About Zelvanto"),
        formatString(ui("Zelvanto %@\nAn audio converter and tag editor."), {QApplication::applicationVersion()}));
}

// Goes through close, so the menu command gets the same question and the same saving as the
// window's own close button.
void MainWindow::requestQuit()
{
    close();
}

void MainWindow::showEvent(QShowEvent *event)
{
    // Shown again after an approved close: the next close asks afresh.
    _quitApproved = false;
    _interaction.setQuiet(false);
    QMainWindow::showEvent(event);
}

// Decides whether the window may close. With jobs running and no approval the event is refused and
// the question asked; quitAnyway later closes again with approval set, and that second pass saves
// the state and announces quitApproved.
void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!_quitApproved && _controller.runningOperations() >= 1) {
        event->ignore();
        // The question is already on screen; a further attempt to close is refused without opening
        // a second dialog.
        if (_askingToQuit)
            return;
        _askingToQuit = true;
        _interaction.askQuitWhileRunning([this](bool quit) {
            _askingToQuit = false;
            if (quit)
                quitAnyway();
        });
        return;
    }
    saveState();
    _quitApproved = true;
    // Closing the log window runs its closeEvent, which stores its geometry; hiding it would skip
    // that.
    if (_errorLog)
        _errorLog->close();
    if (_preferences)
        _preferences->close();
    _metadataWindow->close();
    event->accept();
    Q_EMIT quitApproved();
}

// Carries out "Quit Anyway": silences the dialogs, cancels the jobs, waits for them for up to 30
// seconds and closes the window.
void MainWindow::quitAnyway()
{
    ErrorLog::shared().clear();
    // Quitting produces no dialogs and opens no folder.
    _interaction.setQuiet(true);
    _controller.cancel();
    QElapsedTimer waited;
    waited.start();
    while (_controller.runningOperations() > 0 && waited.elapsed() < kQuitWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Approval is set after the wait, so that close gets past the question even if some jobs have
    // not ended in time. The destructor then waits for those again.
    _quitApproved = true;
    close();
}

// Stores the formats, the geometry and the splitter position, which the constructor reads back at
// the next start.
void MainWindow::saveState()
{
    _formats.saveUserDefaults();
    WindowState::saveGeometry(*this, kGeometryKey);
    WindowState::store(kSplitterKey, _splitter->saveState());
}

// Returns the local files among the dragged addresses; a drag of one file and one web link gives
// one path. Missing data or data without addresses gives an empty list, which the drag handlers
// take as a refusal.
QStringList MainWindow::droppedFiles(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return paths;
}

// Accepted as soon as one local file is among the data. Ignoring the rest lets the dragging
// application show that a drop is not possible here.
void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (!droppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

// Applies the same test as on entry, so the answer does not change while the pointer moves over
// the window.
void MainWindow::dragMoveEvent(QDragMoveEvent *event)
{
    if (!droppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    // The paths are copied out now, because the drag's data belongs to the event and cannot be
    // relied on when the timer fires.
    const QStringList paths = droppedFiles(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // After the drop has returned to the dragging application.
    QTimer::singleShot(0, this, [this, paths] { openFiles(paths); });
}
