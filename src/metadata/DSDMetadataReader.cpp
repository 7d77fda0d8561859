// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/DSDMetadataReader.h"

#include "metadata/AudioMetadata.h"
#include "metadata/DSDContainerReader.h"
#include "metadata/ID3v2TagReader.h"
#include "metadata/TagLibReaderSupport.h"

#include <QFileInfo>

#include <taglib/id3v2tag.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tfile.h>

namespace {

// A taglib file over a byte buffer, so that the ID3v2 parser can read a tag
// that was cut out of a container taglib does not know.
class MemoryFile : public TagLib::File {
public:
    // The base class does not take ownership of the stream, so the stream must outlive this
    // object.
    explicit MemoryFile(TagLib::IOStream *stream) : TagLib::File(stream) {}
    TagLib::Tag *tag() const override { return nullptr; }
    TagLib::AudioProperties *audioProperties() const override { return nullptr; }
    bool save() override { return false; }
};

} // namespace

// Takes the geometry and tag bytes from the container reader, parses the tag in memory, then sets
// the stream facts. The result is never null: an unreadable container yields a record with just
// its source kind.
std::shared_ptr<AudioMetadata> DSDMetadataReader::metadataFromDSDFile(const QString &path)
{
    auto metadata = std::make_shared<AudioMetadata>();
    metadata->setSourceKind(QStringLiteral("DSD"));

    std::optional<DSDContainerFacts> facts = DSDContainerReader::read(path);
    if (!facts)
        return metadata;

    QStringList formats;
    if (!facts->id3v2Tag.isEmpty()) {
        TagLib::ByteVectorStream stream(
            TagLib::ByteVector(facts->id3v2Tag.constData(), unsigned(facts->id3v2Tag.size())));
        // Declared after the stream and before the tag, so that destruction runs in the reverse
        // order.
        MemoryFile file(&stream);
        // Offset 0 is right because the buffer begins with the tag header itself.
        TagLib::ID3v2::Tag tag(&file, 0);
        if (tag.header()->majorVersion() >= 2 && tag.header()->tagSize() > 0) {
            formats << TagLibReaderSupport::id3v2FormatEntry(tag);
            ID3v2TagReader::addInfoFromID3v2Tag(&tag, *metadata);
        }
    }
    TagLibReaderSupport::setTagFormats(formats, *metadata);

    const uint64_t rate = facts->sampleRate;
    // The division is done on integers, so the length is in whole seconds: 7000000 samples at
    // 2822400 Hz give 2. The container reader has already rejected a rate of 0.
    metadata->setSourceLength(double(facts->samplesPerChannel / rate));
    metadata->setSourceSampleRate(rate);
    metadata->setSourceChannels(facts->channels);
    // The bitrate is cut down to a multiple of 1000: 2822400 * 1 * 2 = 5644800 becomes 5644000.
    // The 64-bit rate keeps the product from being computed in 32 bits.
    metadata->setSourceBitrate(static_cast<long long>(rate * facts->bitsPerSample * facts->channels / 1000) * 1000);
    metadata->setSourceSampleSize(facts->bitsPerSample);
    const bool dsf = QFileInfo(path).suffix().compare(u"dsf", Qt::CaseInsensitive) == 0;
    metadata->setSourceFormat(dsf ? QStringLiteral("DSF") : QStringLiteral("DFF"));
    return metadata;
}
