// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/FFmpegHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// Hands each FFmpeg object back to its own release function and opens inputs into an owning
// pointer; the deleters get the pointer by value, so functions that take its address null only the
// local parameter.
void FormatContextCloser::operator()(AVFormatContext *context) const noexcept
{
    avformat_close_input(&context);
}

void CodecContextFreer::operator()(AVCodecContext *context) const noexcept
{
    avcodec_free_context(&context);
}

void PacketFreer::operator()(AVPacket *packet) const noexcept
{
    av_packet_free(&packet);
}

void FrameFreer::operator()(AVFrame *frame) const noexcept
{
    av_frame_free(&frame);
}

void OutputContextFreer::operator()(AVFormatContext *context) const noexcept
{
    avformat_free_context(context);
}

void IOContextCloser::operator()(AVIOContext *context) const noexcept
{
    avio_closep(&context);
}

FormatContextPtr openFormatContext(const char *url, const AVInputFormat *format, AVDictionary **options, int *error)
{
    AVFormatContext *context = nullptr;
    const int status = avformat_open_input(&context, url, format, options);
    if (error)
        *error = status;
    // On failure avformat_open_input has already freed the context, so the empty owner leaves
    // nothing to release.
    return FormatContextPtr(status == 0 ? context : nullptr);
}
