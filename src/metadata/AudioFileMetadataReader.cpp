// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/AudioFileMetadataReader.h"
#include "audio/AudioFileService.h"
#include "metadata/ZNMIDIParser.h"

#include "metadata/AudioMetadata.h"
#include "metadata/RecordFieldAccess.h"
#include "metadata/TagValueRules.h"
#include "platform/Format.h"
#include "platform/FourCC.h"

#include <cstring>

namespace {

// Gathers what the audio file service knows about a file and copies it into a record in two
// halves. openAudioFile takes a snapshot into AudioFileFacts, and addStreamFacts and addTagFacts
// then work from that without the file. Stream facts mostly overwrite the record, while tag facts
// fill gaps from the info dictionary, then Apple Loops chunks, then MIDI chunks, so the earlier
// source wins. The tempo of a loop is computed from the record's source length, so the stream
// facts have to be added first for it to be found.
struct LayoutName {
    uint32_t tag;
    const char *name;
};

// Layout tags are (layout number << 16) | channel count.
constexpr LayoutName kLayoutNames[] = {
    {(100u << 16) | 1, "Mono"},          {(101u << 16) | 2, "Stereo"},      {(102u << 16) | 2, "Stereo Headphones"},
    {(103u << 16) | 2, "Matrix Stereo"}, {(104u << 16) | 2, "Mid-Side"},    {(105u << 16) | 2, "XY"},
    {(106u << 16) | 2, "Binaural"},      {(107u << 16) | 4, "Ambisonic B"}, {(108u << 16) | 4, "Quadraphonic"},
    {(109u << 16) | 5, "Pentagonal"},    {(110u << 16) | 6, "Hexagonal"},   {(111u << 16) | 8, "Octagonal"},
    {(112u << 16) | 8, "Cube"},
};

// Apple Lossless format flags give the source bit depth.
constexpr long long kALACBitsByFlag[] = {0, 16, 20, 24, 32};

enum class InfoRule { Text, Integer };

struct InfoRow {
    const char *key;
    RecordField field;
    InfoRule rule;
};

// The keys are matched exactly, including case, so "ISRC" must stay in capitals. Integer rows take
// the leading number of the text.
constexpr InfoRow kInfoRows[] = {
    {"artist", RecordField::trackArtist, InfoRule::Text},
    {"album", RecordField::albumTitle, InfoRule::Text},
    {"tempo", RecordField::bpm, InfoRule::Integer},
    {"key signature", RecordField::key, InfoRule::Text},
    {"track number", RecordField::trackNumber, InfoRule::Integer},
    {"year", RecordField::trackYear, InfoRule::Integer},
    {"composer", RecordField::trackComposer, InfoRule::Text},
    {"genre", RecordField::trackGenre, InfoRule::Text},
    {"title", RecordField::trackTitle, InfoRule::Text},
    {"comments", RecordField::trackComment, InfoRule::Text},
    {"copyright", RecordField::trackCopyright, InfoRule::Text},
    {"encoding application", RecordField::sourceEncodedWith, InfoRule::Text},
    {"ISRC", RecordField::ISRC, InfoRule::Text},
};

// 29819273-B5BF-4AEF-B78D-62D1EF90BB2C
constexpr unsigned char kAppleLoopsIdentifier[16] = {0x29, 0x81, 0x92, 0x73, 0xB5, 0xBF, 0x4A, 0xEF,
                                                     0xB7, 0x8D, 0x62, 0xD1, 0xEF, 0x90, 0xBB, 0x2C};

// With these key types the key is stored alone, because they don't name a single mode.
constexpr const char *kKeyTypesWithoutMode[] = {"both", "neither", "any"};

// The pointer leads into `facts` and is valid only as long as that is. The first entry of the type
// is returned, or nullptr when there is none.
const QList<QByteArray> *chunksOfType(const AudioFileFacts &facts, uint32_t type)
{
    for (const auto &[chunkType, payloads] : facts.userDataChunks)
        if (chunkType == type)
            return &payloads;
    return nullptr;
}

// "HARMONIC minor" becomes "Harmonic Minor". Repeated spaces split into empty words, which are
// left alone so that the spacing survives the join.
QString capitalisedWords(const QString &text)
{
    QStringList words = text.split(u' ');
    for (QString &word : words)
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(u' ');
}

// The first of several equal keys wins. A key with an empty value still returns a value, unlike a
// missing key.
std::optional<QString> entryValue(const std::vector<std::pair<QString, QString>> &entries, const char *key)
{
    for (const auto &[entryKey, value] : entries)
        if (entryKey == QLatin1String(key))
            return value;
    return std::nullopt;
}

} // namespace

QString AudioFileMetadataReader::stringFromOSType(uint32_t type)
{
    // The highest byte comes first: 0x616C6163 gives "alac". The explicit length below keeps zero
    // bytes in the text.
    const char bytes[4] = {char(type >> 24), char(type >> 16), char(type >> 8), char(type)};
    return QString::fromLatin1(bytes, 4);
}

std::optional<AudioFileFacts> AudioFileMetadataReader::openAudioFile(const QString &path)
{
    std::unique_ptr<AudioFileReader> reader = AudioFileService::openForReading(path);
    if (!reader)
        return std::nullopt;
    AudioFileFacts facts;
    const QString container = AudioFileService::fileTypeName(reader->fileType());
    // An empty name is not stored, so the field keeps its initial state rather than holding an
    // empty string.
    if (!container.isEmpty())
        facts.containerName = container;
    const AudioStreamBasicDescription format = reader->dataFormat();
    const QString formatName = AudioFileService::formatName(format);
    if (!formatName.isEmpty())
        facts.formatName = formatName;
    facts.sampleRate = format.mSampleRate;
    facts.channelsPerFrame = format.mChannelsPerFrame;
    facts.bitsPerChannel = format.mBitsPerChannel;
    facts.formatID = format.mFormatID;
    facts.formatFlags = format.mFormatFlags;
    facts.estimatedDuration = reader->estimatedDuration();
    facts.bitrate = reader->bitRate();
    // A file may come without a channel layout; the tag then keeps its default.
    if (AudioChannelLayoutPtr layout = reader->channelLayout())
        facts.channelLayoutTag = layout->mChannelLayoutTag;
    for (uint32_t id : reader->userDataIDs()) {
        QList<QByteArray> payloads;
        // Payloads that can't be read are skipped, so a position in the list need not equal the
        // index in the file.
        for (uint32_t i = 0; i < reader->userDataCount(id); ++i)
            if (std::optional<QByteArray> payload = reader->userData(id, i))
                payloads.append(*payload);
        // Keeps types without a readable payload out of the facts, so a list found by chunksOfType
        // has at least one entry when the facts come from here.
        if (!payloads.isEmpty())
            facts.userDataChunks.emplace_back(id, payloads);
    }
    const QMap<QString, QString> &info = reader->infoDictionary();
    for (auto it = info.begin(); it != info.end(); ++it)
        facts.infoDictionary.emplace_back(it.key(), it.value());
    return facts;
}

// Only the first track is consulted. A chunk that can't be parsed or has no tracks gives nullopt,
// and a track without a key gives an empty key string.
std::optional<MIDITrackFacts> AudioFileMetadataReader::firstMIDITrack(const QByteArray &chunk)
{
    std::unique_ptr<ZNMIDIParser> parser = ZNMIDIParser::create(chunk);
    if (!parser || parser->tracks().empty())
        return std::nullopt;
    const ZNMIDITrack &track = *parser->tracks().front();
    return MIDITrackFacts{track.bpm(), track.key().value_or(QString())};
}

// Opens the file for the stream facts alone; getAudioFileMetadataFromFile opens it again for the
// tags. When opening fails, the record is left unchanged.
void AudioFileMetadataReader::getAudioFileInfoFromFile(const QString &path, AudioMetadata &metadata)
{
    if (std::optional<AudioFileFacts> facts = openAudioFile(path))
        addStreamFacts(*facts, metadata);
}

void AudioFileMetadataReader::getAudioFileMetadataFromFile(const QString &path, AudioMetadata &metadata)
{
    if (std::optional<AudioFileFacts> facts = openAudioFile(path))
        addTagFacts(*facts, metadata);
}

void AudioFileMetadataReader::addStreamFacts(const AudioFileFacts &facts, AudioMetadata &metadata)
{
    metadata.setSourceKind(facts.containerName);
    metadata.setSourceSampleRate(static_cast<long long>(facts.sampleRate));
    metadata.setSourceChannels(facts.channelsPerFrame);
    // Compressed formats report 0 bits per channel, and that must not replace a sample size
    // already known.
    if (facts.bitsPerChannel != 0)
        metadata.setSourceSampleSize(facts.bitsPerChannel);
    if (!metadata.sourceFormat())
        metadata.setSourceFormat(facts.formatName);
    // The range test keeps the table index within bounds and skips flag 0, which would store a
    // depth of zero. Flag 3 gives 24 bits and replaces the value set above.
    if (facts.formatID == fourCC("alac") && facts.formatFlags >= 1 && facts.formatFlags <= 4)
        metadata.setSourceSampleSize(kALACBitsByFlag[facts.formatFlags]);
    // Passing through float rounds the duration to single precision, so 0.1 is stored as about
    // 0.1000000015.
    metadata.setSourceLength(double(float(facts.estimatedDuration)));
    metadata.setSourceBitrate(facts.bitrate);
    // The whole tag must match, channel count included: stereo is (101 << 16) | 2 = 6619138. A
    // layout outside the table leaves the mode unset.
    if (!metadata.sourceChannelMode())
        for (const LayoutName &layout : kLayoutNames)
            if (layout.tag == facts.channelLayoutTag) {
                metadata.setSourceChannelMode(QString::fromLatin1(layout.name));
                break;
            }

    AudioMetadata::UserData userData;
    for (const auto &[type, payloads] : facts.userDataChunks) {
        // These two chunks hold the audio itself and its format description, so they are not kept
        // as user data.
        if (type == fourCC("data") || type == fourCC("fmt "))
            continue;
        QList<QByteArray> kept;
        for (const QByteArray &payload : payloads)
            if (!payload.isEmpty())
                kept << payload;
        if (!kept.isEmpty())
            userData.insert(stringFromOSType(type), kept);
    }
    // Runs even when nothing was kept, so the record then gets an empty map.
    metadata.setUserData(userData);
}

// Splits a chunk into alternating zero-terminated keys and values. Returns nullopt when the
// identifier is different, but an empty list when it matches and no text follows.
std::optional<std::vector<std::pair<QString, QString>>>
AudioFileMetadataReader::appleLoopsEntries(const QByteArray &chunk)
{
    // The length is tested first so that memcmp can't read past the end of a short chunk.
    if (chunk.size() < 16 || std::memcmp(chunk.constData(), kAppleLoopsIdentifier, 16) != 0)
        return std::nullopt;
    std::vector<std::pair<QString, QString>> entries;
    // Text starts after the 16 identifier bytes and four more that are passed over. From 20,
    // "key", zero, "C", zero ends at position 26, the chunk size, after one pair.
    qsizetype position = 20;
    // Must be called with `position` inside the chunk; the loop condition and the test before the
    // value ensure that. A last string without a zero byte runs to the end of the chunk, leaving
    // `position` one past the size, which stops the loop.
    auto nextString = [&]() {
        qsizetype end = chunk.indexOf('\0', position);
        if (end < 0)
            end = chunk.size();
        QString text = QString::fromUtf8(chunk.constData() + position, end - position);
        position = end + 1;
        return text;
    };
    while (position < chunk.size()) {
        QString key = nextString();
        // A key at the very end without a value is kept with an empty one.
        QString value = position < chunk.size() ? nextString() : QString();
        entries.emplace_back(key, value);
    }
    return entries;
}

void AudioFileMetadataReader::addTagFacts(const AudioFileFacts &facts, AudioMetadata &metadata)
{
    for (const InfoRow &row : kInfoRows) {
        std::optional<QString> value = entryValue(facts.infoDictionary, row.key);
        if (!value)
            continue;
        if (row.rule == InfoRule::Integer)
            RecordFieldAccess::setNumber(metadata, row.field, TagValueRules::leadingInteger(*value), Precedence::Fill);
        else
            RecordFieldAccess::setText(metadata, row.field, *value, Precedence::Fill);
    }

    if (const QList<QByteArray> *loops = chunksOfType(facts, fourCC("uuid"))) {
        for (const QByteArray &chunk : *loops) {
            if (chunk.isEmpty())
                continue;
            std::optional<std::vector<std::pair<QString, QString>>> entries = appleLoopsEntries(chunk);
            if (!entries)
                continue;
            // The three checks are repeated per chunk, so a later chunk can supply what earlier
            // ones lacked but can't replace what they gave.
            if (!metadata.key())
                if (std::optional<QString> signature = entryValue(*entries, "key signature")) {
                    // The spelling "Bc" is stored as "B"; other signatures are taken unchanged.
                    QString key = *signature == QLatin1String("Bc") ? QStringLiteral("B") : *signature;
                    std::optional<QString> keyType = entryValue(*entries, "key type");
                    // Starts false without a key type, and the && below then stops before the
                    // empty optional is dereferenced.
                    bool withMode = keyType.has_value();
                    for (const char *without : kKeyTypesWithoutMode)
                        withMode = withMode && *keyType != QLatin1String(without);
                    // "A" with "minor" gives "A Minor", while "A" with "neither" stays "A".
                    metadata.setKey(withMode ? formatString("%@ %@", {key, capitalisedWords(*keyType)}) : key);
                }
            if (!metadata.trackGenre())
                if (std::optional<QString> genre = entryValue(*entries, "genre"))
                    metadata.setTrackGenre(*genre);
            if (!metadata.bpm())
                if (std::optional<QString> beats = entryValue(*entries, "beat count")) {
                    long long count = TagValueRules::leadingInteger(*beats);
                    std::optional<double> length = metadata.sourceLength();
                    // Rules out a division by zero and a tempo of zero; without a known length no
                    // tempo is derived.
                    if (count != 0 && length && *length > 0) {
                        // 16 beats in 8 seconds give 16 * (60 / 8) = 120. The fraction is cut off
                        // when stored, so 121.5 becomes 121.
                        float bpm = float(count) * (60.0f / float(*length));
                        // Converting a float beyond the range of long long is undefined. This
                        // limit lies just below 2^63, about 9.22e18, and a very short length could
                        // exceed it.
                        if (bpm < 9.0e18f)
                            metadata.setBpm(static_cast<long long>(bpm));
                    }
                }
        }
    }

    if (const QList<QByteArray> *midiChunks = chunksOfType(facts, fourCC("midi"))) {
        for (const QByteArray &chunk : *midiChunks) {
            std::optional<MIDITrackFacts> track = firstMIDITrack(chunk);
            if (!track)
                continue;
            // A tempo of 0 counts as none, which leaves the field open for the next chunk.
            if (!metadata.bpm() && track->tempo != 0)
                metadata.setBpm(track->tempo);
            if (!metadata.key())
                metadata.setKey(track->key);
        }
    }
}
