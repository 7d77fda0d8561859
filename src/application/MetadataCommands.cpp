// SPDX-License-Identifier: GPL-3.0-or-later
#include "application/MetadataCommands.h"

#include "conversion/FileEncodeOperation.h"
#include "conversion/MetadataReader.h"
#include "metadata/AudioMetadata.h"
#include "platform/TaggingThread.h"

#include <QElapsedTimer>

namespace {

// One clipboard field: how its value is read from and written to a record.
// A value is absent when the field is; list fields carry their values as a
// list so that several artists stay several.
struct ClipboardField {
    // Doubles as the key of the field's value in the clipboard's map, so each name has to be
    // unique within kFields.
    const char *name;
    QVariant (*get)(const AudioMetadata &);
    void (*set)(AudioMetadata &, const QVariant &);
};

// An invalid QVariant marks an absent field. A number 0 or an empty string that is present still
// gives a valid variant, so it is copied as a real value.
template <typename T> QVariant optionalValue(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

// Undoes optionalValue for strings: an invalid variant becomes nullopt, so the setter receives
// "absent" rather than an empty string.
std::optional<QString> text(const QVariant &value)
{
    return value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
}

std::optional<long long> number(const QVariant &value)
{
    return value.isValid() ? std::optional<long long>(value.toLongLong()) : std::nullopt;
}

// An empty list counts as absent and stays out of the clipboard. The way back needs no helper,
// because toStringList on an invalid variant gives an empty list again.
QVariant list(const QStringList &values)
{
    return values.isEmpty() ? QVariant() : QVariant(values);
}

// The field's name is turned into a string for the key and also used as the getter's name, so
// renaming the getter changes the clipboard key with it.
#define ZN_TEXT_FIELD(field, setter)                                                                                   \
    {                                                                                                                  \
#field,                                                                                                        \
            [](const AudioMetadata &m) { return optionalValue(m.field()); },                                           \
                                                                          [](AudioMetadata & m,                        \
                                                                             const QVariant &v) { m.setter(text(v)); } \
    }
#define ZN_NUMBER_FIELD(field, setter)                                                                                 \
    {                                                                                                                  \
#field, [](const AudioMetadata &m) { return optionalValue(m.field()); }, [](AudioMetadata & m,                 \
                                                                                    const QVariant                     \
                                                                                        &v) { m.setter(number(v)); }   \
    }
// Takes the getter separately because the key is singular and the accessor plural: trackArtist is
// read through trackArtists.
#define ZN_LIST_FIELD(field, getter, setter)                                                                           \
    {                                                                                                                  \
#field, [](const AudioMetadata &m) { return list(m.getter()); }, [](AudioMetadata & m,                         \
                                                                            const QVariant                             \
                                                                                &v) { m.setter(v.toStringList()); }    \
    }

// The seventeen fields of the clipboard but the artwork, which goes by reference.
const ClipboardField kFields[] = {
    ZN_NUMBER_FIELD(trackNumber, setTrackNumber),
    ZN_NUMBER_FIELD(totalTracks, setTotalTracks),
    ZN_TEXT_FIELD(trackTitle, setTrackTitle),
    ZN_TEXT_FIELD(albumTitle, setAlbumTitle),
    ZN_LIST_FIELD(trackArtist, trackArtists, setTrackArtists),
    ZN_LIST_FIELD(albumArtist, albumArtists, setAlbumArtists),
    ZN_LIST_FIELD(trackComposer, trackComposers, setTrackComposers),
    ZN_NUMBER_FIELD(trackYear, setTrackYear),
    ZN_LIST_FIELD(trackGenre, trackGenres, setTrackGenres),
    ZN_TEXT_FIELD(trackComment, setTrackComment),
    ZN_TEXT_FIELD(grouping, setGrouping),
    ZN_NUMBER_FIELD(discNumber, setDiscNumber),
    ZN_NUMBER_FIELD(discTotal, setDiscTotal),
    ZN_TEXT_FIELD(lyrics, setLyrics),
    ZN_NUMBER_FIELD(bpm, setBpm),
    ZN_TEXT_FIELD(trackCopyright, setTrackCopyright),
};

#undef ZN_TEXT_FIELD
#undef ZN_NUMBER_FIELD
#undef ZN_LIST_FIELD

const char *const kArtworkName = "albumArtwork";

} // namespace

const QStringList &MetadataCommands::clipboardFieldNames()
{
    // Built once on the first call; later calls return a reference to the same list.
    static const QStringList names = [] {
        QStringList all;
        for (const ClipboardField &field : kFields)
            all.append(QString::fromLatin1(field.name));
        // Index 10 puts the artwork between trackComment (9) and grouping, so the position depends
        // on the order of kFields. Adding or moving a field before it means adjusting this number.
        all.insert(10, QString::fromLatin1(kArtworkName));
        return all;
    }();
    return names;
}

// Only the first job is read, however many are given. With no jobs the earlier clipboard stays as
// it was.
void MetadataCommands::copyAllMetadata(const Jobs &jobs)
{
    if (jobs.isEmpty())
        return;
    const std::shared_ptr<AudioMetadata> record = jobs.first()->metadata();
    Clipboard clipboard;
    for (const ClipboardField &field : kFields) {
        const QVariant value = field.get(*record);
        // Absent fields get no entry at all; pasteAllMetadata relies on that gap to clear them.
        if (value.isValid())
            clipboard.values.insert(QString::fromLatin1(field.name), value);
    }
    clipboard.albumArtwork = record->albumArtwork();
    // Set even when the record had no fields. A paste then clears the target fields, unlike before
    // the first copy, when it does nothing.
    _copiedMetadata = std::move(clipboard);
}

void MetadataCommands::pasteAllMetadata(const Jobs &jobs) const
{
    if (!_copiedMetadata)
        return;
    for (const auto &job : jobs) {
        const std::shared_ptr<AudioMetadata> record = job->metadata();
        // Walks the whole field table, not the stored entries. For a missing name, value() returns
        // an invalid variant, which the setters receive as nullopt or an empty list, so the old
        // value does not survive.
        for (const ClipboardField &field : kFields)
            field.set(*record, _copiedMetadata->values.value(QString::fromLatin1(field.name)));
        record->setAlbumArtwork(_copiedMetadata->albumArtwork);
    }
}

void MetadataCommands::clearAlbumArtwork(const Jobs &jobs)
{
    for (const auto &job : jobs)
        job->metadata()->setAlbumArtwork(nullptr);
}

void MetadataCommands::clearLyrics(const Jobs &jobs)
{
    for (const auto &job : jobs)
        job->metadata()->setLyrics(std::nullopt);
}

void MetadataCommands::clearAllMetadata(FileEncodeOperation &job)
{
    job.metadata()->clearAll();
}

// Builds the new record first and then swaps it in, so the job gets a different AudioMetadata
// object; a pointer taken earlier from metadata() still refers to the old one.
void MetadataCommands::revertMetadata(FileEncodeOperation &job)
{
    const QString path = job.inFilePath();
    std::shared_ptr<AudioMetadata> fresh;
    // The closure writes to a local by reference and the next line uses the result, so this step
    // relies on the read having finished when perform returns.
    TaggingThread::perform([&] { fresh = MetadataReader::metadataFromFile(path); });
    job.setMetadata(std::move(fresh));
}

long long MetadataCommands::forEachJob(const Jobs &jobs, const std::function<void(FileEncodeOperation &)> &work,
                                       const std::atomic<bool> &cancelled,
                                       const std::function<void(long long, long long)> &progress)
{
    QElapsedTimer sinceReport;
    sinceReport.start();
    const long long count = jobs.size();
    long long done = 0;
    for (long long index = 0; index < count; ++index) {
        // Reporting comes before the cancel check, so a callback that sets the flag stops the run
        // before this job. With five jobs of 90 ms each, 270 ms have passed before index 3, giving
        // progress(3, 5); no other report follows, not even at the end.
        if (progress && sinceReport.elapsed() > kProgressInterval) {
            sinceReport.restart();
            progress(index, count);
        }
        if (cancelled)
            break;
        // The flag is not looked at while a job runs, so a job under way when it is set is
        // completed and counted.
        work(*jobs[index]);
        ++done;
    }
    return done;
}
