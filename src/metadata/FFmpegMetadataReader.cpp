// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/FFmpegMetadataReader.h"

#include "audio/FFmpegHandles.h"

#include "metadata/AudioMetadata.h"
#include "metadata/RecordFieldAccess.h"
#include "metadata/TagValueRules.h"
#include "platform/ErrorLog.h"
#include "platform/Format.h"
#include "platform/Localization.h"

#include <QFile>
#include <QThread>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

namespace {

// Fills a metadata record from what FFmpeg's format layer reports about a file. The file is opened
// with a few retries, then container facts are copied, then the facts of one stream, and finally
// the container's dictionary entries. A table maps dictionary keys to record fields and names the
// rule by which the text of each is converted. Failure to open is logged and yields an otherwise
// empty record, while a failed stream probe only leaves the stream facts out.
enum class EntryRule { Text, Integer, Date, NumberPair };

struct EntryRow {
    const char *key; // compared case-insensitively
    RecordField field;
    EntryRule rule;
    // Read only under the NumberPair rule; for the other rules the default has no effect.
    RecordField totalField = RecordField::totalTracks;
};

// Two keys may share a field: both artist and author go to the track artist, and are applied in
// the order the dictionary lists them.
constexpr EntryRow kEntryRows[] = {
    {"album", RecordField::albumTitle, EntryRule::Text},
    {"artist", RecordField::trackArtist, EntryRule::Text},
    {"author", RecordField::trackArtist, EntryRule::Text},
    {"album_artist", RecordField::albumArtist, EntryRule::Text},
    {"title", RecordField::trackTitle, EntryRule::Text},
    {"comment", RecordField::trackComment, EntryRule::Text},
    {"copyright", RecordField::trackCopyright, EntryRule::Text},
    {"composer", RecordField::trackComposer, EntryRule::Text},
    {"lyrics", RecordField::lyrics, EntryRule::Text},
    {"bpm", RecordField::bpm, EntryRule::Integer},
    {"compilation", RecordField::partOfACompilation, EntryRule::Integer},
    {"genre", RecordField::trackGenre, EntryRule::Text},
    {"date", RecordField::trackYear, EntryRule::Date},
    {"disc", RecordField::discNumber, EntryRule::NumberPair, RecordField::discTotal},
    {"track", RecordField::trackNumber, EntryRule::NumberPair, RecordField::totalTracks},
};

// Four attempts mean at most three pauses, because there is none after the last attempt.
constexpr int kOpenAttempts = 4;

// Asks FFmpeg first, which also knows its own error codes. If it has no text, the code is taken as
// a negated errno value, hence the sign change before the C library is asked.
QString errorText(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, buffer, sizeof buffer) == 0)
        return QString::fromUtf8(buffer);
    return QString::fromLocal8Bit(std::strerror(-code));
}

// Converts one dictionary value by its row's rule and stores it in the record.
void applyEntry(const EntryRow &row, const QString &value, AudioMetadata &metadata)
{
    switch (row.rule) {
    case EntryRule::Text:
        RecordFieldAccess::setText(metadata, row.field, value);
        break;
    case EntryRule::Integer:
        RecordFieldAccess::setNumber(metadata, row.field, TagValueRules::leadingInteger(value));
        break;
    case EntryRule::Date:
        RecordFieldAccess::setConverted(metadata, row.field, ValueRule::Date, value, Precedence::Overwrite);
        break;
    case EntryRule::NumberPair: {
        TagValueRules::NumberPair pair = TagValueRules::numberPair(value);
        RecordFieldAccess::setNumber(metadata, row.field, pair.number);
        // A value without a total leaves the total field as it was. From "3/12" the total field
        // receives 12, while from "3" it is not touched.
        if (pair.total)
            RecordFieldAccess::setNumber(metadata, row.totalField, *pair.total);
        break;
    }
    }
}

} // namespace

std::shared_ptr<AudioMetadata> FFmpegMetadataReader::metadataFromFFMPEGFile(const QString &path)
{
    auto metadata = std::make_shared<AudioMetadata>();
    // FFmpeg takes the path as a C string, so this array must stay alive while the open calls use
    // its data.
    const QByteArray name = QFile::encodeName(path);

    // A file that is briefly missing (a network volume waking up) is retried
    // after a random pause of one to four seconds.
    std::mt19937 random(unsigned(std::chrono::system_clock::now().time_since_epoch().count()));
    FormatContextPtr context;
    int result = 0;
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        context = openFormatContext(name.constData(), nullptr, nullptr, &result);
        // Only "no such file" is worth another try. Success and other errors leave the loop at
        // once.
        if (result != AVERROR(ENOENT))
            break;
        // The pause lies between 1000000 and 1000000 + 100 * 29999 = 3999900 microseconds. It
        // blocks the calling thread, for just under twelve seconds in total at worst.
        if (attempt + 1 < kOpenAttempts)
            QThread::usleep(1000000 + 100 * (random() % 30000));
    }
    // From here on the context is valid only when the result is not negative, so this return must
    // precede any use of it.
    if (result < 0) {
        ErrorLog::logMessage(
            formatString(localizedString("FFMPEG Could Not Open Input For File For Metadata Reading: %@ ERROR: %d"),
                         {path, result}));
        ErrorLog::logMessage(formatString("%@: %s", {path, errorText(result)}));
        return metadata;
    }

    if (context->iformat) {
        metadata->setSourceKind(QString::fromUtf8(context->iformat->name));
        metadata->setSourceFormat(QString::fromUtf8(context->iformat->long_name));
    }
    // FFmpeg counts the duration in microseconds, and the integer division drops the fraction:
    // 185900000 becomes 185 seconds. An unknown duration has a marker value that must not be
    // divided.
    if (context->duration != AV_NOPTS_VALUE)
        metadata->setSourceLength(double(context->duration / 1000000));
    if (context->bit_rate != 0)
        metadata->setSourceBitrate(context->bit_rate);

    // Probing reads packets from the file to complete the codec parameters. If it fails, the
    // container facts set above and the dictionary below are still used.
    if (avformat_find_stream_info(context.get(), nullptr) >= 0 && context->nb_streams > 0) {
        // The last stream is the fallback when no audio stream exists; otherwise the loop replaces
        // it with the first audio stream.
        const AVStream *stream = context->streams[context->nb_streams - 1];
        for (unsigned i = 0; i < context->nb_streams; ++i)
            if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
                stream = context->streams[i];
                break;
            }
        const AVCodecParameters *parameters = stream->codecpar;
        // The stream's own bitrate replaces the container's, which also covers other streams and
        // overhead. It is not used when the container reported none.
        if (metadata->sourceBitrate() && parameters->bit_rate != 0)
            metadata->setSourceBitrate(parameters->bit_rate);
        if (parameters->sample_rate != 0)
            metadata->setSourceSampleRate(parameters->sample_rate);
        if (parameters->ch_layout.nb_channels != 0)
            metadata->setSourceChannels(parameters->ch_layout.nb_channels);
    }

    const AVDictionaryEntry *entry = nullptr;
    // An empty key with the ignore-suffix flag matches each entry, and passing the previous entry
    // back continues the iteration from there.
    while ((entry = av_dict_get(context->metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        const QString key = QString::fromUtf8(entry->key);
        // Keys are unique in the table, so the search stops at the first match. Entries with
        // unlisted keys are ignored.
        for (const EntryRow &row : kEntryRows)
            if (key.compare(QLatin1String(row.key), Qt::CaseInsensitive) == 0) {
                applyEntry(row, QString::fromUtf8(entry->value), *metadata);
                break;
            }
    }
    return metadata;
}
