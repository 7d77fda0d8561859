// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/ape/MonkeysAudioRowModel.h"
#include "codecs/flac/FLACRowModel.h"
#include "codecs/mp3/MP3RowModel.h"
#include "codecs/opus/OggOpusRowModel.h"
#include "codecs/speex/OggSpeexRowModel.h"
#include "codecs/tta/TrueAudioRowModel.h"
#include "codecs/vorbis/OggVorbisRowModel.h"
#include "conversion/EncoderRowModel.h"
#include "conversion/EncoderSettings.h"
#include "conversion/OutputFormatOptions.h"
#include "platform/UserDefaults.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

using ES = EncoderSettings;

// Tags of the format chooser's entries.
constexpr int kAIFFTag = 2;
// These numbers are a separate series from the encoderType values in the records: 6 is the FLAC
// entry here, while encoderType 6 is Monkey's Audio and FLAC is encoderType 2. Passing one where
// the other is expected compiles and silently picks another family.
constexpr int kFLACTag = 6;
constexpr int kMP3Tag = 7;
constexpr int kWAVTag = 8;
constexpr int kOggFLACTag = 13;
constexpr int kOpusTag = 18;
namespace OFO = OutputFormatOptions;

// One defaults key for each format memory. There are fewer keys than encoder types because FLAC
// and Ogg FLAC share a memory, as do encoder types 1 and 5. A new memory key has to be added here
// too, or its contents carry over from one test into the next.
const char *const memoryKeys[] = {
    "previousMP3Settings",          "previousCoreAudioSettings", "previousFLACSettings",  "previousVorbisSettings",
    "previousMonkeysAudioSettings", "previousTrueAudioSettings", "previousSpeexSettings", "previousOpusSettings",
};

// Both the defaults and the writable-container test outlive a single test, so the fixture puts
// them back into a known state. Tests that expect an empty memory depend on this.
class OutputFormatOptionsTest : public ::testing::Test {
protected:
    // The memories are cleared before each test rather than after it, so a test starts empty even
    // if an earlier run stopped halfway and left entries behind.
    void SetUp() override
    {
        for (const char *key : memoryKeys)
            defaults().removeObjectForKey(key);
        // An empty function takes away any installed predicate. The chooser then offers just the
        // entries that do not depend on a container check.
        OFO::setWritableContainerTest({});
    }
    // Resets the predicate even after a failed assertion, because gtest runs TearDown when a test
    // body returns early.
    void TearDown() override { OFO::setWritableContainerTest({}); }

    static UserDefaults &defaults() { return UserDefaults::standardUserDefaults(); }
    // Reads the stored dictionary afresh on every call, so a test sees what has been written up to
    // that moment. A key that was removed reads as an empty map, which is how the tests recognise
    // that nothing was saved.
    static QVariantMap memory(CodecId encoderType) { return defaults().dictionaryForKey(OFO::memoryKey(encoderType)); }
};

// Counts a signal's emissions.
template <typename Sender, typename Signal> std::shared_ptr<int> counter(Sender *sender, Signal signal)
{
    // The count is shared between the lambda and the caller, so it stays valid whichever of the
    // sender and the caller's pointer goes first. The lambda takes no parameters, which Qt accepts
    // for a signal with any arguments.
    auto count = std::make_shared<int>(0);
    QObject::connect(sender, signal, [count] { ++*count; });
    return count;
}

// Builds a record from just the fields a test cares about; numeric fields left out read as 0.
// Tests keep the returned pointer and hand the same record to a row, so they can watch the row's
// changes through it.
std::shared_ptr<EncoderSettings> record(const QVariantMap &dictionary)
{
    return EncoderSettings::settingsWithDictionary(dictionary);
}

// The persisted values of the record, as integers or booleans.
QVariantMap persisted(const EncoderSettings &settings)
{
    return settings.settingsDictionary();
}

// A WAV record that is already enabled. Its formatFlags value 12 has the bit of value 2 clear,
// which is the bit that changes when the record is switched to AIFF.
std::shared_ptr<EncoderSettings> wavRecord()
{
    return record({{"encoderType", int(CodecId::AudioFile)},
                   {"fileType", int(ES::kFileTypeWAVE)},
                   {"formatID", int(ES::kFormatLinearPCM)},
                   {"formatFlags", 12},
                   {"extension", "wav"},
                   {"enabled", true}});
}

// ---- Repair rules -------------------------------------------------------

struct RepairCase {
    // Printed through SCOPED_TRACE, so a failure in the table can be traced to its case.
    const char *name;
    // Fields missing here reach the repair as 0, and some cases rely on that: the Monkey's Audio
    // case without a level expects 2000.
    QVariantMap input;
    QVariantMap expected; // the fields that must read so afterwards
};

TEST_F(OutputFormatOptionsTest, RepairReplacesWhatTheMenusCannotShow)
{
    // Bitrate units differ by family: MP3 stores kbps (fallback 192), while Vorbis, Speex and Opus
    // store bits per second (192000, 32000, 160000). The same number can also be valid in one
    // family and not in another: vbrQuality 0 stays for Vorbis but becomes 8 for MP3. The stay
    // cases matter as much as the fallbacks, since they catch a repair that overwrites good
    // values. Opus accepts the closed range 6000 to 256000, so both ends and their outer
    // neighbours are listed.
    const RepairCase cases[] = {
        // MP3
        {"MP3 method 3 becomes constant bitrate",
         {{"encoderType", 0}, {"method", 3}, {"bitrate", 128}},
         {{"method", 0}, {"bitrate", 128}}},
        {"MP3 unknown method becomes constant bitrate", {{"encoderType", 0}, {"method", -4}}, {{"method", 0}}},
        {"MP3 fallbacks",
         {{"encoderType", 0}, {"bitrate", 0}, {"vbrQuality", 0}, {"quality", 0}, {"mode", 7}},
         {{"bitrate", 192}, {"vbrQuality", 8}, {"quality", 8}, {"mode", 0}}},
        {"MP3 values the menus offer stay",
         {{"encoderType", 0},
          {"method", 1},
          {"bitrate", 320},
          {"vbrQuality", 10},
          {"quality", 1},
          {"mode", 2},
          {"sampleRate", 44100}},
         {{"method", 1}, {"bitrate", 320}, {"vbrQuality", 10}, {"quality", 1}, {"mode", 2}, {"sampleRate", 44100}}},
        {"MP3 rate LAME cannot write", {{"encoderType", 0}, {"sampleRate", 96000}}, {{"sampleRate", 0}}},
        // FLAC and Ogg FLAC
        {"FLAC bit depth 20 becomes same as source", {{"encoderType", 2}, {"bitDepth", 20}}, {{"bitDepth", 0}}},
        {"FLAC 24 bits stay", {{"encoderType", 2}, {"bitDepth", 24}}, {{"bitDepth", 24}}},
        {"FLAC level above the menu becomes 5",
         {{"encoderType", 2}, {"flacCompressionLevel", 12}},
         {{"flacCompressionLevel", 5}}},
        {"FLAC uncompressed stays", {{"encoderType", 2}, {"flacCompressionLevel", 9}}, {{"flacCompressionLevel", 9}}},
        {"FLAC odd rate and joint stereo",
         {{"encoderType", 2}, {"sampleRate", 12345}, {"mode", 2}},
         {{"sampleRate", 0}, {"mode", 0}}},
        {"FLAC high rate stays", {{"encoderType", 2}, {"sampleRate", 192000}}, {{"sampleRate", 192000}}},
        {"Ogg FLAC bit depth 12",
         {{"encoderType", 3}, {"bitDepth", 12}, {"flacCompressionLevel", 8}},
         {{"bitDepth", 0}, {"flacCompressionLevel", 8}}},
        // Ogg Vorbis
        {"Vorbis method 3 becomes VBR", {{"encoderType", 4}, {"method", 3}}, {{"method", 2}}},
        {"Vorbis unknown method becomes VBR", {{"encoderType", 4}, {"method", 42}}, {{"method", 2}}},
        {"Vorbis ABR stays",
         {{"encoderType", 4}, {"method", 1}, {"bitrate", 128000}},
         {{"method", 1}, {"bitrate", 128000}}},
        {"Vorbis fallbacks",
         {{"encoderType", 4}, {"bitrate", 100000}, {"vbrQuality", 11}},
         {{"bitrate", 192000}, {"vbrQuality", 8}}},
        {"Vorbis quality 0 stays", {{"encoderType", 4}, {"method", 2}, {"vbrQuality", 0}}, {{"vbrQuality", 0}}},
        // Ogg Speex
        {"Speex method 3 becomes VBR", {{"encoderType", 8}, {"method", 3}}, {{"method", 2}}},
        {"Speex fallbacks",
         {{"encoderType", 8}, {"bitrate", 33000}, {"quality", 0}, {"framesPerPacket", 0}},
         {{"bitrate", 32000}, {"quality", 3}, {"framesPerPacket", 1}, {"vbrQuality", 0}}},
        {"Speex values stay",
         {{"encoderType", 8},
          {"method", 0},
          {"bitrate", 16000},
          {"quality", 10},
          {"sampleRate", 16000},
          {"framesPerPacket", 4},
          {"speexDenoise", true}},
         {{"method", 0},
          {"bitrate", 16000},
          {"quality", 10},
          {"sampleRate", 16000},
          {"framesPerPacket", 4},
          {"speexDenoise", true}}},
        // Opus
        {"Opus 5999 is out of range", {{"encoderType", 9}, {"bitrate", 5999}}, {{"bitrate", 160000}}},
        {"Opus 256001 is out of range", {{"encoderType", 9}, {"bitrate", 256001}}, {{"bitrate", 160000}}},
        {"Opus 6000 stays", {{"encoderType", 9}, {"bitrate", 6000}}, {{"bitrate", 6000}}},
        {"Opus 256000 stays", {{"encoderType", 9}, {"bitrate", 256000}}, {{"bitrate", 256000}}},
        {"Opus keeps an unknown method",
         {{"encoderType", 9}, {"method", 1}, {"bitrate", 96000}},
         {{"method", 1}, {"bitrate", 96000}}},
        {"Opus fallbacks",
         {{"encoderType", 9}, {"quality", 11}, {"framesPerPacket", 0}, {"mode", 2}},
         {{"quality", 10}, {"framesPerPacket", 960}, {"mode", 0}}},
        {"Opus complexity 0 and 2.5 ms stay",
         {{"encoderType", 9}, {"quality", 0}, {"framesPerPacket", 120}},
         {{"quality", 0}, {"framesPerPacket", 120}}},
        // Monkey's Audio and True Audio
        {"Monkey's Audio 2500 becomes Normal",
         {{"encoderType", 6}, {"macCompressionLevel", 2500}},
         {{"macCompressionLevel", 2000}}},
        {"Monkey's Audio 0 becomes Normal", {{"encoderType", 6}}, {{"macCompressionLevel", 2000}}},
        {"Monkey's Audio Insane stays",
         {{"encoderType", 6}, {"macCompressionLevel", 5000}, {"bitDepth", 32}},
         {{"macCompressionLevel", 5000}, {"bitDepth", 0}}},
        {"True Audio odd values",
         {{"encoderType", 7}, {"bitDepth", 20}, {"sampleRate", 7}},
         {{"bitDepth", 0}, {"sampleRate", 0}}},
        {"True Audio values stay",
         {{"encoderType", 7}, {"bitDepth", 8}, {"sampleRate", 88200}},
         {{"bitDepth", 8}, {"sampleRate", 88200}}},
    };
    for (const RepairCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = record(c.input);
        // The repair changes the record in place and needs no row, so the rules can be tested
        // without building any menus.
        OFO::repair(*settings);
        QVariantMap after = persisted(*settings);
        // Only the fields named in the case are compared. The repair may change others too, for
        // example a missing MP3 bitrate in a case that is about the method.
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
            EXPECT_EQ(after.value(it.key()), it.value()) << qPrintable(it.key());
    }
}

TEST_F(OutputFormatOptionsTest, RepairNeverTouchesEnabledOrActionAndWritesNoMemory)
{
    // Runs through the known encoder types, 0 to 9. The values 10 and -1 count as unknown and have
    // a test of their own.
    for (int number = 0; number <= 9; ++number) {
        SCOPED_TRACE(number);
        const CodecId type = CodecId(number);
        // Clearing must happen inside the loop because types share memories. Type 2 saves to the
        // FLAC memory at the end of its pass, and without this the check for an empty memory would
        // fail for type 3.
        for (const char *key : memoryKeys)
            defaults().removeObjectForKey(key);
        // A bitrate of 1 gives the repair real work in families such as MP3, so that enabled and
        // encoderAction are checked on a record that does change.
        auto settings = record({{"encoderType", number}, {"enabled", true}, {"encoderAction", 1}, {"bitrate", 1}});
        OFO::repair(*settings);
        EXPECT_TRUE(settings->enabled());
        EXPECT_EQ(settings->encoderAction(), 1);
        EXPECT_TRUE(memory(type).isEmpty());

        // The second half uses the opposite values, false and 0, so a step that forced either
        // field to a fixed value would show up in one of the two halves.
        settings->setEnabled(false);
        settings->setEncoderAction(EncoderSettings::Encode);
        // Unlike repair, configure also saves. The memory then equals the whole dictionary,
        // including enabled and encoderAction, even though choosing a format does not read those
        // two back.
        OFO::configure(*settings);
        EXPECT_FALSE(settings->enabled());
        EXPECT_EQ(settings->encoderAction(), 0);
        EXPECT_EQ(memory(type), settings->settingsDictionary());
    }
}

TEST_F(OutputFormatOptionsTest, RecordsOfUnknownTypesAreLeftAlone)
{
    // A bitrate of 5 would be replaced in a repaired family such as Opus. That it survives here
    // shows that no family's rules are applied to an unknown type.
    auto settings = record({{"encoderType", 10}, {"bitrate", 5}});
    QVariantMap before = settings->settingsDictionary();
    OFO::configure(*settings);
    EXPECT_EQ(settings->settingsDictionary(), before);
    // An empty key means that the type has no memory.
    EXPECT_TRUE(OFO::memoryKey(CodecId(10)).isEmpty());
    EXPECT_TRUE(OFO::memoryKey(CodecId(-1)).isEmpty());
    // Callers must be ready for a null row when the record's type is unknown.
    EXPECT_EQ(OFO::makeRow(settings), nullptr);
}

// Every menu offers its fallback: after repairing a record full of values no
// menu offers, every menu has a selection.
TEST_F(OutputFormatOptionsTest, EveryMenuOffersItsFallback)
{
    // Fills ten option fields with 999999. The type goes in separately, and the extension gets a
    // real value, so the extension menus are tested with a title to find rather than with a
    // fallback.
    auto absurd = [](CodecId type) {
        QVariantMap d;
        for (const char *key : {"bitrate", "bitDepth", "quality", "sampleRate", "method", "mode", "vbrQuality",
                                "framesPerPacket", "flacCompressionLevel", "macCompressionLevel"})
            d.insert(key, 999999);
        d.insert("encoderType", int(type));
        d.insert("extension", type == CodecId::FLAC ? "flac" : type == CodecId::OggFLAC ? "oga" : "ogg");
        return record(d);
    };
    // An index of -1 means that no entry is selected.
    auto selected = [](const OptionMenu &menu) { return menu.selectedIndex() >= 0; };

    // The rows are built directly and only repairMenuItems is called, so the selection has to come
    // from the repair step itself. If a fallback value were missing from its menu, that menu would
    // stay without a selection and fail here.
    MP3RowModel mp3(absurd(CodecId::MP3));
    mp3.repairMenuItems();
    for (const OptionMenu *m : {&mp3.sampleRateMenu(), &mp3.bitrateMenu(), &mp3.bitrateModeMenu(),
                                &mp3.vbrQualityMenu(), &mp3.channelsMenu(), &mp3.qualityMenu()})
        EXPECT_TRUE(selected(*m));
    // One row class serves both types, and its extension menu depends on the type, so both have to
    // be checked.
    for (CodecId type : {CodecId::FLAC, CodecId::OggFLAC}) {
        FLACRowModel flac(absurd(type));
        flac.repairMenuItems();
        for (const OptionMenu *m : {&flac.compressionLevelMenu(), &flac.sampleRateMenu(), &flac.bitDepthMenu(),
                                    &flac.extensionMenu(), &flac.channelsMenu()})
            EXPECT_TRUE(selected(*m));
    }
    OggVorbisRowModel vorbis(absurd(CodecId::OggVorbis));
    vorbis.repairMenuItems();
    for (const OptionMenu *m :
         {&vorbis.bitrateModeMenu(), &vorbis.bitrateMenu(), &vorbis.vbrQualityMenu(), &vorbis.extensionMenu()})
        EXPECT_TRUE(selected(*m));
    MonkeysAudioRowModel ape(absurd(CodecId::MonkeysAudio));
    ape.repairMenuItems();
    for (const OptionMenu *m : {&ape.compressionLevelMenu(), &ape.sampleRateMenu(), &ape.bitDepthMenu()})
        EXPECT_TRUE(selected(*m));
    TrueAudioRowModel tta(absurd(CodecId::TrueAudio));
    tta.repairMenuItems();
    EXPECT_TRUE(selected(tta.sampleRateMenu()));
    EXPECT_TRUE(selected(tta.bitDepthMenu()));
    OggSpeexRowModel speex(absurd(CodecId::OggSpeex));
    speex.repairMenuItems();
    for (const OptionMenu *m : {&speex.bitrateModeMenu(), &speex.bitrateMenu(), &speex.vbrQualityMenu(),
                                &speex.complexityMenu(), &speex.sampleRateMenu(), &speex.framesPerPacketMenu()})
        EXPECT_TRUE(selected(*m));
    // Opus has no bitrate menu in this list because its row sets the bitrate with a slider.
    OggOpusRowModel opus(absurd(CodecId::OggOpus));
    opus.repairMenuItems();
    for (const OptionMenu *m :
         {&opus.bitrateModeMenu(), &opus.complexityMenu(), &opus.channelsMenu(), &opus.frameSizeMenu()})
        EXPECT_TRUE(selected(*m));

    // The same-as-source entries carry tag 0.
    EXPECT_TRUE(mp3.sampleRateMenu().hasItemWithTag(0));
    EXPECT_TRUE(ape.bitDepthMenu().hasItemWithTag(0));
    EXPECT_TRUE(opus.channelsMenu().hasItemWithTag(0));
}

// ---- Row state: visibility and labels ------------------------------------

TEST_F(OutputFormatOptionsTest, MP3RowShowsOneOfBitrateAndVBRQuality)
{
    // The record has no bitrate, so configuring the row has to fill in 192 even while the bitrate
    // menu is hidden. That value is what the menu shows once the mode changes below.
    auto settings = record({{"encoderType", 0}, {"method", 2}, {"vbrQuality", 8}, {"extension", "mp3"}});
    MP3RowModel row(settings);
    row.configureMenuItems();
    EXPECT_EQ(row.bitrateLabel(), "VBR Quality");
    EXPECT_TRUE(row.bitrateMenu().isHidden());
    EXPECT_FALSE(row.vbrQualityMenu().isHidden());
    EXPECT_EQ(row.bitrateModeMenu().selectedTag(), 2);
    // The stored quality is not LAME's own V number: the stored 8 appears as V2.
    EXPECT_EQ(row.vbrQualityMenu().selectedTitle(), "V2 (~190 kbps)");

    // A single call updates the record, the label, the visibility of both menus and the memory. No
    // further configureMenuItems is needed after a change action.
    row.bitrateModeChanged(0);
    EXPECT_EQ(settings->bitrateMethod(), 0);
    EXPECT_EQ(row.bitrateLabel(), "Bitrate kbps");
    EXPECT_FALSE(row.bitrateMenu().isHidden());
    EXPECT_TRUE(row.vbrQualityMenu().isHidden());
    EXPECT_EQ(row.bitrateMenu().selectedTag(), 192);
    EXPECT_EQ(memory(CodecId::MP3).value("method"), 0);

    // Average bitrate, method 1, uses the same label as constant bitrate, method 0. Only method 2
    // switches this row to the quality menu.
    row.bitrateModeChanged(1);
    EXPECT_EQ(row.bitrateLabel(), "Bitrate kbps");
    EXPECT_EQ(row.bitrateModeMenu().selectedTag(), 1);
}

TEST_F(OutputFormatOptionsTest, VorbisAndSpeexRowsLabelTheirMode)
{
    // Method 3 is repaired to 2 before the label and the visibility are worked out. In the other
    // order the row could show the controls of a mode that the record no longer has.
    auto vorbis = record({{"encoderType", 4}, {"method", 3}, {"extension", "oga"}});
    OggVorbisRowModel vorbisRow(vorbis);
    vorbisRow.configureMenuItems();
    EXPECT_EQ(vorbisRow.bitrateLabel(), "VBR Quality");
    EXPECT_EQ(vorbisRow.bitrateModeMenu().selectedTag(), 2);
    EXPECT_TRUE(vorbisRow.bitrateMenu().isHidden());
    EXPECT_EQ(vorbisRow.extensionMenu().selectedTitle(), "oga");
    // Vorbis has its extension menu to itself, so nothing in it is hidden, in contrast to the menu
    // that FLAC and Ogg FLAC share.
    for (const OptionItem &item : vorbisRow.extensionMenu().items())
        EXPECT_FALSE(item.hidden);

    // Voice options left out of the record read as false, so only the gain control starts out
    // checked.
    auto speex = record({{"encoderType", 8}, {"method", 1}, {"speexAdaptiveGainControl", true}});
    OggSpeexRowModel speexRow(speex);
    speexRow.configureMenuItems();
    EXPECT_EQ(speexRow.bitrateLabel(), "Bitrate kbps");
    EXPECT_FALSE(speexRow.bitrateMenu().isHidden());
    EXPECT_TRUE(speexRow.vbrQualityMenu().isHidden());
    EXPECT_TRUE(speexRow.adaptiveGainControlChecked());
    EXPECT_FALSE(speexRow.denoiseChecked());
    // The check box action writes to the record and to the memory in the same call.
    speexRow.denoiseChanged(true);
    EXPECT_TRUE(speex->speexDenoise());
    EXPECT_EQ(memory(CodecId::OggSpeex).value("speexDenoise"), true);
}

TEST_F(OutputFormatOptionsTest, OpusRowShowsTheBitratePerChannel)
{
    // Opus treats an unknown method differently from Vorbis and Speex. The menu shows entry 2, but
    // the record keeps its 1, so the selected tag must not be taken for the stored method.
    auto settings = record({{"encoderType", 9}, {"method", 1}, {"bitrate", 128000}});
    OggOpusRowModel row(settings);
    row.configureMenuItems();
    EXPECT_EQ(row.bitrateModeMenu().selectedTag(), 2);
    EXPECT_EQ(settings->bitrateMethod(), 1);
    EXPECT_EQ(row.bitrateSliderValue(), 128000);
    EXPECT_EQ(row.bitrateLabel(), "Bitrate: 128 kbps Per Channel");

    // The slider value is stored to the bit, while the label shows whole kbps without rounding up:
    // 64500 is kept in the record and the memory but reads as 64 in the label.
    row.bitrateSliderChanged(64500);
    EXPECT_EQ(settings->bitrate(), 64500);
    EXPECT_EQ(row.bitrateLabel(), "Bitrate: 64 kbps Per Channel");
    EXPECT_EQ(memory(CodecId::OggOpus).value("bitrate"), 64500);

    // Connected only after the row has been configured and the slider moved, so the count covers
    // the mode change alone.
    auto changed = counter(&row, &EncoderRowModel::menusChanged);
    row.bitrateModeChanged(3);
    EXPECT_EQ(settings->bitrateMethod(), 3);
    EXPECT_EQ(*changed, 1);
    EXPECT_EQ(memory(CodecId::OggOpus).value("method"), 3);
}

TEST_F(OutputFormatOptionsTest, FLACAndOggFLACOfferDisjointExtensions)
{
    // Leaves out hidden entries. The menu holds the extensions of both types and hides the
    // unsuitable ones, so comparing all items would not show what the user can pick.
    auto visibleTitles = [](const OptionMenu &menu) {
        QStringList titles;
        for (const OptionItem &item : menu.items())
            if (!item.hidden)
                titles << item.title;
        return titles;
    };
    FLACRowModel flac(record({{"encoderType", 2}, {"extension", "flac"}}));
    flac.configureMenuItems();
    EXPECT_EQ(visibleTitles(flac.extensionMenu()), QStringList{"flac"});
    EXPECT_EQ(flac.extensionMenu().selectedTitle(), "flac");

    FLACRowModel ogg(record({{"encoderType", 3}, {"extension", "oga"}}));
    ogg.configureMenuItems();
    QStringList titles = visibleTitles(ogg.extensionMenu());
    EXPECT_FALSE(titles.isEmpty());
    EXPECT_FALSE(titles.contains("flac"));
    EXPECT_EQ(ogg.extensionMenu().selectedTitle(), "oga");
}

TEST_F(OutputFormatOptionsTest, ChangeActionsStoreTheirField)
{
    // Menu tags and stored levels are different numbers: tag 2 stands for 2000 and tag 4 for 4000.
    // The stored 2500 is first repaired to 2000, which selects tag 2.
    auto ape = record({{"encoderType", 6}, {"macCompressionLevel", 2500}});
    MonkeysAudioRowModel apeRow(ape);
    apeRow.configureMenuItems();
    EXPECT_EQ(apeRow.compressionLevelMenu().selectedTag(), 2);
    apeRow.compressionLevelChanged(4);
    EXPECT_EQ(ape->macCompressionLevel(), 4000);
    // Tag 9 matches no level, so the action stores the fallback 2000 and not 9000. The memory
    // receives the corrected value as well.
    apeRow.compressionLevelChanged(9);
    EXPECT_EQ(ape->macCompressionLevel(), 2000);
    EXPECT_EQ(memory(CodecId::MonkeysAudio).value("macCompressionLevel"), 2000);

    auto flac = record({{"encoderType", 2}, {"extension", "flac"}});
    FLACRowModel flacRow(flac);
    // This row was never configured. Change actions work on the record directly and do not depend
    // on an earlier configureMenuItems.
    flacRow.bitDepthChanged(16);
    EXPECT_EQ(flac->bitDepth(), 16u);
    // A depth that the menu does not offer falls back to 0, same as source, and does not keep the
    // earlier 16.
    flacRow.bitDepthChanged(20);
    EXPECT_EQ(flac->bitDepth(), 0u);
    flacRow.verifyEncodingChanged(true);
    EXPECT_TRUE(flac->flacVerifyEncoding());
    EXPECT_EQ(memory(CodecId::FLAC).value("flacVerifyEncoding"), true);
    flacRow.channelsChanged(3);
    EXPECT_EQ(flac->channelMode(), 3);
    EXPECT_EQ(flacRow.channelsMenu().selectedTag(), 3);

    auto mp3 = record({{"encoderType", 0}, {"extension", "mp3"}});
    MP3RowModel mp3Row(mp3);
    mp3Row.bitrateChanged(256);
    mp3Row.qualityChanged(10);
    EXPECT_EQ(memory(CodecId::MP3).value("bitrate"), 256);
    EXPECT_EQ(memory(CodecId::MP3).value("quality"), 10);
}

TEST_F(OutputFormatOptionsTest, ChangingTheExtensionWritesNoMemory)
{
    auto vorbis = record({{"encoderType", 4}, {"extension", "ogg"}, {"method", 2}, {"vbrQuality", 6}});
    // Making the row through makeRow configures the record and so saves it, which is why the
    // memory already holds "ogg" before anything is changed.
    auto row = OFO::makeRow(vorbis);
    auto *vorbisRow = dynamic_cast<OggVorbisRowModel *>(row.get());
    // ASSERT ends the test here if the row has another type; with EXPECT the next use of the
    // pointer would dereference null.
    ASSERT_NE(vorbisRow, nullptr);
    EXPECT_EQ(memory(CodecId::OggVorbis).value("extension"), "ogg");
    // The extension is stored in lower case. The memory still says "ogg", since this action,
    // unlike the other change actions, does not save.
    vorbisRow->extensionChanged("OGA");
    EXPECT_EQ(vorbis->extension(), "oga");
    EXPECT_EQ(memory(CodecId::OggVorbis).value("extension"), "ogg");

    auto flac = record({{"encoderType", 3}, {"extension", "oga"}});
    // Built directly and not through makeRow, so nothing has been saved yet. Ogg FLAC uses the
    // FLAC memory, and its staying empty proves that neither the constructor nor the extension
    // change writes to it.
    FLACRowModel flacRow(flac);
    flacRow.extensionChanged("ogg");
    EXPECT_EQ(flac->extension(), "ogg");
    EXPECT_TRUE(memory(CodecId::FLAC).isEmpty());
    // The next choice of the format brings its own extension again.
    OFO::chooseFormat(*flac, kFLACTag);
    EXPECT_EQ(flac->extension(), "flac");
}

// ---- Choosing a format and the memory ----------------------------------

TEST_F(OutputFormatOptionsTest, ChoosingAFormatSetsTypeContainerAndExtension)
{
    // The table lists each tag from 1 to 18. Several tags share a type, and for those the
    // container and the format tell the entries apart: tags 2, 3, 5 and 8 are all linear PCM in an
    // AudioFile record.
    const struct {
        int tag;
        CodecId type;
        uint32_t formatID;
        uint32_t fileType;
        const char *extension;
    } cases[] = {
        {1, CodecId::AudioFile, ES::kFormatAAC, ES::kFileTypeM4A, "m4a"},
        {2, CodecId::AudioFile, ES::kFormatLinearPCM, ES::kFileTypeAIFF, "aif"},
        {3, CodecId::AudioFile, ES::kFormatLinearPCM, ES::kFileTypeAIFC, "aif"},
        {4, CodecId::AudioFile, ES::kFormatAppleLossless, ES::kFileTypeM4A, "m4a"},
        {5, CodecId::AudioFile, ES::kFormatLinearPCM, ES::kFileTypeCAF, "caf"},
        {8, CodecId::AudioFile, ES::kFormatLinearPCM, ES::kFileTypeWAVE, "wav"},
        {9, CodecId::AudioFile, ES::kFormatAAC, ES::kFileType3GP, "3gp"},
        {10, CodecId::AudioFile, ES::kFormatAAC, ES::kFileType3GP2, "3g2"},
        {11, CodecId::AudioFile, ES::kFormatULaw, ES::kFileTypeNeXT, "snd"},
        {12, CodecId::SoundDesignerII, ES::kFormatLinearPCM, ES::kFileTypeSoundDesignerII, "sd2"},
        // The other families keep container and format as they were.
        {6, CodecId::FLAC, ES::kFormatAAC, ES::kFileTypeM4A, "flac"},
        {13, CodecId::OggFLAC, ES::kFormatAAC, ES::kFileTypeM4A, "oga"},
        {7, CodecId::MP3, ES::kFormatAAC, ES::kFileTypeM4A, "mp3"},
        {14, CodecId::OggVorbis, ES::kFormatAAC, ES::kFileTypeM4A, "ogg"},
        {15, CodecId::MonkeysAudio, ES::kFormatAAC, ES::kFileTypeM4A, "ape"},
        {16, CodecId::TrueAudio, ES::kFormatAAC, ES::kFileTypeM4A, "tta"},
        {17, CodecId::OggSpeex, ES::kFormatAAC, ES::kFileTypeM4A, "spx"},
        {18, CodecId::OggOpus, ES::kFormatAAC, ES::kFileTypeM4A, "opus"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tag);
        // Each case starts from a new AAC record in an M4A container. Families that leave these
        // fields alone must therefore end with exactly these values, and nothing is left over from
        // the case before.
        auto settings = record({{"encoderType", int(CodecId::AudioFile)},
                                {"formatID", int(ES::kFormatAAC)},
                                {"fileType", int(ES::kFileTypeM4A)},
                                {"extension", "m4a"}});
        OFO::chooseFormat(*settings, c.tag);
        EXPECT_EQ(settings->encoderType(), c.type);
        EXPECT_EQ(settings->formatID(), c.formatID);
        EXPECT_EQ(settings->fileType(), c.fileType);
        EXPECT_EQ(settings->extension(), c.extension);
    }
    // The values just outside the range and a negative one. An unknown tag has to leave the whole
    // record unchanged, not merely its type.
    for (int tag : {0, 19, -1}) {
        auto settings = wavRecord();
        QVariantMap before = settings->settingsDictionary();
        OFO::chooseFormat(*settings, tag);
        EXPECT_EQ(settings->settingsDictionary(), before) << tag;
    }
}

// A memory in which every field differs from the record: after the choice
// exactly the listed fields come from the memory and every other field
// (enabled and encoderAction among them) keeps its value.
TEST_F(OutputFormatOptionsTest, ChoosingAFormatReadsExactlyTheFamilysFieldsFromItsMemory)
{
    // These four fields are decided by the chosen tag and not by the memory. The comparison skips
    // them, and the previous test covers them.
    const QStringList setByChoice = {"encoderType", "extension", "formatID", "fileType"};
    const QStringList coreAudio = {"formatFlags", "quality",    "vbrQuality", "bitrate",
                                   "method",      "sampleRate", "mode",       "bitDepth"};
    // Tags 1 and 12 stand for the Core Audio memory. WAV and AIFF are left out because switching
    // between them also changes a bit in formatFlags, so the value would not arrive exactly as
    // remembered.
    const struct {
        int tag;
        CodecId type;
        QStringList read;
    } cases[] = {
        {1, CodecId::AudioFile, coreAudio},
        {12, CodecId::SoundDesignerII, coreAudio},
        {6, CodecId::FLAC, {"flacVerifyEncoding", "flacCompressionLevel", "bitDepth", "sampleRate", "mode"}},
        {13, CodecId::OggFLAC, {"flacVerifyEncoding", "flacCompressionLevel", "bitDepth", "sampleRate", "mode"}},
        {7, CodecId::MP3, {"sampleRate", "method", "bitrate", "mode", "quality", "vbrQuality"}},
        {14, CodecId::OggVorbis, {"method", "bitrate", "vbrQuality"}},
        {15, CodecId::MonkeysAudio, {"macCompressionLevel", "bitDepth", "sampleRate"}},
        {16, CodecId::TrueAudio, {"bitDepth", "sampleRate"}},
        {17,
         CodecId::OggSpeex,
         {"method", "bitrate", "vbrQuality", "quality", "sampleRate", "framesPerPacket", "speexVoiceActivityDetection",
          "speexDiscontinuousTransmission", "speexDenoise", "speexAdaptiveGainControl"}},
        {18, CodecId::OggOpus, {"method", "bitrate", "quality", "mode", "framesPerPacket"}},
    };
    const QStringList numbers = {"bitrate",
                                 "bitDepth",
                                 "quality",
                                 "sampleRate",
                                 "method",
                                 "mode",
                                 "vbrQuality",
                                 "formatFlags",
                                 "framesPerPacket",
                                 "flacCompressionLevel",
                                 "macCompressionLevel",
                                 "encoderAction"};
    const QStringList flags = {"enabled",
                               "flacVerifyEncoding",
                               "speexAdaptiveGainControl",
                               "speexDenoise",
                               "speexDiscontinuousTransmission",
                               "speexVoiceActivityDetection"};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tag);
        QVariantMap original{{"encoderType", 4}, {"extension", "xyz"}};
        QVariantMap remembered{{"encoderType", int(c.type)}, {"extension", "remembered"}};
        // Each number gets a distinct value in both maps: bitrate is 1 in the record and 1001 in
        // the memory, encoderAction is 12 and 1012. A value read from the wrong field is therefore
        // noticed, as well as one read from the wrong map.
        int n = 1;
        for (const QString &key : numbers) {
            original.insert(key, n);
            remembered.insert(key, 1000 + n);
            ++n;
        }
        for (const QString &key : flags) {
            original.insert(key, false);
            remembered.insert(key, true);
        }
        // The memory is written by hand and not through configure, which would repair these
        // values. They are no valid options, and seeing 1001 arrive unchanged also shows that
        // choosing a format copies without repairing.
        defaults().setObject(OFO::memoryKey(c.type), remembered);
        auto settings = record(original);
        OFO::chooseFormat(*settings, c.tag);
        QVariantMap after = settings->settingsDictionary();
        // Walks through the fields that the record persists. A newly persisted field has to be
        // added to the numbers or the flags above, otherwise neither map has an expected value for
        // it.
        for (auto it = after.begin(); it != after.end(); ++it) {
            if (setByChoice.contains(it.key()))
                continue;
            bool read = c.read.contains(it.key());
            EXPECT_EQ(it.value(), read ? remembered.value(it.key()) : original.value(it.key()))
                << qPrintable(it.key()) << (read ? " should come from the memory" : " should be kept");
        }
        EXPECT_EQ(settings->encoderType(), c.type);
    }
}

TEST_F(OutputFormatOptionsTest, SwitchingBetweenWAVAndAIFFFlipsTheEndiannessBit)
{
    auto settings = wavRecord();
    // Saving first is essential. Choosing an AudioFile format reads formatFlags back from the
    // memory, and an empty memory would give 0 instead of 12.
    OFO::configure(*settings);
    EXPECT_EQ(memory(CodecId::AudioFile).value("formatFlags"), 12);

    // AIFF sets the big-endian bit, value 2: 12 + 2 = 14. The other bits stay as they were.
    OFO::chooseFormat(*settings, kAIFFTag);
    EXPECT_EQ(settings->formatFlags(), 14u);
    // Saves the 14, so that the way back starts from it. Choosing WAV then clears the bit again:
    // 14 - 2 = 12.
    OFO::configure(*settings);
    EXPECT_EQ(memory(CodecId::AudioFile).value("formatFlags"), 14);

    OFO::chooseFormat(*settings, kWAVTag);
    EXPECT_EQ(settings->formatFlags(), 12u);
    EXPECT_EQ(settings->fileType(), ES::kFileTypeWAVE);
    EXPECT_TRUE(settings->enabled());
}

TEST_F(OutputFormatOptionsTest, SwitchingToMP3WithoutMemoryIsRepairedWhenShown)
{
    auto settings = wavRecord();
    // Values that suit the old format, set so that the test can tell whether they leak into MP3. A
    // bitrate of 256000 would be meaningless there, where the unit is kbps.
    settings->setSampleRate(44100);
    settings->setBitrate(256000);
    OFO::chooseFormat(*settings, kMP3Tag);
    EXPECT_EQ(settings->encoderType(), CodecId::MP3);
    // With an empty MP3 memory the family's fields read as 0 and replace the old values. The
    // record is then incomplete, since 0 is no bitrate the menu offers, until a row is made for
    // it.
    EXPECT_EQ(settings->sampleRate(), 0);
    EXPECT_EQ(settings->bitrateMethod(), 0);
    EXPECT_EQ(settings->bitrate(), 0);
    // Choosing a format only reads the new family's memory. The first write comes when the row is
    // made.
    EXPECT_TRUE(memory(CodecId::MP3).isEmpty());

    // makeRow repairs the bitrate from 0 to 192 and saves the complete record, so later choices of
    // MP3 find usable values.
    auto row = OFO::makeRow(settings);
    ASSERT_NE(dynamic_cast<MP3RowModel *>(row.get()), nullptr);
    EXPECT_EQ(settings->bitrate(), 192);
    EXPECT_EQ(memory(CodecId::MP3), settings->settingsDictionary());
    EXPECT_EQ(memory(CodecId::MP3).value("bitrate"), 192);
}

TEST_F(OutputFormatOptionsTest, SwitchingAwayAndBackRestoresTheFamilysOptions)
{
    auto settings = record({{"encoderType", 0},
                            {"extension", "mp3"},
                            {"method", 1},
                            {"bitrate", 256},
                            {"quality", 5},
                            {"sampleRate", 48000},
                            {"enabled", true},
                            {"encoderAction", 1}});
    // Making the row saves the MP3 options. Without that there would be nothing to restore when
    // MP3 is chosen again.
    auto row = OFO::makeRow(settings);
    row->outputFormatChanged(kFLACTag);
    // The old row was built for MP3, so the record's new type calls for a new row. Both rows work
    // on the same record.
    row = OFO::makeRow(settings);
    ASSERT_NE(dynamic_cast<FLACRowModel *>(row.get()), nullptr);
    EXPECT_EQ(settings->flacCompressionLevel(), 0u); // the empty FLAC memory reads as level 0
    // Stores 8 in the record and in the FLAC memory; the last step of this test depends on the
    // latter.
    static_cast<FLACRowModel *>(row.get())->compressionLevelChanged(8);

    row->outputFormatChanged(kMP3Tag);
    EXPECT_EQ(settings->bitrateMethod(), 1);
    EXPECT_EQ(settings->bitrate(), 256);
    EXPECT_EQ(settings->quality(), 5);
    // The sample rate is the telling field. FLAC also reads it from its own memory, which was
    // empty, so 48000 was lost from the record and can only have come back from the MP3 memory.
    EXPECT_EQ(settings->sampleRate(), 48000);
    EXPECT_EQ(settings->extension(), "mp3");
    EXPECT_TRUE(settings->enabled());
    EXPECT_EQ(settings->encoderAction(), 1);

    // Ogg FLAC has never been configured here, yet it gets level 8, because it reads the memory
    // that the FLAC row wrote. With a memory of its own it would read 0.
    OFO::chooseFormat(*settings, kOggFLACTag);
    EXPECT_EQ(settings->flacCompressionLevel(), 8u);
    EXPECT_EQ(settings->extension(), "oga");
}

TEST_F(OutputFormatOptionsTest, FormatChangeAsksTheListToReload)
{
    auto settings = record({{"encoderType", 7}, {"extension", "tta"}});
    auto row = OFO::makeRow(settings);
    auto reload = counter(row.get(), &EncoderRowModel::listReloadRequested);
    row->outputFormatChanged(kOpusTag);
    EXPECT_EQ(*reload, 1);
    EXPECT_EQ(settings->encoderType(), CodecId::OggOpus);
    // An unknown tag still asks for a reload, so the count reaches 2, but the record keeps its
    // type. A listener must not conclude from the signal that the format has changed.
    row->outputFormatChanged(99);
    EXPECT_EQ(*reload, 2);
    EXPECT_EQ(settings->encoderType(), CodecId::OggOpus);
}

// ---- The format chooser -------------------------------------------------

TEST_F(OutputFormatOptionsTest, ChooserOffersTheWritableEntriesOnlyWhenTheContainerIsWritable)
{
    auto tags = [](const OptionMenu &menu) {
        QList<int64_t> result;
        for (const OptionItem &item : menu.items())
            result << item.tag;
        return result;
    };
    // The order is part of the check and does not follow the tags. Tags 9, 10, 11 and 12 are
    // missing because no container test is installed.
    const QList<int64_t> always = {1, 2, 3, 4, 5, 6, 7, 15, 13, 17, 14, 18, 16, 8};
    EXPECT_EQ(tags(OFO::formatChooserMenu()), always);
    EXPECT_EQ(OFO::formatChooserMenu().items().first().title, "AAC");

    // The predicate is asked for each conditional entry by its file type. Allowing only NeXT adds
    // tag 11 alone, at its fixed place between 15 and 13.
    OFO::setWritableContainerTest([](uint32_t fileType) { return fileType == ES::kFileTypeNeXT; });
    EXPECT_EQ(tags(OFO::formatChooserMenu()), (QList<int64_t>{1, 2, 3, 4, 5, 6, 7, 15, 11, 13, 17, 14, 18, 16, 8}));

    OFO::setWritableContainerTest([](uint32_t) { return true; });
    // Kept in a variable so that the checks below look at one menu. Each call builds the menu anew
    // from the current predicate.
    OptionMenu all = OFO::formatChooserMenu();
    EXPECT_EQ(tags(all), (QList<int64_t>{9, 10, 1, 2, 3, 4, 5, 6, 7, 15, 11, 13, 17, 14, 18, 12, 16, 8}));
    EXPECT_EQ(all.items()[0].title, "3GP Audio");
    // Index 15 is a position, not a tag: in the order above it holds tag 12.
    EXPECT_EQ(all.items()[15].title, "Sound Designer II");
    // The chooser comes without a selection; the row that shows it selects the entry for its
    // record.
    EXPECT_EQ(all.selectedIndex(), -1);
}

TEST_F(OutputFormatOptionsTest, ChooserEntryFollowsTheRecord)
{
    // For the AudioFile type the container and the format decide together. Apple Lossless is entry
    // 4 in an M4A container but entry 5 in CAF, and several AAC variants share entry 1. Tag 0
    // means that no entry matches. For families such as MP3 or FLAC the type alone is enough, so
    // their other two fields are 0.
    const struct {
        CodecId type;
        uint32_t fileType;
        uint32_t formatID;
        int tag;
    } cases[] = {
        {CodecId::MP3, 0, 0, 7},
        {CodecId::FLAC, 0, 0, 6},
        {CodecId::OggFLAC, 0, 0, 13},
        {CodecId::OggVorbis, 0, 0, 14},
        {CodecId::MonkeysAudio, 0, 0, 15},
        {CodecId::TrueAudio, 0, 0, 16},
        {CodecId::OggSpeex, 0, 0, 17},
        {CodecId::OggOpus, 0, 0, 18},
        {CodecId::AudioFile, ES::kFileTypeM4A, ES::kFormatAAC, 1},
        {CodecId::AudioFile, ES::kFileTypeMPEG4, ES::kFormatHEAAC, 1},
        {CodecId::AudioFile, ES::kFileTypeM4A, ES::kFormatAACEnhancedLowDelaySBR, 1},
        {CodecId::AudioFile, ES::kFileTypeM4A, ES::kFormatAppleLossless, 4},
        {CodecId::AudioFile, ES::kFileTypeM4A, ES::kFormatAACEnhancedLowDelayV2, 0},
        {CodecId::AudioFile, ES::kFileTypeCAF, ES::kFormatAppleLossless, 5},
        {CodecId::AudioFile, ES::kFileTypeWAVE, ES::kFormatLinearPCM, 8},
        {CodecId::AudioFile, ES::kFileTypeAIFF, ES::kFormatLinearPCM, 2},
        {CodecId::AudioFile, ES::kFileTypeAIFC, ES::kFormatLinearPCM, 3},
        {CodecId::AudioFile, ES::kFileType3GP, ES::kFormatAAC, 9},
        {CodecId::AudioFile, ES::kFileType3GP2, ES::kFormatAAC, 10},
        {CodecId::AudioFile, ES::kFileTypeNeXT, ES::kFormatULaw, 11},
        {CodecId::SoundDesignerII, ES::kFileTypeSoundDesignerII, ES::kFormatLinearPCM, 12},
        {CodecId::SoundDesignerII, ES::kLibsndfileSoundDesignerII, ES::kFormatLinearPCM, 0},
        {CodecId::AudioFile, 0, 0, 0},
        {CodecId(10), 0, 0, 0},
    };
    for (const auto &c : cases) {
        // Only these three fields are set, since the tag has to follow from them alone, whatever
        // the remaining options are.
        ES settings;
        settings.setEncoderType(c.type);
        settings.setFileType(c.fileType);
        settings.setFormatID(c.formatID);
        EXPECT_EQ(OFO::formatTagForSettings(settings), c.tag) << int(c.type) << " " << c.fileType << " " << c.formatID;
    }

    // A combination that no entry shows leaves the chooser as it was.
    auto settings =
        record({{"encoderType", 1}, {"fileType", int(ES::kFileTypeM4A)}, {"formatID", int(ES::kFormatAAC)}});
    auto row = OFO::makeRow(settings);
    EXPECT_EQ(row->outputFormatMenu().selectedTag(), 1);
    // According to the table above this format in an M4A container gives tag 0. Configuring again
    // must not select by that 0, so the menu stays on tag 1.
    settings->setFormatID(ES::kFormatAACEnhancedLowDelayV2);
    row->configureMenuItems();
    EXPECT_EQ(row->outputFormatMenu().selectedTag(), 1);
}

TEST_F(OutputFormatOptionsTest, MakeRowPicksTheFamilysRow)
{
    // The row returned is a temporary. Its raw pointer is only compared with null within the same
    // statement, because the row is gone afterwards.
    auto rowFor = [](int type) { return OFO::makeRow(record({{"encoderType", type}})); };
    EXPECT_NE(dynamic_cast<MP3RowModel *>(rowFor(0).get()), nullptr);
    EXPECT_NE(dynamic_cast<FLACRowModel *>(rowFor(2).get()), nullptr);
    EXPECT_NE(dynamic_cast<FLACRowModel *>(rowFor(3).get()), nullptr);
    EXPECT_NE(dynamic_cast<OggVorbisRowModel *>(rowFor(4).get()), nullptr);
    EXPECT_NE(dynamic_cast<MonkeysAudioRowModel *>(rowFor(6).get()), nullptr);
    EXPECT_NE(dynamic_cast<TrueAudioRowModel *>(rowFor(7).get()), nullptr);
    EXPECT_NE(dynamic_cast<OggSpeexRowModel *>(rowFor(8).get()), nullptr);
    EXPECT_NE(dynamic_cast<OggOpusRowModel *>(rowFor(9).get()), nullptr);
    // Types 1 and 5 are recognised by their shared memory key instead of by a row class. ASSERT
    // guards the call on the row that follows.
    for (int type : {1, 5}) {
        auto row = rowFor(type);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->memoryKey(), "previousCoreAudioSettings");
    }
    // A null record gives a null row, as an unknown type does.
    EXPECT_EQ(OFO::makeRow(nullptr), nullptr);
}

} // namespace
