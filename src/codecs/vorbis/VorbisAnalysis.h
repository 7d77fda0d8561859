// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vorbis/codec.h>

// libvorbis's encoder states in the order they depend on each other: the
// stream description first, then (once it is configured) the comment, the
// analysis state and its block; cleared in the reverse order when the owner goes.
class VorbisAnalysis {
public:
    VorbisAnalysis() { vorbis_info_init(&info); }
    ~VorbisAnalysis()
    {
        if (_started) {
            vorbis_block_clear(&block);
            vorbis_dsp_clear(&dsp);
            vorbis_comment_clear(&comment);
        }
        vorbis_info_clear(&info);
    }
    VorbisAnalysis(const VorbisAnalysis &) = delete;
    VorbisAnalysis &operator=(const VorbisAnalysis &) = delete;

    // After `info` has been configured for encoding.
    void start()
    {
        vorbis_comment_init(&comment);
        vorbis_analysis_init(&dsp, &info);
        vorbis_block_init(&dsp, &block);
        _started = true;
    }

    vorbis_info info{};
    vorbis_comment comment{};
    vorbis_dsp_state dsp{};
    vorbis_block block{};

private:
    bool _started = false;
};
