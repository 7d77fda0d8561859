// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/OutputFormatOptions.h"

#include "conversion/CodecRegistry.h"
#include "conversion/EncoderRowModel.h"
#include "conversion/EncoderSettings.h"
#include "conversion/OptionMenu.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"

#include <QMutex>

namespace OutputFormatOptions {

namespace {

using ES = EncoderSettings;

// Guards `writableTest`, which may be replaced while another thread asks it.
QMutex writableTestLock;
WritableContainerTest writableTest;

bool isWritable(uint32_t fileType)
{
    // The installed test runs with the lock held, so it must not call `setWritableContainerTest`
    // or build the chooser menu itself: the mutex is not recursive and the thread would wait for
    // itself.
    QMutexLocker locker(&writableTestLock);
    return writableTest && writableTest(fileType);
}

// A row for a record that the caller owns; the row never outlives the call.
std::shared_ptr<EncoderSettings> unowned(EncoderSettings &settings)
{
    // The aliasing constructor with an empty owner gives a pointer that refers to the record but
    // never deletes it. It must not be kept after the caller's record is gone.
    return std::shared_ptr<EncoderSettings>(std::shared_ptr<EncoderSettings>(), &settings);
}

std::unique_ptr<EncoderRowModel> rowOfFamily(const std::shared_ptr<EncoderSettings> &settings)
{
    const CodecDescriptor *codec = settings->outputCodec();
    return codec ? codec->createRowModel(settings) : nullptr;
}

} // namespace

QString memoryKey(CodecId encoderType)
{
    const CodecDescriptor *codec = CodecRegistry::outputCodec(encoderType);
    return codec ? QString::fromLatin1(codec->memoryKey) : QString();
}

void chooseFormat(EncoderSettings &settings, int tag)
{
    // The lookup comes before any write, so an unknown tag leaves the whole record as it was.
    const CodecRegistry::RegisteredFormatChoice *entry = CodecRegistry::formatChoiceWithTag(tag);
    if (!entry)
        return;
    const CodecDescriptor::FormatChoice &choice = *entry->choice;
    settings.setEncoderType(entry->codec->id);
    // A file type of 0 marks a choice that names no container; the record then keeps its format ID
    // and file type.
    if (choice.fileType != 0) {
        settings.setFormatID(choice.formatID);
        settings.setFileType(choice.fileType);
    }
    settings.setExtension(QString::fromLatin1(choice.extension));
    const EncoderSettings memory(
        UserDefaults::standardUserDefaults().dictionaryForKey(QString::fromLatin1(entry->codec->memoryKey)));
    // Only the fields listed in `choice.remembered` come from the stored dictionary; the others
    // keep what the record holds.
    settings.copyFields(memory, choice.remembered);
    using Endianness = CodecDescriptor::FormatChoice::Endianness;
    // This follows the copy so that remembered format flags cannot undo the byte order of the
    // choice. Only the one bit changes, and a choice that is neither big nor little leaves it
    // alone.
    if (choice.endianness == Endianness::Big)
        settings.setFormatFlags(settings.formatFlags() | ES::kFormatFlagIsBigEndian);
    else if (choice.endianness == Endianness::Little)
        settings.setFormatFlags(settings.formatFlags() & ~ES::kFormatFlagIsBigEndian);
}

void repair(EncoderSettings &settings)
{
    if (auto row = rowOfFamily(unowned(settings)))
        row->repairMenuItems();
}

void configure(EncoderSettings &settings)
{
    if (auto row = rowOfFamily(unowned(settings)))
        row->configureMenuItems();
}

std::unique_ptr<EncoderRowModel> makeRow(const std::shared_ptr<EncoderSettings> &settings)
{
    // `rowOfFamily` dereferences the pointer, so a null record has to be caught here.
    if (!settings)
        return nullptr;
    auto row = rowOfFamily(settings);
    if (row)
        row->configureMenuItems();
    return row;
}

QList<FormatChooserEntry> formatChooserEntries()
{
    QList<FormatChooserEntry> entries;
    for (const CodecRegistry::RegisteredFormatChoice &entry : CodecRegistry::formatChoices())
        entries.append({entry.choice->title, entry.choice->tag, entry.choice->writableContainer});
    return entries;
}

void setWritableContainerTest(WritableContainerTest test)
{
    QMutexLocker locker(&writableTestLock);
    writableTest = std::move(test);
}

OptionMenu formatChooserMenu()
{
    OptionMenu menu;
    // Entries with container 0 are accepted before the test is asked, so they appear even when
    // none is installed.
    for (const FormatChooserEntry &entry : formatChooserEntries())
        if (entry.writableContainer == 0 || isWritable(entry.writableContainer))
            menu.addItem(localizedString(entry.title, "UI"), entry.tag);
    return menu;
}

int formatTagForSettings(const EncoderSettings &settings)
{
    const CodecDescriptor *codec = settings.outputCodec();
    // The check for an empty list protects the `front()` call at the end.
    if (!codec || codec->formatChoices.empty())
        return 0;
    // A codec that supplies its own function decides which of its entries fits the record;
    // otherwise its first entry stands for it.
    if (codec->formatChoiceTag)
        return codec->formatChoiceTag(settings);
    return codec->formatChoices.front().tag;
}

} // namespace OutputFormatOptions
