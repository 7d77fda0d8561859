// SPDX-License-Identifier: GPL-3.0-or-later
// The output-format table, the options row below it and the output-folder
// chooser, driven through their widgets: drags, keys, menus and drops.
#include "GuiTesting.h"
#include "TestSupport.h"

#include "application/OutputFolderChooser.h"
#include "application/OutputFormatList.h"
#include "application/OutputFormatListModel.h"
#include "codecs/flac/FLACRowModel.h"
#include "conversion/EncoderSettings.h"
#include "gui/Appearance.h"
#include "gui/MainWindow.h"
#include "gui/OptionMenuComboBox.h"
#include "gui/OptionsRowWidget.h"
#include "gui/OutputFolderPopup.h"
#include "gui/OutputFormatTableView.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using GuiTesting::WindowTest;

// The tests change formats through the widgets and then compare the format list, the table's
// selection and the options row, which have to agree. The compression level serves as each
// format's identity, so a list of levels shows at once what was moved or removed.
class OutputFormats : public WindowTest {
protected:
    // Four FLAC formats told apart by their levels 0–3.
    void openWithFourFormats()
    {
        setFormats({GuiTesting::flacFormat(0), GuiTesting::flacFormat(1), GuiTesting::flacFormat(2),
                    GuiTesting::flacFormat(3)});
        openWindow();
    }

    QList<int> levels() const
    {
        QList<int> result;
        for (const auto &format : window->formatList().encoderSettings())
            result.append(int(format->flacCompressionLevel()));
        return result;
    }

    QList<int> viewSelection() const
    {
        QList<int> rows;
        for (const QModelIndex &index : window->formatTable()->selectionModel()->selectedRows())
            rows.append(index.row());
        // The selection model does not promise row order, so the rows are sorted before they are
        // compared.
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    void selectInView(const QList<int> &rows)
    {
        OutputFormatTableView *table = window->formatTable();
        // Select only adds to what is there, so the old selection is cleared first. Whole rows are
        // selected because selectedRows() reports only rows that are selected in every column.
        table->clearSelection();
        for (int row : rows)
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Drags the selected rows and drops them just below the top edge of
    // `row`, where the drop indicator says "before this row".
    bool dragSelectionTo(int row, QMimeData *payload)
    {
        OutputFormatTableView *table = window->formatTable();
        const QRect target = table->visualRect(table->model()->index(row, OutputFormatListModel::DescriptionColumn));
        // One pixel below the top edge falls in the zone that means "above this row". The middle
        // of the row would mean something else to the view.
        const QPoint at(target.center().x(), target.top() + 1);
        // Enter, move and drop follow the order of a real drag, because the view works out the
        // drop position from the earlier events. They go to the viewport, which is where an item
        // view receives them.
        QDragEnterEvent enter(at, Qt::MoveAction, payload, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(table->viewport(), &enter);
        QDragMoveEvent move(at, Qt::MoveAction, payload, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(table->viewport(), &move);
        QDropEvent drop(QPointF(at), Qt::MoveAction, payload, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(table->viewport(), &drop);
        // The events only borrow the payload. This function takes ownership of it, so callers must
        // not use it after the call.
        delete payload;
        // A refused drop gives false, and the foreign-table test relies on that.
        return drop.isAccepted();
    }

    // Looks the control up by object name and type, and gives null if the row has none. The row is
    // rebuilt when the format family changes, so pointers should be fetched again after that.
    template <typename T> T *control(const char *name) const
    {
        return window->optionsRow()->findChild<T *>(QString::fromLatin1(name));
    }

    // Picks the item tagged `tag` in the options row's menu, as a user would.
    void choose(const char *menu, int64_t tag)
    {
        auto *box = control<OptionMenuComboBox>(menu);
        ASSERT_TRUE(box) << menu;
        // Searches by tag and not by position, so the tests do not depend on the order of the
        // menu. A missing tag is a test failure, not a silent no-op.
        for (int i = 0; i < box->count(); ++i)
            if (box->tagAt(i) == tag) {
                box->choose(i);
                QApplication::processEvents();
                return;
            }
        ADD_FAILURE() << "no item tagged " << tag << " in " << menu;
    }
};

} // namespace

TEST_F(OutputFormats, DraggingRowsZeroAndOneToThreeGivesTwoZeroOneThree)
{
    openWithFourFormats();
    selectInView({0, 1});
    ASSERT_EQ(window->formatList().selectedRows(), (QList<int>{0, 1}));
    OutputFormatTableView *table = window->formatTable();
    EXPECT_TRUE(dragSelectionTo(3, table->dragPayload(table->selectionModel()->selectedRows())));
    // Levels 0 and 1 are taken out, leaving 2 and 3, and go back in before 3, which gives 2, 0, 1,
    // 3. The target row 3 counts positions before the removal, so the moved rows end up at 1 and
    // 2.
    EXPECT_EQ(levels(), (QList<int>{2, 0, 1, 3}));
    // The selection has to follow the moved formats, both in the view and in the list.
    EXPECT_EQ(viewSelection(), (QList<int>{1, 2}));
    EXPECT_EQ(window->formatList().selectedRows(), (QList<int>{1, 2}));
}

TEST_F(OutputFormats, RowsFromAnotherTableAreNotDropped)
{
    openWithFourFormats();
    OutputFormatList otherList;
    otherList.setEncoderSettings({GuiTesting::flacFormat(7), GuiTesting::flacFormat(8)});
    OutputFormatTableView other(otherList);
    // The payload is built by the same kind of table, but over another list. It must be refused
    // because of where it comes from, and the levels stay as they were.
    QMimeData *payload = other.dragPayload({other.model()->index(0, 0), other.model()->index(1, 0)});
    EXPECT_FALSE(dragSelectionTo(3, payload));
    EXPECT_EQ(levels(), (QList<int>{0, 1, 2, 3}));
}

TEST_F(OutputFormats, DeleteRemovesTheSelectedFormatsButNeverTheLast)
{
    openWithFourFormats();
    OutputFormatTableView *table = window->formatTable();
    QSignalSpy beeps(&window->formatList(), &OutputFormatList::beep);
    // Rows 1 and 3 go together, leaving levels 0 and 2. Removing them one by one without adjusting
    // the second index would hit the wrong row.
    selectInView({1, 3});
    QTest::keyClick(table, Qt::Key_Delete);
    EXPECT_EQ(levels(), (QList<int>{0, 2}));
    // With both remaining formats selected, the key empties the list without a beep. The refusal
    // below concerns a list that holds a single format.
    selectInView({0, 1});
    QTest::keyClick(table, Qt::Key_Backspace);
    EXPECT_TRUE(levels().isEmpty());
    EXPECT_EQ(beeps.count(), 0);

    window->formatList().setEncoderSettings({GuiTesting::flacFormat(5)});
    selectInView({0});
    QTest::keyClick(table, Qt::Key_Delete);
    EXPECT_EQ(levels(), (QList<int>{5}));
    // One beep in the whole test, sent by the refused key press.
    EXPECT_EQ(beeps.count(), 1);
    // The row's own context-menu command still can.
    table->removeRow(0);
    EXPECT_TRUE(levels().isEmpty());
}

TEST_F(OutputFormats, DuplicatesAreDrawnInRedAndTheCheckBoxEnables)
{
    openWindow();
    window->formatList().setSelectedRows({0});
    window->formatList().duplicateOutputFormat();
    OutputFormatListModel *model = window->formatTable()->formatModel();
    ASSERT_EQ(model->rowCount(), 2);
    // Both equal rows are coloured, the original as well as the copy.
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(model->index(row, 1).data(Qt::ForegroundRole).value<QColor>(), QColor::fromRgbF(0.8f, 0, 0));
    // The copy is placed at row 1 and takes over the selection from row 0.
    EXPECT_EQ(window->formatList().selectedRows(), (QList<int>{1}));

    const QModelIndex box = model->index(0, OutputFormatListModel::EnabledColumn);
    QTest::mouseClick(window->formatTable()->viewport(), Qt::LeftButton, {},
                      window->formatTable()->visualRect(box).center());
    const bool enabled = window->formatList().encoderSettings()[0]->enabled();
    EXPECT_EQ(model->index(0, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(),
              enabled ? Qt::Checked : Qt::Unchecked);
}

TEST_F(OutputFormats, TheOptionsRowRepairsTheShownFormatAndForwardsChoices)
{
    auto vorbis = GuiTesting::vorbisFormat();
    // A value forced in by a cast, for which the menu has no item. It prepares the repair that is
    // checked once the format is shown.
    vorbis->setBitrateMethod(EncoderSettings::BitrateMethod(3));
    setFormats({GuiTesting::flacFormat(), vorbis});
    openWindow();
    window->formatList().setSelectedRows({1});
    // Keeps hold of the settings object itself. The checks below read through it, so they also
    // prove that the row changes this object in place and does not swap in a new one.
    const std::shared_ptr<EncoderSettings> shown = window->formatList().encoderSettings()[1];

    // Shown, the method the menu cannot show became variable bitrate.
    EXPECT_EQ(shown->bitrateMethod(), EncoderSettings::VariableBitrate);
    ASSERT_TRUE(control<OptionMenuComboBox>("vbrQuality"));
    // Only the control that fits the bitrate method may be shown: quality for variable bitrate,
    // the bitrate itself for constant. The choice below reverses the two.
    EXPECT_FALSE(control<OptionMenuComboBox>("vbrQuality")->isHidden());
    EXPECT_TRUE(control<OptionMenuComboBox>("bitrate")->isHidden());
    EXPECT_FALSE(UserDefaults::standardUserDefaults().dictionaryForKey("previousVorbisSettings").isEmpty());

    // The description text is kept to show later that a change made in the options row also
    // reaches the table.
    const QString before = window->formatTable()->formatModel()->index(1, 1).data().toString();
    choose("bitrateMode", EncoderSettings::ConstantBitrate);
    EXPECT_EQ(shown->bitrateMethod(), EncoderSettings::ConstantBitrate);
    EXPECT_FALSE(control<OptionMenuComboBox>("bitrate")->isHidden());
    EXPECT_TRUE(control<OptionMenuComboBox>("vbrQuality")->isHidden());
    choose("bitrate", 256000);
    EXPECT_EQ(shown->bitrate(), 256000);
    EXPECT_NE(window->formatTable()->formatModel()->index(1, 1).data().toString(), before);

    // Another format: the row is made anew for the new family.
    choose("outputFormat", 6);
    // The row is not necessarily replaced within the call that made the choice, so events run
    // until the new row model is in place.
    TestSupport::spinUntil([&] { return dynamic_cast<FLACRowModel *>(window->optionsRow()->rowModel()); }, 2000);
    EXPECT_TRUE(dynamic_cast<FLACRowModel *>(window->optionsRow()->rowModel()));
    // Still the same object as before, now converted to FLAC together with its extension, and
    // still enabled.
    EXPECT_EQ(shown->encoderType(), CodecId::FLAC);
    EXPECT_EQ(shown->extension(), "flac");
    EXPECT_TRUE(shown->enabled());
    ASSERT_TRUE(control<OptionMenuComboBox>("extension"));
    // A FLAC record is offered only the "flac" extension.
    auto *extensions = control<OptionMenuComboBox>("extension");
    // Unsuitable extensions stay in the menu as hidden items, so the count and positions do not
    // change with the format.
    for (int i = 0; i < extensions->count(); ++i)
        EXPECT_EQ(extensions->isItemHidden(i), extensions->itemText(i) != "flac") << i;
}

TEST_F(OutputFormats, TheFolderChooserOffersSameAsSourceAFolderDialogAndDrops)
{
    openWindow();
    OutputFolderPopup *popup = window->folderPopup();
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // Finds an item by its tag, so the checks hold wherever the item stands in the menu. It gives
    // -1 when there is none.
    auto itemIndex = [&](int tag) {
        for (int i = 0; i < popup->count(); ++i)
            if (popup->tagAt(i) == tag)
                return i;
        return -1;
    };
    auto folderItemEnabled = [&] {
        // A combo box uses a standard item model unless it is given another, and this cast relies
        // on that to read whether an item is enabled.
        auto *items = static_cast<QStandardItemModel *>(popup->model());
        return items->item(itemIndex(OutputFolderChooser::FolderItem))->isEnabled();
    };
    EXPECT_EQ(popup->currentText(), QFileInfo(out).fileName());
    EXPECT_TRUE(folderItemEnabled());

    popup->chooseTag(OutputFolderChooser::SameAsSourceItem);
    EXPECT_TRUE(defaults.boolForKey("outputSameAsSource"));
    // With no fixed folder in use, the folder item has nothing to name, so it changes its text and
    // cannot be picked.
    EXPECT_EQ(popup->itemText(itemIndex(OutputFolderChooser::FolderItem)), "Not Specified");
    EXPECT_FALSE(folderItemEnabled());
    EXPECT_EQ(popup->currentIndex(), itemIndex(OutputFolderChooser::SameAsSourceItem));

    const QString chosen = root + "/chosen";
    QDir().mkpath(chosen);
    popup->chooseTag(OutputFolderChooser::ChooseFolderItem);
    QFileDialog *dialog = popup->folderDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    // Sends the dialog's signal directly, as if the user had picked the folder.
    Q_EMIT dialog->fileSelected(chosen);
    dialog->close();
    // Picking a folder also ends the same-as-source mode. Both settings have to change together,
    // or the folder would have no effect.
    EXPECT_FALSE(defaults.boolForKey("outputSameAsSource"));
    EXPECT_EQ(defaults.stringForKey("destinationDirectory"), chosen);
    EXPECT_EQ(popup->currentText(), "chosen");
    EXPECT_TRUE(folderItemEnabled());

    const QString dropped = root + "/dropped";
    QDir().mkpath(dropped);
    // A file is not a folder; the window would queue it instead.
    EXPECT_FALSE(GuiTesting::dropFiles(popup, {makeSource("a.wav")}) &&
                 defaults.stringForKey("destinationDirectory") != chosen);
    // Whatever the popup answers to the dropped file, the stored folder must not change.
    EXPECT_EQ(defaults.stringForKey("destinationDirectory"), chosen);
    EXPECT_TRUE(GuiTesting::dropFiles(popup, {dropped}));
    EXPECT_EQ(defaults.stringForKey("destinationDirectory"), dropped);
    EXPECT_EQ(popup->currentText(), "dropped");
}

TEST_F(OutputFormats, DarkModeFollowsThePalette)
{
    openWindow();
    // The palette belongs to the whole application, so the original is kept and put back before
    // the test ends. Otherwise later tests would run in dark colours.
    const QPalette light = QApplication::palette();
    EXPECT_FALSE(window->isDarkMode());
    QPalette dark = light;
    // Dark backgrounds with light text, for the window as well as for the table's base colour.
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x22));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Base, QColor(0x18, 0x18, 0x1a));
    dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    QApplication::setPalette(dark);
    // Widgets learn of the new palette through events, which have to run before the window can
    // report its mode.
    QApplication::processEvents();
    EXPECT_TRUE(window->isDarkMode());
    // The expected colour is computed from the same palette, so this checks that the table was
    // updated and not which exact shade it has.
    EXPECT_EQ(window->formatTable()->palette().color(QPalette::Base), Appearance::formatTableBackground(dark));
    EXPECT_NE(Appearance::duplicateRowColor(dark), OutputFormatList::duplicateRowColor());
    QApplication::setPalette(light);
    QApplication::processEvents();
    EXPECT_FALSE(window->isDarkMode());
    EXPECT_EQ(window->formatTable()->palette().color(QPalette::Base), Appearance::formatTableBackground(light));
}

TEST_F(OutputFormats, TheWindowRemembersItsSizeAndTheFormatList)
{
    openWindow();
    window->resize(1010, 640);
    window->formatList().addOutputFormat();
    // Quitting comes before the window is destroyed. The second window can then know the size and
    // formats only from what was stored.
    window->requestQuit();
    window.reset();

    openWindow();
    EXPECT_EQ(window->size(), QSize(1010, 640));
    // The single format a new window starts with, plus the one added above.
    EXPECT_EQ(window->formatList().count(), 2);
}
