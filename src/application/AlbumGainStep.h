// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/LoudnessTagging.h"
#include "metadata/TagFileUpdate.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWaitCondition>

#include <vector>

class EncodeOperation;

// The album half of a batch's ReplayGain values. When the batch starts, the
// album key of every queued source is read on a worker. Every output whose
// source was measured is noted as it is placed, with the source's meter; as
// soon as every source of an album is done, a worker works out the album's
// figures from the meters (nothing is decoded again) and writes the album
// fields into its placed outputs in place, so every other tag stays, while
// the batch goes on. `finish`, at the end of the batch, waits for that work
// and writes whatever is left.
class AlbumGainStep {
public:
    // A batch begins: the sources it converts, and how outputs are updated.
    void begin(const QStringList &sources, const TagFileUpdate::Options &options);
    // Whether a batch with album values runs (begun and not finished).
    bool isActive() const;

    // Reads the album key of every source of the batch (a worker thread; it
    // waits for the tagging thread).
    void readKeys();
    // Notes a placed output (any thread).
    void add(EncodeOperation &operation);
    // Every output of a source is done, converted or not (any thread).
    void sourceFinished(const QString &source);

    // The end of the batch: waits for the album work in flight, then writes
    // the albums still waiting, unless the batch was cancelled. The number of
    // outputs whose tags could not be updated, each with its reason in the
    // error log. A worker thread.
    long long finish(bool cancelled);

private:
    struct Output {
        LoudnessTagging::MeasuredTrack track;
        QString path;
        ReplayGainTags::Family family;
    };
    // Takes the outputs of every album whose sources are all done (locked).
    std::vector<Output> takeCompleteAlbums();
    // Writes the outputs' album values on a worker.
    void writeOnWorker(std::vector<Output> outputs);
    long long write(const std::vector<Output> &outputs) const;

    mutable QMutex _lock;
    QWaitCondition _idle;
    bool _active = false;
    // Counts the batches, so that keys read for an earlier one are dropped.
    unsigned long long _batch = 0;
    TagFileUpdate::Options _options;
    QSet<QString> _sources;
    QSet<QString> _finished;
    bool _keysRead = false;
    QHash<QString, QString> _keyOfSource;
    // The keys of the sources whose outputs were noted, from their records.
    QHash<QString, QString> _reportedKeys;
    std::vector<Output> _waiting;
    int _busy = 0; // workers reading keys or writing
    long long _failed = 0;
};
