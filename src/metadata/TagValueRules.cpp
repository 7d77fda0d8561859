// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/TagValueRules.h"

#include <QLocale>
#include <QRegularExpression>

#include <taglib/tstring.h>
#include <taglib/tstringlist.h>

#include <climits>
#include <vector>

// Turns the free text of tags into numbers, truth values and years. The integer readers differ
// only in what they skip before handing over to one digit loop, and they report no errors:
// unusable text gives 0. A year is found by trying a table of date patterns in order and checking
// the calendar date behind a match, with an empty result when none fits. No state is shared
// between calls except the compiled patterns, kept per thread.
QString TagValueRules::text(const TagLib::String &value)
{
    return QString::fromStdString(value.to8Bit(true));
}

QString TagValueRules::joined(const TagLib::StringList &values)
{
    QStringList texts;
    for (const TagLib::String &value : values)
        texts << text(value);
    // An empty value still counts, so "A", "" and "B" come out with two spaces between the
    // letters.
    return texts.join(' ');
}

namespace {

// The caller has already stepped over the sign, so `position` is where the first digit should be;
// anything else there gives 0.
long long digitsFrom(const QString &text, qsizetype position, bool negative)
{
    long long value = 0;
    for (; position < text.size(); ++position) {
        QChar c = text.at(position);
        if (c < u'0' || c > u'9')
            break;
        int digit = c.unicode() - u'0';
        // Tested before multiplying, because signed overflow is undefined. With value
        // 922337203685477580 a next digit 7 still fits, while 8 saturates; for a negative text
        // that yields LLONG_MIN, which is exactly the number written.
        if (value > (LLONG_MAX - digit) / 10)
            return negative ? LLONG_MIN : LLONG_MAX;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

} // namespace

// Only one sign is taken and nothing is skipped after it: "  -12abc" gives -12, but "- 12" gives
// 0.
long long TagValueRules::leadingInteger(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'-' || text.at(i) == u'+')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    return digitsFrom(text, i, negative);
}

// A leading space or plus sign stops the digit loop at once, so " 12" and "+12" give 0, while
// "-12x" gives -12.
long long TagValueRules::strictInteger(const QString &text)
{
    bool negative = text.startsWith(u'-');
    return digitsFrom(text, negative ? 1 : 0, negative);
}

bool TagValueRules::truthValue(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    if (i < text.size() && (text.at(i) == u'-' || text.at(i) == u'+'))
        ++i;
    while (i < text.size() && text.at(i) == u'0')
        ++i;
    // Text that is empty or holds only white space, a sign and zeros ends here, before at() would
    // read past the end. "0.5" goes on and is false because of its point.
    if (i >= text.size())
        return false;
    QChar c = text.at(i);
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

TagValueRules::NumberPair TagValueRules::numberPair(const QString &text)
{
    qsizetype slash = text.indexOf(u'/');
    if (slash < 0)
        return {leadingInteger(text), std::nullopt};
    // A slash always produces a total, even without digits: "3/" gives 3 and 0. Only the first
    // slash splits, so "3/12/5" gives 3 and 12.
    return {leadingInteger(text.left(slash)), leadingInteger(text.mid(slash + 1))};
}

namespace {

// One accepted date form: the whole (trimmed) text must match. Group numbers
// of year, month and day, 0 where the form has none. A month group may hold
// a month name; `eitherOrder` marks "03/05/1999", read as day/month or
// month/day, whichever is a valid date.
struct DateForm {
    const char *pattern;
    int year;
    int month;
    int day;
    bool eitherOrder;
};

// The optional time of day after a date, and a day number with its suffix.
#define ZN_TIME R"R((?:(?:T|\s+)\d{1,2}:\d{2}(?::\d{2}(?:[.,]\d+)?)?\s*(?:Z|[+-]\d{2}(?::?\d{2})?|UTC|GMT)?)?)R"
// Contains one capturing group, which counts in the group numbers of the forms using it; the time
// and weekday pieces capture nothing.
#define ZN_DAY R"R((\d{1,2})(?:st|nd|rd|th)?\.?)R"
#define ZN_WEEKDAY R"R((?:\p{L}+,?\s+)?)R"

// Tried from top to bottom. For "3 May 1999" the groups are 3, May and 1999, hence year 3, month
// 2, day 1; a changed pattern needs its numbers changed too.
constexpr DateForm kDateForms[] = {
    {R"R(^(\d{4})$)R", 1, 0, 0, false},                                                    // 1999
    {R"R(^(\d{4})[-/.](\d{1,2})$)R", 1, 2, 0, false},                                      // 1999-05
    {R"R(^(\d{4})[-/.](\d{1,2})[-/.](\d{1,2}))R" ZN_TIME "$", 1, 2, 3, false},             // 1999-05-03T10:00:00
    {R"R(^(\d{4})(\d{2})(\d{2})$)R", 1, 2, 3, false},                                      // 19990503
    {R"R(^(\d{1,2})[-/.](\d{1,2})[-/.](\d{4}))R" ZN_TIME "$", 3, 2, 1, true},              // 03/05/1999
    {"^" ZN_WEEKDAY ZN_DAY R"R(\s+(\p{L}+)\.?,?\s+(\d{4}))R" ZN_TIME "$", 3, 2, 1, false}, // 3 May 1999
    {"^" ZN_WEEKDAY R"R((\p{L}+)\.?\s+)R" ZN_DAY R"R(,?\s+(\d{4}))R" ZN_TIME "$", 3, 1, 2, false}, // May 3, 1999
    {R"R(^(\p{L}+)\.?,?\s+(\d{4})$)R", 2, 1, 0, false},                                            // May 1999
};

#undef ZN_TIME
#undef ZN_DAY
#undef ZN_WEEKDAY

int monthFromName(const QString &name)
{
    const QLocale locales[] = {QLocale::c(), QLocale::system()};
    for (const QLocale &locale : locales)
        for (int month = 1; month <= 12; ++month)
            for (QLocale::FormatType format : {QLocale::LongFormat, QLocale::ShortFormat}) {
                QString candidate = locale.monthName(month, format);
                // The patterns leave an abbreviation's dot outside the month group, so the
                // locale's own dot must go as well for the two to compare equal.
                if (candidate.endsWith(u'.'))
                    candidate.chop(1);
                if (!candidate.isEmpty() && name.compare(candidate, Qt::CaseInsensitive) == 0)
                    return month;
            }
    // Zero is no month, so isValidDay rejects the date.
    return 0;
}

bool isValidDay(int year, int month, int day)
{
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked first because it indexes the table, where February has 29 days; the
    // leap test then settles the 29th, refusing it for 1900 and allowing it for 2000.
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1])
        return false;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month != 2 || day < 29 || leap;
}

} // namespace

std::optional<long long> TagValueRules::yearFromDate(const QString &text)
{
    // One set per thread: readers run on several threads at once, and a
    // QRegularExpression compiles itself lazily on first use.
    thread_local const std::vector<QRegularExpression> expressions = [] {
        std::vector<QRegularExpression> list;
        // Built in table order, because the loop below pairs expression and form by index.
        for (const DateForm &form : kDateForms)
            list.emplace_back(QString::fromUtf8(form.pattern), QRegularExpression::CaseInsensitiveOption |
                                                                   QRegularExpression::UseUnicodePropertiesOption);
        return list;
    }();

    const QString trimmed = text.trimmed();
    for (size_t i = 0; i < std::size(kDateForms); ++i) {
        const DateForm &form = kDateForms[i];
        QRegularExpressionMatch match = expressions[i].match(trimmed);
        if (!match.hasMatch())
            continue;
        int year = match.captured(form.year).toInt();
        if (year < 1)
            continue;
        // Month and day default to 1, so forms without them pass the calendar check.
        int month = 1;
        if (form.month) {
            const QString monthText = match.captured(form.month);
            bool numeric = false;
            month = monthText.toInt(&numeric);
            if (!numeric)
                month = monthFromName(monthText);
        }
        int day = form.day ? match.captured(form.day).toInt() : 1;
        bool valid = isValidDay(year, month, day);
        // "05/13/1999" fails as day 5 of month 13 and passes as 13 May. The values need no
        // swapping, since only the year is returned.
        if (!valid && form.eitherOrder)
            valid = isValidDay(year, day, month);
        if (valid)
            return year;
    }
    // Also reached when a pattern matched but its date doesn't exist, as with "1999-02-30".
    return std::nullopt;
}
