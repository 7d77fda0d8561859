// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

class QMimeData;
class ZNAlbumArtworkDropView;

// What the drop view hands on; each message is optional (does nothing).
class ZNAlbumArtworkDropViewDelegate {
public:
    virtual ~ZNAlbumArtworkDropViewDelegate() = default;
    virtual void ZNAlbumArtworkDropViewRecievedFile(ZNAlbumArtworkDropView *, const QString &) {}
    virtual void ZNAlbumArtworkDropViewRecievedURL(ZNAlbumArtworkDropView *, const QString &) {}
    // Encoded image bytes (TIFF, PNG, ...) as the drag carried them.
    virtual void ZNAlbumArtworkDropViewRecievedImageData(ZNAlbumArtworkDropView *, const QByteArray &) {}
};

// The drop target of the metadata window's artwork area: the widgets of the
// area sit on it and take no drops themselves, so a drop anywhere on the
// area lands here. It takes, in this order, the first dropped local file,
// else a text or link that reads as a URL, else image data, and hands it to
// its delegate; every drop it was offered counts as accepted, as a copy. It
// draws nothing itself.
class ZNAlbumArtworkDropView : public QWidget {
    Q_OBJECT
public:
    explicit ZNAlbumArtworkDropView(QWidget *parent = nullptr);

    ZNAlbumArtworkDropViewDelegate *delegate() const { return _delegate; }
    void setDelegate(ZNAlbumArtworkDropViewDelegate *delegate) { _delegate = delegate; }

    // Whether a drag with this data can be dropped here.
    static bool canTake(const QMimeData *data);
    // Hands the data to the delegate as a drop would.
    void takeDrop(const QMimeData *data);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    ZNAlbumArtworkDropViewDelegate *_delegate = nullptr;
};
