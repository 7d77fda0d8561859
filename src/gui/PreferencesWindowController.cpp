// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/PreferencesWindowController.h"

#include "application/OutputFolderChooser.h"
#include "conversion/CodecId.h"
#include "conversion/EncoderSettings.h"
#include "gui/Appearance.h"
#include "gui/OutputFolderPopup.h"
#include "gui/WindowState.h"
#include "metadata/AudioMetadata.h"
#include "naming/FormatSpecifiers.h"
#include "naming/OutputFormatFacts.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStyle>
#include <QThread>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Looks the text up in the "UI" table, so the English text in the code doubles as the lookup key:
// rewording a label here also changes which translation it finds.
QString ui(const char *text)
{
    return localizedString(text, "UI");
}

UserDefaults &defaults()
{
    return UserDefaults::standardUserDefaults();
}

// The sample track of the naming-scheme preview.
std::shared_ptr<AudioMetadata> sampleRecord()
{
    // Built anew on each call, so a caller may change its copy without touching later previews.
    auto record = std::make_shared<AudioMetadata>();
    record->setTrackTitle(QStringLiteral("Morning Light"));
    record->setTrackArtist(QStringLiteral("The Sample Players"));
    record->setAlbumArtist(QStringLiteral("The Sample Players"));
    record->setAlbumTitle(QStringLiteral("Harbour Songs"));
    record->setTrackComposer(QStringLiteral("A. N. Composer"));
    record->setISRC(QStringLiteral("ZZ-ZZZ-69-00001"));
    record->setTrackNumber(1);
    record->setTotalTracks(17);
    record->setDiscNumber(1);
    record->setDiscTotal(1);
    record->setTrackYear(1969);
    record->setTrackGenre(QStringLiteral("Rock"));
    record->setGrouping(QStringLiteral("Grouping"));
    record->setBpm(83);
    record->setKey(QStringLiteral("D Minor"));
    record->setSourceBitrate(1523);
    record->setSourceBitrateMode(QString());
    record->setSourceChannels(2);
    record->setSourceFormat(QStringLiteral("Free Lossless Audio Codec"));
    record->setSourceKind(QStringLiteral("FLAC"));
    record->setSourceSampleRate(44100);
    record->setSourceSampleSize(24);
    return record;
}

// The matching output format for the sample track. The extension is given without a dot, because
// previewForScheme puts one in front of it.
std::shared_ptr<EncoderSettings> sampleSettings()
{
    auto settings = std::make_shared<EncoderSettings>();
    settings->setEncoderType(CodecId::MP3);
    settings->setBitrate(192);
    settings->setBitrateMethod(EncoderSettings::ConstantBitrate);
    settings->setQuality(10);
    settings->setSampleRate(44100);
    settings->setChannelMode(EncoderSettings::Stereo);
    settings->setBitDepth(16);
    settings->setVbrQuality(10);
    settings->setExtension(QStringLiteral("mp3"));
    return settings;
}

// The sample source sits in the music library's folder: MPD's music
// directory when one is set, else the desktop's music folder.
QString sampleSourcePath(const AudioMetadata &record)
{
    // Read at each call rather than kept, so a changed music folder shows in the preview the next
    // time it is refreshed.
    QString library = defaults().stringForKey("mpdMusicDirectory");
    if (library.isEmpty())
        library = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    // With the library at "/music" this gives "/music/The Sample Players/Harbour Songs/01 Morning
    // Light.m4a". The "01" is fixed text that agrees with the sample's track number 1, and a tag
    // without a value would leave its part of the path empty.
    return library + "/" + record.trackArtist().value_or(QString()) + "/" + record.albumTitle().value_or(QString()) +
           "/01 " + record.trackTitle().value_or(QString()) + ".m4a";
}

// A small explanatory text below a control, at nine tenths of the label's normal size: 10 points
// become 9. The colour is chosen by palette role, not by value, so it follows a change between
// light and dark mode.
QLabel *note(const QString &text)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    label->setFont(small);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Setting the layout makes the new widget the parent of all widgets in it. This is why the page
// builders can create their controls without a parent: they are owned by the page from here on,
// and the page by the stack it is added to.
QWidget *page(QLayout *layout)
{
    auto *widget = new QWidget;
    widget->setLayout(layout);
    return widget;
}

} // namespace

PreferencesWindowController::PreferencesWindowController(QWidget *parent) : QMainWindow(parent, Qt::Window)
{
    setObjectName("preferencesWindow");
    setWindowTitle(ui("Zelvanto Preferences"));
    // Closing only hides the window. The pages and the member pointers to their controls stay
    // valid, and the same object can be shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);

    // Settings of older versions spelled "same as source" in the folder key.
    const QString folder = defaults().stringForKey("destinationDirectory");
    // An empty folder counts as "same as source" too. The flag has to be set before the pages are
    // built and the folder chooser is refreshed from the defaults further down, so that they start
    // from the converted setting.
    if (folder.isEmpty() || folder == "Same As Source")
        defaults().setObject("outputSameAsSource", true);

    // The pages go in strictly in the order of the Page enum: switchView and viewForTag use the
    // tag directly as the index in this stack, so a page added out of order would appear under
    // another button.
    _pages = new QStackedWidget;
    _pages->addWidget(buildGeneralPage());
    _pages->addWidget(buildMusicLibraryPage());
    _pages->addWidget(buildQueuePage());
    _pages->addWidget(buildAlbumArtworkPage());
    _pages->addWidget(buildMetadataPage());
    _pages->addWidget(buildErrorLogPage());
    _pages->addWidget(buildDSDPage());
    setCentralWidget(_pages);
    buildToolbar();

    // The action appears in no menu; adding it to the window is what makes the platform's close
    // shortcut work here. It goes through close(), so closeEvent still saves the window's place.
    auto *close = new QAction(this);
    close->setShortcut(QKeySequence::Close);
    connect(close, &QAction::triggered, this, &QWidget::close);
    addAction(close);

    // The chooser is filled before its signal is connected, so this first refresh does not reach
    // configureCheckboxes; the direct call after it sets the initial state.
    _folderPopup->chooser().refreshFromUserDefaults();
    connect(&_folderPopup->chooser(), &OutputFolderChooser::itemsChanged, this,
            &PreferencesWindowController::configureCheckboxes);
    // The bound controls got their values before their signals were connected, so nothing derived
    // from them has been worked out yet. These calls do it once, and need the controls of the
    // general and DSD pages to exist.
    configureCheckboxes();
    namingSchemeChanged();
    dsdDecimationDidChange();
    applyAppearance();

    // Needs both the stack and the toolbar's actions. The window is not visible yet, so the page
    // is put up at its size at once, without the animation.
    switchView(GeneralPage);
    WindowState::restoreGeometry(*this, kGeometryKey);
    // The page sets the size; only the place is remembered.
    resize(sizeHint());
}

PreferencesWindowController::~PreferencesWindowController() = default;

void PreferencesWindowController::buildToolbar()
{
    auto *toolbar = addToolBar(ui("Preferences"));
    toolbar->setObjectName("preferencesToolbar");
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar->setIconSize({24, 24});
    // With the toggle action disabled and the window's context menu off, the user cannot hide the
    // toolbar, which is their way to the other pages.
    toolbar->toggleViewAction()->setEnabled(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    _pageActions = new QActionGroup(this);
    // One row for each Page value, in the enum's order, since the row's index becomes the action's
    // tag. A new page needs its row here as well: the array has PageCount elements, and a row left
    // out would compile with a null title.
    const struct {
        const char *title;
        QStyle::StandardPixmap icon;
    } pages[PageCount] = {
        {"General", QStyle::SP_ComputerIcon},
        {"Music Library", QStyle::SP_DriveCDIcon},
        {"Queue", QStyle::SP_FileDialogListView},
        {"Album Artwork", QStyle::SP_DesktopIcon},
        {"Metadata", QStyle::SP_FileDialogInfoView},
        {"Error Log", QStyle::SP_MessageBoxWarning},
        {"DSD", QStyle::SP_MediaVolume},
    };
    for (int tag = 0; tag < PageCount; ++tag) {
        QAction *action = toolbar->addAction(style()->standardIcon(pages[tag].icon), ui(pages[tag].title));
        action->setCheckable(true);
        action->setData(tag);
        action->setObjectName(QString("page%1").arg(tag));
        // The group is exclusive, so checking one action unchecks the one before it; switchView
        // relies on this and only ever checks.
        _pageActions->addAction(action);
        // The triggered signal comes from the user's choice and not from setChecked, so switchView
        // can mark the action without being called again.
        connect(action, &QAction::triggered, this, [this, tag] { switchView(tag); });
    }
}

// Makes a check box bound to a boolean default. The value is filled in before the signal is
// connected, so building the window does not write settings back that were merely read.
QCheckBox *PreferencesWindowController::checkBox(const char *key, const QString &title)
{
    auto *box = new QCheckBox(title);
    box->setObjectName(key);
    box->setChecked(defaults().boolForKey(key));
    const QString name = QString::fromLatin1(key);
    // This is the first slot connected to the box, and Qt runs slots in the order of their
    // connection. Slots that callers add later, such as configureCheckboxes, therefore already
    // find the new value in the defaults.
    connect(box, &QCheckBox::toggled, this, [name](bool on) { defaults().setObject(name, on); });
    return box;
}

// Makes a text field bound to a string default, stored at every keystroke.
QLineEdit *PreferencesWindowController::lineEdit(const char *key)
{
    auto *field = new QLineEdit(defaults().stringForKey(key));
    field->setObjectName(key);
    const QString name = QString::fromLatin1(key);
    // The textChanged signal also fires for text set by the program, unlike textEdited. Inserted
    // format specifiers and paths picked in the file dialog reach the defaults only through this.
    connect(field, &QLineEdit::textChanged, this, [name](const QString &text) { defaults().setObject(name, text); });
    return field;
}

// Makes a menu bound to a default. Each entry pairs a translated title with the value that is
// stored, so neither the language nor the order of the entries affects the settings.
QComboBox *PreferencesWindowController::menu(const char *key, const QList<MenuEntry> &entries)
{
    auto *box = new QComboBox;
    box->setObjectName(key);
    const QString current = defaults().objectForKey(key).toString();
    for (const MenuEntry &entry : entries) {
        box->addItem(entry.title, entry.value);
        // Compared as text, so a default stored as the string "16" still selects the entry whose
        // value is the number 16. If no entry matches, the box stays on its first one and the
        // default is left as it was until the user chooses.
        if (entry.value.toString() == current)
            box->setCurrentIndex(box->count() - 1);
    }
    const QString name = QString::fromLatin1(key);
    // The activated signal is sent for a choice by the user only, so selecting the current entry
    // above or from code stores nothing. The entry's value is stored with its own type, a number
    // or a string.
    connect(box, &QComboBox::activated, this,
            [box, name](int index) { defaults().setObject(name, box->itemData(index)); });
    return box;
}

// Builds the button and menu for one field. The field is looked up by its number when an entry is
// chosen, so it may be registered in _specifierFields before or after this call, but it must be
// registered under the same number.
QPushButton *PreferencesWindowController::specifierMenu(SpecifierField field)
{
    auto *button = new QPushButton;
    button->setObjectName(QString("formatSpecifierMenu%1").arg(int(field)));
    // The field keeps the keyboard focus, so that a specifier goes in at its cursor.
    button->setFocusPolicy(Qt::NoFocus);
    auto *items = new QMenu(button);
    for (const FormatSpecifiers::MenuItem &item : FormatSpecifiers::menuItems()) {
        // The list's title item supplies the button's text and makes no menu entry; the other
        // kinds fill the menu in list order.
        switch (item.kind) {
        case FormatSpecifiers::MenuItem::TitleItem:
            button->setText(item.title);
            break;
        case FormatSpecifiers::MenuItem::SeparatorItem:
            items->addSeparator();
            break;
        case FormatSpecifiers::MenuItem::SpecifierItem: {
            QAction *action = items->addAction(item.title);
            action->setData(item.tag);
            // Copied out so that the slot holds a plain number and does not depend on the list
            // item after the loop.
            const int tag = item.tag;
            connect(action, &QAction::triggered, this, [this, field, tag] { insertFormatSpecifier(field, tag); });
            break;
        }
        }
    }
    button->setMenu(items);
    _specifierMenus[field] = button;
    return button;
}

QWidget *PreferencesWindowController::buildGeneralPage()
{
    auto *layout = new QVBoxLayout;

    auto *output = new QGroupBox(ui("Output"));
    auto *outputLayout = new QVBoxLayout(output);
    auto *folderRow = new QHBoxLayout;
    _folderPopup = new OutputFolderPopup;
    _folderPopup->setObjectName("outputDirectoryPopUp");
    auto *folderLabel = new QLabel(ui("Output Folder:"));
    folderLabel->setBuddy(_folderPopup);
    folderRow->addWidget(folderLabel);
    folderRow->addWidget(_folderPopup);
    folderRow->addStretch(1);
    outputLayout->addLayout(folderRow);
    _preserveStructure = checkBox("preserveInputFileDirectoryStructure",
                                  ui("Preserve the added folder's structure in the output folder"));
    // Connected after checkBox has connected its storing slot, and it has to stay so:
    // configureCheckboxes reads this option from the defaults, not from the box, and would
    // otherwise work with the value before the click.
    connect(_preserveStructure, &QCheckBox::toggled, this, &PreferencesWindowController::configureCheckboxes);
    outputLayout->addWidget(_preserveStructure);
    _openOutputFolder =
        checkBox("openOutputDirectoryWhenFinished", ui("Open the output folder when a batch has finished"));
    outputLayout->addWidget(_openOutputFolder);

    _useCustomScheme = checkBox("useCustomNamingScheme", ui("Name output files with a naming scheme:"));
    connect(_useCustomScheme, &QCheckBox::toggled, this, &PreferencesWindowController::configureCheckboxes);
    outputLayout->addWidget(_useCustomScheme);
    auto *schemeRow = new QHBoxLayout;
    _scheme = lineEdit("customNamingScheme");
    _scheme->setMinimumWidth(320);
    _specifierFields[NamingSchemeField] = _scheme;
    // The second slot on this field; the first has already stored the text. The same order matters
    // for the two-digit option below, which the preview reads back through the naming options.
    connect(_scheme, &QLineEdit::textChanged, this, &PreferencesWindowController::namingSchemeChanged);
    schemeRow->addWidget(_scheme, 1);
    schemeRow->addWidget(specifierMenu(NamingSchemeField));
    outputLayout->addLayout(schemeRow);
    _schemePreview = new QLabel;
    _schemePreview->setObjectName("namingSchemePreview");
    _schemePreview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _schemePreview->setWordWrap(true);
    outputLayout->addWidget(_schemePreview);
    _useTwoDigits = checkBox("useTwoDigitNumbers", ui("Use two digits for track and disc numbers"));
    connect(_useTwoDigits, &QCheckBox::toggled, this, &PreferencesWindowController::namingSchemeChanged);
    outputLayout->addWidget(_useTwoDigits);
    _renameAfterUpdate =
        checkBox("renameAfterUpdatingMetadata", ui("Rename files by the scheme when only updating metadata"));
    outputLayout->addWidget(_renameAfterUpdate);
    layout->addWidget(output);

    auto *files = new QGroupBox(ui("Files"));
    auto *filesLayout = new QVBoxLayout(files);
    filesLayout->addWidget(checkBox("overwriteOutputFiles", ui("Replace existing output files")));
    filesLayout->addWidget(checkBox("promptBeforeOverwriting", ui("Ask before replacing a file")));
    filesLayout->addWidget(checkBox("deleteOriginal", ui("Move source files to the trash after converting them")));
    filesLayout->addWidget(
        checkBox("skipFilesOfSameType", ui("Skip Encodings Where The Input And Output Types Are The Same")));
    filesLayout->addWidget(note(ui("For example, when creating MP3 files, this will skip over MP3 source files.")));
    auto *windowsSafe = checkBox("createWindowsSafeFilenames", ui("Replace characters Windows does not allow"));
    filesLayout->addWidget(windowsSafe);
    auto *smbSafe = checkBox("createSMBSafeFilenames", ui("Also replace the characters SMB shares refuse"));
    filesLayout->addWidget(smbSafe);
    auto *replacementRow = new QHBoxLayout;
    replacementRow->addWidget(new QLabel(ui("Replace them with:")));
    QLineEdit *replacement = lineEdit("replaceInvalidCharactersWith");
    replacement->setMaximumWidth(60);
    replacementRow->addWidget(replacement);
    replacementRow->addStretch(1);
    filesLayout->addLayout(replacementRow);
    // These options change the names that are made, not the scheme's text, so the scheme field
    // sends no signal for them and the preview has to be refreshed from here.
    for (QCheckBox *safety : {windowsSafe, smbSafe})
        connect(safety, &QCheckBox::toggled, this, &PreferencesWindowController::namingSchemeChanged);
    connect(replacement, &QLineEdit::textChanged, this, &PreferencesWindowController::namingSchemeChanged);
    layout->addWidget(files);

    auto *encoding = new QGroupBox(ui("Encoding"));
    auto *encodingForm = new QFormLayout(encoding);
    _maxEncoders = new QComboBox;
    _maxEncoders->setObjectName("numProcesses");
    const int processors = processorCount();
    // Entry n sits at index n − 1. setMaxEncoders counts on this, while maxEncoders reads the
    // number back from the entry's text.
    for (int n = 1; n <= processors; ++n)
        _maxEncoders->addItem(QString::number(n));
    const long long stored = defaults().integerForKey("numProcesses");
    // A count from a machine with more processors, or one below 1, has no entry. With 8 processors
    // a stored 16 becomes 8, both in the menu and in the defaults; the defaults are written
    // explicitly because selecting an entry from code does not send activated.
    if (stored < 1 || stored > processors) {
        setMaxEncoders(processors);
        defaults().setObject("numProcesses", processors);
    } else {
        setMaxEncoders(int(stored));
    }
    connect(_maxEncoders, &QComboBox::activated, this, [this] { defaults().setObject("numProcesses", maxEncoders()); });
    encodingForm->addRow(ui("Files converted at once:"), _maxEncoders);
    // Only the titles are translated; the lower-case words are what gets stored and must stay the
    // same in every language.
    encodingForm->addRow(ui("ReplayGain:"), menu("replayGainMode", {{ui("Off"), QStringLiteral("off")},
                                                                    {ui("Track"), QStringLiteral("track")},
                                                                    {ui("Album"), QStringLiteral("album")}}));
    encodingForm->addRow(
        checkBox("verifyLosslessOutputs", ui("Verify lossless outputs (decode them again and compare)")));
    layout->addWidget(encoding);
    layout->addStretch(1);
    return page(layout);
}

QWidget *PreferencesWindowController::buildMusicLibraryPage()
{
    auto *layout = new QVBoxLayout;
    layout->addWidget(checkBox("addToiTunesLibrary", ui("Add output files to the music library (MPD)")));
    layout->addWidget(checkBox("addToiTunesPlaylist", ui("Also add them to the playlist:")));
    auto *playlistRow = new QHBoxLayout;
    QLineEdit *playlist = lineEdit("iTunesPlaylistName");
    _specifierFields[PlaylistNameField] = playlist;
    playlistRow->addWidget(playlist, 1);
    playlistRow->addWidget(specifierMenu(PlaylistNameField));
    layout->addLayout(playlistRow);

    auto *server = new QGroupBox(ui("Music Player Daemon"));
    auto *form = new QFormLayout(server);
    QLineEdit *host = lineEdit("mpdHost");
    host->setPlaceholderText(ui("From MPD_HOST, else localhost"));
    form->addRow(ui("Host:"), host);
    auto *port = new QSpinBox;
    port->setObjectName("mpdPort");
    // The range has to come before the value, because a spin box clamps to its current range and
    // starts with a maximum of 99: a stored port of 6600 would turn into 99. The minimum, 0, is
    // shown as "Default" and stored as 0.
    port->setRange(0, 65535);
    port->setSpecialValueText(ui("Default"));
    port->setValue(int(defaults().integerForKey("mpdPort")));
    connect(port, &QSpinBox::valueChanged, this, [](int value) { defaults().setObject("mpdPort", value); });
    form->addRow(ui("Port:"), port);
    auto *musicRow = new QHBoxLayout;
    QLineEdit *music = lineEdit("mpdMusicDirectory");
    music->setPlaceholderText(ui("Asked of the server"));
    auto *chooseMusic = new QPushButton(ui("Choose…"));
    // The empty title is what tells chooseFile to pick a folder; the password button below passes
    // a title and so gets a file dialog.
    connect(chooseMusic, &QPushButton::clicked, this, [this, music] { chooseFile(music, QString()); });
    musicRow->addWidget(music, 1);
    musicRow->addWidget(chooseMusic);
    form->addRow(ui("Music folder:"), musicRow);
    auto *passwordRow = new QHBoxLayout;
    QLineEdit *password = lineEdit("mpdPasswordFile");
    auto *choosePassword = new QPushButton(ui("Choose…"));
    connect(choosePassword, &QPushButton::clicked, this,
            [this, password] { chooseFile(password, ui("Choose Password File")); });
    passwordRow->addWidget(password, 1);
    passwordRow->addWidget(choosePassword);
    form->addRow(ui("Password file:"), passwordRow);
    form->addRow(note(ui("The password is read from the first line of this file (keep it readable by you only) or "
                         "from MPD_HOST as \"password@host\"; it is never stored in the settings.")));
    layout->addWidget(server);
    layout->addStretch(1);
    return page(layout);
}

// Opens a dialog whose result goes into the field. An empty title asks for an existing folder, any
// other title for an existing file. The call returns at once and the choice arrives later by
// signal.
void PreferencesWindowController::chooseFile(QLineEdit *field, const QString &title)
{
    // Both "Choose…" buttons share this one dialog. While it is open a further request only brings
    // it to the front, even if it came from the other button.
    if (_fileDialog) {
        _fileDialog->raise();
        return;
    }
    const bool folder = title.isEmpty();
    auto *dialog = new QFileDialog(this, folder ? ui("Choose Music Folder") : title);
    dialog->setObjectName("preferencesFileDialog");
    dialog->setFileMode(folder ? QFileDialog::Directory : QFileDialog::ExistingFile);
    if (folder)
        dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Setting the field's text fires its textChanged signal, which stores the path. A cancelled
    // dialog sends no fileSelected, so the field and the default keep their values.
    connect(dialog, &QFileDialog::fileSelected, field, &QLineEdit::setText);
    // The dialog deletes itself when closed, and the QPointer then turns null by itself, which
    // lets the next request open a new one. A plain pointer would dangle here.
    _fileDialog = dialog;
    dialog->open();
}

QWidget *PreferencesWindowController::buildQueuePage()
{
    auto *layout = new QVBoxLayout;
    layout->addWidget(checkBox("keepFilesInQueueAfterEncoding", ui("Keep files in the queue after encoding them")));
    layout->addWidget(
        checkBox("keepFilesInQueueAfterWritingMetadata", ui("Keep files in the queue after updating their metadata")));
    layout->addStretch(1);
    return page(layout);
}

QWidget *PreferencesWindowController::buildAlbumArtworkPage()
{
    auto *layout = new QVBoxLayout;
    layout->addWidget(checkBox("saveAlbumArtworkToFile", ui("Save the album artwork beside each output file as:")));
    auto *saveRow = new QHBoxLayout;
    QLineEdit *saveName = lineEdit("albumArtworkFileName");
    _specifierFields[ArtworkFileNameField] = saveName;
    saveRow->addWidget(saveName, 1);
    saveRow->addWidget(specifierMenu(ArtworkFileNameField));
    layout->addLayout(saveRow);
    layout->addWidget(
        checkBox("readAlbumArtworkFromFile", ui("Take the album artwork from a picture beside the source named:")));
    auto *readRow = new QHBoxLayout;
    QLineEdit *readName = lineEdit("readAlbumArtworkFileName");
    _specifierFields[ArtworkReadNameField] = readName;
    readRow->addWidget(readName, 1);
    readRow->addWidget(specifierMenu(ArtworkReadNameField));
    layout->addLayout(readRow);
    layout->addWidget(note(ui("\"*\" stands for any run of characters and \"?\" for one.")));
    layout->addStretch(1);
    return page(layout);
}

QWidget *PreferencesWindowController::buildMetadataPage()
{
    auto *layout = new QVBoxLayout;
    layout->addWidget(checkBox("writeMetadata", ui("Write metadata into new files")));
    layout->addWidget(checkBox("writeEncodedByMetadataTag", ui("Write the \"encoded by\" tag")));
    layout->addWidget(
        checkBox("fallbackOnFilenameWhenTitleIsMissing", ui("Take the title from the file name when a file has none")));
    layout->addWidget(
        checkBox("writeFormatStringToComments", ui("Write this text into the comments instead of the source's:")));
    auto *commentsRow = new QHBoxLayout;
    // Return makes a new line: the text may span several.
    auto *comments = new QPlainTextEdit(defaults().stringForKey("commentsFormatString"));
    comments->setObjectName("commentsFormatString");
    // Tab moves on to the next control instead of entering a tab character, so the page can still
    // be walked through with the keyboard.
    comments->setTabChangesFocus(true);
    // Room for about four lines plus 12 pixels for frame and margins: a line spacing of 17 gives
    // 17 × 4 + 12 = 80 pixels. Longer texts scroll.
    comments->setFixedHeight(comments->fontMetrics().lineSpacing() * 4 + 12);
    // Does for this multi-line field what lineEdit does for the others. The signal carries no
    // text, so the slot asks the field for it, line breaks included.
    connect(comments, &QPlainTextEdit::textChanged, this,
            [comments] { defaults().setObject("commentsFormatString", comments->toPlainText()); });
    _specifierFields[CommentsField] = comments;
    commentsRow->addWidget(comments, 1);
    commentsRow->addWidget(specifierMenu(CommentsField), 0, Qt::AlignTop);
    layout->addLayout(commentsRow);

    auto *mp3 = new QGroupBox(ui("MP3 Tags"));
    auto *mp3Layout = new QVBoxLayout(mp3);
    mp3Layout->addWidget(checkBox("writeMP3ID3v2Tag", ui("ID3v2")));
    // The stored numbers do not follow the order of the entries: the second one stores 4. The menu
    // finds its entry by value, so entries may be moved, but each number must stay with its title
    // or existing settings change their meaning.
    mp3Layout->addWidget(menu("WriteMP3ID3v2TagVersion", {{ui("ID3v2.4, UTF-8"), 1},
                                                          {ui("ID3v2.4, UTF-16"), 4},
                                                          {ui("ID3v2.4, ISO-8859-1"), 5},
                                                          {ui("ID3v2.3, UTF-16"), 2},
                                                          {ui("ID3v2.3, ISO-8859-1"), 3}}));
    mp3Layout->addWidget(checkBox("writeMP3ID3v1Tag", ui("ID3v1")));
    mp3Layout->addWidget(checkBox("writeMP3ApeTag", ui("APE")));
    layout->addWidget(mp3);
    layout->addWidget(
        checkBox("preserveBroadcastWavData", ui("Carry the broadcast-WAVE chunk into WAVE output files")));
    layout->addStretch(1);
    return page(layout);
}

QWidget *PreferencesWindowController::buildErrorLogPage()
{
    auto *layout = new QVBoxLayout;
    layout->addWidget(checkBox("showLogOnError", ui("Show the error log when a file fails")));
    auto *form = new QFormLayout;
    QLineEdit *address = lineEdit("errorReportEmailAddress");
    address->setPlaceholderText(ui("name@example.org"));
    form->addRow(ui("Send error reports to:"), address);
    layout->addLayout(form);
    layout->addStretch(1);
    return page(layout);
}

QWidget *PreferencesWindowController::buildDSDPage()
{
    auto *layout = new QVBoxLayout;
    auto *form = new QFormLayout;
    _decimation = menu("dsd_decimation", {{"8", 8}, {"16", 16}, {"32", 32}});
    // dsdDecimationDidChange takes the value from the menu itself, so unlike the slots of the
    // general page it does not depend on the default having been stored first.
    connect(_decimation, &QComboBox::activated, this, &PreferencesWindowController::dsdDecimationDidChange);
    form->addRow(ui("Decimation:"), _decimation);
    auto *gain = new QDoubleSpinBox;
    gain->setObjectName("dsd_gain");
    // Set before the value, which is clamped to it: a stored gain of 7 is shown as 6. The default
    // itself stays as it is until the user changes the gain, since the signal is connected only
    // afterwards.
    gain->setRange(0, 6);
    gain->setSingleStep(0.5);
    gain->setDecimals(1);
    gain->setSuffix(" dB");
    gain->setValue(defaults().doubleForKey("dsd_gain"));
    connect(gain, &QDoubleSpinBox::valueChanged, this, [](double value) { defaults().setObject("dsd_gain", value); });
    form->addRow(ui("Gain:"), gain);
    layout->addLayout(form);
    // One label for each of the two DSD rates, in the order in which dsdPreviewTexts returns them.
    // They stay empty until the constructor calls dsdDecimationDidChange.
    for (int i = 0; i < 2; ++i) {
        _dsdPreview[i] = new QLabel;
        _dsdPreview[i]->setObjectName(QString("dsdPreview%1").arg(i));
        layout->addWidget(_dsdPreview[i]);
    }
    layout->addStretch(1);
    return page(layout);
}

void PreferencesWindowController::switchView(int tag)
{
    if (tag < 0 || tag >= PageCount)
        tag = GeneralPage;
    // Kept after the correction above, so currentTag always names a page that exists.
    _currentTag = tag;
    for (QAction *action : _pageActions->actions())
        if (action->data().toInt() == tag)
            action->setChecked(true);
    // Only the shown page counts towards the window's size.
    for (int i = 0; i < _pages->count(); ++i)
        _pages->widget(i)->setSizePolicy(i == tag ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                                         i == tag ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    _pages->setCurrentIndex(tag);
    // Makes the layout drop its cached size, so that the size hints read below are those of the
    // new page.
    _pages->updateGeometry();
    // There is nothing to watch while the window is hidden, so it takes its new size directly.
    if (!isVisible()) {
        resize(sizeHint());
        return;
    }
    // The top edge stays in place; Shift shows the change slowly.
    QRect target = geometry();
    // Setting the size of a rectangle leaves its top left corner alone, so the window grows or
    // shrinks to the right and downwards. The size never falls below the minimum hint, as the
    // animation sets the geometry directly.
    target.setSize(sizeHint().expandedTo(minimumSizeHint()));
    auto *animation = new QPropertyAnimation(this, "geometry", this);
    animation->setDuration(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier ? 1000 : 100);
    // Starts from the geometry of this moment, so a page chosen while the window is still moving
    // carries on from where it is instead of jumping.
    animation->setStartValue(geometry());
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Uses the same fallback as switchView, so a tag always gives the page that switchView would show
// for it. The widget remains owned by the stack.
QWidget *PreferencesWindowController::viewForTag(int tag) const
{
    if (tag < 0 || tag >= PageCount)
        tag = GeneralPage;
    return _pages->widget(tag);
}

void PreferencesWindowController::configureCheckboxes()
{
    // The folder choice is asked of the popup, the two options of the defaults. Whoever calls this
    // after changing an option must have stored it first.
    const bool sameAsSource = _folderPopup->chooser().selectedTag() == OutputFolderChooser::SameAsSourceItem;
    const bool preserve = defaults().boolForKey("preserveInputFileDirectoryStructure");
    const bool custom = defaults().boolForKey("useCustomNamingScheme");
    // Only the enabled state changes. A disabled box keeps its check mark and its stored value, so
    // going back to a separate folder brings the earlier choice back.
    _preserveStructure->setEnabled(!sameAsSource);
    _openOutputFolder->setEnabled(!sameAsSource);
    // A kept folder structure rules out a naming scheme, but only with a separate output folder.
    // With the structure option on and a separate folder, the scheme is disabled; choosing "same
    // as source" enables it again, although the structure option is still stored as on.
    const bool namingAllowed = !preserve || sameAsSource;
    _useCustomScheme->setEnabled(namingAllowed);
    // The type is spelled out because the list mixes pointers to different widget classes, from
    // which no common element type could be deduced.
    for (QWidget *control : std::initializer_list<QWidget *>{_specifierMenus[NamingSchemeField], _scheme, _useTwoDigits,
                                                             _renameAfterUpdate})
        control->setEnabled(namingAllowed && custom);
}

void PreferencesWindowController::insertFormatSpecifier(SpecifierField field, int tag)
{
    const QString specifier = FormatSpecifiers::formatSpecifierForTag(tag);
    // Null for a field that was never registered. Both casts below then give null as well, and no
    // text is changed.
    QWidget *target = _specifierFields[field];
    // Asks the window which of its widgets holds the focus, not the field whether it has it: the
    // window remembers this even while another window is active. The answer decides between
    // inserting at the cursor and replacing the whole text.
    const bool editing = target && target->window()->focusWidget() == target;
    if (auto *line = qobject_cast<QLineEdit *>(target)) {
        if (editing)
            line->insert(specifier);
        else
            line->setText(specifier);
    } else if (auto *text = qobject_cast<QPlainTextEdit *>(target)) {
        // The cursor is a copy, but inserting through it edits the document itself and replaces a
        // selection, just as insert() does for a single line.
        if (editing)
            text->textCursor().insertText(specifier);
        else
            text->setPlainText(specifier);
    }
    namingSchemeChanged();
}

QString PreferencesWindowController::previewForScheme(const QString &scheme, const NamingOptions &options)
{
    const std::shared_ptr<AudioMetadata> record = sampleRecord();
    const std::shared_ptr<EncoderSettings> settings = sampleSettings();
    // Kept in a local variable because its address is passed on; it has to live until the
    // expansion has returned.
    const OutputFormatFacts facts = settings->namingFacts();
    return expandFormatSpecifiers(scheme, record.get(), &facts, sampleSourcePath(*record), true, options) + "." +
           settings->extension();
}

void PreferencesWindowController::namingSchemeChanged()
{
    // The scheme field is connected before the preview label is created, so a call may come while
    // the page is still being built.
    if (!_schemePreview || !_scheme)
        return;
    // Takes the text from the field but the options from the defaults, so a control that changes
    // an option must store it before it calls this.
    _schemePreview->setText(previewForScheme(_scheme->text(), NamingOptions::fromUserDefaults()));
}

QString PreferencesWindowController::namingSchemePreviewText() const
{
    return _schemePreview->text();
}

QStringList PreferencesWindowController::dsdPreviewTexts(int decimation)
{
    // A menu without a current entry gives 0 here. Returning two empty texts avoids the division
    // by zero and still fills both labels.
    if (decimation < 1)
        return {QString(), QString()};
    // At a decimation of 8, 2822400 / 8 = 352800 Hz is shown as 352.8 kHz and 5644800 / 8 = 705600
    // Hz as 705.6 kHz. The division is between integers and drops a remainder, but the menu's
    // values 8, 16 and 32 divide both rates exactly.
    return {formatString(ui("Output sample rate for 2.8224MHz DSD files will be %0.1fkHz"),
                         {double(2822400 / decimation) * 0.001}),
            formatString(ui("Output sample rate for 5.6448MHz DSD files will be %0.1fkHz"),
                         {double(5644800 / decimation) * 0.001})};
}

void PreferencesWindowController::dsdDecimationDidChange()
{
    const QStringList texts = dsdPreviewTexts(_decimation->currentData().toInt());
    for (int i = 0; i < 2; ++i)
        _dsdPreview[i]->setText(texts.value(i));
}

QStringList PreferencesWindowController::dsdPreview() const
{
    return {_dsdPreview[0]->text(), _dsdPreview[1]->text()};
}

int PreferencesWindowController::processorCount()
{
    // At least 1, so the menu always has an entry and a valid count exists to fall back on.
    return std::max(1, QThread::idealThreadCount());
}

int PreferencesWindowController::maxEncoders() const
{
    return _maxEncoders->currentText().toInt();
}

void PreferencesWindowController::setMaxEncoders(int count)
{
    // The count must lie between 1 and processorCount(). A count of 0 gives index −1, which clears
    // the selection, and maxEncoders then returns 0. Nothing is stored here; callers who want the
    // count kept write the default themselves.
    _maxEncoders->setCurrentIndex(count - 1);
}

bool PreferencesWindowController::isDarkMode() const
{
    return Appearance::isDarkMode(palette());
}

void PreferencesWindowController::applyAppearance()
{
    // The preview reads as a hint below its field in either mode.
    QPalette preview = _schemePreview->palette();
    // A colour set this way is fixed and no longer follows the window's palette, which is why
    // changeEvent has to call this again after each palette change.
    preview.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
    _schemePreview->setPalette(preview);
}

void PreferencesWindowController::changeEvent(QEvent *event)
{
    // applyAppearance changes the palette of the label only, not that of the window, so it does
    // not bring on another palette event here.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        applyAppearance();
    QMainWindow::changeEvent(event);
}

void PreferencesWindowController::saveGeometryToDefaults()
{
    WindowState::saveGeometry(*this, kGeometryKey);
}

void PreferencesWindowController::closeEvent(QCloseEvent *event)
{
    // Saved before the base class handles the event, while the window is still in the place where
    // the user left it.
    saveGeometryToDefaults();
    QMainWindow::closeEvent(event);
}
