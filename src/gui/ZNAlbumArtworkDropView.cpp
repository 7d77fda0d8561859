// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ZNAlbumArtworkDropView.h"

#include <QBuffer>
#include <QDragEnterEvent>
#include <QImage>
#include <QMimeData>
#include <QUrl>

namespace {

// Image data by MIME type, in the order they are preferred.
const char *const kImageTypes[] = {"image/tiff", "image/png", "image/jpeg", "image/bmp", "image/gif"};

// Judges a drag in two stages: canTake() looks only at which formats are present, while takeDrop()
// reads the contents once the drop happens. The helper functions return an empty value when the
// data is not of their kind, and takeDrop() tries them in turn until one yields something, so the
// delegate gets at most one message per drop. An accepted drop can therefore send no message, for
// instance plain text that is no URL.
QString firstLocalFile(const QMimeData *data)
{
    if (!data->hasUrls())
        return {};
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            return url.toLocalFile();
    return {};
}

QString firstURL(const QMimeData *data)
{
    if (data->hasUrls())
        for (const QUrl &url : data->urls())
            if (url.isValid() && !url.scheme().isEmpty())
                return url.toString();
    if (data->hasText()) {
        const QString text = data->text().trimmed();
        const QUrl url(text, QUrl::StrictMode);
        // The scheme test keeps ordinary text out: “cover.png” parses as a valid relative URL but
        // has no scheme.
        if (!text.isEmpty() && url.isValid() && !url.scheme().isEmpty())
            return text;
    }
    return {};
}

QByteArray imageBytes(const QMimeData *data)
{
    // Bytes that are already encoded are passed on unchanged, and the table's order decides: data
    // with both PNG and JPEG gives the PNG.
    for (const char *type : kImageTypes)
        if (data->hasFormat(type))
            return data->data(type);
    if (data->hasImage()) {
        // An image of this process (copied from a widget): as lossless PNG bytes.
        const QImage image = qvariant_cast<QImage>(data->imageData());
        QByteArray bytes;
        QBuffer buffer(&bytes);
        // A null image or a failed encoding falls through to the empty result, which takeDrop()
        // treats as no image.
        if (!image.isNull() && buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"))
            return bytes;
    }
    return {};
}

} // namespace

ZNAlbumArtworkDropView::ZNAlbumArtworkDropView(QWidget *parent) : QWidget(parent)
{
    setAcceptDrops(true);
}

bool ZNAlbumArtworkDropView::canTake(const QMimeData *data)
{
    if (!data)
        return false;
    if (data->hasUrls() || data->hasText() || data->hasImage())
        return true;
    for (const char *type : kImageTypes)
        if (data->hasFormat(type))
            return true;
    return false;
}

void ZNAlbumArtworkDropView::takeDrop(const QMimeData *data)
{
    if (!_delegate || !data)
        return;
    const QString file = firstLocalFile(data);
    if (!file.isEmpty()) {
        _delegate->ZNAlbumArtworkDropViewRecievedFile(this, file);
        return;
    }
    const QString url = firstURL(data);
    if (!url.isEmpty()) {
        _delegate->ZNAlbumArtworkDropViewRecievedURL(this, url);
        return;
    }
    const QByteArray image = imageBytes(data);
    if (!image.isEmpty())
        _delegate->ZNAlbumArtworkDropViewRecievedImageData(this, image);
}

void ZNAlbumArtworkDropView::dragEnterEvent(QDragEnterEvent *event)
{
    if (canTake(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void ZNAlbumArtworkDropView::dragMoveEvent(QDragMoveEvent *event)
{
    // Repeats the test of dragEnterEvent(), as each move event is answered anew.
    if (canTake(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void ZNAlbumArtworkDropView::dropEvent(QDropEvent *event)
{
    // Reported as a copy whatever the source proposed, so that it does not remove its original as
    // after a move.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    takeDrop(event->mimeData());
}
