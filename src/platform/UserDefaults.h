// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/SettingsSnapshot.h"

#include <QMutex>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// The user-defaults store: values the user set, persisted as one JSON object
// in $XDG_CONFIG_HOME/Zelvanto/Zelvanto.json, over registered defaults that
// are never persisted. Every operation may be called from any thread; every
// change is written to disk at once and atomically, so a crash never leaves a
// half-written file — unless writing is switched off (the command line
// without --save), when changes hold in memory for this process only and the
// file is never touched.
class UserDefaults {
public:
    static UserDefaults &standardUserDefaults();

    // Registers the defaults of the "Zelvanto-Defaults" resource.
    void registerDefaultsFromResource();
    void registerDefaults(const QVariantMap &defaults);

    QVariant objectForKey(const QString &key) const;
    QString stringForKey(const QString &key) const;
    QVariantList arrayForKey(const QString &key) const;
    QVariantMap dictionaryForKey(const QString &key) const;
    long long integerForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;
    bool boolForKey(const QString &key) const;
    // Whether the user (not a registered default) holds a value for the key.
    bool hasPersistentValue(const QString &key) const;
    // Every value as it reads now, frozen.
    SettingsSnapshot snapshot() const;

    void setObject(const QString &key, const QVariant &value);
    // Values that override everything else for this process only and are
    // never persisted (the command line's options).
    void setArgumentValue(const QString &key, const QVariant &value);
    void removeObjectForKey(const QString &key);

    // Whether changes reach the file (the default) or stay in memory.
    void setWritesToStore(bool writes);
    // Removes every value the user set, and the file with them (when
    // writing); the registered defaults hold again.
    void resetPersistentValues();
    // The values the user set, as stored.
    QVariantMap persistentValues() const;

    // The path of the persistent store.
    QString storePath() const;
    // Forgets everything in memory and reads the store again (tests, and
    // picking up a change of $XDG_CONFIG_HOME).
    void reload();

private:
    UserDefaults();
    void load();
    void save() const;

    mutable QMutex _lock;
    QVariantMap _arguments;
    QVariantMap _registered;
    QVariantMap _persistent;
    QString _path;
    bool _writes = true;
};
