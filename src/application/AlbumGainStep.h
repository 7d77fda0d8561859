// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/LoudnessTagging.h"
#include "metadata/TagFileUpdate.h"

#include <QMutex>
#include <QString>

#include <vector>

class EncodeOperation;

// The album half of a batch's ReplayGain values. Every output whose source
// was measured is noted as it is placed, with the source's meter and album
// key; when the batch's last job is done, `run` works out each album's
// figures from the meters (nothing is decoded again) and writes the album
// fields into the placed outputs in place, so every other tag stays.
class AlbumGainStep {
public:
    void clear();
    // Notes a placed output (any thread).
    void add(EncodeOperation &operation);
    bool isEmpty() const;

    // Writes the album values into every noted output; the number of outputs
    // that could not be updated, each with its reason in the error log. Runs
    // on a worker thread (it waits for the tagging thread).
    long long run(const TagFileUpdate::Options &options);

private:
    struct Output {
        LoudnessTagging::MeasuredTrack track;
        QString path;
        ReplayGainTags::Family family;
    };
    mutable QMutex _lock;
    std::vector<Output> _outputs;
};
