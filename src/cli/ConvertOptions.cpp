// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConvertOptions.h"

#include "naming/FormatSpecifiers.h"
#include "platform/UserDefaults.h"

namespace {

// A row's name is the flag without its dashes, the key in `given` and the string passed to isOn(),
// so renaming one means changing those callers too. Rows without a settings key have an effect
// only where code asks isOn(). "replace-source" has a key but is not saved, so even with --save it
// holds for one run. Line breaks in the help text are laid out by describe().
constexpr ConvertOptions::Switch kSwitches[] = {
    {"same-as-source", "outputSameAsSource", "write each output next to its source", true},
    {"preserve-structure", "preserveInputFileDirectoryStructure",
     "rebuild the added folders below the output folder (sources' names)", true},
    {"metadata-only", nullptr, "write the tags of the sources again, no encoding", false},
    {"delete-original", "deleteOriginal",
     "move each source to the trash after success (its lossless\n"
     "outputs verified first, unless --no-verify)",
     true},
    {"verify", "verifyLosslessOutputs",
     "decode each lossless output (FLAC, ALAC, WAVE, ...) again and\n"
     "compare it with what was encoded before keeping it; a mismatch\n"
     "fails the file. On with --delete-original; --no-verify: not then",
     true},
    {"replace-source", "replaceSource",
     "let an output replace its own source (the source goes to the trash);\n"
     "without it such an output is skipped",
     false},
    {"tags", "writeMetadata", "write tags into new files (on by default)", true},
    {"cover-from-folder", "readAlbumArtworkFromFile",
     "embed the folder's cover image (cover.*) when the source has none", true},
    {"save-cover", "saveAlbumArtworkToFile", "write each output's cover beside it as cover.<ext>", true},
    {"add-to-library", "addToiTunesLibrary",
     "hand each MP3, WAVE, AIFF, ... output to the Music Player Daemon's library\n"
     "(MPD_HOST/MPD_PORT, or the saved server)",
     true},
    {"dry-run", nullptr, "print what would be written, skipped or replaced; touch nothing", false},
    {"save", nullptr, "store these options as the saved settings", false},
    {"quiet", nullptr, "no progress display", false},
};

QString knownSpecifiers()
{
    return FormatSpecifiers::names().join(", ");
}

} // namespace

std::span<const ConvertOptions::Switch> ConvertOptions::switches()
{
    return kSwitches;
}

// Fills `options` as it goes and stops at the first error, so after an error the struct is half
// filled and must not be used. Pass a fresh one, since formats and paths are appended.
QString ConvertOptions::parse(const QStringList &arguments, ConvertOptions *options)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        // Only long options can carry a value after '=', and only the first one splits:
        // "--format=mp3:vbr=2" gives the name "--format" and the value "mp3:vbr=2". "-o=dir" isn't
        // split and ends as an unknown option.
        const qsizetype eq = a.startsWith("--") ? a.indexOf('=') : -1;
        const QString name = eq > 0 ? a.left(eq) : a;
        // Takes the part after '=' or else the next argument, advancing the loop's `i` so that it
        // isn't read again as a path. It returns false only when no argument is left; an empty
        // value counts as present, and callers that can't use one test for it.
        auto value = [&](QString *out) -> bool {
            if (eq > 0) {
                *out = a.mid(eq + 1);
                return true;
            }
            if (i + 1 >= arguments.size())
                return false;
            *out = arguments[++i];
            return true;
        };

        const Switch *matched = nullptr;
        bool on = true;
        for (const Switch &s : kSwitches) {
            if (name == QLatin1String("--") + s.name) {
                matched = &s;
            } else if (name == QLatin1String("--no-") + s.name) {
                matched = &s;
                on = false;
            }
        }
        // The short form selects the same table row, so it is recorded exactly like --quiet.
        if (name == "-q")
            for (const Switch &s : kSwitches)
                if (QLatin1String(s.name) == QLatin1String("quiet"))
                    matched = &s;
        if (matched) {
            // Tested before the switch is recorded, so a value is never silently dropped.
            if (eq > 0)
                return QString("%1 takes no value (use --%2 or --no-%2)").arg(name, matched->name);
            options->given.insert(matched->name, on);
            continue;
        }

        QString v;
        if (name == "-f" || name == "--format") {
            // An empty SPEC is let through here; judging the text is left to
            // OutputFormatSpec::parse.
            if (!value(&v))
                return "missing value for " + name;
            options->formats.append(v);
        } else if (name == "-o" || name == "--output") {
            // Empty is refused because an empty `output` means that no folder was given, both in
            // the checks below and in apply().
            if (!value(&v) || v.isEmpty())
                return "missing value for " + name;
            options->output = v;
        } else if (name == "-n" || name == "--naming") {
            // An empty scheme is how --no-naming is recorded, so -n itself must not produce one.
            if (!value(&v) || v.isEmpty())
                return "missing value for " + name;
            // Checked while parsing, so a mistyped specifier ends the command before any file is
            // queued. Unknown specifiers are reported ahead of unpaired braces.
            const FormatSpecifiers::SchemeProblems problems = FormatSpecifiers::problemsOfScheme(v);
            if (!problems.unknownGroups.isEmpty())
                return QString("unknown naming specifier %1 in '%2'; the specifiers are: %3 "
                               "(see 'zelvanto-cli help naming')")
                    .arg(problems.unknownGroups.join(", "), v, knownSpecifiers());
            if (problems.unbalancedBraces)
                return QString("the braces of the naming scheme '%1' do not pair up (see 'zelvanto-cli help naming')")
                    .arg(v);
            options->naming = v;
        } else if (name == "--playlist") {
            if (!value(&v) || v.isEmpty())
                return "missing value for --playlist";
            options->playlist = v;
        } else if (name == "--no-playlist") {
            if (eq > 0)
                return "--no-playlist takes no value";
            // An empty string, not an unset optional: this turns the playlist off, while an unset
            // one leaves the saved setting alone.
            options->playlist = QString();
        } else if (name == "--no-naming") {
            if (eq > 0)
                return "--no-naming takes no value";
            options->naming = QString();
        } else if (name == "-j" || name == "--jobs") {
            bool ok = false;
            // The comma expression stores the number and then tests whether the conversion worked,
            // so "8x" fails there and "0" fails the range test. Zero stays free to mean that no
            // number was given.
            if (!value(&v) || (options->jobs = v.toInt(&ok), !ok) || options->jobs < 1)
                return "--jobs needs a number of at least 1";
        } else if (name == "--overwrite") {
            if (!value(&v) || !QStringList{"ask", "skip", "replace", "rename"}.contains(v))
                return "--overwrite needs ask, skip, replace or rename";
            options->overwrite = v;
        } else if (name == "--") {
            // Everything after "--" is a path, even with a leading dash, and since all of it is
            // taken at once the loop ends. A lone "-" also counts as a path, through the size test
            // in the next branch.
            options->paths.append(arguments.mid(i + 1));
            break;
        } else if (a.startsWith('-') && a.size() > 1) {
            return "unknown option " + a;
        } else {
            options->paths.append(a);
        }
    }
    if (options->paths.isEmpty())
        return "no files or folders given";
    // Conflicts are checked after the loop because the options may come in any order. Only
    // switches turned on conflict, so --no-same-as-source goes together with --output.
    if (options->isOn("same-as-source") && !options->output.isEmpty())
        return "--output and --same-as-source exclude each other";
    // The empty scheme of --no-naming is compatible with a rebuilt structure, as both keep the
    // sources' names.
    if (options->naming && !options->naming->isEmpty() && options->isOn("preserve-structure"))
        return "--naming and --preserve-structure exclude each other: a rebuilt structure keeps the sources' names";
    return {};
}

// Writes only what was given, so other settings keep their saved values. The run-only values must
// go in after the controller has set its first-run defaults.
void ConvertOptions::apply(UserDefaults &defaults) const
{
    const bool save = isOn("save");
    // A value reaches the store only if --save is on and the caller marks it as savable; otherwise
    // it overrides the setting for this run.
    auto set = [&](const char *key, const QVariant &value, bool saved) {
        if (save && saved)
            defaults.setObject(key, value);
        else
            defaults.setArgumentValue(key, value);
    };
    // A --no- form writes false, which differs from a switch not given, whose key isn't touched.
    for (const Switch &s : kSwitches)
        if (s.settingsKey && given.contains(s.name))
            set(s.settingsKey, given.value(s.name), s.saved);
    // The folder also turns off "next to the source", which a saved setting could otherwise still
    // have on.
    if (!output.isEmpty()) {
        set("destinationDirectory", output, true);
        set("outputSameAsSource", false, true);
    }
    // With -n the scheme is switched on and stored together; --no-naming only switches it off and
    // leaves a saved scheme text in place. When just --preserve-structure is given, a saved custom
    // scheme is disabled for this run, since the two exclude each other.
    if (naming) {
        set("useCustomNamingScheme", !naming->isEmpty(), true);
        if (!naming->isEmpty()) {
            set("customNamingScheme", *naming, true);
            // Given now, the scheme names the outputs even where a saved
            // setting rebuilds the structure.
            if (!given.contains("preserve-structure"))
                set("preserveInputFileDirectoryStructure", false, false);
        }
    } else if (isOn("preserve-structure")) {
        set("useCustomNamingScheme", false, false);
    }
    // --no-verify also drops the verification that deleting sources brings,
    // for this run only: a saved setting never loses that safeguard.
    if (given.contains("verify") && !given.value("verify"))
        set("verifyBeforeDeletingOriginal", false, false);
    if (jobs > 0)
        set("numProcesses", jobs, true);
    if (playlist) {
        set("addToiTunesPlaylist", !playlist->isEmpty(), true);
        // Turning the playlist off keeps the saved name, so it can be turned on again later.
        if (!playlist->isEmpty())
            set("iTunesPlaylistName", *playlist, true);
    }
}

QString ConvertOptions::describe()
{
    QString text = "  -f, --format SPEC        an output format, e.g. mp3:vbr=2, flac:level=8,\n"
                   "                           ogg:quality=6 (repeatable; see 'zelvanto-cli formats')\n"
                   "  -o, --output DIR         output folder (created when missing)\n"
                   "  -n, --naming SCHEME      name outputs by a naming scheme, e.g.\n"
                   "                           '{albumArtist}/{albumTitle}/{trackNumber} {trackTitle}'\n"
                   "                           (see 'zelvanto-cli help naming'); --no-naming: the\n"
                   "                           sources' names\n"
                   "  -j, --jobs N             files converted at once (default: processors)\n"
                   "      --playlist PATTERN   with --add-to-library: also into the MPD playlist of\n"
                   "                           this name (a naming scheme, e.g. '{albumArtist}');\n"
                   "                           --no-playlist: none\n"
                   "      --overwrite POLICY   existing output files: ask (default on a terminal),\n"
                   "                           skip (default otherwise), replace (the old file to\n"
                   "                           the trash), rename (keep both)\n";
    for (const Switch &s : kSwitches) {
        // Six spaces, the flag padded to 20 and one space put the help text at column 27, which is
        // the indent of the continuation lines. "--preserve-structure" fills the 20 exactly; a
        // longer flag would push its first line out of the column.
        const QString flag = QString("--%1").arg(s.name);
        QStringList lines = QString(s.help).split('\n');
        text += QString("      %1 %2\n").arg(flag.leftJustified(20), lines.takeFirst());
        for (const QString &line : lines)
            text += QString(27, ' ') + line + "\n";
    }
    text += "Every switch has a --no- form (--no-tags, --no-preserve-structure, ...) that\n"
            "turns it off for this run, or in the saved settings with --save.\n";
    return text;
}
