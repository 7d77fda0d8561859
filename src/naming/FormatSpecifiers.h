// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "naming/SpecifierText.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>
#include <vector>

class AudioMetadata;
struct OutputFormatFacts;

// What a specifier's value is taken from. Each may be missing: no record, no
// output format, or an empty source path.
struct FormatSpecifierContext {
    const AudioMetadata *metadata = nullptr;
    const OutputFormatFacts *output = nullptr;
    QString sourcePath;
    bool useTwoDigitNumbers = false;
};

// The naming-scheme vocabulary as one table: each specifier's name, how its
// value is found, and its title and tag in the "Insert Format Specifier" menu.
// The expander, the menu and the naming preview all read this table, so a
// specifier is added or changed in one row. The table's order matters: when a
// group names several specifiers, the earliest row wins.
//
// The group operations on plain strings are here too; they work on a
// SpecifierText that is all typed (see SpecifierText for the marked form the
// expander uses).
class FormatSpecifiers {
public:
    using ValueFunction = std::optional<QString> (*)(const FormatSpecifierContext &);

    struct Specifier {
        const char *name;
        ValueFunction value;   // nullopt: the specifier has no value and its group is deleted
        const char *menuTitle; // English, looked up in the "UI" table; nullptr: not offered in the menu
        int tag;               // the menu item's tag, 1-29; 0 when not offered
    };

    // The specifiers in precedence order: the 36 classic ones, then one per
    // extended field of the record.
    static std::span<const Specifier> table();
    static QStringList names();
    // Every specifier's value, in table order.
    static std::vector<std::optional<QString>> values(const FormatSpecifierContext &context);

    // The "Insert Format Specifier" pop-up as data for a front end to build.
    struct MenuItem {
        enum Kind { TitleItem, SpecifierItem, SeparatorItem };
        Kind kind;
        QString title; // localised
        int tag;
        QString inserts; // "{name}"; empty for the title and separators
        bool hidden;     // the title item only, so the pop-up always shows its title
        bool stateOn;    // the title item only
    };
    static QList<MenuItem> menuItems();
    // The text a menu tag inserts: "{name}", or the empty text for a tag outside 1-29.
    static QString formatSpecifierForTag(int tag);

    // What is wrong with a scheme as typed: the groups that name no specifier
    // ("{albumartist}", which would stay in the name as typed) and braces that
    // do not pair up. The command line refuses such a scheme.
    struct SchemeProblems {
        QStringList unknownGroups;
        bool unbalancedBraces = false;
        bool empty() const { return unknownGroups.isEmpty() && !unbalancedBraces; }
    };
    static SchemeProblems problemsOfScheme(const QString &scheme);

    // A specifier name with braces at either end trimmed: "{trackTitle}" gives "trackTitle".
    static QString trimmedName(const QString &name);

    static std::optional<TextRange> rangeOfDeepestBracketContainingAnyFormatSpecifier(const QString &text,
                                                                                      const QStringList &names);
    static void replaceFormatSpecifier(QString &text, const QString &name, const QString &value, TextRange range);
    static void replaceFormatSpecifier(QString &text, const QString &name, const QString &value);
    static void removeFormatSpecifier(QString &text, const QString &name, TextRange range);
    static void removeFormatSpecifier(QString &text, const QString &name);
};
