// SPDX-License-Identifier: GPL-3.0-or-later
#include "application/OutputFormatList.h"
#include "conversion/EncoderSettings.h"
#include "platform/UserDefaults.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Counts emissions from the moment of the call, so tests attach it after their setup. The slot and
// the caller share ownership of the number, which stays valid whichever goes first. The slot runs
// directly within the emit, so the count is current when the triggering call returns.
template <typename Sender, typename Signal> std::shared_ptr<int> counter(Sender *sender, Signal signal)
{
    auto count = std::make_shared<int>(0);
    QObject::connect(sender, signal, [count] { ++*count; });
    return count;
}

// Records told apart by their bitrate.
std::shared_ptr<EncoderSettings> mp3(int bitrate)
{
    // Everything but the bitrate is fixed, so two calls with the same bitrate give separate
    // objects with equal contents.
    return EncoderSettings::settingsWithDictionary(
        {{"encoderType", 0}, {"extension", "mp3"}, {"bitrate", bitrate}, {"enabled", true}});
}

// Row i gets bitrate 100 + i, so records(3) yields 100, 101, 102 and a record's original row can
// be read back after moves and removals.
OutputFormatList::List records(int count)
{
    OutputFormatList::List list;
    for (int i = 0; i < count; ++i)
        list.append(mp3(100 + i));
    return list;
}

QList<int64_t> bitrates(const OutputFormatList &list)
{
    QList<int64_t> result;
    for (const auto &s : list.encoderSettings())
        result << s->bitrate();
    return result;
}

class OutputFormatListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The stored template would otherwise carry over from one test to the next and change what
        // addOutputFormat() appends.
        for (const char *key : {"encoderSettings", "defaultEncoderSetting"})
            UserDefaults::standardUserDefaults().removeObjectForKey(key);
    }
};

// A clicked row, when given, replaces the selection entirely. Through the selection, a list of one
// keeps its record, although selecting all of a longer list may empty it; the context menu may
// remove even the only record.
TEST_F(OutputFormatListTest, RemovalRefusesWithoutATargetAndNeverRemovesTheLastThroughTheSelection)
{
    const struct {
        const char *name;
        int size;
        QList<int> selection;
        // nullopt means no context menu, so the selection is the target. A value of -1 is a click
        // outside the rows: it is refused and does not fall back to selected row 1.
        std::optional<int> clickedRow;
        bool removed;
        // For rows 3 and 1 of 100 to 103 the result is 100, 102. Removing row 1 first would shift
        // 103 to row 2, so the indexes must refer to the list before any removal.
        QList<int64_t> remaining;
    } cases[] = {
        {"the only format through the selection", 1, {0}, std::nullopt, false, {100}},
        {"the only format from its context menu", 1, {}, 0, true, {}},
        {"nothing selected", 3, {}, std::nullopt, false, {100, 101, 102}},
        {"context menu outside the rows", 3, {1}, -1, false, {100, 101, 102}},
        {"context menu row past the end", 3, {1}, 3, false, {100, 101, 102}},
        {"every row of a longer list", 3, {0, 1, 2}, std::nullopt, true, {}},
        {"two selected rows", 4, {3, 1}, std::nullopt, true, {100, 102}},
        {"the clicked row, not the selection", 3, {1}, 2, true, {100, 101}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OutputFormatList list;
        list.setEncoderSettings(records(c.size));
        // Set after the records, because rows that are not in the list are dropped from a
        // selection.
        list.setSelectedRows(c.selection);
        auto beeps = counter(&list, &OutputFormatList::beep);
        EXPECT_EQ(list.removeOutputFormat(c.clickedRow), c.removed);
        // Each refusal beeps exactly once and a successful removal is silent.
        EXPECT_EQ(*beeps, c.removed ? 0 : 1);
        EXPECT_EQ(bitrates(list), c.remaining);
    }
}

TEST_F(OutputFormatListTest, DuplicatingTheOnlyFormatMarksBothRows)
{
    OutputFormatList list;
    list.setEncoderSettings(records(1));
    auto original = list.encoderSettings()[0];
    list.setSelectedRows({0});
    ASSERT_TRUE(list.duplicateOutputFormat());
    ASSERT_EQ(list.count(), 2);
    // These two compare pointers: the copy takes row 0 and the original moves down to row 1,
    // keeping the selection.
    EXPECT_NE(list.encoderSettings()[0], original);
    EXPECT_EQ(list.encoderSettings()[1], original);
    EXPECT_EQ(list.encoderSettings()[0]->settingsDictionary(), original->settingsDictionary());
    EXPECT_EQ(list.selectedRows(), QList<int>{1});
    EXPECT_TRUE(list.isDuplicateRow(0));
    EXPECT_TRUE(list.isDuplicateRow(1));
    EXPECT_EQ(OutputFormatList::duplicateRowColor(), QColor::fromRgbF(0.8f, 0.0f, 0.0f));

    // The clicked row wins over the selection.
    ASSERT_TRUE(list.duplicateOutputFormat(0));
    // Copying clicked row 0 selects row 1 again. Had selected row 1 been copied, the selection
    // would have moved to row 2.
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(list.selectedRows(), QList<int>{1});

    list.setSelectedRows({});
    auto beeps = counter(&list, &OutputFormatList::beep);
    EXPECT_FALSE(list.duplicateOutputFormat());
    EXPECT_FALSE(list.duplicateOutputFormat(-1));
    EXPECT_EQ(*beeps, 2);
    EXPECT_EQ(list.count(), 3);
}

TEST_F(OutputFormatListTest, OnlyRowsThatDuplicateAnotherRecordAreMarked)
{
    OutputFormatList list;
    auto flac = EncoderSettings::settingsWithDictionary({{"encoderType", 2}, {"extension", "flac"}});
    auto verifiedFLAC = flac->copy();
    // The two FLAC records now differ in this flag alone and still count as duplicates, whereas
    // `oga`, with the same encoder type but another extension, does not.
    verifiedFLAC->setFlacVerifyEncoding(true);
    auto oga = EncoderSettings::settingsWithDictionary({{"encoderType", 2}, {"extension", "oga"}});
    list.setEncoderSettings({mp3(192), mp3(128), flac, verifiedFLAC, oga, mp3(192)});
    const bool expected[] = {true, false, true, true, false, true};
    for (int row = 0; row < list.count(); ++row)
        EXPECT_EQ(list.isDuplicateRow(row), expected[row]) << row;
    // Six records end at row 5; a row past the end is simply not a duplicate.
    EXPECT_FALSE(list.isDuplicateRow(6));
}

TEST_F(OutputFormatListTest, AddingUsesTheDefaultTemplateAndSelectsTheNewRow)
{
    UserDefaults::standardUserDefaults().setObject(
        "defaultEncoderSetting", QVariantMap{{"encoderType", 9}, {"extension", "opus"}, {"bitrate", 96000}});
    OutputFormatList list;
    list.setEncoderSettings(records(2));
    // Starts at -1, which is no row, so the final 2 proves that the signal was emitted.
    auto scrolled = std::make_shared<int>(-1);
    QObject::connect(&list, &OutputFormatList::scrollToRowRequested, [scrolled](int row) { *scrolled = row; });
    list.addOutputFormat();
    ASSERT_EQ(list.count(), 3);
    // Type 9 and bitrate 96000 occur in neither existing record, so they must come from the stored
    // template.
    EXPECT_EQ(list.encoderSettings()[2]->encoderType(), CodecId(9));
    EXPECT_EQ(list.encoderSettings()[2]->bitrate(), 96000);
    EXPECT_EQ(list.selectedRows(), QList<int>{2});
    EXPECT_EQ(list.shownSettings(), list.encoderSettings()[2]);
    EXPECT_EQ(*scrolled, 2);
}

TEST_F(OutputFormatListTest, UseAsDefaultStoresTheTargetRow)
{
    OutputFormatList list;
    list.setEncoderSettings(records(3));
    auto beeps = counter(&list, &OutputFormatList::beep);
    EXPECT_FALSE(list.useSelectedFormatAsDefault());
    EXPECT_EQ(*beeps, 1);
    // A refused call must not leave a template behind.
    EXPECT_FALSE(UserDefaults::standardUserDefaults().hasPersistentValue("defaultEncoderSetting"));

    list.setSelectedRows({1});
    EXPECT_TRUE(list.useSelectedFormatAsDefault(2));
    // Clicked row 2 holds 102 and wins over selected row 1; the next call has no clicked row and
    // stores 101.
    EXPECT_EQ(UserDefaults::standardUserDefaults().dictionaryForKey("defaultEncoderSetting").value("bitrate"), 102);
    EXPECT_TRUE(list.useSelectedFormatAsDefault());
    EXPECT_EQ(UserDefaults::standardUserDefaults().dictionaryForKey("defaultEncoderSetting").value("bitrate"), 101);

    list.addOutputFormat();
    EXPECT_EQ(list.encoderSettings().last()->bitrate(), 101);
    // Same bitrate but another object: the new row does not share the record it was modelled on.
    EXPECT_NE(list.encoderSettings().last(), list.encoderSettings()[1]);
}

// The drop row is a gap in the list before the move, from 0 to the count. Dragging {0, 1} to 3
// takes two rows from above the gap, so the block lands at 3 − 2 = 1 and the order becomes 2, 0,
// 1, 3 with rows 1 and 2 selected. The order in which the rows are given does not matter, and a
// move that changes nothing still succeeds.
TEST_F(OutputFormatListTest, DroppedRowsMoveAsABlockAndStaySelected)
{
    const struct {
        QList<int> dragged;
        int dropRow;
        QList<int64_t> order; // bitrate − 100 of each row
        QList<int> selected;
    } cases[] = {
        {{0, 1}, 3, {2, 0, 1, 3}, {1, 2}}, {{1, 0}, 3, {2, 0, 1, 3}, {1, 2}}, {{3}, 0, {3, 0, 1, 2}, {0}},
        {{0}, 4, {1, 2, 3, 0}, {3}},       {{1, 3}, 2, {0, 1, 3, 2}, {1, 2}}, {{0, 2}, 2, {1, 0, 2, 3}, {1, 2}},
        {{2}, 2, {0, 1, 2, 3}, {2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dragged.size() << " rows to " << c.dropRow);
        OutputFormatList list;
        list.setEncoderSettings(records(4));
        ASSERT_TRUE(list.moveRows(c.dragged, c.dropRow));
        QList<int64_t> order;
        for (int64_t b : bitrates(list))
            order << b - 100;
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(list.selectedRows(), c.selected);
    }

    OutputFormatList list;
    list.setEncoderSettings(records(4));
    list.setSelectedRows({3});
    // With four rows, 4 is a valid gap but not a valid row to drag, so the limits differ: gap 5
    // and dragged row 4 are both refused. A refusal leaves order and selection alone.
    EXPECT_FALSE(list.moveRows({0}, 5));
    EXPECT_FALSE(list.moveRows({0}, -1));
    EXPECT_FALSE(list.moveRows({4}, 0));
    EXPECT_FALSE(list.moveRows({}, 0));
    EXPECT_EQ(bitrates(list), (QList<int64_t>{100, 101, 102, 103}));
    EXPECT_EQ(list.selectedRows(), QList<int>{3});
}

TEST_F(OutputFormatListTest, DragPayloadRoundTripsAndRejectsForeignData)
{
    // The rows come back in the order given; sorting is not part of the encoding.
    EXPECT_EQ(OutputFormatList::decodeDraggedRows(OutputFormatList::encodeDraggedRows({0, 3, 1})),
              (QList<int>{0, 3, 1}));
    // Covers text that is not JSON, an object instead of an array, and elements that are a
    // fraction, a string or a number beyond int. All decode to an empty list, which moveRows()
    // refuses.
    for (const char *bad : {"", "garbage", "{\"a\":1}", "[1.5]", "[\"1\"]", "[1e300]"})
        EXPECT_TRUE(OutputFormatList::decodeDraggedRows(bad).isEmpty()) << bad;
}

TEST_F(OutputFormatListTest, RecordsAreObservedWhileTheyAreListed)
{
    OutputFormatList list;
    list.setEncoderSettings(records(2));
    // This reference keeps the record alive after its removal, so that it can still be changed
    // below.
    auto removedRecord = list.encoderSettings()[0];
    auto kept = list.encoderSettings()[1];
    auto reloads = counter(&list, &OutputFormatList::tableChanged);
    kept->setEncoderSetting(5);
    EXPECT_EQ(*reloads, 1);
    ASSERT_TRUE(list.removeOutputFormat(0));
    // The removal itself accounts for the second reload.
    EXPECT_EQ(*reloads, 2);
    // A record that has left the list must no longer trigger reloads.
    removedRecord->setEncoderSetting(7);
    EXPECT_EQ(*reloads, 2);
    // The remaining record moved from row 1 to row 0 and has to stay observed.
    kept->setEncoderSetting(6);
    EXPECT_EQ(*reloads, 3);
}

TEST_F(OutputFormatListTest, TheOptionsRowShowsTheFirstSelectedOrTheFirstRecord)
{
    OutputFormatList list;
    EXPECT_EQ(list.shownSettings(), nullptr);
    list.setEncoderSettings(records(3));
    EXPECT_EQ(list.shownSettings(), list.encoderSettings()[0]);
    auto selectionChanges = counter(&list, &OutputFormatList::selectionChanged);
    // Row 9 does not exist and is dropped, and the rest is sorted. The shown record is therefore
    // row 1, the lowest, not row 2, which was given first. The whole call signals once.
    list.setSelectedRows({2, 1, 9});
    EXPECT_EQ(list.selectedRows(), (QList<int>{1, 2}));
    EXPECT_EQ(list.shownSettings(), list.encoderSettings()[1]);
    EXPECT_EQ(*selectionChanges, 1);
}

TEST_F(OutputFormatListTest, SaveAndLoadRoundTripThroughTheStore)
{
    auto vorbis = EncoderSettings::settingsWithDictionary(
        {{"encoderType", 4}, {"extension", "ogg"}, {"method", 2}, {"vbrQuality", 6}, {"enabled", false}});
    auto wav = EncoderSettings::settingsWithDictionary({{"encoderType", 1},
                                                        {"extension", "wav"},
                                                        {"fileType", int(EncoderSettings::kFileTypeWAVE)},
                                                        {"formatID", int(EncoderSettings::kFormatLinearPCM)},
                                                        {"formatFlags", 12},
                                                        {"enabled", true},
                                                        {"encoderAction", 1}});
    OutputFormatList saved;
    saved.setEncoderSettings({mp3(320), vorbis, wav});
    saved.saveUserDefaults();

    UserDefaults::standardUserDefaults().reload(); // read back from disk
    OutputFormatList loaded;
    loaded.loadFromUserDefaults();
    // Asserted because the loop below indexes three rows.
    ASSERT_EQ(loaded.count(), 3);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(loaded.encoderSettings()[row]->settingsDictionary(),
                  saved.encoderSettings()[row]->settingsDictionary())
            << row;
    // Loading builds new objects, which is why the loop compares dictionaries instead of pointers.
    EXPECT_NE(loaded.encoderSettings()[0], saved.encoderSettings()[0]);

    // Entries that are not dictionaries are skipped.
    UserDefaults::standardUserDefaults().setObject(
        "encoderSettings",
        QVariantList{QVariant(3), QVariantMap{{"encoderType", 2}, {"extension", "flac"}}, QVariant("text")});
    // Loading replaces the three records already listed rather than adding to them.
    loaded.loadFromUserDefaults();
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_EQ(loaded.encoderSettings()[0]->encoderType(), CodecId(2));
    UserDefaults::standardUserDefaults().setObject("encoderSettings", QVariant("not a list"));
    // A value of the wrong type empties the list; the previously loaded record is not kept.
    loaded.loadFromUserDefaults();
    EXPECT_EQ(loaded.count(), 0);
}

} // namespace
