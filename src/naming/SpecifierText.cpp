// SPDX-License-Identifier: GPL-3.0-or-later
#include "naming/SpecifierText.h"

// Keeps a text beside a byte array with one mark per character, 0 for typed and 1 for inserted, so
// that braces and names inside inserted values never count as specifiers. The expander repeatedly
// asks for the deepest group naming a specifier, then fills or deletes that range. Searches use
// one index for both arrays, so every edit must change them at the same position and by the same
// length.
SpecifierText::SpecifierText(const QString &typed) : _text(typed), _inserted(typed.size(), '\0') {}

bool SpecifierText::containsInserted(qsizetype from, qsizetype to) const
{
    for (qsizetype i = from; i < to; ++i)
        if (_inserted[i])
            return true;
    return false;
}

qsizetype SpecifierText::typedBraceCount() const
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < _text.size(); ++i)
        if (!_inserted[i] && (_text[i] == '{' || _text[i] == '}'))
            ++count;
    return count;
}

qsizetype SpecifierText::indexOfTyped(QChar c, qsizetype from, qsizetype to) const
{
    for (qsizetype i = from; i < to; ++i)
        if (_text[i] == c && !_inserted[i])
            return i;
    return -1;
}

qsizetype SpecifierText::indexOfName(const QString &name, qsizetype from, qsizetype to) const
{
    // A range reaching outside the text finds nothing, which also keeps the mark lookup below in
    // bounds.
    if (name.isEmpty() || from < 0 || to > size() || to - from < name.size())
        return -1;
    const QStringView window = QStringView(_text).mid(from, to - from);
    // A match with even one inserted character is passed over, and the search resumes one
    // character on, so overlapping matches are still tried.
    for (qsizetype at = window.indexOf(name); at >= 0; at = window.indexOf(name, at + 1))
        if (!containsInserted(from + at, from + at + name.size()))
            return from + at;
    return -1;
}

void SpecifierText::append(const QString &text, bool inserted)
{
    _text += text;
    _inserted += QByteArray(text.size(), inserted ? '\1' : '\0');
}

void SpecifierText::remove(qsizetype position, qsizetype length)
{
    _text.remove(position, length);
    _inserted.remove(position, length);
}

void SpecifierText::replace(qsizetype position, qsizetype length, const QString &text, bool inserted)
{
    _text.replace(position, length, text);
    _inserted.replace(position, length, QByteArray(text.size(), inserted ? '\1' : '\0'));
}

std::optional<TextRange>
SpecifierText::rangeOfDeepestBracketContainingAnyFormatSpecifier(const QStringList &names) const
{
    const qsizetype n = _text.size();
    if (n == 0)
        return std::nullopt;
    qsizetype depth = 0;
    qsizetype maximum = 0;
    qsizetype start = -1;
    std::optional<TextRange> result;
    for (qsizetype i = 0; i < n; ++i) {
        if (_inserted[i])
            continue;
        const QChar c = _text[i];
        if (c == '{') {
            ++depth;
            // With >= a later group of equal depth takes over, so "{a}{b}" yields "{b}" if both
            // are names.
            if (depth >= maximum)
                start = i;
            maximum = std::max(maximum, depth);
        } else if (c == '}') {
            // In "{a{b}}" the first "}" closes at depth 2 and gives location 2, length 3; the
            // outer one closes at depth 1 and is skipped. A stray leading "}" meets depth 0 equal
            // to maximum 0, and only the start test rejects it.
            if (depth == maximum && start >= 0 && i > start) {
                for (const QString &name : names) {
                    if (containsName(name, start, i + 1)) {
                        result = TextRange{start, i - start + 1};
                        break;
                    }
                }
            }
            --depth;
        }
    }
    return result;
}

void SpecifierText::replaceFormatSpecifier(const QString &name, const QString &value, TextRange range)
{
    if (name.isEmpty())
        return;
    qsizetype position = range.location;
    qsizetype end = std::min(range.end(), size());
    while (position < end) {
        const qsizetype open = indexOfTyped('{', position, end);
        const qsizetype close = indexOfTyped('}', position, end);
        if (close < 0)
            return;
        if (open < 0 || open > close || !containsName(name, open + 1, close)) {
            position = close + 1;
            continue;
        }
        // The group's inner text with each typed occurrence of the name filled in.
        QString filled;
        QByteArray marks;
        qsizetype from = open + 1;
        // Copies marks along with the text, so values filled in by earlier steps stay inserted.
        auto keep = [&](qsizetype to) {
            filled += QStringView(_text).mid(from, to - from);
            marks += _inserted.mid(from, to - from);
        };
        // Searches the untouched text while the result grows in filled, so a value containing the
        // name is not filled again.
        for (qsizetype at = indexOfName(name, from, close); at >= 0; at = indexOfName(name, from, close)) {
            keep(at);
            filled += value;
            marks += QByteArray(value.size(), '\1');
            from = at + name.size();
        }
        keep(close);

        const qsizetype groupLength = close - open + 1;
        // The replaced stretch includes both braces but filled has neither: "{nr. }" with nr as
        // "07" becomes "07. ", and end moves back by 2.
        _text.replace(open, groupLength, filled);
        _inserted.replace(open, groupLength, marks);
        position = open + filled.size();
        end += filled.size() - groupLength;
    }
}

void SpecifierText::removeFormatSpecifier(const QString &name, TextRange range)
{
    if (name.isEmpty())
        return;
    qsizetype position = range.location;
    qsizetype end = std::min(range.end(), size());
    while (position < end) {
        const qsizetype open = indexOfTyped('{', position, end);
        const qsizetype close = indexOfTyped('}', position, end);
        if (close < 0)
            return;
        if (open < 0 || open > close || !containsName(name, open + 1, close)) {
            position = close + 1;
            continue;
        }
        // The whole group goes, including the other text in it: without nr, "{nr. }Song" leaves
        // "Song".
        const qsizetype groupLength = close - open + 1;
        remove(open, groupLength);
        end -= groupLength;
        // The text after the group has moved to open, so the scan continues there.
        position = open;
    }
}
