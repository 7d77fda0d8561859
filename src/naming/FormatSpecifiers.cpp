// SPDX-License-Identifier: GPL-3.0-or-later
#include "naming/FormatSpecifiers.h"

#include "metadata/AudioMetadata.h"
#include "metadata/ExtendedField.h"
#include "naming/BitrateFormatter.h"
#include "naming/OutputFormatFacts.h"
#include "naming/SampleRateFormatter.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Localization.h"

#include <algorithm>

namespace {

using Context = FormatSpecifierContext;
using Value = std::optional<QString>;

// Defines the placeholders of a naming scheme, such as {trackTitle}, and works out their text from
// a context of record, output facts and source path. One table drives it: names() and values()
// walk its rows in the same order, so their results match by index, while the menu has its own
// order and finds rows by tag. A value function returns nullopt when its source is missing, unless
// it has a fallback text. Edits to a scheme strip the braces from the given names and leave the
// work to SpecifierText.
template <typename T> std::optional<T> field(const Context &c, std::optional<T> (AudioMetadata::*getter)() const)
{
    if (!c.metadata)
        return std::nullopt;
    return (c.metadata->*getter)();
}

// Passes the getter's answer on unchanged: an empty text stays empty and a missing one stays
// nullopt, unlike in textOr.
Value text(const Context &c, std::optional<QString> (AudioMetadata::*getter)() const)
{
    return field(c, getter);
}

// The record's text, or `fallback` when it is absent or empty.
Value textOr(const Context &c, std::optional<QString> (AudioMetadata::*getter)() const, const char *fallback)
{
    Value v = field(c, getter);
    if (v && !v->isEmpty())
        return v;
    // Also reached without any record, so this function never answers nullopt.
    return QString(fallback);
}

Value decimal(std::optional<long long> n)
{
    if (!n)
        return std::nullopt;
    return QString::number(*n);
}

// Track and disc numbers: "%u", or "%02u" for two-digit names.
Value numbered(const Context &c, std::optional<long long> (AudioMetadata::*getter)() const)
{
    std::optional<long long> n = field(c, getter);
    if (!n)
        return std::nullopt;
    // Two digits are a minimum width: 7 becomes "07", while 12 and 123 stay as they are.
    return formatString(c.useTwoDigitNumbers ? "%02u" : "%u", {uint32_t(*n)});
}

// Serves three names in the table, bitrateMethod, outputBitrateMethod and encodingMethod, which
// therefore always give the same text.
Value bitrateMethodName(const Context &c)
{
    if (!c.output)
        return std::nullopt;
    return c.output->bitrateMethod;
}

Value outputBitrate(const Context &c)
{
    if (!c.output)
        return std::nullopt;
    return BitrateFormatter::stringForObjectValue(c.output->bitsPerSecond);
}

Value outputSampleRate(const Context &c)
{
    // The record is required even when the output states its own rate; without one there is no
    // value.
    if (!c.metadata)
        return std::nullopt;
    std::optional<long long> rate;
    // An output rate of 0 means none is fixed, and the source's rate is shown: a 48000 Hz source
    // with output rate 0 gives the text for 48000.
    if (c.output && c.output->sampleRate != 0)
        rate = c.output->sampleRate;
    else
        rate = c.metadata->sourceSampleRate();
    if (!rate)
        return std::nullopt;
    return SampleRateFormatter::stringForObjectValue(double(*rate));
}

Value outputChannels(const Context &c)
{
    if (!c.output)
        return std::nullopt;
    std::optional<long long> channels;
    // An output without a channel count of its own takes the source's.
    if (c.output->channels)
        channels = *c.output->channels;
    else
        channels = field(c, &AudioMetadata::sourceChannels);
    if (!channels)
        return std::nullopt;
    // A count above the limit falls to stereo, not to the limit itself: 6 channels against a
    // maximum of 5 give 2. A maximum of 0 means no limit.
    if (c.output->maximumChannels != 0 && *channels > c.output->maximumChannels)
        channels = 2;
    return formatString("%u", {uint32_t(*channels)});
}

Value outputFormat(const Context &c)
{
    if (!c.output)
        return std::nullopt;
    return c.output->outputFormat;
}

Value encodingFormat(const Context &c)
{
    if (!c.output)
        return std::nullopt;
    return c.output->encodingFormat;
}

Value sourceFileName(const Context &c)
{
    if (c.sourcePath.isEmpty())
        return std::nullopt;
    // "/music/01 Intro.flac" gives "01 Intro".
    return stringByDeletingPathExtension(lastPathComponent(c.sourcePath));
}

// An extended field of the record, its values joined with "; ".
template <ExtendedField F> Value extended(const Context &c)
{
    // The field is a template parameter, so each instance is a plain function whose address fits
    // in the table, with no captured state.
    return c.metadata ? c.metadata->extendedText(F) : std::nullopt;
}

// Each row holds a name, a value function, a menu title and a tag. Rows with a null title and tag
// 0 work in schemes but stay out of the menu; several are second names for a row that is in it.
// Tags needn't follow the row order, but each nonzero tag must be unique, since a lookup stops at
// the first match.
constexpr FormatSpecifiers::Specifier specifierTable[] = {
    {"trackTitle",
     [](const Context &c) -> Value {
         Value title = field(c, &AudioMetadata::trackTitle);
         // An empty title counts as missing here, so an untagged file is named after its source
         // file. Without a source path either, the result is nullopt.
         if (title && !title->isEmpty())
             return title;
         return sourceFileName(c);
     },
     "Track Title", 1},
    {"trackArtist", [](const Context &c) { return textOr(c, &AudioMetadata::trackArtist, "Unknown Artist"); },
     "Track Artist", 2},
    {"albumArtist", [](const Context &c) { return textOr(c, &AudioMetadata::albumArtist, "Unknown Artist"); },
     "Album Artist", 3},
    {"albumTitle", [](const Context &c) { return textOr(c, &AudioMetadata::albumTitle, "Unknown Album"); },
     "Album Title", 5},
    {"composer",
     [](const Context &c) -> Value {
         // An empty composer stays empty; only a missing one is "Unknown".
         Value composer = field(c, &AudioMetadata::trackComposer);
         return composer ? composer : QString("Unknown Composer");
     },
     "Composer", 4},
    {"genre", [](const Context &c) { return text(c, &AudioMetadata::trackGenre); }, "Genre", 6},
    {"grouping", [](const Context &c) { return text(c, &AudioMetadata::grouping); }, "Grouping", 19},
    {"year", [](const Context &c) { return decimal(field(c, &AudioMetadata::trackYear)); }, "Year", 7},
    {"bpm", [](const Context &c) { return decimal(field(c, &AudioMetadata::bpm)); }, "BPM", 18},
    {"key", [](const Context &c) { return text(c, &AudioMetadata::key); }, "Key", 27},
    {"ISRC", [](const Context &c) { return text(c, &AudioMetadata::ISRC); }, "ISRC", 28},
    {"trackNumber", [](const Context &c) { return numbered(c, &AudioMetadata::trackNumber); }, "Track Number", 8},
    {"trackTotal", [](const Context &c) { return numbered(c, &AudioMetadata::totalTracks); }, "Track Total", 9},
    {"discNumber", [](const Context &c) { return numbered(c, &AudioMetadata::discNumber); }, "Disc Number", 10},
    {"discTotal", [](const Context &c) { return numbered(c, &AudioMetadata::discTotal); }, "Disc Total", 11},
    {"comments", [](const Context &c) { return text(c, &AudioMetadata::trackComment); }, nullptr, 0},
    {"bitrateMethod", bitrateMethodName, nullptr, 0},
    {"outputBitrateMethod", bitrateMethodName, "Output Bitrate Method", 14},
    {"bitrate", outputBitrate, nullptr, 0},
    {"outputBitrate", outputBitrate, "Output Bitrate", 13},
    {"sampleRate", outputSampleRate, nullptr, 0},
    {"outputSampleRate", outputSampleRate, "Output Sample Rate", 17},
    {"outputChannels", outputChannels, "Output Channels", 20},
    {"encodingMethod", bitrateMethodName, nullptr, 0},
    {"outputFormat", outputFormat, nullptr, 0},
    {"outputFileFormat", outputFormat, "Output File Format", 15},
    {"encodingFormat", encodingFormat, nullptr, 0},
    {"outputEncoding", encodingFormat, "Output Encoding", 16},
    {"sourceBitrateMethod", [](const Context &c) { return text(c, &AudioMetadata::sourceBitrateMode); },
     "Source Bitrate Method", 22},
    {"sourceBitrate",
     [](const Context &c) -> Value {
         std::optional<long long> bitrate = field(c, &AudioMetadata::sourceBitrate);
         if (!bitrate)
             return std::nullopt;
         return BitrateFormatter::stringForObjectValue(double(*bitrate));
     },
     "Source Bitrate", 21},
    {"sourceSampleRate",
     [](const Context &c) -> Value {
         // Reads the record alone, so the text stays the source's rate even when the output uses
         // another.
         std::optional<long long> rate = field(c, &AudioMetadata::sourceSampleRate);
         if (!rate)
             return std::nullopt;
         return SampleRateFormatter::stringForObjectValue(double(*rate));
     },
     "Source Sample Rate", 23},
    {"sourceChannels",
     [](const Context &c) -> Value {
         std::optional<long long> channels = field(c, &AudioMetadata::sourceChannels);
         if (!channels)
             return std::nullopt;
         // The count as recorded, without the output's channel limit that outputChannels applies.
         return formatString("%u", {uint32_t(*channels)});
     },
     "Source Channels", 24},
    {"sourceKind", [](const Context &c) { return text(c, &AudioMetadata::sourceKind); }, "Source Kind", 25},
    {"sourceFormat", [](const Context &c) { return text(c, &AudioMetadata::sourceFormat); }, "Source Format", 26},
    {"sourceFilename", sourceFileName, "Source Filename", 12},
    {"sourceEncodedWith", [](const Context &c) { return text(c, &AudioMetadata::sourceEncodedWith); },
     "Source Encoded With", 29},
    // The extended fields under their record names (not in the menu).
    {"releaseDate", &extended<ExtendedField::releaseDate>, nullptr, 0},
    {"label", &extended<ExtendedField::label>, nullptr, 0},
    {"catalogNumber", &extended<ExtendedField::catalogNumber>, nullptr, 0},
    {"barcode", &extended<ExtendedField::barcode>, nullptr, 0},
    {"media", &extended<ExtendedField::media>, nullptr, 0},
    {"releaseCountry", &extended<ExtendedField::releaseCountry>, nullptr, 0},
    {"releaseStatus", &extended<ExtendedField::releaseStatus>, nullptr, 0},
    {"releaseType", &extended<ExtendedField::releaseType>, nullptr, 0},
    {"conductor", &extended<ExtendedField::conductor>, nullptr, 0},
    {"lyricist", &extended<ExtendedField::lyricist>, nullptr, 0},
    {"musicBrainzTrackId", &extended<ExtendedField::musicBrainzTrackId>, nullptr, 0},
    {"musicBrainzReleaseTrackId", &extended<ExtendedField::musicBrainzReleaseTrackId>, nullptr, 0},
    {"musicBrainzAlbumId", &extended<ExtendedField::musicBrainzAlbumId>, nullptr, 0},
    {"musicBrainzArtistId", &extended<ExtendedField::musicBrainzArtistId>, nullptr, 0},
    {"musicBrainzAlbumArtistId", &extended<ExtendedField::musicBrainzAlbumArtistId>, nullptr, 0},
    {"musicBrainzReleaseGroupId", &extended<ExtendedField::musicBrainzReleaseGroupId>, nullptr, 0},
    {"musicBrainzWorkId", &extended<ExtendedField::musicBrainzWorkId>, nullptr, 0},
    {"replayGainTrackGain", &extended<ExtendedField::replayGainTrackGain>, nullptr, 0},
    {"replayGainTrackPeak", &extended<ExtendedField::replayGainTrackPeak>, nullptr, 0},
    {"replayGainAlbumGain", &extended<ExtendedField::replayGainAlbumGain>, nullptr, 0},
    {"replayGainAlbumPeak", &extended<ExtendedField::replayGainAlbumPeak>, nullptr, 0},
    {"sortTitle", &extended<ExtendedField::titleSort>, nullptr, 0},
    {"sortArtist", &extended<ExtendedField::artistSort>, nullptr, 0},
    {"sortAlbumTitle", &extended<ExtendedField::albumSort>, nullptr, 0},
    {"sortAlbumArtist", &extended<ExtendedField::albumArtistSort>, nullptr, 0},
    {"sortComposer", &extended<ExtendedField::composerSort>, nullptr, 0},
};
// 36 rows are written out above the extended fields, which add one row each. A new extended field
// without a row, or a new row without a change to this sum, stops the build. Only the total is
// checked, not which fields are present.
static_assert(std::size(specifierTable) == 36 + kExtendedFieldCount);

// The menu's order, by tag: 0 is the title item, -1 a separator.
constexpr int kMenuTitleTag = 0;
// Negative, so it can't clash with a specifier's tag; those start at 1.
constexpr int kMenuSeparator = -1;
// Each positive number must be the tag of a table row, because menuItems() uses the looked-up row
// without a null check. The layout names the tags 1 to 29 once each. A new menu row needs both a
// tag in the table and a place here.
constexpr int menuLayout[] = {
    kMenuTitleTag,  1,  2,  5,  3,  4,  6,  19, 7,  18, 27, 28, //
    kMenuSeparator, 8,  9,                                      //
    kMenuSeparator, 10, 11,                                     //
    kMenuSeparator, 13, 14, 17, 20, 15, 16,                     //
    kMenuSeparator, 12, 21, 22, 23, 24, 25, 26, 29,             //
};

const FormatSpecifiers::Specifier *specifierForTag(int tag)
{
    // Rows outside the menu all carry tag 0, so without this test a lookup of 0 would return the
    // first of them.
    if (tag < 1)
        return nullptr;
    for (const auto &s : specifierTable)
        if (s.tag == tag)
            return &s;
    return nullptr;
}

} // namespace

std::span<const FormatSpecifiers::Specifier> FormatSpecifiers::table()
{
    // The span refers to the static table, so it stays valid for the whole run of the program.
    return specifierTable;
}

QStringList FormatSpecifiers::names()
{
    QStringList list;
    // Includes the names that aren't in the menu, so a scheme using one of them isn't reported as
    // unknown.
    for (const auto &s : specifierTable)
        list << QString(s.name);
    return list;
}

std::vector<std::optional<QString>> FormatSpecifiers::values(const FormatSpecifierContext &context)
{
    std::vector<std::optional<QString>> list;
    list.reserve(std::size(specifierTable));
    // Missing values are stored as nullopt, not left out; dropping one would shift the later
    // values away from their names.
    for (const auto &s : specifierTable)
        list.push_back(s.value(context));
    return list;
}

FormatSpecifiers::SchemeProblems FormatSpecifiers::problemsOfScheme(const QString &scheme)
{
    SchemeProblems problems;
    const QStringList known = names();
    // Works as a stack of the positions of braces still open, so nested groups pair up correctly.
    QList<qsizetype> opened;
    for (qsizetype i = 0; i < scheme.size(); ++i) {
        if (scheme[i] == '{') {
            opened.append(i);
            continue;
        }
        if (scheme[i] != '}')
            continue;
        // A closing brace with no partner sets the flag, and the scan goes on so that later groups
        // are still checked.
        if (opened.isEmpty()) {
            problems.unbalancedBraces = true;
            continue;
        }
        // The latest open brace is the partner, so inner groups are judged before the ones around
        // them. In "{a {trackTitle}}" the brace at 14 closes the one at 3, and the brace at 15
        // then closes the one at 0.
        const qsizetype start = opened.takeLast();
        const QString group = scheme.mid(start, i + 1 - start);
        // A name anywhere inside the group is enough. That lets a group carry extra text, as in
        // "{Disc {discNumber}}", where the outer group passes because it contains the inner name.
        const bool namesOne =
            std::any_of(known.begin(), known.end(), [&group](const QString &name) { return group.contains(name); });
        // Repeats are listed once: "{foo} {foo} }" gives the single group "{foo}" and the
        // unbalanced flag.
        if (!namesOne && !problems.unknownGroups.contains(group))
            problems.unknownGroups.append(group);
    }
    // Braces left on the stack were never closed.
    if (!opened.isEmpty())
        problems.unbalancedBraces = true;
    return problems;
}

QList<FormatSpecifiers::MenuItem> FormatSpecifiers::menuItems()
{
    QList<MenuItem> items;
    for (int tag : menuLayout) {
        if (tag == kMenuSeparator) {
            items.append({MenuItem::SeparatorItem, QString(), 0, QString(), false, false});
        } else if (tag == kMenuTitleTag) {
            items.append(
                {MenuItem::TitleItem, localizedString("Insert Format Specifier", "UI"), tag, QString(), true, true});
        } else {
            // Not null, because the layout holds only tags found in the table.
            const Specifier *s = specifierForTag(tag);
            // The title is translated but the inserted text isn't: tag 8 shows the translation of
            // "Track Number" and inserts "{trackNumber}". Translating on each call lets the menu
            // follow the current language.
            items.append({MenuItem::SpecifierItem, localizedString(s->menuTitle, "UI"), tag, formatSpecifierForTag(tag),
                          false, false});
        }
    }
    return items;
}

QString FormatSpecifiers::formatSpecifierForTag(int tag)
{
    const Specifier *s = specifierForTag(tag);
    // Covers the menu's title and separator values as well as unknown tags.
    if (!s)
        return QString("");
    return QString("{%1}").arg(s->name);
}

QString FormatSpecifiers::trimmedName(const QString &name)
{
    qsizetype from = 0;
    qsizetype to = name.size();
    // Only braces at the two ends go; any inside the name stay. For "{trackTitle}" the bounds
    // become 1 and 11, which leaves the ten letters between them.
    while (from < to && (name[from] == '{' || name[from] == '}'))
        ++from;
    // Stopping at `from` keeps the length from going negative when the name is nothing but braces.
    while (to > from && (name[to - 1] == '{' || name[to - 1] == '}'))
        --to;
    return name.mid(from, to - from);
}

std::optional<TextRange> FormatSpecifiers::rangeOfDeepestBracketContainingAnyFormatSpecifier(const QString &text,
                                                                                             const QStringList &names)
{
    // Names may come with or without braces, "{year}" or "year"; SpecifierText gets them bare.
    QStringList trimmed;
    for (const QString &n : names)
        trimmed << trimmedName(n);
    return SpecifierText(text).rangeOfDeepestBracketContainingAnyFormatSpecifier(trimmed);
}

void FormatSpecifiers::replaceFormatSpecifier(QString &text, const QString &name, const QString &value, TextRange range)
{
    // The edit is made on a SpecifierText built from the text and then written back. The range
    // refers to the text as it was on entry. A replacement can change the length, so a range found
    // earlier should be looked up again before the next call.
    SpecifierText marked(text);
    marked.replaceFormatSpecifier(trimmedName(name), value, range);
    text = marked.text();
}

void FormatSpecifiers::replaceFormatSpecifier(QString &text, const QString &name, const QString &value)
{
    // The range spans the whole text, measured before the edit.
    replaceFormatSpecifier(text, name, value, TextRange{0, text.size()});
}

void FormatSpecifiers::removeFormatSpecifier(QString &text, const QString &name, TextRange range)
{
    // Takes the same route as a replacement, and the same care with ranges applies: removing text
    // moves what follows it.
    SpecifierText marked(text);
    marked.removeFormatSpecifier(trimmedName(name), range);
    text = marked.text();
}

void FormatSpecifiers::removeFormatSpecifier(QString &text, const QString &name)
{
    // Covers the whole text, so the caller needs no bracket search first.
    removeFormatSpecifier(text, name, TextRange{0, text.size()});
}
