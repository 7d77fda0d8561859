// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SharedModule.h"

#include "platform/ZNException.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

#ifndef ZELVANTO_MODULE_DIR_FROM_BINDIR
// Loads a shared library on first use and hands out addresses from it. A copy already in the
// process is preferred, then the first file found in two folders placed relative to the
// executable. The library must export two entry points and report the program's own version before
// its initialiser runs. The outcome, a handle or a failure text, is kept for later calls, so
// symbol goes through load itself and callers need not load first.
#define ZELVANTO_MODULE_DIR_FROM_BINDIR "../lib/zelvanto"
#endif

namespace {

QString loaderText()
{
    // dlerror hands over the pending message and clears it, so this has to run right after the
    // failing call; a second call would find nothing.
    const char *text = dlerror();
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error");
}

} // namespace

SharedModule::SharedModule(QString fileName) : _fileName(std::move(fileName)) {}

QStringList SharedModule::searchDirectories()
{
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (executable.isEmpty())
        return {};
    const QDir programs = QFileInfo(executable).absoluteDir();
    // With the executable in /usr/bin and the default define, this gives /usr/lib/zelvanto and
    // then /usr/bin/lib/zelvanto.
    return {QDir::cleanPath(programs.filePath(QStringLiteral(ZELVANTO_MODULE_DIR_FROM_BINDIR))),
            QDir::cleanPath(programs.filePath(QStringLiteral("lib/zelvanto")))};
}

bool SharedModule::load(QString *reason)
{
    // Threads arriving together wait for the one attempt. A recorded failure is final too: a file
    // installed afterwards is not looked for by this object.
    std::call_once(_once, [this] {
        const QByteArray name = QFile::encodeName(_fileName);
        // A copy linked into the process is found by its name (DT_SONAME).
        void *handle = dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        QString failure;
        if (!handle) {
            const QStringList directories = searchDirectories();
            // The first file found is the module: a damaged one is reported,
            // not passed over for another.
            for (const QString &directory : directories) {
                const QString path = QDir(directory).filePath(_fileName);
                if (!QFileInfo::exists(path))
                    continue;
                handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
                if (!handle)
                    failure = loaderText();
                break;
            }
            // A file that was found but refused has already set the text, so these wordings are
            // left for a search that found nothing.
            if (!handle && failure.isEmpty())
                failure = directories.isEmpty()
                              ? QStringLiteral("the program's own path is unknown")
                              : QStringLiteral("not found in ") + directories.join(QStringLiteral(", "));
        }
        if (!handle) {
            _failure = QStringLiteral("Unable to load the module %1: %2").arg(_fileName, failure);
            return;
        }
        using Version = const char *();
        using Initialise = void();
        auto *version = reinterpret_cast<Version *>(dlsym(handle, "zelvanto_module_version"));
        auto *initialise = reinterpret_cast<Initialise *>(dlsym(handle, "zelvanto_module_initialise"));
        if (!version || !initialise) {
            _failure = QStringLiteral("Unable to load the module %1: %2").arg(_fileName, loaderText());
            // Closed after the message is built, because dlclose can replace the pending loader
            // error.
            dlclose(handle);
            return;
        }
        // The module is built against the program's classes: one of another
        // version is refused before it is used.
        if (const QString built = QString::fromUtf8(version()); built != QStringLiteral(ZELVANTO_VERSION)) {
            _failure = QStringLiteral("Unable to load the module %1: it belongs to version %2, not %3")
                           .arg(_fileName, built, QStringLiteral(ZELVANTO_VERSION));
            dlclose(handle);
            return;
        }
        initialise();
        // Set last, so a non-null handle means that the version matched and the initialiser
        // returned.
        _handle = handle;
    });
    if (!_handle && reason)
        *reason = _failure;
    return _handle != nullptr;
}

void *SharedModule::symbol(const char *name)
{
    QString reason;
    if (!load(&reason))
        throw ZNException(ZNException::InternalInconsistency, reason, {{"module", _fileName}});
    // Discards an older pending error, so that the text reported below belongs to this lookup.
    dlerror();
    void *address = dlsym(_handle, name);
    if (!address)
        throw ZNException(
            ZNException::InternalInconsistency,
            QStringLiteral("The module %1 lacks %2: %3").arg(_fileName, QString::fromLatin1(name), loaderText()),
            {{"module", _fileName}});
    return address;
}
