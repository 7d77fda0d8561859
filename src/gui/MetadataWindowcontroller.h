// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "gui/ZNAlbumArtworkDropView.h"
#include "metadata/RecordFieldAccess.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <memory>

class AlbumArtwork;
class FileEncodeOperation;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class ZNTextField;

// The metadata window: the tags of the queue rows selected in the main
// window, edited in place. A field shows the value when every selected
// record agrees and a "Multiple Values" placeholder otherwise; what the user
// types goes to the field of every selected record, and a field the user
// leaves alone stays as each record has it. Number fields keep digits only.
// The window only changes the in-memory records: a batch (an encode or
// "Update Metadata") writes them into files. Four tabs: the main fields with
// the artwork area, more fields, the lyrics and the file information. The
// artwork area shows the selection's common picture, or asks for one; a
// picture file, a link to one or image data dropped on it becomes the
// artwork of every selected record.
class MetadataWindowcontroller : public QMainWindow, public ZNAlbumArtworkDropViewDelegate {
    Q_OBJECT
public:
    using Jobs = QList<std::shared_ptr<FileEncodeOperation>>;
    enum Tab : int { MetadataTab = 0, MoreTab = 1, LyricsTab = 2, FileInformationTab = 3 };
    static constexpr const char *kGeometryKey = "metadataWindowGeometry";
    // JPEG quality of dropped image data (0.8 of the best).
    static constexpr int kDroppedImageQuality = 80;

    explicit MetadataWindowcontroller(QWidget *parent = nullptr);
    ~MetadataWindowcontroller() override;

    // The selected jobs, in queue order, whose records are loaded. While the
    // main window reads the records of a new selection the window keeps
    // showing (and editing) the previous one.
    void setSelectedJobs(const Jobs &jobs);
    const Jobs &selectedJobs() const { return _jobs; }

    void switchToMetadataWindowTab(int index);
    // Asks the main window for the next or previous row, then puts the
    // focus back where the user was typing.
    void nextButtonPressed();
    void previousButtonPressed();
    // Draws every field and the artwork area from the selection again.
    void refreshFields();
    // Draws the artwork area from the selection.
    void refreshDisplay();
    void clearSelectedAlbumArtwork();
    // The user removed the picture from the image view.
    void albumArtworkImageViewDidChange();

    // Text-field delegate messages.
    void controlDidBecomeFirstResponder(QWidget *control);
    void controlTextDidChange(ZNTextField *field);
    void controlTextDidEndEditing(ZNTextField *field);

    // The drop view's messages.
    void ZNAlbumArtworkDropViewRecievedFile(ZNAlbumArtworkDropView *view, const QString &path) override;
    void ZNAlbumArtworkDropViewRecievedURL(ZNAlbumArtworkDropView *view, const QString &url) override;
    void ZNAlbumArtworkDropViewRecievedImageData(ZNAlbumArtworkDropView *view, const QByteArray &data) override;

    // The field editing a record field, by the field's name ("trackTitle").
    ZNTextField *field(const QString &name) const;
    QCheckBox *compilationCheckBox() const { return _compilation; }
    QPlainTextEdit *lyricsTextView() const { return _lyrics; }
    QTabWidget *metadataTabView() const { return _tabs; }
    QLabel *albumArtworkImageView() const { return _image; }
    QLabel *albumArtworkDropText() const { return _dropText; }
    QLabel *albumArtworkDimensionsTextField() const { return _dimensions; }
    QLabel *albumArtworkDataSizeTextField() const { return _dataSize; }
    QLabel *albumArtworkDataTypeTextField() const { return _dataType; }
    ZNAlbumArtworkDropView *albumArtworkDropView() const { return _dropView; }
    QWidget *lastSelectedControl() const { return _lastSelectedControl; }
    QPushButton *updateMetadataButton() const { return _updateButton; }
    // What the file-information tab shows for a record field ("sourceLength").
    QString fileInformation(const QString &name) const;
    static QString multipleValuesPlaceholder();
    bool isDarkMode() const;

Q_SIGNALS:
    void selectNextItemRequested();
    void selectPreviousItemRequested();
    void updateMetadataRequested();
    // A dropped file or link was no picture: the records stayed as they were.
    void artworkRefused();
    // The records of the selection changed (an edit or a drop).
    void recordsEdited();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct EditField {
        const char *name;
        const char *label;
        RecordField field;
        int tag; // the number fields' tags are 6 and 9-13
    };
    static const QList<EditField> &editFields();
    QWidget *buildMetadataTab();
    QWidget *buildMoreTab();
    QWidget *buildLyricsTab();
    QWidget *buildFileInformationTab();
    QWidget *buildArtworkArea();
    ZNTextField *makeField(const EditField &field);
    void applyField(const EditField &field, const QString &text);
    void applyLyrics();
    void applyCompilation();
    void setArtworkOnSelection(const std::shared_ptr<AlbumArtwork> &artwork);
    void refreshFileInformation();
    void applyAppearance();
    void refused();
    static bool isNumberTag(int tag);

    Jobs _jobs;
    bool _refreshing = false;
    QTabWidget *_tabs = nullptr;
    QList<QPair<EditField, ZNTextField *>> _fields;
    QCheckBox *_compilation = nullptr;
    QPlainTextEdit *_lyrics = nullptr;
    ZNAlbumArtworkDropView *_dropView = nullptr;
    QLabel *_image = nullptr;
    QLabel *_dropText = nullptr;
    QLabel *_dimensions = nullptr;
    QLabel *_dataSize = nullptr;
    QLabel *_dataType = nullptr;
    QList<QPair<QString, QLabel *>> _information;
    QPointer<QWidget> _lastSelectedControl;
    QPushButton *_updateButton = nullptr;
};
