// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

// Answers each lookup from three layers: values set for this process win over those from the JSON
// file, which win over the registered defaults. The typed getters fetch through `objectForKey` and
// then convert. Public methods that touch the fields directly take the lock, which is not
// recursive, so `load` and `save` leave locking to their callers. Only the constructor calls
// `load` without it, as no other thread can hold the object yet. A changed persistent value is
// written out before the lock is released.
UserDefaults &UserDefaults::standardUserDefaults()
{
    static UserDefaults instance;
    return instance;
}

UserDefaults::UserDefaults()
{
    load();
}

void UserDefaults::load()
{
    _path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Zelvanto/Zelvanto.json";
    // Only the persistent layer is emptied; argument values and registered defaults survive a
    // reload.
    _persistent.clear();
    QFile file(_path);
    // A missing file is normal before the first save, so it leaves the layer empty without a
    // warning.
    if (!file.open(QIODevice::ReadOnly))
        return;
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    // Valid JSON that is not an object, such as an array, is ignored just like text that does not
    // parse.
    if (doc.isObject())
        _persistent = doc.object().toVariantMap();
    else
        qWarning("Ignoring unreadable settings file %s: %s", qPrintable(_path), qPrintable(error.errorString()));
}

void UserDefaults::reload()
{
    QMutexLocker locker(&_lock);
    load();
}

QString UserDefaults::storePath() const
{
    QMutexLocker locker(&_lock);
    return _path;
}

void UserDefaults::setWritesToStore(bool writes)
{
    QMutexLocker locker(&_lock);
    _writes = writes;
}

void UserDefaults::resetPersistentValues()
{
    QMutexLocker locker(&_lock);
    _persistent.clear();
    // The existence check keeps a store that was never written from causing a warning.
    if (_writes && QFile::exists(_path) && !QFile::remove(_path))
        qWarning("Cannot remove settings file %s", qPrintable(_path));
}

QVariantMap UserDefaults::persistentValues() const
{
    QMutexLocker locker(&_lock);
    return _persistent;
}

void UserDefaults::save() const
{
    if (!_writes)
        return;
    // QSaveFile does not create missing folders.
    QDir().mkpath(QFileInfo(_path).absolutePath());
    QSaveFile file(_path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning("Cannot write settings file %s: %s", qPrintable(_path), qPrintable(file.errorString()));
        return;
    }
    file.write(QJsonDocument(QJsonObject::fromVariantMap(_persistent)).toJson(QJsonDocument::Indented));
    // A failed write above makes the commit fail too, so this one check covers both.
    if (!file.commit())
        qWarning("Cannot write settings file %s: %s", qPrintable(_path), qPrintable(file.errorString()));
}

void UserDefaults::registerDefaultsFromResource()
{
    QFile file(":/Zelvanto-Defaults.json");
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("The Zelvanto-Defaults resource is missing from this build.");
        return;
    }
    QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    // Takes the lock itself, so it must not be held here.
    registerDefaults(doc.object().toVariantMap());
}

void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    QMutexLocker locker(&_lock);
    // Merges into what is registered: a repeated key takes the newer default, other keys stay.
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        _registered.insert(it.key(), it.value());
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    QMutexLocker locker(&_lock);
    auto argument = _arguments.constFind(key);
    if (argument != _arguments.constEnd())
        return *argument;
    auto it = _persistent.constFind(key);
    if (it != _persistent.constEnd())
        return *it;
    // A key found in no layer gives an invalid QVariant, which the getters turn into an empty
    // text, 0 or false.
    return _registered.value(key);
}

QString UserDefaults::stringForKey(const QString &key) const
{
    return SettingsSnapshot::toString(objectForKey(key));
}

QVariantList UserDefaults::arrayForKey(const QString &key) const
{
    return objectForKey(key).toList();
}
QVariantMap UserDefaults::dictionaryForKey(const QString &key) const
{
    return objectForKey(key).toMap();
}
long long UserDefaults::integerForKey(const QString &key) const
{
    return objectForKey(key).toLongLong();
}
double UserDefaults::doubleForKey(const QString &key) const
{
    return objectForKey(key).toDouble();
}

bool UserDefaults::boolForKey(const QString &key) const
{
    return SettingsSnapshot::toBool(objectForKey(key));
}

SettingsSnapshot UserDefaults::snapshot() const
{
    QMutexLocker locker(&_lock);
    QVariantMap values = _registered;
    // Goes from the weaker layer to the stronger, each insert overwriting, so the result agrees
    // with `objectForKey`: a key registered as 1, stored as 2 and given as argument 3 reads 3.
    for (const QVariantMap *layer : {&_persistent, &_arguments})
        for (auto it = layer->begin(); it != layer->end(); ++it)
            values.insert(it.key(), it.value());
    return SettingsSnapshot(std::move(values));
}

// An argument value does not count, even though it decides what the getters return.
bool UserDefaults::hasPersistentValue(const QString &key) const
{
    QMutexLocker locker(&_lock);
    return _persistent.contains(key);
}

void UserDefaults::setObject(const QString &key, const QVariant &value)
{
    QMutexLocker locker(&_lock);
    // Storing an invalid value removes the key, so that its registered default shows through
    // again.
    if (!value.isValid())
        _persistent.remove(key);
    else
        _persistent.insert(key, value);
    // Saving under the lock keeps the file writes in the order of the changes.
    save();
}

void UserDefaults::setArgumentValue(const QString &key, const QVariant &value)
{
    QMutexLocker locker(&_lock);
    // An invalid value lifts the override, and the stored or registered value shows again.
    if (!value.isValid())
        _arguments.remove(key);
    else
        _arguments.insert(key, value);
}

void UserDefaults::removeObjectForKey(const QString &key)
{
    QMutexLocker locker(&_lock);
    _persistent.remove(key);
    save();
}
