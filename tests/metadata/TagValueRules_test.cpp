// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/TagValueRules.h"

#include <gtest/gtest.h>

#include <climits>

// Table tests for the functions that turn free tag text into integers, truth values, number pairs
// and years. The functions are called directly on strings, with no file or record involved. Most
// rows pin down input that is odd or malformed, since tag values come from many programs.
TEST(TagValueRules, LeadingAndStrictIntegers)
{
    const struct {
        const char *text;
        long long leading;
        long long strict;
    } cases[] = {
        {"12", 12, 12},
        {"  12", 12, 0}, // white space is skipped only by the lenient form
        {"+7", 7, 0},    // so is a plus sign
        {"-3x", -3, -3},
        {"3/12", 3, 3},
        {"abc", 0, 0},
        {"", 0, 0},
        {"99999999999999999999999", LLONG_MAX, LLONG_MAX}, // saturates
        {"-99999999999999999999999", LLONG_MIN, LLONG_MIN},
    };
    // Both parsers stop at the first character that does not fit, so "3/12" gives 3, and text
    // without a number gives 0, not an error.
    for (const auto &c : cases) {
        EXPECT_EQ(TagValueRules::leadingInteger(c.text), c.leading) << c.text;
        EXPECT_EQ(TagValueRules::strictInteger(c.text), c.strict) << c.text;
    }
}

TEST(TagValueRules, TruthValues)
{
    // Leading blanks, signs and zeros do not decide: "007" is true through its 7, while "000" has
    // nothing left and is false. A letter counts only in first place, so "x1" is false.
    for (const char *yes : {"1", "yes", "Yes", "true", "T", "  y", "007", "+1", "-1", "9"})
        EXPECT_TRUE(TagValueRules::truthValue(yes)) << yes;
    for (const char *no : {"0", "no", "false", "", " ", "000", "N", "x1"})
        EXPECT_FALSE(TagValueRules::truthValue(no)) << no;
}

TEST(TagValueRules, NumberPairs)
{
    auto pair = TagValueRules::numberPair("5/10");
    EXPECT_EQ(pair.number, 5);
    EXPECT_EQ(pair.total, 10);
    pair = TagValueRules::numberPair("3");
    EXPECT_EQ(pair.number, 3);
    EXPECT_FALSE(pair.total);
    pair = TagValueRules::numberPair(" 2 / 3 of 4");
    EXPECT_EQ(pair.number, 2);
    EXPECT_EQ(pair.total, 3);
    // A slash makes the total present even with nothing behind it, so it is 0 here, whereas "3"
    // without a slash has no total at all.
    pair = TagValueRules::numberPair("/");
    EXPECT_EQ(pair.number, 0);
    EXPECT_EQ(pair.total, 0);
}

TEST(TagValueRules, YearOfTheUsualDateForms)
{
    const struct {
        const char *text;
        // No value means the text was not accepted as a date as a whole: "1999 remaster" has a
        // plausible year and still gives none, and "0000" gives none, not 0.
        std::optional<long long> year;
    } cases[] = {
        {"1999", 1999},
        {" 1999 ", 1999},
        {"1999-05", 1999},
        {"1999-05-03", 1999},
        {"1999/05/03", 1999},
        {"1999.05.03", 1999},
        {"19990503", 1999},
        {"1999-05-03T10:00:00", 1999},
        {"1999-05-03T10:00:00Z", 1999},
        {"1999-05-03 10:00:00 +0200", 1999},
        {"2001-05-04T10:00:00.250+02:00", 2001},
        {"03/05/1999", 1999},
        {"05/23/1999", 1999}, // month first
        {"23.05.1999", 1999},
        {"3 May 1999", 1999},
        {"May 3, 1999", 1999},
        {"Monday, May 3rd, 1999", 1999},
        {"Mon, 3 May 1999 10:00:00 GMT", 1999},
        {"September 2004", 2004},
        {"sept. 2004", std::nullopt},
        {"2000-02-29", 2000},
        {"1999-02-29", std::nullopt}, // no such day
        {"1999-13-01", std::nullopt},
        {"31/31/1999", std::nullopt},
        {"0000", std::nullopt},
        {"soon", std::nullopt},
        {"", std::nullopt},
        {"1999 remaster", std::nullopt},
        {"Smarch 3, 1999", std::nullopt},
        {"12345", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TagValueRules::yearFromDate(c.text), c.year) << c.text;
}
