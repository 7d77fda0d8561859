// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Format.h"

#include <cstdio>
#include <vector>

namespace {

// Expands printf-like formats with typed arguments, in order. `formatString` scans the text,
// gathers the flags, width and precision of a conversion, and passes them here with the next
// argument. This function converts the argument to what the conversion needs, whatever type it
// holds, and leaves the layout to `snprintf`.
QString formatOne(const std::string &spec, char conversion, const FormatArgument &argument)
{
    std::string cformat = "%" + spec;
    char buffer[512];
    const auto &value = argument.value();
    switch (conversion) {
    case '@':
    case 's': {
        QString text;
        if (auto s = std::get_if<QString>(&value))
            text = *s;
        else if (auto i = std::get_if<long long>(&value))
            text = QString::number(*i);
        else if (auto u = std::get_if<unsigned long long>(&value))
            text = QString::number(*u);
        else
            text = QString::number(std::get<double>(value));
        // Without width or precision the text is returned whole; otherwise it goes through the
        // fixed buffer, where both count UTF-8 bytes.
        if (spec.empty())
            return text;
        QByteArray utf8 = text.toUtf8();
        std::snprintf(buffer, sizeof buffer, (cformat + "s").c_str(), utf8.constData());
        return QString::fromUtf8(buffer);
    }
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
    case 'c': {
        // Integers keep their 64-bit pattern, so -1 prints as -1 with "%d" and as sixteen "f" with
        // "%x". A double loses its fraction (3.9 gives 3), and a string counts as 0.
        unsigned long long bits = 0;
        if (auto i = std::get_if<long long>(&value))
            bits = static_cast<unsigned long long>(*i);
        else if (auto u = std::get_if<unsigned long long>(&value))
            bits = *u;
        else if (auto d = std::get_if<double>(&value))
            bits = static_cast<unsigned long long>(static_cast<long long>(*d));
        if (conversion == 'c') {
            std::snprintf(buffer, sizeof buffer, (cformat + "c").c_str(), static_cast<int>(bits));
        } else if (conversion == 'd' || conversion == 'i') {
            std::snprintf(buffer, sizeof buffer, (cformat + "lld").c_str(), static_cast<long long>(bits));
        } else {
            // Always "ll", because the value was widened to 64 bits above, whatever length the
            // format named.
            std::snprintf(buffer, sizeof buffer, (cformat + "ll" + conversion).c_str(), bits);
        }
        return QString::fromUtf8(buffer);
    }
    default: { // f F e E g G a A
        double d = 0;
        if (auto p = std::get_if<double>(&value))
            d = *p;
        else if (auto i = std::get_if<long long>(&value))
            d = static_cast<double>(*i);
        else if (auto u = std::get_if<unsigned long long>(&value))
            d = static_cast<double>(*u);
        std::snprintf(buffer, sizeof buffer, (cformat + conversion).c_str(), d);
        return QString::fromUtf8(buffer);
    }
    }
}

} // namespace

QString formatString(const QString &format, std::initializer_list<FormatArgument> arguments)
{
    // Pointers suffice: the list's elements live until the call returns.
    std::vector<const FormatArgument *> args;
    for (const auto &a : arguments)
        args.push_back(&a);
    size_t next = 0;

    QString out;
    out.reserve(format.size() + 32);
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        QChar c = format[i];
        // A "%" at the very end has no conversion and is copied as it is.
        if (c != '%' || i + 1 >= n) {
            out += c;
            continue;
        }
        if (format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // Parse flags, width, precision and length of one conversion.
        qsizetype j = i + 1;
        std::string spec;
        while (j < n && QStringLiteral("-+ #0").contains(format[j]))
            spec += format[j++].toLatin1();
        while (j < n && format[j].isDigit())
            spec += format[j++].toLatin1();
        if (j < n && format[j] == '.') {
            spec += format[j++].toLatin1();
            while (j < n && format[j].isDigit())
                spec += format[j++].toLatin1();
        }
        // Length letters are skipped and not kept: "%-8.3lld" leaves "-8.3" in `spec`.
        while (j < n && QStringLiteral("hlqLzjt").contains(format[j]))
            ++j;
        // The text ended within a conversion, so it is copied from its "%" on.
        if (j >= n) {
            out += format.mid(i);
            break;
        }
        char conversion = format[j].toLatin1();
        // An unknown conversion is copied as written and uses up no argument. This includes "*" as
        // a width, which is not supported.
        if (!QStringLiteral("@sdiuxXocfFeEgGaA").contains(QChar(conversion))) {
            out += format.mid(i, j - i + 1);
            i = j;
            continue;
        }
        // With no argument left, the conversion yields nothing; surplus arguments are ignored.
        if (next < args.size())
            out += formatOne(spec, conversion, *args[next++]);
        i = j;
    }
    return out;
}
