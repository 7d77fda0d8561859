// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>

class UserDefaults;

// The options of `zelvanto-cli convert`, parsed. Every switch is a row of one
// table with its settings key, so that each has its --no- form, refuses a
// value ("--preserve-structure=no" is an error, not "yes"), is saved by
// --save and shows in the usage text from the same row.
struct ConvertOptions {
    struct Switch {
        const char *name;        // "preserve-structure": --preserve-structure / --no-preserve-structure
        const char *settingsKey; // the settings key it sets; nullptr: an option of this run only
        const char *help;
        bool saved; // --save stores it
    };
    static std::span<const Switch> switches();

    QStringList paths;
    QStringList formats;
    QString output;
    std::optional<QString> naming;   // -n SCHEME; an empty one: --no-naming
    std::optional<QString> playlist; // --playlist PATTERN; an empty one: --no-playlist
    int jobs = 0;
    QString overwrite;
    QString replayGain; // --replaygain: "off", "track" or "album"; empty: the saved setting
    // Switches given, by name: true for --x, false for --no-x (the last one counts).
    QMap<QString, bool> given;

    bool isOn(const char *name, bool otherwise = false) const { return given.value(name, otherwise); }

    // Parses the arguments; returns the text of a usage error, or nothing.
    static QString parse(const QStringList &arguments, ConvertOptions *options);
    // Puts the options into the settings: into the store with --save, else
    // for this run only.
    void apply(UserDefaults &defaults) const;
    // The options part of the usage text.
    static QString describe();
};
