// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

// One running desktop application per user: the first instance listens on
// a local socket in the user's runtime folder, and a later `zelvanto FILE...`
// hands its files over and ends instead of opening a second window. A
// message is a JSON object {"files": [absolute paths]}; the listener takes
// at most `kMaximumMessageBytes` from a connection and gives a sender
// `kReadTimeout` to finish, so a stray client can neither fill the memory
// nor hold the connection open.
class InstanceChannel : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaximumMessageBytes = 4 * 1024 * 1024;
    static constexpr int kReadTimeout = 5000; // milliseconds

    // The socket's path: per user, in the runtime folder.
    static QString socketName();
    // Sends the paths to a running instance; false when none listens.
    static bool handOver(const QStringList &paths, int timeoutMs = 3000);
    // Command-line arguments as absolute paths; "file:" URLs are accepted.
    static QStringList pathsFromArguments(const QStringList &arguments);

    explicit InstanceChannel(QObject *parent = nullptr);
    ~InstanceChannel() override;

    // Starts listening, taking over a socket left by an instance that died.
    bool listen();

Q_SIGNALS:
    // Another instance was started; `paths` may be empty (bring the window up).
    void filesReceived(const QStringList &paths);

private:
    void accept();
    void read(QLocalSocket *socket);

    QLocalServer *_server;
};
