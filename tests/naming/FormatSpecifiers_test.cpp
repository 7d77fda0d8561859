// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/EncoderSettings.h"
#include "metadata/AudioMetadata.h"
#include "metadata/TagFieldMap.h"
#include "naming/BitrateFormatter.h"
#include "naming/FormatSpecifiers.h"
#include "naming/NamingScheme.h"
#include "naming/OutputFormatFacts.h"
#include "naming/SampleRateFormatter.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// gtest finds this overload by argument-dependent lookup, so it must stand in the global
// namespace, where QString lives, and not in the unnamed one below. Failed comparisons then print
// readable text in quotes, which also makes stray spaces visible.
void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using Fill = std::function<void(AudioMetadata &)>;

// The stem, "source file", is what the expansion is expected to return when the format yields no
// name of its own.
const QString kSourcePath = "/music/Artist/Album/source file.flac";

// The initial values are the baseline of the tests. A case names just what differs, as in
// {.twoDigits = true}, and the other fields keep these values.
struct NamingDefaults {
    bool twoDigits = false;
    bool windowsSafe = false;
    bool smbSafe = false;
    QString replacement = "_";
};

// Expansion takes no parameter for these settings but follows the shared UserDefaults, so they
// must be in place before the call. Writing all four each time keeps values of an earlier case
// from showing through.
void applyDefaults(const NamingDefaults &d)
{
    UserDefaults &u = UserDefaults::standardUserDefaults();
    u.setObject("useTwoDigitNumbers", d.twoDigits);
    u.setObject("createWindowsSafeFilenames", d.windowsSafe);
    u.setObject("createSMBSafeFilenames", d.smbSafe);
    u.setObject("replaceInvalidCharactersWith", d.replacement);
}

std::unique_ptr<AudioMetadata> record(const Fill &fill)
{
    auto m = std::make_unique<AudioMetadata>();
    if (fill)
        fill(*m);
    return m;
}

// Captures by value, because the returned function is stored in a case table and called after the
// arguments are gone. The title is set before "more" runs, so "more" can override it.
Fill titled(const QString &title, const Fill &more = {})
{
    return [=](AudioMetadata &m) {
        m.setTrackTitle(title);
        if (more)
            more(m);
    };
}

// The expander with an output format's facts, as an encode operation calls it.
QString expand(const QString &format, const AudioMetadata *metadata, const EncoderSettings *settings,
               const QString &sourcePath, bool safe)
{
    if (!settings)
        return expandFormatSpecifiers(format, metadata, nullptr, sourcePath, safe);
    // The expander gets a pointer to this local, so it has to live until the call returns.
    const OutputFormatFacts facts = settings->namingFacts();
    return expandFormatSpecifiers(format, metadata, &facts, sourcePath, safe);
}

// The bitrate is in kilobits for this encoder: 192 prints as "192.00 kbps". Each call makes a new
// object, so a test can change its own without affecting the others.
std::shared_ptr<EncoderSettings> mp3At192()
{
    auto s = std::make_shared<EncoderSettings>();
    s->setEncoderType(CodecId::MP3);
    s->setBitrate(192);
    s->setQuality(10);
    s->setSampleRate(44100);
    s->setChannelMode(EncoderSettings::Stereo);
    s->setBitDepth(16);
    s->setVbrQuality(10);
    s->setExtension("mp3");
    return s;
}

// The record of the naming preview.
Fill sampleRecord()
{
    return [](AudioMetadata &m) {
        m.setTrackTitle("Come Together");
        m.setTrackArtist("The Band");
        m.setAlbumArtist("The Band");
        m.setAlbumTitle("Abbey Road");
        m.setTrackComposer("Lennon");
        m.setISRC("GBAYE0601690");
        m.setTrackNumber(1);
        m.setTotalTracks(17);
        m.setDiscNumber(1);
        m.setDiscTotal(1);
        m.setTrackYear(1969);
        m.setTrackGenre("Rock");
        m.setGrouping("Grouping");
        m.setBpm(83);
        m.setKey("D Minor");
        m.setTrackComment("A comment");
        m.setSourceBitrate(1523);
        m.setSourceBitrateMode("VBR");
        m.setSourceChannels(2);
        m.setSourceFormat("Free Lossless Audio Codec");
        m.setSourceKind("FLAC");
        m.setSourceSampleRate(44100);
        m.setSourceSampleSize(24);
        m.setSourceEncodedWith("reference libFLAC 1.4.2");
        // Two values per field, so that the joining shows: a recordKey of "k" would expand to "k
        // value; second".
        for (const TagFieldMap::Row &row : TagFieldMap::rows())
            m.setExtendedField(row.field, {QString(row.recordKey) + " value", "second"});
    };
}

// The naming settings are process-wide, so they are put back to the baseline on both sides of a
// test: before it, against leftovers of others, and after it, for tests that do not use this
// fixture.
class NamingScheme : public ::testing::Test {
protected:
    void SetUp() override { applyDefaults({}); }
    void TearDown() override { applyDefaults({}); }
};

} // namespace

TEST_F(NamingScheme, ExamplesExpand)
{
    auto mp3 = mp3At192();
    // The innermost pair of braces is consumed, so "{{trackTitle}}" leaves "{Song}". In
    // "{trackNumber trackTitle}" the title, first in the table, takes the group; trackNumber then
    // stands outside braces and stays as text. Names match as case-sensitive substrings:
    // "{keyboard}" with the key "D Minor" gives "D Minorboard", while "{Key}" is left alone.
    const struct {
        const char *name;
        QString format;
        // An empty function gives an empty record rather than none, and missing texts then become
        // "Unknown Artist" and the like. An artist set to an empty text does the same, but a
        // composer set to one stays empty: "x{composer}y" becomes "xy".
        Fill fill;
        std::shared_ptr<EncoderSettings> settings;
        // The Windows and SMB settings act on inserted values, not on typed text: with
        // windowsSafe, the format "<{trackTitle}>" and the title "a?" give "<a_>".
        NamingDefaults defaults;
        // True asks for a file name: a slash inside a value becomes a colon ("AC/DC" to "AC:DC"),
        // while typed slashes still separate folders. The last component also loses a leading dot.
        // False keeps the slash, for texts such as comments.
        bool safe;
        // A group goes or stays as a whole: "{Disc discNumber - }{trackTitle}" gives "Disc 2 -
        // Song" with disc 2 and "Song" without. When the last component ends up empty, the
        // source's stem takes its place, so "{albumTitle}/" gives "Album/source file".
        QString expected;
    } cases[] = {
        {"number and title",
         "{trackNumber} - {trackTitle}",
         titled("Song", [](AudioMetadata &m) { m.setTrackNumber(3); }),
         nullptr,
         {},
         true,
         "3 - Song"},
        {"two digits",
         "{trackNumber} - {trackTitle}",
         titled("Song", [](AudioMetadata &m) { m.setTrackNumber(3); }),
         nullptr,
         {.twoDigits = true},
         true,
         "03 - Song"},
        {"missing number", "{trackNumber} - {trackTitle}", titled("Song"), nullptr, {}, true, " - Song"},
        {"conditional text",
         "{Disc discNumber - }{trackTitle}",
         titled("Song", [](AudioMetadata &m) { m.setDiscNumber(2); }),
         nullptr,
         {},
         true,
         "Disc 2 - Song"},
        {"conditional text without value",
         "{Disc discNumber - }{trackTitle}",
         titled("Song"),
         nullptr,
         {},
         true,
         "Song"},
        {"empty format", "", titled("Song"), nullptr, {}, true, "source file"},
        {"null format", QString(), titled("Song"), nullptr, {}, true, "source file"},
        {"expands to nothing", "{genre}", titled("Song"), nullptr, {}, true, "source file"},
        {"no title", "{trackTitle}", {}, nullptr, {}, true, "source file"},
        {"empty title", "{trackTitle}", titled(""), nullptr, {}, true, "source file"},
        {"unknown texts",
         "{trackArtist}|{albumArtist}|{albumTitle}|{composer}",
         {},
         nullptr,
         {},
         false,
         "Unknown Artist|Unknown Artist|Unknown Album|Unknown Composer"},
        {"empty artist and album",
         "{trackArtist}|{albumArtist}|{albumTitle}",
         [](AudioMetadata &m) { m.setTrackArtist(""), m.setAlbumArtist(""), m.setAlbumTitle(""); },
         nullptr,
         {},
         false,
         "Unknown Artist|Unknown Artist|Unknown Album"},
        {"empty composer stays empty",
         "x{composer}y",
         [](AudioMetadata &m) { m.setTrackComposer(""); },
         nullptr,
         {},
         true,
         "xy"},
        {"two names in a group",
         "{trackNumber trackTitle}",
         titled("Song", [](AudioMetadata &m) { m.setTrackNumber(3); }),
         nullptr,
         {},
         true,
         "trackNumber Song"},
        {"names are substrings",
         "{keyboard}",
         [](AudioMetadata &m) { m.setKey("D Minor"); },
         nullptr,
         {},
         true,
         "D Minorboard"},
        {"names are case-sensitive",
         "{Key}",
         [](AudioMetadata &m) { m.setKey("D Minor"); },
         nullptr,
         {},
         true,
         "{Key}"},
        {"double braces", "{{trackTitle}}", titled("Song"), nullptr, {}, true, "{Song}"},
        {"group without a name", "{foo}", titled("Song"), nullptr, {}, true, "{foo}"},
        {"outer braces stay",
         "{{discNumber}-}",
         [](AudioMetadata &m) { m.setDiscNumber(2); },
         nullptr,
         {},
         true,
         "{2-}"},
        {"slash in a title", "{trackTitle}", titled("AC/DC"), nullptr, {}, true, "AC:DC"},
        {"slash kept when not a file name", "{trackTitle}", titled("AC/DC"), nullptr, {}, false, "AC/DC"},
        {"Windows-safe", "{trackTitle}", titled("a<b>c?d+e"), nullptr, {.windowsSafe = true}, true, "a_b_c_d+e"},
        {"SMB-safe",
         "{trackTitle}",
         titled("a<b>c?d+e"),
         nullptr,
         {.windowsSafe = true, .smbSafe = true},
         true,
         "a_b_c_d_e"},
        {"typed characters are not made safe",
         "<{trackTitle}>",
         titled("a?"),
         nullptr,
         {.windowsSafe = true},
         true,
         "<a_>"},
        {"leading dot dropped", "{trackTitle}", titled(".hidden"), nullptr, {}, true, "hidden"},
        {"a name that is only its hiding dot is the source's",
         "{trackTitle}",
         titled("."),
         nullptr,
         {},
         true,
         "source file"},
        {"in a folder too",
         "{albumTitle}/{trackTitle}",
         titled(".", [](AudioMetadata &m) { m.setAlbumTitle("Album"); }),
         nullptr,
         {},
         true,
         "Album/source file"},
        {"leading dot of the last component",
         "{albumTitle}/.{trackTitle}",
         titled("Song", [](AudioMetadata &m) { m.setAlbumTitle("Album"); }),
         nullptr,
         {},
         true,
         "Album/Song"},
        {"dot of an inner component stays",
         ".{albumTitle}/{trackTitle}",
         titled("Song", [](AudioMetadata &m) { m.setAlbumTitle("Album"); }),
         nullptr,
         {},
         true,
         ".Album/Song"},
        {"trailing slash",
         "{albumTitle}/",
         [](AudioMetadata &m) { m.setAlbumTitle("Album"); },
         nullptr,
         {},
         true,
         "Album/source file"},
        {"typed slashes make folders",
         "{albumArtist}/{albumTitle}/{trackNumber} {trackTitle}",
         titled("Song",
                [](AudioMetadata &m) { m.setAlbumArtist("Artist"), m.setAlbumTitle("Album"), m.setTrackNumber(3); }),
         nullptr,
         {},
         true,
         "Artist/Album/3 Song"},
        {"output names need settings",
         "a{outputBitrate}{outputChannels}{outputFormat}{bitrateMethod}{outputBitrateMethod}{encodingMethod}"
         "{outputEncoding}{bitrate}b",
         sampleRecord(),
         nullptr,
         {},
         true,
         "ab"},
        {"MP3 bitrate in kilobits", "{outputBitrate}", {}, mp3, {}, true, "192.00 kbps"},
        {"source format",
         "{sourceFormat}",
         [](AudioMetadata &m) { m.setSourceFormat("Free Lossless Audio Codec"); },
         nullptr,
         {},
         true,
         "Free Lossless Audio Codec"},
        {"comment form keeps lines",
         "{trackTitle}\nby {trackArtist}",
         sampleRecord(),
         mp3,
         {},
         false,
         "Come Together\nby The Band"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        applyDefaults(c.defaults);
        auto m = record(c.fill);
        EXPECT_EQ(expand(c.format, m.get(), c.settings.get(), kSourcePath, c.safe), c.expected);
    }
}

// The expected values stand in the order of the table, because the loop pairs cases[i] with
// table()[i]. A specifier inserted in the table needs its row at the same position here.
TEST_F(NamingScheme, EverySpecifierOfTheTable)
{
    auto settings = mp3At192();
    auto sample = record(sampleRecord());
    auto empty = record({});
    const struct {
        const char *name;
        QString withSample;  // sample record and MP3 settings
        QString withNothing; // no record and no settings; the source path only
    } cases[] = {
        {"trackTitle", "Come Together", "source file"},
        {"trackArtist", "The Band", "Unknown Artist"},
        {"albumArtist", "The Band", "Unknown Artist"},
        {"albumTitle", "Abbey Road", "Unknown Album"},
        {"composer", "Lennon", "Unknown Composer"},
        {"genre", "Rock", ""},
        {"grouping", "Grouping", ""},
        {"year", "1969", ""},
        {"bpm", "83", ""},
        {"key", "D Minor", ""},
        {"ISRC", "GBAYE0601690", ""},
        {"trackNumber", "1", ""},
        {"trackTotal", "17", ""},
        {"discNumber", "1", ""},
        {"discTotal", "1", ""},
        {"comments", "A comment", ""},
        {"bitrateMethod", "CBR", ""},
        {"outputBitrateMethod", "CBR", ""},
        {"bitrate", "192.00 kbps", ""},
        {"outputBitrate", "192.00 kbps", ""},
        {"sampleRate", "44.100 kHz", ""},
        {"outputSampleRate", "44.100 kHz", ""},
        {"outputChannels", "2", ""},
        {"encodingMethod", "CBR", ""},
        {"outputFormat", "MP3", ""},
        {"outputFileFormat", "MP3", ""},
        {"encodingFormat", "192.00 kbps CBR", ""},
        {"outputEncoding", "192.00 kbps CBR", ""},
        {"sourceBitrateMethod", "VBR", ""},
        {"sourceBitrate", "1.52 kbps", ""},
        {"sourceSampleRate", "44.100 kHz", ""},
        {"sourceChannels", "2", ""},
        {"sourceKind", "FLAC", ""},
        {"sourceFormat", "Free Lossless Audio Codec", ""},
        {"sourceFilename", "source file", "source file"},
        {"sourceEncodedWith", "reference libFLAC 1.4.2", ""},
    };
    // The counts must agree before the loops index table() by position. This also makes a
    // specifier added without a row here fail.
    ASSERT_EQ(std::size(cases) + TagFieldMap::rows().size(), FormatSpecifiers::table().size());
    // The extended fields follow, their values joined.
    for (size_t i = 0; i < TagFieldMap::rows().size(); ++i) {
        const char *name = TagFieldMap::rows()[i].recordKey;
        SCOPED_TRACE(name);
        EXPECT_STREQ(FormatSpecifiers::table()[std::size(cases) + i].name, name);
        // The square brackets keep the result from being empty, so a missing value is seen as "[]"
        // and cannot be mistaken for the fallback to the source's name.
        const QString format = QString("[{%1}]").arg(name);
        EXPECT_EQ(expand(format, sample.get(), settings.get(), kSourcePath, false),
                  QString("[%1 value; second]").arg(name));
        EXPECT_EQ(expandFormatSpecifiers(format, empty.get(), nullptr, kSourcePath, false), "[]");
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(FormatSpecifiers::table()[i].name, c.name) << "table order";
        const QString format = QString("[{%1}]").arg(c.name);
        EXPECT_EQ(expand(format, sample.get(), settings.get(), kSourcePath, false), "[" + c.withSample + "]");
        // Without a record and facts only the source path is left: the title falls back to its
        // stem and the artists to "Unknown Artist", while numbers and output values come out
        // empty.
        EXPECT_EQ(expandFormatSpecifiers(format, nullptr, nullptr, kSourcePath, false), "[" + c.withNothing + "]");
        // An empty record behaves like none, except that it carries no values either.
        EXPECT_EQ(expandFormatSpecifiers(format, empty.get(), nullptr, kSourcePath, false), "[" + c.withNothing + "]");
    }
    // Without a source path the title has no stem to fall back on, so both groups are empty.
    EXPECT_EQ(expandFormatSpecifiers("[{trackTitle}{sourceFilename}]", nullptr, nullptr, QString(), false), "[]");
}

TEST_F(NamingScheme, OutputValuesFallBackToTheSource)
{
    auto settings = mp3At192();
    // Six channels and 48000 Hz differ from the stereo and 44100 Hz of the base settings, so the
    // result shows which side supplied it.
    auto source = record([](AudioMetadata &m) { m.setSourceChannels(6), m.setSourceSampleRate(48000); });
    const struct {
        const char *name;
        std::function<void(EncoderSettings &)> change;
        // Points into source, which outlives the table, or is null for no record. Even the
        // encoder's own rate of 22050 prints nothing without a record, while bitrate and method
        // still do.
        const AudioMetadata *metadata;
        const char *format;
        // The unit of the bitrate depends on the encoder: 192 for MP3 is kilobits, but CodecId(4)
        // takes 128000 bits for "128.00 kbps". The method value 9 has no name and gives an empty
        // text.
        const char *expected;
    } cases[] = {
        {"same channels as source",
         [](EncoderSettings &s) {
             // FLAC is set because MP3 is limited to stereo: with the same six source channels the
             // next case expects 2.
             s.setEncoderType(CodecId::FLAC);
             s.setChannelMode(EncoderSettings::SameChannelsAsSource);
         },
         source.get(), "[{outputChannels}]", "[6]"},
        {"folded down to MP3's stereo",
         [](EncoderSettings &s) { s.setChannelMode(EncoderSettings::SameChannelsAsSource); }, source.get(),
         "[{outputChannels}]", "[2]"},
        {"joint stereo", [](EncoderSettings &s) { s.setChannelMode(EncoderSettings::JointStereo); }, source.get(),
         "[{outputChannels}]", "[2]"},
        {"mono", [](EncoderSettings &s) { s.setChannelMode(EncoderSettings::Mono); }, source.get(),
         "[{outputChannels}]", "[1]"},
        {"no source channels", [](EncoderSettings &s) { s.setChannelMode(EncoderSettings::SameChannelsAsSource); },
         nullptr, "[{outputChannels}]", "[]"},
        {"same rate as source", [](EncoderSettings &s) { s.setSampleRate(0); }, source.get(), "[{outputSampleRate}]",
         "[48.000 kHz]"},
        {"own rate", [](EncoderSettings &s) { s.setSampleRate(22050); }, source.get(), "[{sampleRate}]",
         "[22.050 kHz]"},
        {"rate needs a record", [](EncoderSettings &s) { s.setSampleRate(22050); }, nullptr, "[{sampleRate}]", "[]"},
        {"bits for other encoders", [](EncoderSettings &s) { s.setEncoderType(CodecId(4)), s.setBitrate(128000); },
         nullptr, "[{bitrate}]", "[128.00 kbps]"},
        {"unknown method", [](EncoderSettings &s) { s.setBitrateMethod(EncoderSettings::BitrateMethod(9)); }, nullptr,
         "[{encodingMethod}]", "[]"},
        {"constrained", [](EncoderSettings &s) { s.setBitrateMethod(EncoderSettings::ConstrainedVariableBitrate); },
         nullptr, "[{bitrateMethod}]", "[VBR Constrained]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A case changes its own copy, so its deviation from the MP3 settings does not carry over
        // to the next one.
        auto s = settings->copy();
        c.change(*s);
        EXPECT_EQ(expand(c.format, c.metadata, s.get(), kSourcePath, false), c.expected);
    }
}

// Both divide by 1000 and differ in the digits kept, two for bitrates and three for sample rates:
// 1523 becomes 1.523 and prints as "1.52 kbps", 44100 prints as "44.100 kHz". Zero is printed as a
// number, not as an empty text.
TEST(Formatters, BitrateAndSampleRate)
{
    EXPECT_EQ(BitrateFormatter::stringForObjectValue(192000), "192.00 kbps");
    EXPECT_EQ(BitrateFormatter::stringForObjectValue(1523), "1.52 kbps");
    EXPECT_EQ(BitrateFormatter::stringForObjectValue(0), "0.00 kbps");
    EXPECT_EQ(SampleRateFormatter::stringForObjectValue(44100), "44.100 kHz");
    EXPECT_EQ(SampleRateFormatter::stringForObjectValue(8000), "8.000 kHz");
}

// Depth is decided first and position second. In "{a{genre}b} {c{trackTitle}d}" both inner groups
// are at depth two, so the later one wins, at index 14. "{genre} {foo}" yields the first group,
// since {foo} names no specifier.
TEST(FormatSpecifierGroups, DeepestGroupNamingASpecifier)
{
    const QStringList names = FormatSpecifiers::names();
    const struct {
        QString text;
        // Start and length, braces included: "{trackTitle}" is 0 and 12. A name outside braces or
        // in an unclosed group gives no range, and a stray closing brace before a group is passed
        // over.
        std::optional<TextRange> expected;
    } cases[] = {
        {"", std::nullopt},
        {"{foo}", std::nullopt},
        {"trackTitle", std::nullopt},
        {"{trackTitle", std::nullopt},
        {"trackTitle}", std::nullopt},
        {"{trackTitle}", TextRange{0, 12}},
        {"{trackTitle}{albumTitle}", TextRange{12, 12}}, // the last one at the same depth
        {"{{trackTitle}} {genre}", TextRange{1, 12}},    // the deepest wins over a later shallow one
        {"{a{genre}b} {c{trackTitle}d}", TextRange{14, 12}},
        {"{genre} {foo}", TextRange{0, 7}},
        {"}{trackTitle}", TextRange{1, 12}},
        {"{Disc discNumber - }x", TextRange{0, 20}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(FormatSpecifiers::rangeOfDeepestBracketContainingAnyFormatSpecifier(c.text, names), c.expected);
    }
    // Names given with braces are trimmed first.
    EXPECT_EQ(FormatSpecifiers::rangeOfDeepestBracketContainingAnyFormatSpecifier("x{genre}", {"{genre}"}),
              (TextRange{1, 7}));
}

// Filling removes the braces but keeps the other text of the group: "{x trackTitle y}" with "S"
// gives "x S y". Deleting takes the whole group along, so "a{Disc discNumber}b" becomes "ab".
// Groups that do not name the specifier stay in both.
TEST(FormatSpecifierGroups, FillingAndDeletingGroups)
{
    const struct {
        const char *name;
        QString text;
        bool fill; // else delete
        // Accepted with or without braces. A name that is empty once trimmed, such as "{}", would
        // match everywhere, so it must change nothing.
        QString specifier;
        // Inserted once and not searched again: with "trackTitle!" the text "{trackTitle
        // trackTitle}" becomes "trackTitle! trackTitle!" instead of growing further.
        QString value;
        // Limits the work to groups in that part of the string. {0, 12} covers the first
        // "{trackTitle}" exactly, so a second one after it is untouched.
        std::optional<TextRange> range; // whole string when absent
        QString expected;
    } cases[] = {
        {"every group", "{trackTitle} and {trackTitle}", true, "{trackTitle}", "Song", {}, "Song and Song"},
        {"literal text stays", "{x trackTitle y}", true, "trackTitle", "S", {}, "x S y"},
        {"other groups skipped", "{a}{trackTitle}", true, "trackTitle", "S", {}, "{a}S"},
        {"value is not scanned again",
         "{trackTitle trackTitle}",
         true,
         "trackTitle",
         "trackTitle!",
         {},
         "trackTitle! trackTitle!"},
        {"inserted braces stay",
         "{trackTitle}{trackTitle}",
         true,
         "trackTitle",
         "{trackTitle}",
         {},
         "{trackTitle}{trackTitle}"},
        {"only the range", "{trackTitle}{trackTitle}", true, "trackTitle", "S", TextRange{0, 12}, "S{trackTitle}"},
        {"empty name does nothing", "{a}", true, "{}", "X", {}, "{a}"},
        {"delete every group", "a{Disc discNumber}b{discNumber}c{x}", false, "discNumber", "", {}, "abc{x}"},
        {"delete adjacent groups", "{genre}{genre}", false, "{genre}", "", {}, ""},
        {"delete only the range", "{genre}{genre}", false, "genre", "", TextRange{0, 7}, "{genre}"},
        {"delete with empty name does nothing", "{a}", false, "", "", {}, "{a}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString text = c.text;
        if (c.fill && c.range)
            FormatSpecifiers::replaceFormatSpecifier(text, c.specifier, c.value, *c.range);
        else if (c.fill)
            FormatSpecifiers::replaceFormatSpecifier(text, c.specifier, c.value);
        else if (c.range)
            FormatSpecifiers::removeFormatSpecifier(text, c.specifier, *c.range);
        else
            FormatSpecifiers::removeFormatSpecifier(text, c.specifier);
        EXPECT_EQ(text, c.expected);
    }
}

TEST(FormatSpecifierMenu, ItemsComeFromTheTable)
{
    const QList<FormatSpecifiers::MenuItem> items = FormatSpecifiers::menuItems();
    // One title, 29 specifiers and 4 separators. The title is checked on its own and left out of
    // the loop by mid(1).
    ASSERT_EQ(items.size(), 34);
    EXPECT_EQ(items[0].kind, FormatSpecifiers::MenuItem::TitleItem);
    EXPECT_EQ(items[0].title, "Insert Format Specifier");
    EXPECT_TRUE(items[0].hidden);
    EXPECT_TRUE(items[0].stateOn);

    QList<int> tags;
    QStringList titles;
    for (const auto &item : items.mid(1)) {
        if (item.kind == FormatSpecifiers::MenuItem::SeparatorItem) {
            // Marks a separator in the tag list, where -1 cannot clash with a real tag. titles
            // gets no entry for it, so its indexes count the specifiers alone.
            tags << -1;
            continue;
        }
        EXPECT_FALSE(item.hidden);
        EXPECT_FALSE(item.stateOn);
        EXPECT_EQ(item.inserts, FormatSpecifiers::formatSpecifierForTag(item.tag));
        tags << item.tag;
        titles << item.title;
    }
    // Tags identify a specifier and do not follow the menu's order: Album Title, third in the
    // menu, has tag 5, while tag 3 is Album Artist. Each number from 1 to 29 occurs once.
    EXPECT_EQ(tags, (QList<int>{1,  2,  5,  3,  4,  6,  19, 7,  18, 27, 28, -1, 8,  9,  -1, 10, 11,
                                -1, 13, 14, 17, 20, 15, 16, -1, 12, 21, 22, 23, 24, 25, 26, 29}));
    EXPECT_EQ(titles.mid(0, 5),
              (QStringList{"Track Title", "Track Artist", "Album Title", "Album Artist", "Composer"}));
    EXPECT_EQ(titles.last(), "Source Encoded With");

    EXPECT_EQ(FormatSpecifiers::formatSpecifierForTag(5), "{albumTitle}");
    EXPECT_EQ(FormatSpecifiers::formatSpecifierForTag(13), "{outputBitrate}");
    EXPECT_EQ(FormatSpecifiers::formatSpecifierForTag(29), "{sourceEncodedWith}");
    // Valid tags run from 1 to 29. Zero needs its own check, since the table gives it to entries
    // outside the menu and a plain search would find the first of them.
    for (int outside : {0, -1, 30, 1000})
        EXPECT_EQ(FormatSpecifiers::formatSpecifierForTag(outside), "");

    QSet<QString> hidden;
    for (const auto &s : FormatSpecifiers::table())
        if (s.tag == 0)
            hidden << s.name;
    // The classic aliases and the extended fields are typed, not offered.
    QSet<QString> typed{"bitrateMethod", "bitrate",        "sampleRate", "encodingMethod",
                        "outputFormat",  "encodingFormat", "comments"};
    for (const TagFieldMap::Row &row : TagFieldMap::rows())
        typed << row.recordKey;
    // Comparing whole sets catches both a specifier that lost its tag and an alias that gained
    // one.
    EXPECT_EQ(hidden, typed);
}

TEST_F(NamingScheme, FileNameSafetySets)
{
    // Nine characters, and extra adds six, which explains the runs of 9 and 15 underscores
    // expected below.
    const QString shortSet = "<>:\"/\\|?*";
    const QString extra = "+=[],;";
    const struct {
        const char *name;
        // Without Windows names a slash turns into a colon and "<" stays. With them the
        // replacement text is used for the slash too, so an empty one deletes it: "a?b/c" becomes
        // "abc".
        NamingDefaults defaults;
        QString text;
        // The replacement is itself cleaned with the long set, turning "<x>" into "_x_" and so
        // "a?b" into "a_x_b". A replacement of "+" becomes "_", while the "+" already in "a?b+"
        // stays, because the text is checked against the short set.
        QString expected;
    } cases[] = {
        {"only slash without Windows names", {}, "a/b:c<d" + extra, "a:b:c<d" + extra},
        {"Windows set", {.windowsSafe = true}, shortSet + extra, QString(9, '_') + extra},
        {"SMB set", {.windowsSafe = true, .smbSafe = true}, shortSet + extra, QString(15, '_')},
        {"empty replacement deletes", {.windowsSafe = true, .replacement = ""}, "a?b/c", "abc"},
        {"replacement is cleaned", {.windowsSafe = true, .replacement = "<x>"}, "a?b", "a_x_b"},
        {"replacement cleaned by the long set", {.windowsSafe = true, .replacement = "+"}, "a?b+", "a_b+"},
        {"NUL dropped", {}, QString("a") + QChar(0) + "b", "ab"},
        {"outside Latin-1 untouched",
         {.windowsSafe = true, .smbSafe = true},
         QString::fromUtf8("日本/語 🎵"),
         QString::fromUtf8("日本_語 🎵")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        applyDefaults(c.defaults);
        EXPECT_EQ(fileSystemSafeString(c.text), c.expected);
    }

    EXPECT_EQ(windowsInvalidCharacters(), shortSet);
    EXPECT_EQ(smbInvalidCharacters(), shortSet + extra);
    // A replacement holding characters of its own set is not replaced again.
    EXPECT_EQ(replaceCharactersFromSet("a/b", "/", "//"), "a//b");
    EXPECT_EQ(replaceCharactersFromSet("a:b;c", ":;", "-"), "a-b-c");
    EXPECT_EQ(replaceCharactersFromSet("abc", "", "z"), "abc");
    EXPECT_EQ(replaceCharactersFromSet("", "x", "y"), "");
}

// Values may look like format text themselves. If the expander searched its own output, a title
// "{trackTitle}" would be expanded again without end, and "{albumArtist}" in an artist would pull
// in another field. Inserted text must therefore come out literally.
TEST_F(NamingScheme, InsertedTextIsNeverExpandedAgain)
{
    // Only the innermost of the 1000 pairs is consumed, so 999 braces remain on either side of the
    // title.
    const QString deepOpen(1000, '{');
    const QString deepClose(1000, '}');
    QString manyGroups;
    QString manyTitles;
    for (int i = 0; i < 2000; ++i) {
        manyGroups += "{trackTitle}";
        manyTitles += "{trackTitle}";
    }
    const struct {
        const char *name;
        QString format;
        // The title cut from manyTitles holds 341 whole groups (4092 characters) and ends with
        // "{tra", so it also carries an unclosed brace.
        Fill fill;
        QString expected;
    } cases[] = {
        {"title naming itself", "{trackTitle}", titled("{trackTitle}"), "{trackTitle}"},
        {"title naming others", "{trackTitle}", titled("{albumTitle}{genre}{Disc discNumber}"),
         "{albumTitle}{genre}{Disc discNumber}"},
        {"artist naming a later group", "{trackArtist} - {albumArtist}",
         [](AudioMetadata &m) { m.setTrackArtist("{albumArtist}"), m.setAlbumArtist("X"); }, "{albumArtist} - X"},
        {"inserted name inside a typed group", "{{trackTitle} trackNumber}",
         titled("{trackNumber}", [](AudioMetadata &m) { m.setTrackNumber(3); }), "{trackNumber} 3"},
        {"inserted name next to a typed one", "{trackTitle trackNumber}", titled("trackNumber"),
         "trackNumber trackNumber"},
        {"inserted braces do not close typed ones", "{{trackTitle}}", titled("}{trackTitle}{"), "{}{trackTitle}{}"},
        {"deep typed nesting", deepOpen + "trackTitle" + deepClose, titled("Song"),
         QString(999, '{') + "Song" + QString(999, '}')},
        {"many groups of a self-naming title", manyGroups, titled("{trackTitle}"), manyTitles},
        {"four kilobytes of groups in a title", "{trackTitle}", titled(manyTitles.left(4096)), manyTitles.left(4096)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto m = record(c.fill);
        EXPECT_EQ(expandFormatSpecifiers(c.format, m.get(), nullptr, kSourcePath, false), c.expected);
        // The values hold no slash and no leading dot, so asking for a file name must not change
        // them.
        EXPECT_EQ(expandFormatSpecifiers(c.format, m.get(), nullptr, kSourcePath, true), c.expected);
    }
}

// Tries 5 x 16 x 11 x 3 combinations of settings, values, formats and source names and checks the
// outcome as a path, because a ".." may arise only when parts that are no such component by
// themselves meet.
TEST_F(NamingScheme, TagValuesNeverLeaveTheOutputFolder)
{
    const QString base = "/base/out";
    // Several formats build a dot component from pieces: with a genre and grouping of ".",
    // "{genre}./", ".{genre}/" and "{genre}{grouping}/" would each yield "..". The empty format
    // takes the source's name.
    const QStringList formats = {
        "{trackTitle}",
        "{albumArtist}/{albumTitle}/{trackNumber} {trackTitle}",
        "{albumArtist}/{trackTitle}",
        "{genre}/{grouping}/{key}/{trackTitle}",
        "{genre}./{trackTitle}",
        ".{genre}/x",
        "{genre}{grouping}/x",
        "{Disc discNumber}/{trackTitle}/",
        "{trackTitle}/{trackTitle}/{trackTitle}",
        "{composer}/{comments}/{sourceEncodedWith}",
        "",
    };
    const QStringList hostile = {
        "..",
        ".",
        "../..",
        "a/../../b",
        "/etc/passwd",
        "../../../../../../tmp/x",
        "{trackTitle}",
        "{albumArtist}/..",
        "...",
        QString("..") + QChar(0) + "x",
        QString(4096, 'T'),
        QString(2048, '.') + "/" + QString(2047, '.'),
        QString::fromUtf8("日本/../..🎵"),
        QString::fromUtf8("\xe2\x80\xae../"),
        "\\..\\..",
        ":/..",
    };
    // Replacements made of dots matter because the cleaning itself could then write a "." or ".."
    // into a component. An empty one can join dots that stood apart, as in "./.".
    const NamingDefaults defaultSets[] = {
        {},
        {.windowsSafe = true},
        {.windowsSafe = true, .replacement = ""},
        {.windowsSafe = true, .replacement = ".."},
        {.windowsSafe = true, .smbSafe = true, .replacement = "."},
    };
    for (const NamingDefaults &defaults : defaultSets) {
        applyDefaults(defaults);
        for (const QString &value : hostile) {
            auto m = record([&value](AudioMetadata &r) {
                r.setTrackTitle(value);
                r.setTrackArtist(value);
                r.setAlbumArtist(value);
                r.setAlbumTitle(value);
                r.setTrackComposer(value);
                r.setTrackGenre(value);
                r.setGrouping(value);
                r.setKey(value);
                r.setTrackComment(value);
                r.setSourceEncodedWith(value);
                r.setDiscNumber(1);
                r.setTrackNumber(2);
            });
            for (const QString &format : formats) {
                SCOPED_TRACE(("format " + format + " value " + value.left(40) + " replacement " + defaults.replacement)
                                 .toStdString());
                // Two of the names consist of dots and an extension. The source's stem becomes the
                // name when the format gives none, and it must pass the same checks.
                for (const QString &source : {QString("/src/..flac"), QString("/src/.flac"), kSourcePath}) {
                    const QString name = expandFormatSpecifiers(format, m.get(), nullptr, source, true);
                    // C file calls stop at a NUL, so "..", NUL and "x" would be opened as "..".
                    EXPECT_FALSE(name.contains(QChar(0)));
                    for (const QString &component : name.split('/'))
                        EXPECT_TRUE(component != "." && component != "..") << qPrintable(name.left(200));
                    // As an output file is placed: base folder, the name, the extension.
                    const QString joined = QDir::cleanPath(base + "/" + name + ".mp3");
                    // cleanPath resolves ".." in the text without asking the file system. The
                    // slash after base matters: "/base/outside" starts with base but lies
                    // elsewhere.
                    EXPECT_TRUE(joined.startsWith(base + "/")) << qPrintable(joined.left(200));
                    // As a folder (the name's folder part), too.
                    const QString folder = QDir::cleanPath(base + "/" + name);
                    // The extension can hide a climbing last component: ".." with ".mp3" added is
                    // the ordinary name "...mp3". Without it the path would leave base and fail
                    // here. A result equal to base is allowed.
                    EXPECT_TRUE(folder == base || folder.startsWith(base + "/")) << qPrintable(folder.left(200));
                }
            }
        }
    }
}

TEST_F(NamingScheme, DotComponentsFromValuesAreReplaced)
{
    // With the baseline replacement "_", each dot of a "." or ".." component becomes one
    // underscore. The title in the first row needs its two dots: a single "." would be dropped
    // whole, and the source's name used instead.
    const struct {
        const char *format;
        const char *value;
        const char *expected;
    } cases[] = {
        // The last component loses its leading dot first ("." is left), then both are made safe.
        {"{albumArtist}/{trackTitle}", "..", "__/_"},
        {"{albumArtist}/x", ".", "_/x"},
        {"{genre}./x", ".", "__/x"},   // a typed dot joined by an inserted one
        {"{genre}/x", "...", ".../x"}, // not a climbing component
        {"../{genre}", "x", "../x"},   // typed by the user: kept
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        auto m = record(
            [&c](AudioMetadata &r) { r.setAlbumArtist(c.value), r.setTrackTitle(c.value), r.setTrackGenre(c.value); });
        EXPECT_EQ(expandFormatSpecifiers(c.format, m.get(), nullptr, kSourcePath, true), c.expected);
    }
}
