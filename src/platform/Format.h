// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <variant>

// One argument of `formatString`: an integer, a floating-point number or a text.
class FormatArgument {
public:
    template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
    FormatArgument(T value) : _value(static_cast<long long>(value))
    {
    }
    template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T>, int> = 0>
    FormatArgument(T value) : _value(static_cast<unsigned long long>(value))
    {
    }
    FormatArgument(double value) : _value(value) {}
    FormatArgument(float value) : _value(static_cast<double>(value)) {}
    FormatArgument(const QString &value) : _value(value) {}
    FormatArgument(const char *value) : _value(QString::fromUtf8(value ? value : "(null)")) {}
    FormatArgument(const std::string &value) : _value(QString::fromStdString(value)) {}

    const std::variant<long long, unsigned long long, double, QString> &value() const { return _value; }

private:
    std::variant<long long, unsigned long long, double, QString> _value;
};

// Fills a message as C's printf fills it, with "%@" taking the text of its
// argument. Length modifiers (l, ll, h, z, q) are accepted and ignored: every
// integer is formatted at full width. A conversion without an argument is
// left out; surplus arguments are ignored.
QString formatString(const QString &format, std::initializer_list<FormatArgument> arguments);
