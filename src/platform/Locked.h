// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMutex>

#include <utility>

// A value that several threads read and write, each access under its own
// lock: for the fields of an object that change independently (an
// operation's paths and status text), where one lock per object would be
// held for nothing.
template <typename T> class Locked {
public:
    Locked() = default;
    explicit Locked(T value) : _value(std::move(value)) {}

    T get() const
    {
        QMutexLocker locker(&_lock);
        return _value;
    }
    void set(T value)
    {
        QMutexLocker locker(&_lock);
        _value = std::move(value);
    }
    // Stores the value; false when it was already the value.
    bool change(T value)
    {
        QMutexLocker locker(&_lock);
        if (_value == value)
            return false;
        _value = std::move(value);
        return true;
    }

private:
    mutable QMutex _lock;
    T _value{};
};
