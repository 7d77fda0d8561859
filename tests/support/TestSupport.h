// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace TestSupport {

// Points HOME, the XDG folders and TMPDIR at a fresh private folder.
void isolateEnvironment();
void removeIsolatedEnvironment();
// The private root folder of this test process.
QString isolatedRoot();

// A fresh empty folder inside the private root.
QString makeTemporaryFolder(const QString &name = "case");

struct ProcessResult {
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};
// Runs a program and waits for it (at most `timeoutMs`).
ProcessResult run(const QString &program, const QStringList &arguments, int timeoutMs = 300000);
// Runs a program and fails the current test unless it exits with 0.
ProcessResult runOrFail(const QString &program, const QStringList &arguments);
// Whether a program is on PATH.
bool haveProgram(const QString &program);

// The zelvanto-cli binary of this build.
QString cliPath();

QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);

// Runs the Qt event loop until `done` returns true or the timeout passes;
// returns `done()`.
bool spinUntil(const std::function<bool()> &done, int timeoutMs = 60000);

} // namespace TestSupport
