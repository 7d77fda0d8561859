// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/ModuleMetadataReader.h"

#include "metadata/AudioMetadata.h"
#include "metadata/GenericTagReader.h"
#include "metadata/TagLibReaderSupport.h"
#include "metadata/TagValueRules.h"
#include "platform/Format.h"

#include <QFileInfo>

#include <taglib/itfile.h>
#include <taglib/modfile.h>
#include <taglib/modtag.h>
#include <taglib/s3mfile.h>
#include <taglib/xmfile.h>

#include <optional>

namespace {

using Support = TagLibReaderSupport;

// Tells GenericTagReader::fill which item of taglib's common tag goes into which record field.
// Tempo and tracker name have no row; readModule takes them from the facts and from the module tag
// itself.
constexpr GenericRow kGenericRows[] = {
    {GenericItem::Album, RecordField::albumTitle},     {GenericItem::Artist, RecordField::trackArtist},
    {GenericItem::Genre, RecordField::trackGenre},     {GenericItem::Year, RecordField::trackYear},
    {GenericItem::Comment, RecordField::trackComment}, {GenericItem::Title, RecordField::trackTitle},
    {GenericItem::Track, RecordField::trackNumber},
};

// What one module class reports beyond the common properties.
struct ModuleFacts {
    QString format;
    // Empty when the module class gives no tempo; the record's bpm is then left alone.
    std::optional<long long> tempo;
};

// Shared by the four module classes. Length and channels come from taglib's common properties; the
// facts callback supplies what only the concrete class knows.
template <typename File> void readModule(File &file, AudioMetadata &metadata, ModuleFacts (*facts)(File &))
{
    // An invalid file adds nothing, yet the caller still returns its record.
    if (!file.isValid())
        return;
    if (const TagLib::AudioProperties *properties = file.audioProperties()) {
        metadata.setSourceLength(properties->lengthInSeconds());
        metadata.setSourceChannels(properties->channels());
        // A fixed value, not one read from the file.
        metadata.setSourceSampleSize(16);
        // Called only once the properties are known to exist, since the callbacks use the pointer
        // without testing it.
        ModuleFacts moduleFacts = facts(file);
        if (moduleFacts.tempo)
            metadata.setBpm(*moduleFacts.tempo);
        metadata.setSourceFormat(moduleFacts.format);
    }
    if (const TagLib::Mod::Tag *tag = file.tag()) {
        metadata.setSourceTagFormat(QStringLiteral("Module Tag"));
        GenericTagReader::fill(*tag, kGenericRows, metadata);
        // The tracker's name goes into grouping, but only when grouping is still unset and the
        // name isn't empty.
        if (!metadata.grouping() && !tag->trackerName().isEmpty())
            metadata.setGrouping(TagValueRules::text(tag->trackerName()));
    }
}

ModuleFacts xmFacts(TagLib::XM::File &file)
{
    const TagLib::XM::Properties *p = file.audioProperties();
    return {formatString("Fast Tracker 2 v%d", {p->version()}), p->tempo()};
}

ModuleFacts itFacts(TagLib::IT::File &file)
{
    const TagLib::IT::Properties *p = file.audioProperties();
    return {formatString("Impulse Tracker v%d", {p->version()}), p->tempo()};
}

// Uses trackerVersion, where the XM and IT functions use version.
ModuleFacts s3mFacts(TagLib::S3M::File &file)
{
    const TagLib::S3M::Properties *p = file.audioProperties();
    return {formatString("Scream Tracker 3 v%d", {p->trackerVersion()}), p->tempo()};
}

// Needs nothing from the file; the parameter is there so that the function fits readModule's
// callback type.
ModuleFacts modFacts(TagLib::Mod::File &)
{
    return {QStringLiteral("Module File"), std::nullopt};
}

// The file object lives only for this call, so the file is closed again on return.
template <typename File> void openAndRead(const QByteArray &name, AudioMetadata &metadata, ModuleFacts (*facts)(File &))
{
    File file(name.constData());
    readModule(file, metadata, facts);
}

} // namespace

std::shared_ptr<AudioMetadata> ModuleMetadataReader::metadataFromModFile(const QString &path)
{
    auto metadata = std::make_shared<AudioMetadata>();
    const QByteArray name = Support::fileName(path);
    // Lower case lets "SONG.XM" match "xm". Only the extension picks the class, not the content,
    // and an unlisted one falls to the generic class.
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == u"xm")
        openAndRead<TagLib::XM::File>(name, *metadata, &xmFacts);
    else if (extension == u"it")
        openAndRead<TagLib::IT::File>(name, *metadata, &itFacts);
    else if (extension == u"s3m")
        openAndRead<TagLib::S3M::File>(name, *metadata, &s3mFacts);
    else
        openAndRead<TagLib::Mod::File>(name, *metadata, &modFacts);
    // Set for every file, including one that taglib couldn't read.
    metadata->setSourceKind(QStringLiteral("Module File"));
    return metadata;
}
