// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// The user defaults frozen at one moment (UserDefaults::snapshot): a batch
// takes one when it starts, and everything that runs in the batch — jobs,
// operations, decoders — reads its settings from it, so that a preference
// changed meanwhile reaches the next batch only. The getters convert as the
// store's do.
class SettingsSnapshot {
public:
    SettingsSnapshot() = default;
    explicit SettingsSnapshot(QVariantMap values) : _values(std::move(values)) {}

    QVariant objectForKey(const QString &key) const { return _values.value(key); }
    QString stringForKey(const QString &key) const { return toString(objectForKey(key)); }
    QVariantList arrayForKey(const QString &key) const { return objectForKey(key).toList(); }
    QVariantMap dictionaryForKey(const QString &key) const { return objectForKey(key).toMap(); }
    long long integerForKey(const QString &key) const { return objectForKey(key).toLongLong(); }
    double doubleForKey(const QString &key) const { return objectForKey(key).toDouble(); }
    bool boolForKey(const QString &key) const { return toBool(objectForKey(key)); }

    // A copy in which `key` holds `value`.
    SettingsSnapshot with(const QString &key, QVariant value) const
    {
        SettingsSnapshot copy(*this);
        copy._values.insert(key, std::move(value));
        return copy;
    }

    // The conversions of the getters, shared with the store.
    static QString toString(const QVariant &value);
    // "yes", "true" and non-zero numbers, in text too, are true.
    static bool toBool(const QVariant &value);

private:
    QVariantMap _values;
};
