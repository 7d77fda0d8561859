// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReplayGainTagger.h"

#include "CliCommand.h"

#include "audio/LoudnessMeter.h"
#include "audio/ReplayGainValues.h"
#include "conversion/LoudnessTagging.h"
#include "conversion/MetadataReader.h"
#include "metadata/AudioMetadata.h"
#include "platform/ErrorLog.h"
#include "platform/TaggingThread.h"
#include "platform/UserDefaults.h"
#include "platform/WorkerThreads.h"

#include <QEventLoop>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace {

struct Measurement {
    std::shared_ptr<LoudnessMeter> meter;
    QString error;
};

// Measures every file, at most one per processor at a time, keeping the
// main thread's event loop turning meanwhile.
std::vector<Measurement> measureAll(const QStringList &files, const SettingsSnapshot &settings)
{
    std::vector<Measurement> results(size_t(files.size()));
    std::atomic<qsizetype> next{0};
    const int workers = std::max(1, std::min(QThread::idealThreadCount(), int(files.size())));
    std::atomic<int> running{workers};
    QEventLoop loop;
    for (int w = 0; w < workers; ++w) {
        WorkerThreads::run([&] {
            for (qsizetype i; (i = next++) < files.size();)
                results[size_t(i)].meter = LoudnessTagging::measureFile(files[i], settings, &results[size_t(i)].error);
            if (--running == 0)
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    }
    loop.exec();
    return results;
}

QString describe(const ReplayGainValues &values, ReplayGainTags::Family family, bool album)
{
    if (family == ReplayGainTags::Family::OpusR128) {
        QString text = "R128_TRACK_GAIN=" + values.opusTrackGainText();
        if (album)
            text += ", R128_ALBUM_GAIN=" + *values.opusAlbumGainText();
        return text;
    }
    QString text = QString("REPLAYGAIN_TRACK_GAIN=%1, REPLAYGAIN_TRACK_PEAK=%2")
                       .arg(values.trackGainText(), values.trackPeakText());
    if (album)
        text += QString(", REPLAYGAIN_ALBUM_GAIN=%1, REPLAYGAIN_ALBUM_PEAK=%2")
                    .arg(*values.albumGainText(), *values.albumPeakText());
    return text;
}

} // namespace

int ReplayGainTagger::run(const QStringList &files)
{
    const SettingsSnapshot settings = UserDefaults::standardUserDefaults().snapshot();
    const std::vector<Measurement> measured = measureAll(files, settings);

    // The measured files, with their album keys.
    std::vector<LoudnessTagging::MeasuredTrack> tracks;
    std::vector<qsizetype> fileOfTrack;
    int status = kCliSuccess;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const Measurement &m = measured[size_t(i)];
        if (!m.meter) {
            ErrorLog::logMessage(m.error);
            status = kCliSomeFilesFailed;
            continue;
        }
        QString key;
        if (_mode == Mode::Album) {
            std::shared_ptr<AudioMetadata> record;
            TaggingThread::perform([&] {
                try {
                    record = MetadataReader::metadataFromFile(files[i], {});
                } catch (const std::exception &) {
                    record.reset();
                }
            });
            // Tags that cannot be read group the file by its folder.
            if (!record)
                record = std::make_shared<AudioMetadata>();
            key = ReplayGainTags::albumKey(*record, files[i]);
        }
        tracks.push_back({files[i], key, m.meter});
        fileOfTrack.push_back(i);
    }

    std::vector<ReplayGainValues> values;
    if (_mode == Mode::Album) {
        values = LoudnessTagging::albumValues(tracks);
    } else {
        for (const LoudnessTagging::MeasuredTrack &track : tracks)
            values.push_back(ReplayGainValues::forTrack(*track.meter));
    }

    TagFileUpdate::Options options;
    const long long id3v2Choice = settings.integerForKey("WriteMP3ID3v2TagVersion");
    options.newID3v2Version = id3v2Choice == 2 || id3v2Choice == 3 ? 3 : 4;
    for (size_t t = 0; t < tracks.size(); ++t) {
        const QString &path = files[fileOfTrack[t]];
        const ReplayGainTags::Family family = LoudnessTagging::familyForFile(path);
        const QString text = describe(values[t], family, _mode == Mode::Album);
        if (_dryRun) {
            printOut(QString("%1: would write %2\n").arg(path, text));
            continue;
        }
        QString error;
        if (!LoudnessTagging::writeValues(path, values[t], family, options, &error)) {
            ErrorLog::logMessage(error);
            status = kCliSomeFilesFailed;
            continue;
        }
        printOut(QString("%1: %2\n").arg(path, text));
    }
    return status;
}
