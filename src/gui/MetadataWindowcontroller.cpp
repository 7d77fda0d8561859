// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/MetadataWindowcontroller.h"

#include "conversion/FileEncodeOperation.h"
#include "gui/Appearance.h"
#include "gui/WindowState.h"
#include "gui/ZNTextField.h"
#include "metadata/AlbumArtwork.h"
#include "metadata/AudioMetadata.h"
#include "naming/BitrateFormatter.h"
#include "naming/FileSizeFormatter.h"
#include "naming/SampleRateFormatter.h"
#include "naming/SecondsFormatter.h"
#include "platform/Format.h"
#include "platform/Localization.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Shows the metadata of the selected jobs in four tabs and writes the user's edits back to all of
// them. setSelectedJobs() stores the jobs and refreshFields() fills the widgets from their
// records, with a "Multiple Values" hint where the records differ. Edits go the other way at once:
// a widget's signal leads to an apply method, which changes the record of each job in _jobs and
// emits recordsEdited. The _refreshing flag keeps text that refreshFields() puts into the lyrics
// view from being written back as an edit. Moving through the queue and updating files are only
// requested by signal.
QString ui(const char *text)
{
    return localizedString(text, "UI");
}

constexpr int kArtworkSide = 220;

// One line of the file-information tab: what it shows of a job and its record.
struct InformationLine {
    const char *name;
    const char *label;
    // Gives the finished text for display, empty when the record has no such value. A plain
    // function pointer, so the lambdas in the table cannot capture anything.
    QString (*value)(const FileEncodeOperation &, const AudioMetadata &);
};

QString textOf(const std::optional<QString> &text)
{
    return text.value_or(QString());
}

QString numberOf(const std::optional<long long> &number)
{
    return number ? QString::number(*number) : QString();
}

// The order here is the order of the lines on the tab. refreshFileInformation() pairs this table
// with _information by index, so both must keep the same order and length.
const InformationLine kInformation[] = {
    {"sourceLocation", "File:", [](const FileEncodeOperation &job, const AudioMetadata &) { return job.inFilePath(); }},
    {"sourceKind", "Kind:", [](const FileEncodeOperation &, const AudioMetadata &m) { return textOf(m.sourceKind()); }},
    {"sourceFormat",
     "Format:", [](const FileEncodeOperation &, const AudioMetadata &m) { return textOf(m.sourceFormat()); }},
    {"sourceLength", "Length:",
     [](const FileEncodeOperation &, const AudioMetadata &m) {
         const std::optional<double> length = m.sourceLength();
         return length ? SecondsFormatter::stringForObjectValue(*length) : QString();
     }},
    {"sourceFileSize", "Size:",
     [](const FileEncodeOperation &, const AudioMetadata &m) {
         const std::optional<long long> size = m.sourceFileSize();
         return size ? FileSizeFormatter::stringForObjectValue(*size) : QString();
     }},
    {"sourceBitrate", "Bitrate:",
     [](const FileEncodeOperation &, const AudioMetadata &m) {
         const std::optional<long long> bitrate = m.sourceBitrate();
         return bitrate ? BitrateFormatter::stringForObjectValue(double(*bitrate)) : QString();
     }},
    {"sourceBitrateMode", "Bitrate mode:",
     [](const FileEncodeOperation &, const AudioMetadata &m) { return textOf(m.sourceBitrateMode()); }},
    {"sourceSampleRate", "Sample rate:",
     [](const FileEncodeOperation &, const AudioMetadata &m) {
         const std::optional<long long> rate = m.sourceSampleRate();
         return rate ? SampleRateFormatter::stringForObjectValue(double(*rate)) : QString();
     }},
    {"sourceSampleSize", "Sample size:",
     [](const FileEncodeOperation &, const AudioMetadata &m) {
         const std::optional<long long> bits = m.sourceSampleSize();
         return bits ? formatString(ui("%ld bits"), {*bits}) : QString();
     }},
    {"sourceChannels",
     "Channels:", [](const FileEncodeOperation &, const AudioMetadata &m) { return numberOf(m.sourceChannels()); }},
    {"sourceChannelMode", "Channel mode:",
     [](const FileEncodeOperation &, const AudioMetadata &m) { return textOf(m.sourceChannelMode()); }},
    {"sourceTagFormat",
     "Tags:", [](const FileEncodeOperation &, const AudioMetadata &m) { return textOf(m.sourceTagFormat()); }},
    {"sourceEncodedWith", "Encoded with:",
     [](const FileEncodeOperation &, const AudioMetadata &m) { return textOf(m.sourceEncodedWith()); }},
    {"sourceDateModified", "Modified:",
     [](const FileEncodeOperation &, const AudioMetadata &m) {
         const std::optional<QDateTime> date = m.sourceDateModified();
         return date ? QLocale().toString(*date, QLocale::ShortFormat) : QString();
     }},
};

// Image data as JPEG bytes; transparent parts turn white rather than black.
QByteArray jpegBytes(const QImage &image, int quality)
{
    // RGB32 has no alpha channel, so whatever the picture leaves uncovered keeps the white fill.
    QImage opaque(image.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    {
        // The inner block ends the painter before the image is saved, so the drawing is complete
        // and the image is no longer being painted on.
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // An empty result reports failure; the caller then leaves the artwork as it was.
    if (!buffer.open(QIODevice::WriteOnly) || !opaque.save(&buffer, "JPEG", quality))
        return {};
    return bytes;
}

} // namespace

// The table behind every text field, built on the first call. The tab builders pick entries by
// name, and the name also becomes the widget's object name and the key for field(). The last
// number is the tag isNumberTag() tests; it does not follow the list order, as the year has 6 but
// stands after the grouping with 8.
const QList<MetadataWindowcontroller::EditField> &MetadataWindowcontroller::editFields()
{
    static const QList<EditField> fields = {
        {"trackTitle", "Title:", RecordField::trackTitle, 1},
        {"trackArtist", "Artist:", RecordField::trackArtist, 2},
        {"albumArtist", "Album Artist:", RecordField::albumArtist, 3},
        {"albumTitle", "Album:", RecordField::albumTitle, 4},
        {"trackComposer", "Composer:", RecordField::trackComposer, 5},
        {"trackGenre", "Genre:", RecordField::trackGenre, 7},
        {"grouping", "Grouping:", RecordField::grouping, 8},
        {"trackYear", "Year:", RecordField::trackYear, 6},
        {"trackNumber", "Track:", RecordField::trackNumber, 9},
        {"totalTracks", "of", RecordField::totalTracks, 10},
        {"discNumber", "Disc:", RecordField::discNumber, 11},
        {"discTotal", "of", RecordField::discTotal, 12},
        {"bpm", "BPM:", RecordField::bpm, 13},
        {"trackComment", "Comment:", RecordField::trackComment, 14},
        {"trackCopyright", "Copyright:", RecordField::trackCopyright, 15},
        {"ISRC", "ISRC:", RecordField::ISRC, 16},
        {"key", "Key:", RecordField::key, 17},
    };
    return fields;
}

bool MetadataWindowcontroller::isNumberTag(int tag)
{
    // Tag 6 is the year, and 9 to 13 are the track and disc numbers with their totals and the BPM.
    // So 8 (grouping) and 14 (comment) take free text. A field given a new tag in this range gets
    // the digit filter and the narrow width.
    return tag == 6 || (tag >= 9 && tag <= 13);
}

QString MetadataWindowcontroller::multipleValuesPlaceholder()
{
    return ui("Multiple Values");
}

MetadataWindowcontroller::MetadataWindowcontroller(QWidget *parent) : QMainWindow(parent, Qt::Window)
{
    setObjectName("metadataWindow");
    setWindowTitle(ui("Metadata"));

    _tabs = new QTabWidget;
    _tabs->setObjectName("metadataTabView");
    // The order of the tabs must match the Tab values: switchToMetadataWindowTab() takes a plain
    // index, and the Next and Previous handlers compare the current index with LyricsTab.
    _tabs->addTab(buildMetadataTab(), ui("Metadata"));
    _tabs->addTab(buildMoreTab(), ui("More"));
    _tabs->addTab(buildLyricsTab(), ui("Lyrics"));
    _tabs->addTab(buildFileInformationTab(), ui("File Information"));

    auto *previous = new QPushButton(style()->standardIcon(QStyle::SP_ArrowUp), ui("Previous"));
    previous->setObjectName("previousButton");
    // Without focus of its own, the button leaves the cursor in the field being edited when it is
    // clicked.
    previous->setFocusPolicy(Qt::NoFocus);
    previous->setToolTip(ui("The previous file of the queue (Ctrl+Up)"));
    auto *next = new QPushButton(style()->standardIcon(QStyle::SP_ArrowDown), ui("Next"));
    next->setObjectName("nextButton");
    next->setFocusPolicy(Qt::NoFocus);
    next->setToolTip(ui("The next file of the queue (Ctrl+Down)"));
    _updateButton = new QPushButton(ui("Update Metadata"));
    _updateButton->setObjectName("updateMetadataButton");
    _updateButton->setToolTip(ui("Write the edited tags into the queued files, without encoding (Ctrl+Shift+E)"));
    connect(previous, &QPushButton::clicked, this, &MetadataWindowcontroller::previousButtonPressed);
    connect(next, &QPushButton::clicked, this, &MetadataWindowcontroller::nextButtonPressed);
    // Signal to signal: the window writes no files itself but passes the request on to whoever
    // listens.
    connect(_updateButton, &QPushButton::clicked, this, &MetadataWindowcontroller::updateMetadataRequested);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(previous);
    buttons->addWidget(next);
    buttons->addStretch(1);
    buttons->addWidget(_updateButton);

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->addWidget(_tabs, 1);
    layout->addLayout(buttons);
    setCentralWidget(central);

    const struct {
        QKeySequence keys;
        void (MetadataWindowcontroller::*slot)();
    } shortcuts[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_Down), &MetadataWindowcontroller::nextButtonPressed},
        {QKeySequence(Qt::CTRL | Qt::Key_Up), &MetadataWindowcontroller::previousButtonPressed},
    };
    for (const auto &shortcut : shortcuts) {
        auto *action = new QAction(this);
        action->setShortcut(shortcut.keys);
        connect(action, &QAction::triggered, this, shortcut.slot);
        // An action's shortcut works only once the action belongs to a widget; added to the
        // window, it works whichever control inside has the focus.
        addAction(action);
    }
    auto *update = new QAction(this);
    update->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    connect(update, &QAction::triggered, this, &MetadataWindowcontroller::updateMetadataRequested);
    addAction(update);
    auto *close = new QAction(this);
    close->setShortcut(QKeySequence::Close);
    connect(close, &QAction::triggered, this, &QWidget::close);
    addAction(close);

    resize(720, 460);
    // Comes after resize(), so that a stored geometry replaces the default size.
    WindowState::restoreGeometry(*this, kGeometryKey);
    // This and refreshFields() reach into widgets of all the tabs, so they have to come after the
    // tabs are built. With no jobs yet, the refresh disables the fields and shows "Nothing
    // Selected".
    applyAppearance();
    refreshFields();
}

MetadataWindowcontroller::~MetadataWindowcontroller()
{
    // The fields outlive this part of the window and still report their
    // last focus change while the widgets go.
    for (const auto &entry : _fields)
        disconnect(entry.second, nullptr, this, nullptr);
    disconnect(_lyrics, nullptr, this, nullptr);
    _fields.clear();
}

ZNTextField *MetadataWindowcontroller::makeField(const EditField &field)
{
    auto *edit = new ZNTextField;
    edit->setObjectName(field.name);
    edit->setProperty("layoutTag", field.tag);
    if (isNumberTag(field.tag))
        edit->setMaximumWidth(64);
    connect(edit, &ZNTextField::didBecomeFirstResponder, this,
            &MetadataWindowcontroller::controlDidBecomeFirstResponder);
    // textEdited comes from the user's typing and not from setText(), so filling the fields in
    // refreshFields() writes nothing to the records.
    connect(edit, &QLineEdit::textEdited, this, [this, edit] { controlTextDidChange(edit); });
    // Sent on Return and when the field loses the focus, even if nothing was typed;
    // controlTextDidEndEditing() sorts that case out.
    connect(edit, &QLineEdit::editingFinished, this, [this, edit] { controlTextDidEndEditing(edit); });
    // Registers the field: refreshFields(), field() and the destructor's disconnect work through
    // this list, so a field made any other way would be missed.
    _fields.append({field, edit});
    return edit;
}

QWidget *MetadataWindowcontroller::buildMetadataTab()
{
    auto *tab = new QWidget;
    auto *form = new QGridLayout;
    int row = 0;
    auto addRow = [&](const char *name) {
        // A name that is not in editFields() adds no row and reports nothing, so a misspelt one
        // shows up only as a missing field.
        for (const EditField &field : editFields())
            if (qstrcmp(field.name, name) == 0) {
                form->addWidget(new QLabel(ui(field.label)), row, 0, Qt::AlignRight);
                // Spans columns 1 to 4, the full width that the paired number fields below divide
                // among themselves.
                form->addWidget(makeField(field), row, 1, 1, 4);
                ++row;
            }
    };
    for (const char *name :
         {"trackTitle", "trackArtist", "albumArtist", "albumTitle", "trackComposer", "trackGenre", "grouping"})
        addRow(name);
    // The numbers two to a line: "Track 3 of 12".
    auto addPair = [&](const char *first, const char *second) {
        // The first label and field take columns 0 and 1, the second pair columns 2 and 3. A null
        // second name leaves its half of the line empty, as for the year and the BPM.
        int column = 0;
        for (const char *name : {first, second}) {
            for (const EditField &field : editFields())
                if (name && qstrcmp(field.name, name) == 0) {
                    auto *label = new QLabel(ui(field.label));
                    form->addWidget(label, row, column, column == 0 ? Qt::AlignRight : Qt::Alignment());
                    form->addWidget(makeField(field), row, column + 1);
                }
            column += 2;
        }
        ++row;
    };
    addPair("trackNumber", "totalTracks");
    addPair("discNumber", "discTotal");
    addPair("trackYear", nullptr);
    addPair("bpm", nullptr);
    // Column 4 takes the spare width, which keeps the number pairs together on the left. The row
    // after the last one does the same for the height, holding the form at the top.
    form->setColumnStretch(4, 1);
    form->setRowStretch(row, 1);

    auto *layout = new QHBoxLayout(tab);
    layout->addLayout(form, 1);
    layout->addWidget(buildArtworkArea(), 0, Qt::AlignTop);
    return tab;
}

QWidget *MetadataWindowcontroller::buildMoreTab()
{
    auto *tab = new QWidget;
    auto *form = new QFormLayout(tab);
    for (const char *name : {"trackComment", "trackCopyright", "ISRC", "key"})
        for (const EditField &field : editFields())
            if (qstrcmp(field.name, name) == 0)
                form->addRow(ui(field.label), makeField(field));
    _compilation = new QCheckBox(ui("Part of a compilation"));
    _compilation->setObjectName("partOfACompilation");
    // clicked is sent for the user's clicks but not for setCheckState(), so a refresh does not
    // write the flag into the records.
    connect(_compilation, &QCheckBox::clicked, this, &MetadataWindowcontroller::applyCompilation);
    form->addRow(QString(), _compilation);
    return tab;
}

QWidget *MetadataWindowcontroller::buildLyricsTab()
{
    auto *tab = new QWidget;
    auto *layout = new QVBoxLayout(tab);
    _lyrics = new QPlainTextEdit;
    _lyrics->setObjectName("lyricsTextView");
    // Unlike textEdited of the line edits, textChanged is also sent when the program sets the
    // text; applyLyrics() therefore checks _refreshing.
    connect(_lyrics, &QPlainTextEdit::textChanged, this, &MetadataWindowcontroller::applyLyrics);
    layout->addWidget(_lyrics);
    return tab;
}

QWidget *MetadataWindowcontroller::buildFileInformationTab()
{
    auto *tab = new QWidget;
    auto *form = new QFormLayout(tab);
    for (const InformationLine &line : kInformation) {
        auto *value = new QLabel;
        value->setObjectName(line.name);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setWordWrap(true);
        form->addRow(ui(line.label), value);
        // Appended in table order, which refreshFileInformation() relies on.
        _information.append({QString::fromLatin1(line.name), value});
    }
    return tab;
}

QWidget *MetadataWindowcontroller::buildArtworkArea()
{
    _dropView = new ZNAlbumArtworkDropView;
    _dropView->setObjectName("albumArtworkDropView");
    _dropView->setDelegate(this);
    // A click gives the view the keyboard focus, which it needs for the Delete key to arrive;
    // eventFilter() then handles the key.
    _dropView->setFocusPolicy(Qt::ClickFocus);
    _dropView->installEventFilter(this);
    _dropView->setToolTip(ui("Drop a picture here; Delete removes it"));

    _image = new QLabel;
    _image->setObjectName("albumArtworkImageView");
    _image->setFixedSize(kArtworkSide, kArtworkSide);
    _image->setAlignment(Qt::AlignCenter);
    _image->setFrameShape(QFrame::StyledPanel);
    // The label covers much of the drop view; by not taking drops itself, it lets them go to the
    // view around it.
    _image->setAcceptDrops(false);
    _dropText = new QLabel(_image);
    _dropText->setObjectName("albumArtworkDropText");
    _dropText->setAlignment(Qt::AlignCenter);
    _dropText->setWordWrap(true);
    // A child of the picture label, laid over it with 8 pixels free on either side: 220 - 16 = 204
    // wide.
    _dropText->setGeometry(8, 0, kArtworkSide - 16, kArtworkSide);
    _dropText->setAttribute(Qt::WA_TransparentForMouseEvents);

    _dimensions = new QLabel;
    _dimensions->setObjectName("albumArtworkDimensionsTextField");
    _dataSize = new QLabel;
    _dataSize->setObjectName("albumArtworkDataSizeTextField");
    _dataType = new QLabel;
    _dataType->setObjectName("albumArtworkDataTypeTextField");

    auto *layout = new QVBoxLayout(_dropView);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_image);
    for (QLabel *label : {_dimensions, _dataSize, _dataType}) {
        label->setAlignment(Qt::AlignHCenter);
        layout->addWidget(label);
    }
    layout->addStretch(1);
    return _dropView;
}

ZNTextField *MetadataWindowcontroller::field(const QString &name) const
{
    // Only fields that a tab has built are found; for any other name the result is null, which
    // callers must check.
    for (const auto &[description, edit] : _fields)
        if (name == QLatin1String(description.name))
            return edit;
    return nullptr;
}

void MetadataWindowcontroller::setSelectedJobs(const Jobs &jobs)
{
    // No pending edit has to be saved first, since typing reaches the records of the old selection
    // key by key.
    _jobs = jobs;
    refreshFields();
}

void MetadataWindowcontroller::refreshFields()
{
    // setPlainText() below fires textChanged at once. Without the flag, applyLyrics() would store
    // the shown text in every selected record, and where the lyrics differ that text is empty, so
    // they would all be lost.
    _refreshing = true;
    const bool any = !_jobs.isEmpty();
    QList<std::shared_ptr<AudioMetadata>> records;
    for (const auto &job : _jobs)
        records.append(job->metadata());

    // One value when every record agrees, else the placeholder.
    auto common = [&](auto valueOf, QString &value) {
        // No selection counts as agreement on an empty value, so the disabled fields stay blank
        // and show no placeholder.
        if (records.isEmpty()) {
            value.clear();
            return true;
        }
        // The first record sets the value and the first different one ends the search. "Rock" and
        // "Rock" give "Rock" and true; "Rock" and "Jazz" give an empty value and false.
        value = valueOf(*records.first());
        for (qsizetype i = 1; i < records.size(); ++i)
            if (valueOf(*records[i]) != value) {
                value.clear();
                return false;
            }
        return true;
    };
    for (const auto &[description, edit] : _fields) {
        const RecordField recordField = description.field;
        QString value;
        const bool agree = common(
            [recordField](const AudioMetadata &m) {
                // A field with several values is shown as one line, joined with the same separator
                // at which applyField() splits it again.
                return RecordFieldAccess::values(m, recordField).join(AudioMetadata::kValueSeparator);
            },
            value);
        // setText() also resets the field's modified flag, so leaving the field without typing
        // will not write to the newly selected records.
        edit->setText(value);
        edit->setPlaceholderText(agree ? QString() : multipleValuesPlaceholder());
        edit->setEnabled(any);
    }
    QString lyrics;
    const bool lyricsAgree = common([](const AudioMetadata &m) { return m.lyrics().value_or(QString()); }, lyrics);
    _lyrics->setPlainText(lyrics);
    _lyrics->setPlaceholderText(lyricsAgree ? QString() : multipleValuesPlaceholder());
    _lyrics->setEnabled(any);
    // Turned into text so that common() can compare it. A missing flag and false both become
    // empty, so records with either of them agree and show an unchecked box.
    QString compilation;
    const bool compilationAgrees =
        common([](const AudioMetadata &m) { return m.partOfACompilation().value_or(false) ? QString("1") : QString(); },
               compilation);
    // The third state is there only while the records differ; otherwise it has to be switched off
    // again after an earlier mixed selection.
    _compilation->setTristate(!compilationAgrees);
    _compilation->setCheckState(!compilationAgrees      ? Qt::PartiallyChecked
                                : compilation.isEmpty() ? Qt::Unchecked
                                                        : Qt::Checked);
    _compilation->setEnabled(any);
    _refreshing = false;

    refreshFileInformation();
    refreshDisplay();
}

void MetadataWindowcontroller::refreshFileInformation()
{
    for (int i = 0; i < int(std::size(kInformation)); ++i) {
        QString value;
        bool agree = true;
        for (qsizetype j = 0; j < _jobs.size(); ++j) {
            // The formatted texts are compared, not the raw values, so two files whose numbers
            // differ but read the same still show that one text.
            const QString one = kInformation[i].value(*_jobs[j], *_jobs[j]->metadata());
            if (j == 0) {
                value = one;
            } else if (one != value) {
                agree = false;
                break;
            }
        }
        // Without jobs the loop does not run and agree stays true, which blanks the line. Here the
        // placeholder is the label's real text, so fileInformation() returns it too.
        _information[i].second->setText(agree ? value : multipleValuesPlaceholder());
    }
}

QString MetadataWindowcontroller::fileInformation(const QString &name) const
{
    for (const auto &[key, label] : _information)
        if (key == name)
            return label->text();
    return {};
}

void MetadataWindowcontroller::refreshDisplay()
{
    auto showArtwork = [this](const std::shared_ptr<AlbumArtwork> &artwork) {
        // Data that Qt cannot decode gives a null image: the picture stays empty, while size, type
        // and dimensions are still shown from the artwork object.
        QImage image = QImage::fromData(artwork->data());
        if (!image.isNull())
            image = image.scaled(_image->contentsRect().size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        _image->setPixmap(QPixmap::fromImage(image));
        _dataSize->setText(QString::number(artwork->dataSize()));
        _dataType->setText(artwork->mimeType());
        _dimensions->setText(artwork->dimensions());
        for (QLabel *label : {_dataSize, _dataType, _dimensions})
            label->show();
        _dropText->hide();
    };
    auto askForArtwork = [this](const QString &text) {
        // The empty pixmap is more than appearance: eventFilter() and
        // albumArtworkImageViewDidChange() read it as "no picture shown".
        _image->setPixmap(QPixmap());
        _dropText->setText(text);
        _dropText->show();
        for (QLabel *label : {_dataSize, _dataType, _dimensions})
            label->hide();
    };

    const qsizetype n = _jobs.size();
    if (n == 0) {
        askForArtwork(localizedString("Nothing Selected"));
        return;
    }
    const std::shared_ptr<AlbumArtwork> first = _jobs.first()->metadata()->albumArtwork();
    if (n == 1) {
        if (first)
            showArtwork(first);
        else
            askForArtwork(localizedString("Drop Artwork For 1 File"));
        return;
    }
    // If the first file has no artwork the answer is already no, so a selection entirely without
    // artwork also gets the drop hint.
    bool same = first != nullptr;
    for (qsizetype i = 1; same && i < n; ++i) {
        const std::shared_ptr<AlbumArtwork> other = _jobs[i]->metadata()->albumArtwork();
        // Compared by checksum, since each record may hold its own object with the same picture.
        // One file without artwork, or with a different picture, is enough to show the drop hint
        // for all n files.
        same = other && other->md5() == first->md5();
    }
    if (same)
        showArtwork(first);
    else
        askForArtwork(formatString(localizedString("Drop Artwork For %d Files"), {n}));
}

void MetadataWindowcontroller::switchToMetadataWindowTab(int index)
{
    _tabs->setCurrentIndex(index);
}

void MetadataWindowcontroller::nextButtonPressed()
{
    Q_EMIT selectNextItemRequested();
    // The focus returns to where the user was working, so the same tag can be filled in file after
    // file. makeField() connects only the text fields to controlDidBecomeFirstResponder(), so the
    // lyrics view has to be recognised by its tab.
    if (_tabs->currentIndex() == LyricsTab)
        _lyrics->setFocus();
    else if (_lastSelectedControl)
        _lastSelectedControl->setFocus();
}

void MetadataWindowcontroller::previousButtonPressed()
{
    Q_EMIT selectPreviousItemRequested();
    if (_tabs->currentIndex() == LyricsTab)
        _lyrics->setFocus();
    else if (_lastSelectedControl)
        _lastSelectedControl->setFocus();
}

void MetadataWindowcontroller::controlDidBecomeFirstResponder(QWidget *control)
{
    _lastSelectedControl = control;
}

void MetadataWindowcontroller::controlTextDidChange(ZNTextField *edit)
{
    for (const auto &[description, field] : _fields) {
        if (field != edit)
            continue;
        // Typed and pasted text alike is cut down to its digits before it reaches a record. The
        // cursor moves back by one for each character removed in front of it: "1a2" with the
        // cursor at 2 becomes "12" with the cursor at 1.
        if (isNumberTag(description.tag)) {
            const QString text = edit->text();
            QString digits;
            int cursor = edit->cursorPosition();
            for (int i = 0; i < text.size(); ++i) {
                // isDigit() also accepts the digits of other scripts; the limit of 128 leaves just
                // 0 to 9.
                if (text[i].isDigit() && text[i].unicode() < 128)
                    digits.append(text[i]);
                else if (i < edit->cursorPosition())
                    --cursor;
            }
            // setText() puts the cursor at the end, so it is called only when something was
            // removed, and the cursor is then put back. It sends no textEdited, so this method is
            // not entered again.
            if (digits != text) {
                edit->setText(digits);
                edit->setCursorPosition(cursor);
            }
        }
        applyField(description, edit->text());
        return;
    }
}

void MetadataWindowcontroller::controlTextDidEndEditing(ZNTextField *edit)
{
    // Only a field the user changed is written: leaving a "Multiple Values"
    // field alone keeps every record's own value.
    if (!edit->isModified())
        return;
    // Goes through the same path as typing, so the final text gets the digit filter as well.
    controlTextDidChange(edit);
}

void MetadataWindowcontroller::applyField(const EditField &description, const QString &text)
{
    // Every selected record gets the same value. Empty text removes the tag instead of storing an
    // empty string, a list field is split into its single values and replaces the old ones, and
    // any other field takes the text as it stands.
    for (const auto &job : _jobs) {
        AudioMetadata &record = *job->metadata();
        if (text.isEmpty())
            RecordFieldAccess::clear(record, description.field);
        else if (RecordFieldAccess::isList(description.field))
            RecordFieldAccess::setValues(record, description.field, ValueRule::Text,
                                         text.split(AudioMetadata::kValueSeparator), Precedence::Overwrite);
        else
            RecordFieldAccess::setText(record, description.field, text);
    }
    // All records now agree. If the placeholder stayed, a field the user had just emptied would
    // claim "Multiple Values" again.
    if (ZNTextField *edit = field(description.name))
        edit->setPlaceholderText(QString());
    Q_EMIT recordsEdited();
}

void MetadataWindowcontroller::applyLyrics()
{
    if (_refreshing)
        return;
    const QString text = _lyrics->toPlainText();
    // An emptied view removes the lyrics from the records instead of storing an empty text.
    for (const auto &job : _jobs)
        job->metadata()->setLyrics(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
    _lyrics->setPlaceholderText(QString());
    Q_EMIT recordsEdited();
}

void MetadataWindowcontroller::applyCompilation()
{
    // The click has already moved the box on: from the partial state of a mixed selection it goes
    // to checked, so the first click sets the flag on all files.
    const bool on = _compilation->checkState() != Qt::Unchecked;
    // The files agree from here on, so the box goes back to two states. Neither this nor
    // setChecked() sends clicked, so the method does not call itself.
    _compilation->setTristate(false);
    _compilation->setChecked(on);
    // Off is stored as no value, not as false.
    for (const auto &job : _jobs)
        job->metadata()->setPartOfACompilation(on ? std::optional<bool>(true) : std::nullopt);
    Q_EMIT recordsEdited();
}

void MetadataWindowcontroller::setArtworkOnSelection(const std::shared_ptr<AlbumArtwork> &artwork)
{
    for (const auto &job : _jobs)
        job->metadata()->setAlbumArtwork(artwork);
    // Only the picture area is redrawn; a full refreshFields() would also reset the text fields
    // and the lyrics view.
    refreshDisplay();
    Q_EMIT recordsEdited();
}

void MetadataWindowcontroller::clearSelectedAlbumArtwork()
{
    setArtworkOnSelection(nullptr);
}

void MetadataWindowcontroller::albumArtworkImageViewDidChange()
{
    // Reads the picture label as the user's decision: an empty one clears the artwork of all
    // selected files, so callers must empty the pixmap first, as eventFilter() does.
    if (_image->pixmap().isNull())
        clearSelectedAlbumArtwork();
}

void MetadataWindowcontroller::refused()
{
    QApplication::beep();
    Q_EMIT artworkRefused();
}

void MetadataWindowcontroller::ZNAlbumArtworkDropViewRecievedFile(ZNAlbumArtworkDropView *, const QString &path)
{
    // With nothing selected the drop is ignored silently; refused() is kept for a file that gives
    // no artwork.
    if (_jobs.isEmpty())
        return;
    if (std::shared_ptr<AlbumArtwork> artwork = AlbumArtwork::albumArtworkFromFile(path))
        setArtworkOnSelection(artwork);
    else
        refused();
}

void MetadataWindowcontroller::ZNAlbumArtworkDropViewRecievedURL(ZNAlbumArtworkDropView *, const QString &url)
{
    if (_jobs.isEmpty())
        return;
    if (std::shared_ptr<AlbumArtwork> artwork = AlbumArtwork::albumArtworkFromURL(url))
        setArtworkOnSelection(artwork);
    else
        refused();
}

void MetadataWindowcontroller::ZNAlbumArtworkDropViewRecievedImageData(ZNAlbumArtworkDropView *, const QByteArray &data)
{
    if (_jobs.isEmpty())
        return;
    // Raw image data is decoded and stored again as JPEG whatever its format was, while a dropped
    // file or URL goes through AlbumArtwork's own loaders. Data that cannot be decoded or encoded
    // leaves the artwork unchanged, without the beep.
    const QImage image = QImage::fromData(data);
    if (image.isNull())
        return;
    const QByteArray jpeg = jpegBytes(image, kDroppedImageQuality);
    if (jpeg.isEmpty())
        return;
    auto artwork = std::make_shared<AlbumArtwork>();
    artwork->setData(jpeg);
    setArtworkOnSelection(artwork);
}

bool MetadataWindowcontroller::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _dropView && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Needs a visible picture: when the selected files have different artwork, only the hint
        // is shown and the key goes on to the base class, so Delete cannot wipe pictures the user
        // does not see.
        if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && !_image->pixmap().isNull()) {
            // Emptied before the call, because albumArtworkImageViewDidChange() clears the records
            // only if it finds no pixmap.
            _image->setPixmap(QPixmap());
            albumArtworkImageViewDidChange();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool MetadataWindowcontroller::isDarkMode() const
{
    return Appearance::isDarkMode(palette());
}

void MetadataWindowcontroller::applyAppearance()
{
    QPalette area = _image->palette();
    // The colours are worked out from the window's palette and set on the labels' own copies, so
    // they have to be set again at each palette change; changeEvent() sees to that.
    area.setColor(QPalette::Window, Appearance::formatTableBackground(palette()));
    _image->setPalette(area);
    // A label does not paint its Window colour by itself; without this the new background would
    // not show.
    _image->setAutoFillBackground(true);
    QPalette hint = _dropText->palette();
    hint.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
    _dropText->setPalette(hint);
}

void MetadataWindowcontroller::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        applyAppearance();
    QMainWindow::changeEvent(event);
}

void MetadataWindowcontroller::closeEvent(QCloseEvent *event)
{
    // Stored under the key the constructor reads, so the next window opens at the same place and
    // size.
    WindowState::saveGeometry(*this, kGeometryKey);
    QMainWindow::closeEvent(event);
}
