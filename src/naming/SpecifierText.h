// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// A range of characters in a text: start and length.
struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;
    qsizetype end() const { return location + length; }
    bool operator==(const TextRange &) const = default;
};

// The text a naming scheme is expanded in, with every character marked as
// typed (part of the format string) or inserted (a value, or a file name the
// fix-ups added). Only typed characters take part in the grammar: only typed
// braces open and close groups, and a specifier name counts only where all of
// its characters are typed. Inserted text is therefore never expanded again,
// whatever braces or names a tag value holds, and every expansion step
// removes at least one typed brace, so expansion always ends.
//
// A text made from a plain string is all typed; the operations then behave
// exactly as the plain-string operations of FormatSpecifiers.
class SpecifierText {
public:
    explicit SpecifierText(const QString &typed = {});

    const QString &text() const { return _text; }
    qsizetype size() const { return _text.size(); }
    bool isEmpty() const { return _text.isEmpty(); }
    bool isInserted(qsizetype index) const { return _inserted[index] != 0; }
    bool containsInserted(qsizetype from, qsizetype to) const;
    // Typed "{" and "}" in the whole text.
    qsizetype typedBraceCount() const;

    // The first occurrence of `name` at or after `from` that ends by `to` and
    // consists of typed characters only; -1 when there is none.
    qsizetype indexOfName(const QString &name, qsizetype from, qsizetype to) const;
    bool containsName(const QString &name, qsizetype from, qsizetype to) const
    {
        return indexOfName(name, from, to) >= 0;
    }

    void append(const QString &text, bool inserted);
    void remove(qsizetype position, qsizetype length);
    // Replaces `length` characters at `position` with `text` marked as given.
    void replace(qsizetype position, qsizetype length, const QString &text, bool inserted);

    // The last group, in text order, that closes at the greatest depth reached
    // so far and whose text (braces included) names one of `names`.
    std::optional<TextRange> rangeOfDeepestBracketContainingAnyFormatSpecifier(const QStringList &names) const;
    // Fills every group of `range` whose inner text names `name`: the braces
    // go and each typed occurrence of the name becomes `value` (inserted).
    void replaceFormatSpecifier(const QString &name, const QString &value, TextRange range);
    // Deletes every group of `range` whose inner text names `name`.
    void removeFormatSpecifier(const QString &name, TextRange range);

private:
    qsizetype indexOfTyped(QChar c, qsizetype from, qsizetype to) const;

    QString _text;
    QByteArray _inserted; // one byte per UTF-16 unit of _text: 1 = inserted
};
