// SPDX-License-Identifier: GPL-3.0-or-later
// Compresses a PCM WAVE file with MonkeysAudioCompressor the way the encode
// operation feeds it: the expected length up front, then the samples in
// chunks of 65536 bytes (32768 for 8 and 24 bits).
// Usage: ape_compress_bench LEVEL IN.wav OUT.ape
#include "codecs/ape/MonkeysAudioCompressor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Walks the RIFF chunks up to the data chunk, keeping the sample layout from the format chunk on
// the way, then passes the samples to the compressor in the order start, addData, finish.
// Compressor errors go through one lambda that prints the reason and ends the process, so the main
// path has no branches for them. The exit status is 2 for wrong arguments, 1 for a failed read or
// compression and 0 for a finished file.
struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

uint32_t le32(const uint8_t *p)
{
    // Each byte is widened to 32 bits before its shift, so a top byte of 0x80 or more cannot run
    // into the sign bit of an int. The bytes 44 AC 00 00 give 0xAC44, which is 44100.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t le16(const uint8_t *p)
{
    return uint16_t(p[0] | p[1] << 8);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: ape_compress_bench LEVEL IN.wav OUT.ape\n");
        return 2;
    }
    File in(std::fopen(argv[2], "rb"));
    uint8_t riff[12];
    if (!in || std::fread(riff, 1, 12, in.get()) != 12 || std::memcmp(riff, "RIFF", 4) ||
        std::memcmp(riff + 8, "WAVE", 4)) {
        std::fprintf(stderr, "%s: not a WAVE file\n", argv[2]);
        return 1;
    }
    MonkeysAudioWaveFormat format;
    uint64_t dataBytes = 0;
    for (;;) {
        uint8_t chunk[8];
        if (std::fread(chunk, 1, 8, in.get()) != 8) {
            std::fprintf(stderr, "%s: no data chunk\n", argv[2]);
            return 1;
        }
        const uint32_t size = le32(chunk + 4);
        if (!std::memcmp(chunk, "data", 4)) {
            dataBytes = size;
            break;
        }
        // RIFF pads a chunk of odd size with one byte that the size field does not count: a size
        // of 5 reads 6 bytes, so the next header is read from its true start.
        std::vector<uint8_t> body(size + (size & 1));
        if (std::fread(body.data(), 1, body.size(), in.get()) != body.size())
            return 1;
        if (!std::memcmp(chunk, "fmt ", 4) && size >= 16) {
            format.channels = le16(&body[2]);
            format.sampleRate = le32(&body[4]);
            format.bitsPerSample = le16(&body[14]);
        }
    }

    MonkeysAudioCompressor compressor;
    auto check = [&](MonkeysAudioCompressor::Error error, const char *what) {
        if (error == MonkeysAudioCompressor::Error::None)
            return;
        std::fprintf(stderr, "%s failed (%d): %s\n", what, int(error), qPrintable(compressor.errorText()));
        std::exit(1);
    };
    check(compressor.start(QString::fromLocal8Bit(argv[3]), format, int64_t(dataBytes), std::atoi(argv[1])), "start");
    std::vector<uint8_t> chunk(format.bitsPerSample == 16 ? 65536 : 32768);
    for (uint64_t left = dataBytes; left > 0;) {
        // The last piece may be shorter: 150000 bytes at 16 bits go out as 65536, 65536 and 18928.
        const size_t want = size_t(std::min<uint64_t>(left, chunk.size()));
        if (std::fread(chunk.data(), 1, want, in.get()) != want) {
            std::fprintf(stderr, "%s: short data chunk\n", argv[2]);
            return 1;
        }
        check(compressor.addData(std::span(chunk).first(want)), "addData");
        left -= want;
    }
    check(compressor.finish(), "finish");
    return 0;
}
