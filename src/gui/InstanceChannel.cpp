// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/InstanceChannel.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

namespace {

const char *const kFilesKey = "files";
// A property on the socket collects its bytes between reads, so each connection has its own
// buffer, which goes away with the socket.
const char *const kBufferProperty = "zelvantoMessage";

} // namespace

QString InstanceChannel::socketName()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    // Both sides build the path here and so meet at the same place. The user id keeps users apart
    // even in a shared temporary folder: user 1000 gets "zelvanto-1000.socket".
    return folder + QStringLiteral("/zelvanto-%1.socket").arg(getuid());
}

QStringList InstanceChannel::pathsFromArguments(const QStringList &arguments)
{
    QStringList paths;
    for (const QString &argument : arguments) {
        if (argument.isEmpty())
            continue;
        const QUrl url(argument);
        const QString path = url.isLocalFile() ? url.toLocalFile() : argument;
        // Resolved in the sending process, since the receiver may have another working directory.
        // From /music/new, "../a.flac" becomes "/music/a.flac".
        paths.append(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    }
    return paths;
}

bool InstanceChannel::handOver(const QStringList &paths, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketName());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QJsonObject message;
    message.insert(kFilesKey, QJsonArray::fromStringList(paths));
    socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact));
    // The timeout applies to each wait rather than to the whole transfer. A stalled write also
    // returns false.
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(timeoutMs))
            return false;
    // Closing the connection marks the end of the message; there is no length field. The wait lets
    // the close finish before the local socket is destroyed.
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

InstanceChannel::InstanceChannel(QObject *parent) : QObject(parent), _server(new QLocalServer(this))
{
    // Must precede listen(), which creates the socket with these access rights.
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(_server, &QLocalServer::newConnection, this, &InstanceChannel::accept);
}

InstanceChannel::~InstanceChannel() = default;

bool InstanceChannel::listen()
{
    const QString name = socketName();
    if (_server->listen(name))
        return true;
    // Nobody answered before we got here, so the socket is a dead instance's.
    if (_server->serverError() == QAbstractSocket::AddressInUseError) {
        QLocalServer::removeServer(name);
        return _server->listen(name);
    }
    return false;
}

void InstanceChannel::accept()
{
    while (QLocalSocket *socket = _server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            read(socket);
            const QJsonDocument doc = QJsonDocument::fromJson(socket->property(kBufferProperty).toByteArray());
            // Deferred, because this runs inside one of the socket's own signals.
            socket->deleteLater();
            if (!doc.isObject() || !doc.object().value(kFilesKey).isArray())
                return;
            QStringList paths;
            for (const QJsonValue &value : doc.object().value(kFilesKey).toArray())
                if (value.isString() && QFileInfo(value.toString()).isAbsolute())
                    paths.append(value.toString());
            // Reached with an empty list too, as long as the message itself was well formed.
            // Entries that are not absolute paths are left out singly.
            Q_EMIT filesReceived(paths);
        });
        // The socket is the timer's context, so the timer dies with it. Aborting emits
        // disconnected, and a half-received message then fails to parse.
        QTimer::singleShot(kReadTimeout, socket, [socket] { socket->abort(); });
        // Bytes may have arrived before readyRead was connected.
        read(socket);
    }
}

void InstanceChannel::read(QLocalSocket *socket)
{
    QByteArray buffer = socket->property(kBufferProperty).toByteArray();
    // Asks for one byte beyond the limit so that an excess shows: with 4194300 bytes held it reads
    // up to 5, and a fifth means too much.
    buffer += socket->read(kMaximumMessageBytes + 1 - buffer.size());
    if (buffer.size() > kMaximumMessageBytes) {
        // Too much to be a list of files: drop it all.
        socket->setProperty(kBufferProperty, QByteArray());
        // The buffer must be emptied before this call, because aborting runs the disconnected
        // handler, which looks at the buffer again.
        socket->abort();
        return;
    }
    socket->setProperty(kBufferProperty, buffer);
}
