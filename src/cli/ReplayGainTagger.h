// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

// "zelvanto-cli tag --replaygain track|album FILE...": decodes each file once
// (several at a time, on worker threads), measures its EBU R128 loudness and
// true peak, and writes the ReplayGain 2.0 fields (R128 gains in Opus files)
// into it in place; only those fields change. Album mode groups the files by
// album (album title and album artist, or folder when untagged) and gives
// each the figures of its album, computed from the tracks' meters.
class ReplayGainTagger {
public:
    enum class Mode { Track, Album };

    ReplayGainTagger(Mode mode, bool dryRun) : _mode(mode), _dryRun(dryRun) {}

    // Measures and tags the files; prints what each gets. The exit status:
    // kCliSomeFilesFailed when any file could not be measured or written
    // (with its reason in the error log), the others tagged all the same.
    int run(const QStringList &files);

private:
    Mode _mode;
    bool _dryRun;
};
