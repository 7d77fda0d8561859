// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/LoudnessTagging.h"

#include "audio/LoudnessMeter.h"
#include "conversion/CodecDescriptor.h"
#include "conversion/CodecRegistry.h"
#include "conversion/MetadataReader.h"
#include "conversion/ZNDecoder.h"
#include "metadata/AudioMetadata.h"
#include "metadata/TagWriteScope.h"
#include "platform/FileReplacement.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/TaggingThread.h"
#include "platform/ZNException.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cstdint>

namespace LoudnessTagging {

namespace {

// Frames read at a time when measuring a file.
constexpr uint32_t kChunkFrames = 16384;
// Reads in a row that deliver nothing before a decoder that never reaches
// its end is given up on.
constexpr int kMaximumEmptyReads = 4096;

QString exceptionText(const std::exception &e)
{
    // A ZNException is reported by its reason; any other exception offers only what(), whose bytes
    // are read as UTF-8.
    if (auto *z = dynamic_cast<const ZNException *>(&e))
        return z->reason();
    return QString::fromUtf8(e.what());
}

QString cannotMeasure(const QString &path, const QString &reason)
{
    return formatString(localizedString("Could Not Measure The Loudness Of %@: %@"),
                        {QFileInfo(path).absoluteFilePath(), reason});
}

} // namespace

ReplayGainTags::Family familyForCodec(const CodecDescriptor *codec)
{
    // A null codec ends up as ReplayGain too, so callers may pass a null pointer without testing
    // it first.
    return codec && codec->oggStreamType == kOggStreamTypeOpus ? ReplayGainTags::Family::OpusR128
                                                               : ReplayGainTags::Family::ReplayGain;
}

ReplayGainTags::Family familyForFile(const QString &path)
{
    // There is no error result here: a lookup that throws is answered with ReplayGain, so an
    // existing Ogg file that cannot be probed gets that family as well.
    try {
        return familyForCodec(CodecRegistry::codecForFile(path));
    } catch (const std::exception &) {
        return ReplayGainTags::Family::ReplayGain;
    }
}

std::shared_ptr<LoudnessMeter> measureFile(const QString &path, const SettingsSnapshot &settings, QString *error)
{
    try {
        // Runs before a decoder is chosen, so that a missing file is reported with the system's
        // reason and not as a file no decoder could open.
        ZNDecoder::requireReadableFile(path);
        const std::unique_ptr<ZNDecoder> decoder = ZNDecoder::decoderWithFilename(path, settings);
        if (!decoder) {
            *error = cannotMeasure(path, localizedString("No Decoder Could Open The File"));
            return nullptr;
        }
        // The meter takes the format and layout the decoder published while opening, so it can
        // only be built once the decoder exists; the chunks below arrive in that same format.
        auto meter = std::make_shared<LoudnessMeter>(decoder->decodeFormat(), decoder->channelLayout());
        // The taker always returns true, so the read cannot end as Stopped and only Stalled needs
        // a test. A file that ends before its declared length throws inside readToEnd and lands in
        // the catch below, so no meter for a partial file is returned.
        const ZNDecoder::ReadEnd end =
            decoder->readToEnd(kChunkFrames, kMaximumEmptyReads, [&](std::span<uint8_t> bytes, uint32_t) {
                meter->addFrames(std::as_bytes(bytes));
                return true;
            });
        if (end == ZNDecoder::ReadEnd::Stalled) {
            *error = cannotMeasure(path, localizedString("The Decoder Stopped Delivering Audio"));
            return nullptr;
        }
        return meter;
    } catch (const std::exception &e) {
        *error = cannotMeasure(path, exceptionText(e));
        return nullptr;
    }
}

// Works in stages that must keep this order: read the tags and compare them, copy the file, write
// the tags through the replacement, commit. Both pieces of tagging work store their results in
// locals captured by reference, and the code after each relies on perform returning only when that
// work is done.
bool writeValues(const QString &path, const ReplayGainValues &values, ReplayGainTags::Family family,
                 const TagFileUpdate::Options &options, QString *error)
{
    auto reason = [&](const QString &what) {
        *error = formatString(localizedString("The Tags Of %@ Can Not Be Updated: %@"),
                              {QFileInfo(path).absoluteFilePath(), what});
    };
    // What the file holds and what it is to hold, read on the tagging thread.
    // No exception may leave the tagging thread's work.
    std::shared_ptr<AudioMetadata> current;
    std::unique_ptr<AudioMetadata> record;
    bool changes = false;
    TaggingThread::perform([&] {
        try {
            // The check receives the error pointer itself, so its text is kept as it is and not
            // wrapped by the reason helper.
            if (!TagFileUpdate::check(path, error))
                return;
            // No cover beside it, no title from its name.
            current = MetadataReader::metadataFromFile(path, {});
            if (!current) {
                reason("unreadable tags");
                return;
            }
            // The values go into a copy because the unchanged record is needed twice more: to find
            // out what differs, and as the starting point for the later write.
            record = current->copy();
            ReplayGainTags::apply(values, family, *record);
            changes = !TagWriteScope::changes(*current, *record, record->trackComment()).isEmpty();
        } catch (const std::exception &e) {
            reason(exceptionText(e));
        }
    });
    if (!record)
        return false;
    if (!changes)
        return true;
    // The copy of the file and its placement run on the calling thread, so
    // that the updates of several files overlap; only taglib's part waits
    // for the tagging thread.
    std::unique_ptr<FileReplacement> replacement = FileReplacement::begin(path, error);
    if (!replacement)
        return false;
    bool written = false;
    TaggingThread::perform([&] {
        try {
            written =
                TagFileUpdate::apply(path, *replacement, *current, *record, record->trackComment(), options, error);
        } catch (const std::exception &e) {
            reason(exceptionText(e));
        }
    });
    // The commit is reached only after the tags were written; when that failed, the short circuit
    // skips it and the replacement is never put in place of the file.
    return written && replacement->commit(error);
}

// Takes two passes, since a track's album figures need the meters of the whole album first. With
// source X listed for two formats and source Y once, all under one key, the album is computed from
// two meters, X and Y, yet three values come back.
std::vector<ReplayGainValues> albumValues(std::span<const MeasuredTrack> tracks)
{
    // Each album's meters, one per source.
    QHash<QString, std::vector<const LoudnessMeter *>> albums;
    QHash<QString, QSet<QString>> sources;
    for (const MeasuredTrack &track : tracks) {
        // The set of seen sources is kept per album, so a source listed under two keys counts once
        // in each. Of repeated entries, the meter of the first one represents the source.
        QSet<QString> &seen = sources[track.albumKey];
        if (seen.contains(track.sourcePath))
            continue;
        seen.insert(track.sourcePath);
        albums[track.albumKey].push_back(track.meter.get());
    }
    // Each album's figures, worked out once.
    struct Figures {
        double loudness;
        double peak;
    };
    QHash<QString, Figures> figures;
    for (auto it = albums.cbegin(); it != albums.cend(); ++it)
        figures.insert(it.key(), {LoudnessMeter::albumLoudness(it.value()), LoudnessMeter::albumPeak(it.value())});
    std::vector<ReplayGainValues> values;
    values.reserve(tracks.size());
    for (const MeasuredTrack &track : tracks) {
        // The first pass gave every track's key an entry, repeated sources included, so this
        // lookup always finds computed figures and never a default.
        const Figures album = figures.value(track.albumKey);
        values.emplace_back(track.meter->integratedLoudness(), track.meter->truePeak(), album.loudness, album.peak);
    }
    return values;
}

} // namespace LoudnessTagging
