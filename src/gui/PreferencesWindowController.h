// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "naming/NamingScheme.h"

#include <QFileDialog>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <array>

class AudioMetadata;
class OutputFolderPopup;
class QAbstractButton;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

// The preferences window: seven pages chosen from its toolbar, whose controls
// are bound straight to the user defaults: every change is stored at once,
// so the next batch (which takes its settings when it starts) runs with it.
// Beyond the one-key controls it keeps the enabling rules between the
// output-folder choice, the folder-structure option and the naming scheme,
// the five "Insert Format Specifier" menus, the live naming-scheme preview
// for a sample track, the DSD rate preview and the maximum-encoders menu.
// Every bound control carries its key as object name.
class PreferencesWindowController : public QMainWindow {
    Q_OBJECT
public:
    // The toolbar's tags; any other tag shows the general page.
    enum Page : int {
        GeneralPage = 0,
        MusicLibraryPage = 1,
        QueuePage = 2,
        AlbumArtworkPage = 3,
        MetadataPage = 4,
        ErrorLogPage = 5,
        DSDPage = 6,
        PageCount = 7,
    };
    // The fields a format-specifier menu inserts into.
    enum SpecifierField : int {
        NamingSchemeField,
        PlaylistNameField,
        ArtworkFileNameField,
        ArtworkReadNameField,
        CommentsField,
        SpecifierFieldCount,
    };
    static constexpr const char *kGeometryKey = "preferencesWindowGeometry";

    explicit PreferencesWindowController(QWidget *parent = nullptr);
    ~PreferencesWindowController() override;

    // Shows the page of a toolbar tag; the window keeps its top edge.
    void switchView(int tag);
    QWidget *viewForTag(int tag) const;
    int currentTag() const { return _currentTag; }

    // Enables the controls that depend on the folder choice, the
    // folder-structure option and the use of the naming scheme.
    void configureCheckboxes();

    // The specifier of a menu tag into the field: at the cursor, replacing
    // the selection, while the field is being edited; otherwise it replaces
    // the field's text. The preview follows.
    void insertFormatSpecifier(SpecifierField field, int tag);
    QPushButton *formatSpecifierMenu(SpecifierField field) const { return _specifierMenus[field]; }

    // Refreshes the preview below the naming scheme.
    void namingSchemeChanged();
    QString namingSchemePreviewText() const;
    // The scheme expanded for the sample track and sample MP3 format, with
    // the sample's extension.
    static QString previewForScheme(const QString &scheme, const NamingOptions &options);

    // The output rates of 2.8224 MHz and 5.6448 MHz DSD at a decimation.
    static QStringList dsdPreviewTexts(int decimation);
    void dsdDecimationDidChange();
    QStringList dsdPreview() const;

    // The maximum-encoders menu: entries 1 to the processor count.
    int maxEncoders() const;
    void setMaxEncoders(int count);
    static int processorCount();

    OutputFolderPopup *outputDirectoryPopUp() const { return _folderPopup; }
    // Whether the window draws in dark mode (from its palette).
    bool isDarkMode() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildGeneralPage();
    QWidget *buildMusicLibraryPage();
    QWidget *buildQueuePage();
    QWidget *buildAlbumArtworkPage();
    QWidget *buildMetadataPage();
    QWidget *buildErrorLogPage();
    QWidget *buildDSDPage();
    void buildToolbar();
    void applyAppearance();
    void saveGeometryToDefaults();

    QCheckBox *checkBox(const char *key, const QString &title);
    QLineEdit *lineEdit(const char *key);
    struct MenuEntry {
        QString title;
        QVariant value;
    };
    QComboBox *menu(const char *key, const QList<MenuEntry> &entries);
    QPushButton *specifierMenu(SpecifierField field);
    void chooseFile(QLineEdit *field, const QString &title);

    QStackedWidget *_pages = nullptr;
    QActionGroup *_pageActions = nullptr;
    int _currentTag = GeneralPage;
    OutputFolderPopup *_folderPopup = nullptr;
    QCheckBox *_preserveStructure = nullptr;
    QCheckBox *_openOutputFolder = nullptr;
    QCheckBox *_useCustomScheme = nullptr;
    QCheckBox *_useTwoDigits = nullptr;
    QCheckBox *_renameAfterUpdate = nullptr;
    QLineEdit *_scheme = nullptr;
    QLabel *_schemePreview = nullptr;
    QComboBox *_maxEncoders = nullptr;
    QComboBox *_decimation = nullptr;
    QLabel *_dsdPreview[2] = {nullptr, nullptr};
    std::array<QWidget *, SpecifierFieldCount> _specifierFields{};
    std::array<QPushButton *, SpecifierFieldCount> _specifierMenus{};
    QPointer<QFileDialog> _fileDialog;
};
