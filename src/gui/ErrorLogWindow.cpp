// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ErrorLogWindow.h"

#include "gui/ErrorLogModel.h"
#include "gui/WindowState.h"
#include "platform/ErrorLog.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Shows the shared error log in a table, fits each row to its wrapped message, saves the log to a
// file and turns it into a mail link. ErrorLogModel supplies the rows; its signals and changes of
// the column's width lead to measureRows, which sets the heights. The Save button and shortcut go
// through save and a file dialog to saveLog, while the mail button goes through emailReport to
// reportUrl. The recipient setting is read again at each showing and each report, so it may change
// while the window exists.
QString ui(const char *text)
{
    return localizedString(text, "UI");
}

const char *const kRecipientKey = "errorReportEmailAddress";
const char *const kGeometryKey = "errorLogWindowGeometry";
constexpr int kCellPadding = 6;

} // namespace

ErrorLogWindow::ErrorLogWindow(QWidget *parent)
    : QWidget(parent, Qt::Window), _model(new ErrorLogModel(this)), _table(new QTableView(this)),
      _save(new QPushButton(ui("Save…"), this)), _email(new QPushButton(ui("E-mail Report"), this))
{
    setObjectName("errorLogWindow");
    setWindowTitle(ui("Error Log"));
    resize(720, 360);

    _table->setModel(_model);
    _table->setWordWrap(true);
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setAlternatingRowColors(true);
    _table->verticalHeader()->hide();
    _table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _table->horizontalHeader()->setSectionResizeMode(ErrorLogModel::DateColumn, QHeaderView::ResizeToContents);
    _table->horizontalHeader()->setSectionResizeMode(ErrorLogModel::MessageColumn, QHeaderView::Stretch);

    auto *clear = new QPushButton(ui("Clear"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(clear);
    buttons->addStretch(1);
    buttons->addWidget(_save);
    buttons->addWidget(_email);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(_table);
    layout->addLayout(buttons);

    connect(clear, &QPushButton::clicked, this, [] { ErrorLog::shared().clear(); });
    connect(_save, &QPushButton::clicked, this, &ErrorLogWindow::save);
    connect(_email, &QPushButton::clicked, this, &ErrorLogWindow::emailReport);
    new QShortcut(QKeySequence::Save, this, this, &ErrorLogWindow::save);
    new QShortcut(QKeySequence::Close, this, this, &QWidget::close);

    // New entries arrive as inserted rows, so just those are measured; a reset may change
    // everything and measures the whole table.
    connect(_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { measureRows(first, last); });
    connect(_model, &QAbstractItemModel::modelReset, this, [this] { measureRows(0, _model->rowCount() - 1); });
    // A new message width changes where the text wraps, and with it every height. Changes of the
    // date column by itself are ignored here.
    connect(_table->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section) {
        if (section == ErrorLogModel::MessageColumn)
            measureRows(0, _model->rowCount() - 1);
    });
    // A stretched column changes with the window without a word from the header.
    _table->viewport()->installEventFilter(this);
    // The header holds rows to its minimum section size, whose default depends on the style;
    // without this, rows as low as kEmptyRowHeight could come out taller.
    _table->verticalHeader()->setMinimumSectionSize(kEmptyRowHeight);

    // The stored geometry comes before the first measuring, because the window's width decides how
    // the messages wrap.
    WindowState::restoreGeometry(*this, kGeometryKey);
    measureRows(0, _model->rowCount() - 1);
    updateCommands();
}

ErrorLogWindow::~ErrorLogWindow() = default;

// Sets the heights of rows first to last, both included. The range is cut to the rows that exist,
// so an empty model, for which callers pass 0 and -1, does nothing.
void ErrorLogWindow::measureRows(int first, int last)
{
    // The padding is taken off before wrapping, so a column of 500 wraps its text at 494. At least
    // 1 remains while the column is still narrower than the padding.
    const int width = std::max(1, _table->columnWidth(ErrorLogModel::MessageColumn) - kCellPadding);
    const QFontMetrics metrics(_table->font());
    for (int row = std::max(first, 0); row <= last && row < _model->rowCount(); ++row) {
        const QString message = _model->index(row, ErrorLogModel::MessageColumn).data().toString();
        const int height = message.isEmpty()
                               ? 0
                               : metrics
                                     .boundingRect(QRect(0, 0, width, kMaximumRowHeight),
                                                   Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, message)
                                     .height();
        // A text height of 34 gives a row of 40. A message without text has no height to measure
        // and gets the fixed 16.
        _table->setRowHeight(row, height == 0 ? kEmptyRowHeight : height + kCellPadding);
    }
}

// Spaces around the address are trimmed as in reportUrl, so a setting of blanks counts as empty in
// both and the button stays disabled.
void ErrorLogWindow::updateCommands()
{
    _email->setEnabled(!UserDefaults::standardUserDefaults().stringForKey(kRecipientKey).trimmed().isEmpty());
}

void ErrorLogWindow::showEvent(QShowEvent *event)
{
    updateCommands();
    QWidget::showEvent(event);
}

// Geometry is stored at closing, so a window destroyed without being closed leaves the earlier
// value in place.
void ErrorLogWindow::closeEvent(QCloseEvent *event)
{
    WindowState::saveGeometry(*this, kGeometryKey);
    QWidget::closeEvent(event);
}

bool ErrorLogWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _table->viewport() && event->type() == QEvent::Resize) {
        const auto *resize = static_cast<QResizeEvent *>(event);
        // Height changes do not affect wrapping and are skipped. The zero timer lets the header
        // finish stretching the column first; measuring at once could still use the old width.
        if (resize->size().width() != resize->oldSize().width())
            QTimer::singleShot(0, this, [this] { measureRows(0, _model->rowCount() - 1); });
    }
    return QWidget::eventFilter(watched, event);
}

// The failure dialog is opened without waiting for it, so false is returned while the message is
// still on screen. The dialog deletes itself when closed.
bool ErrorLogWindow::saveLog(const QString &path)
{
    if (ErrorLog::shared().saveToFile(path))
        return true;
    QMessageBox *box =
        new QMessageBox(QMessageBox::Warning, QApplication::applicationDisplayName(),
                        formatString(ui("The Error Log Could Not Be Saved To %@."), {QDir::toNativeSeparators(path)}),
                        QMessageBox::Ok, this);
    box->setObjectName("saveFailedDialog");
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return false;
}

// Returns as soon as the dialog is open. The saving happens later through fileSelected, which a
// cancelled dialog does not emit, so cancelling writes nothing.
void ErrorLogWindow::save()
{
    auto *dialog = new QFileDialog(this, ui("Save Error Log"));
    dialog->setObjectName("saveLogDialog");
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(ui("Log Files (*.log)"));
    // Added when the user types a name without a suffix: "report" is saved as "report.log".
    dialog->setDefaultSuffix("log");
    dialog->selectFile(ui("Zelvanto Error Log") + ".log");
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, &ErrorLogWindow::saveLog);
    dialog->open();
}

QUrl ErrorLogWindow::reportUrl()
{
    const QString recipient = UserDefaults::standardUserDefaults().stringForKey(kRecipientKey).trimmed();
    if (recipient.isEmpty())
        return {};
    const QString subject = formatString(ui("Zelvanto %@ - Error Report"), {QCoreApplication::applicationVersion()});
    // Mail links break lines with CR LF.
    QString body = ErrorLog::shared().errorLogAsString();
    // Existing CR LF pairs are first reduced to LF; replacing LF directly would turn them into CR
    // CR LF.
    body.replace("\r\n", "\n").replace('\n', "\r\n");
    if (body.size() > kMaximumReportCharacters) {
        // Cut at an entry's end, and say where the rest is.
        const qsizetype end = body.lastIndexOf("\r\n", kMaximumReportCharacters);
        // The search starts at 32768 and goes back. With the last line break at 32700, 32702
        // characters are kept, the break included; with no break to cut at, the text is cut at the
        // limit itself.
        body = body.left(end > 0 ? end + 2 : kMaximumReportCharacters) + "\r\n" +
               ui("The error log is longer than an e-mail link can carry; save it with Save… and attach the file.") +
               "\r\n";
    }
    // Encoding each part separately keeps the link's structure: an "&" in a message becomes %26
    // and cannot start another field. "@" and "+" stay readable in the address.
    const QByteArray link = "mailto:" + QUrl::toPercentEncoding(recipient, "@+") +
                            "?subject=" + QUrl::toPercentEncoding(subject) + "&body=" + QUrl::toPercentEncoding(body);
    return QUrl::fromEncoded(link, QUrl::StrictMode);
}

// One beep covers both failures: no usable link, as with an empty recipient, and a desktop that
// does not open it.
void ErrorLogWindow::emailReport()
{
    const QUrl url = reportUrl();
    if (url.isEmpty() || !QDesktopServices::openUrl(url))
        QApplication::beep();
}
