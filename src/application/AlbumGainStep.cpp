// SPDX-License-Identifier: GPL-3.0-or-later
#include "application/AlbumGainStep.h"

#include "conversion/CodecRegistry.h"
#include "conversion/EncodeOperation.h"
#include "conversion/EncoderSettings.h"
#include "conversion/MetadataReader.h"
#include "metadata/AudioMetadata.h"
#include "platform/ErrorLog.h"
#include "platform/TaggingThread.h"
#include "platform/WorkerThreads.h"

#include <atomic>
#include <latch>

// Writes album loudness values into a batch's outputs once every source of an album is done. begin
// records the sources and readKeys finds each one's album key, while add queues outputs and
// sourceFinished releases the albums that became complete to worker threads. finish waits for that
// work and writes what is left. One lock guards the shared state, and _busy counts the work finish
// waits for; begin raises it for readKeys to lower, so each begin needs its readKeys.
void AlbumGainStep::begin(const QStringList &sources, const TagFileUpdate::Options &options)
{
    QMutexLocker locker(&_lock);
    _active = true;
    // A readKeys still running for the previous batch sees the new number and drops its keys.
    ++_batch;
    _options = options;
    _sources = QSet<QString>(sources.begin(), sources.end());
    _finished.clear();
    _keysRead = false;
    _keyOfSource.clear();
    _reportedKeys.clear();
    _waiting.clear();
    _failed = 0;
    // Incremented rather than set to 1, since work from an earlier batch may still hold its own
    // count.
    ++_busy; // until the keys are read
}

bool AlbumGainStep::isActive() const
{
    QMutexLocker locker(&_lock);
    return _active;
}

// Works on copies of the sources and batch number, so the lock is free while files are read. The
// count taken by begin is released even when the keys are dropped.
void AlbumGainStep::readKeys()
{
    QStringList sources;
    unsigned long long batch = 0;
    {
        QMutexLocker locker(&_lock);
        sources = QStringList(_sources.begin(), _sources.end());
        batch = _batch;
    }
    QHash<QString, QString> keys;
    for (const QString &source : sources) {
        {
            // A source with a placed output has its key from its record
            // (and may be in the trash by now).
            QMutexLocker locker(&_lock);
            if (batch != _batch)
                break;
            if (const auto known = _reportedKeys.constFind(source); known != _reportedKeys.cend()) {
                keys.insert(source, known.value());
                continue;
            }
        }
        // What the file holds, read apart from the job's record so that the
        // batch's own reading of it is left as it is.
        std::shared_ptr<AudioMetadata> record;
        TaggingThread::perform([&] {
            try {
                record = MetadataReader::metadataFromFile(source, {});
            } catch (const std::exception &) {
                record.reset();
            }
        });
        // Tags that cannot be read group the source by its folder.
        if (!record)
            record = std::make_shared<AudioMetadata>();
        keys.insert(source, ReplayGainTags::albumKey(*record, source));
    }
    std::vector<Output> complete;
    {
        QMutexLocker locker(&_lock);
        if (batch == _batch) {
            _keyOfSource = std::move(keys);
            _keysRead = true;
            // Catches up on sources that finished before the keys were known, when sourceFinished
            // could take nothing.
            complete = takeCompleteAlbums();
        }
    }
    // Has to come before the count is lowered, so that finish cannot see zero between the two.
    writeOnWorker(std::move(complete));
    QMutexLocker locker(&_lock);
    if (--_busy == 0)
        _idle.wakeAll();
}

// Call this before sourceFinished for the same source: an output arriving after its album was
// taken would miss that album's calculation. Operations without metadata or a loudness meter are
// ignored.
void AlbumGainStep::add(EncodeOperation &operation)
{
    const std::shared_ptr<AudioMetadata> record = operation.metadata();
    if (!record || !operation.loudnessMeter())
        return;
    const QString source = operation.inFilePath();
    Output output{{source, ReplayGainTags::albumKey(*record, source), operation.loudnessMeter()},
                  operation.outFilePath(),
                  LoudnessTagging::familyForCodec(CodecRegistry::outputCodec(operation.settings()->encoderType()))};
    QMutexLocker locker(&_lock);
    if (!_active)
        return;
    _reportedKeys.insert(source, output.track.albumKey);
    _waiting.push_back(std::move(output));
}

// Sources that gave no output must be reported too, or the rest of their album waits until finish.
void AlbumGainStep::sourceFinished(const QString &source)
{
    std::vector<Output> complete;
    {
        QMutexLocker locker(&_lock);
        if (!_active)
            return;
        _finished.insert(source);
        complete = takeCompleteAlbums();
    }
    writeOnWorker(std::move(complete));
}

// The caller holds _lock. Outputs taken leave _waiting, so they are not written a second time by
// finish.
std::vector<AlbumGainStep::Output> AlbumGainStep::takeCompleteAlbums()
{
    if (!_keysRead || _waiting.empty())
        return {};
    // The keys read for the batch decide; a source queued later has its own.
    for (Output &output : _waiting)
        output.track.albumKey = _keyOfSource.value(output.track.sourcePath, output.track.albumKey);
    // An album is complete when every source with its key is done.
    QHash<QString, bool> complete;
    // With A and B in album X and C in Y, finishing A and C gives X false and Y true: C's outputs
    // are taken and A's wait for B. A key no batch source has counts as incomplete.
    for (auto it = _keyOfSource.cbegin(); it != _keyOfSource.cend(); ++it) {
        const bool done = _finished.contains(it.key());
        auto album = complete.find(it.value());
        if (album == complete.end())
            complete.insert(it.value(), done);
        else
            album.value() = album.value() && done;
    }
    std::vector<Output> taken;
    std::vector<Output> left;
    for (Output &output : _waiting)
        (complete.value(output.track.albumKey, false) ? taken : left).push_back(std::move(output));
    _waiting = std::move(left);
    return taken;
}

void AlbumGainStep::writeOnWorker(std::vector<Output> outputs)
{
    if (outputs.empty())
        return;
    {
        QMutexLocker locker(&_lock);
        // Counted before the job is queued, not inside it, or finish could return while the job
        // had yet to start. The caller must not hold _lock, which is taken here.
        ++_busy;
    }
    WorkerThreads::run([this, outputs = std::move(outputs)] {
        const long long failed = write(outputs);
        QMutexLocker locker(&_lock);
        _failed += failed;
        if (--_busy == 0)
            _idle.wakeAll();
    });
}

long long AlbumGainStep::finish(bool cancelled)
{
    std::vector<Output> left;
    {
        QMutexLocker locker(&_lock);
        while (_busy > 0)
            _idle.wait(&_lock);
        // A cancelled batch drops the waiting outputs, though writes already handed to workers
        // were still waited for. Otherwise incomplete albums get values from the outputs they do
        // have.
        if (!cancelled)
            left.swap(_waiting);
        _waiting.clear();
    }
    const long long failed = left.empty() ? 0 : write(left);
    QMutexLocker locker(&_lock);
    _active = false;
    return _failed + failed;
}

long long AlbumGainStep::write(const std::vector<Output> &outputs) const
{
    std::vector<LoudnessTagging::MeasuredTrack> tracks;
    tracks.reserve(outputs.size());
    for (const Output &output : outputs)
        tracks.push_back(output.track);
    const std::vector<ReplayGainValues> values = LoudnessTagging::albumValues(tracks);
    TagFileUpdate::Options options;
    {
        QMutexLocker locker(&_lock);
        options = _options;
    }
    // One worker per output: the copies each update makes overlap.
    std::atomic<long long> failed = 0;
    // The workers use this function's locals by reference, so it must not return before all have
    // counted down; a failed write counts down too.
    std::latch done(std::ptrdiff_t(outputs.size()));
    for (size_t i = 0; i < outputs.size(); ++i) {
        WorkerThreads::run([&, i] {
            QString error;
            if (!LoudnessTagging::writeValues(outputs[i].path, values[i], outputs[i].family, options, &error)) {
                ErrorLog::logMessage(error);
                ++failed;
            }
            done.count_down();
        });
    }
    done.wait();
    return failed;
}
