// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

extern "C" {
struct AVCodecContext;
struct AVDictionary;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVInputFormat;
struct AVPacket;
}

// Owners of FFmpeg's objects. FFmpeg's release functions take the address of
// the pointer, so each gets a small deleter; they are defined out of line so
// that this header needs none of FFmpeg's.
struct FormatContextCloser {
    void operator()(AVFormatContext *context) const noexcept;
};
struct CodecContextFreer {
    void operator()(AVCodecContext *context) const noexcept;
};
struct PacketFreer {
    void operator()(AVPacket *packet) const noexcept;
};
struct FrameFreer {
    void operator()(AVFrame *frame) const noexcept;
};
// An output context (avformat_alloc_output_context2); its I/O context has an
// owner of its own.
struct OutputContextFreer {
    void operator()(AVFormatContext *context) const noexcept;
};
// A file opened for writing by avio_open. Code that must know whether the
// last bytes reached the file closes it explicitly (avio_closep) and checks.
struct IOContextCloser {
    void operator()(AVIOContext *context) const noexcept;
};

using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextCloser>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextFreer>;
using IOContextPtr = std::unique_ptr<AVIOContext, IOContextCloser>;

// Opens an input (avformat_open_input); empty, with FFmpeg's error in
// `error`, when that fails.
FormatContextPtr openFormatContext(const char *url, const AVInputFormat *format, AVDictionary **options,
                                   int *error = nullptr);
