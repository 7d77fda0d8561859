// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Helpers for the Monkey's Audio compressor tests: test signals made in
// process, canonical WAVE files of them, compressing through the streaming
// interface, and the two independent decoders used as oracles: FFmpeg (with
// its frame CRC check) and the Java Monkey's Audio tool, run many commands
// to one JVM.
#include "TestSupport.h"

#include "codecs/ape/MonkeysAudioCompressor.h"
#include "codecs/ape/MonkeysAudioFileWriter.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace MonkeysAudioTesting {

enum class Signal {
    Silence,
    // Full-scale squares of different periods in the two channels.
    Square,
    // Full-range uniform noise, independent per channel.
    WhiteNoise,
    // A logarithmic sine sweep from 20 Hz to 20 kHz.
    Sweep,
    // Pink noise, the same in both channels.
    SameChannels,
    // Pink noise, the second channel the negation of the first.
    OppositeChannels,
    // Pink noise with full-scale clicks, the second channel correlated.
    PinkNoise,
};

inline const char *signalName(Signal signal)
{
    switch (signal) {
    case Signal::Silence:
        return "silence";
    case Signal::Square:
        return "square";
    case Signal::WhiteNoise:
        return "whitenoise";
    case Signal::Sweep:
        return "sweep";
    case Signal::SameChannels:
        return "leftequalsright";
    case Signal::OppositeChannels:
        return "leftisminusright";
    case Signal::PinkNoise:
        return "pinknoise";
    }
    return "?";
}

class Random {
public:
    explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    // Uniform in [-1, 1).
    double unit() { return double(next() >> 11) / double(1ull << 52) - 1.0; }

private:
    uint64_t state_;
};

// Pink noise by Paul Kellett's filter bank over white noise, about -10 dB.
class PinkNoise {
public:
    explicit PinkNoise(uint64_t seed) : random_(seed) {}
    double next()
    {
        const double w = random_.unit();
        b_[0] = 0.99886 * b_[0] + w * 0.0555179;
        b_[1] = 0.99332 * b_[1] + w * 0.0750759;
        b_[2] = 0.96900 * b_[2] + w * 0.1538520;
        b_[3] = 0.86650 * b_[3] + w * 0.3104856;
        b_[4] = 0.55000 * b_[4] + w * 0.5329522;
        b_[5] = -0.7616 * b_[5] - w * 0.0168980;
        const double pink = b_[0] + b_[1] + b_[2] + b_[3] + b_[4] + b_[5] + b_[6] + w * 0.5362;
        b_[6] = w * 0.115926;
        return pink * 0.11;
    }
    Random &random() { return random_; }

private:
    Random random_;
    double b_[7] = {};
};

// Interleaved signed samples (8-bit ones centred on 0).
inline std::vector<int32_t> makeSignal(Signal signal, int bits, int channels, uint32_t blocks, uint64_t seed = 1)
{
    const int32_t top = (1 << (bits - 1)) - 1;
    const int32_t bottom = -top - 1;
    auto scaled = [&](double v) { return std::clamp<int32_t>(int32_t(std::lround(v * top)), bottom, top); };
    std::vector<int32_t> samples;
    samples.reserve(size_t(blocks) * channels);
    Random random(seed);
    PinkNoise pink(seed);
    for (uint32_t i = 0; i < blocks; ++i) {
        int32_t first = 0;
        int32_t second = 0;
        switch (signal) {
        case Signal::Silence:
            break;
        case Signal::Square:
            first = (i / 32) % 2 ? bottom : top;
            second = (i / 45) % 2 ? top : bottom;
            break;
        case Signal::WhiteNoise:
            first = int32_t(random.next() % (uint64_t(top) - bottom + 1)) + bottom;
            second = int32_t(random.next() % (uint64_t(top) - bottom + 1)) + bottom;
            break;
        case Signal::Sweep: {
            const double rate = 44100;
            const double ratio = 1000.0;
            const double duration = blocks / rate;
            const double phase = 2 * M_PI * 20 * duration / std::log(ratio) * (std::pow(ratio, i / double(blocks)) - 1);
            first = scaled(0.9 * std::sin(phase));
            second = scaled(0.9 * std::cos(phase));
            break;
        }
        case Signal::SameChannels:
            first = second = scaled(pink.next());
            break;
        case Signal::OppositeChannels:
            first = std::max(scaled(pink.next()), bottom + 1);
            second = -first;
            break;
        case Signal::PinkNoise: {
            double v = pink.next();
            if (i % 11025 < 24)
                v = (i % 2) ? 0.98 : -0.98;
            first = scaled(v);
            second = scaled(0.7 * v + 0.01 * pink.random().unit());
            break;
        }
        }
        samples.push_back(first);
        if (channels == 2)
            samples.push_back(second);
    }
    return samples;
}

// Packed little-endian PCM as a WAVE data chunk holds it (8-bit unsigned).
inline QByteArray packPCM(std::span<const int32_t> samples, int bits)
{
    QByteArray pcm;
    pcm.reserve(qsizetype(samples.size()) * bits / 8);
    for (int32_t s : samples) {
        const uint32_t v = bits == 8 ? uint32_t(s + 128) : uint32_t(s);
        for (int b = 0; b < bits; b += 8)
            pcm.append(char(v >> b));
    }
    return pcm;
}

// A canonical 44-byte-header WAVE file (with its pad byte when the data is odd).
inline QByteArray waveFile(const QByteArray &pcm, const MonkeysAudioWaveFormat &format)
{
    const std::vector<uint8_t> header = MonkeysAudioFileWriter::waveHeader(format, uint64_t(pcm.size()));
    QByteArray file(reinterpret_cast<const char *>(header.data()), qsizetype(header.size()));
    file += pcm;
    if (pcm.size() % 2)
        file.append('\0');
    return file;
}

// The first channel of stereo PCM, or stereo PCM of a mono channel doubled.
inline QByteArray firstChannel(const QByteArray &stereo, int bits)
{
    const int width = bits / 8;
    QByteArray mono;
    for (qsizetype i = 0; i < stereo.size(); i += 2 * width)
        mono += stereo.mid(i, width);
    return mono;
}
inline QByteArray doubled(const QByteArray &mono, int bits)
{
    const int width = bits / 8;
    QByteArray stereo;
    for (qsizetype i = 0; i < mono.size(); i += width)
        stereo += mono.mid(i, width) + mono.mid(i, width);
    return stereo;
}

struct CompressOptions {
    uint32_t blocksPerFrame = 0;
    // Bytes per addData call; 0 hands everything over at once.
    size_t chunkBytes = 0;
    // Announced length; the real one when not set.
    std::optional<int64_t> expectedBytes;
};

inline CompressOptions framesOf(uint32_t blocksPerFrame, size_t chunkBytes = 0)
{
    CompressOptions options;
    options.blocksPerFrame = blocksPerFrame;
    options.chunkBytes = chunkBytes;
    return options;
}

struct Compressed {
    MonkeysAudioCompressor::Error error = MonkeysAudioCompressor::Error::None;
    QString errorText;
    int level = 0;
};

inline Compressed compress(const QString &path, const MonkeysAudioWaveFormat &format, const QByteArray &pcm, int level,
                           const CompressOptions &options = {})
{
    MonkeysAudioCompressor compressor;
    compressor.setBlocksPerFrame(options.blocksPerFrame);
    Compressed result;
    auto done = [&](MonkeysAudioCompressor::Error error) {
        result.error = error;
        result.errorText = compressor.errorText();
        result.level = compressor.level();
        return error != MonkeysAudioCompressor::Error::None;
    };
    if (done(compressor.start(path, format, options.expectedBytes.value_or(pcm.size()), level)))
        return result;
    const auto bytes = std::span(reinterpret_cast<const uint8_t *>(pcm.constData()), size_t(pcm.size()));
    const size_t chunk = options.chunkBytes ? options.chunkBytes : std::max<size_t>(bytes.size(), 1);
    for (size_t at = 0; at < bytes.size(); at += chunk)
        if (done(compressor.addData(bytes.subspan(at, std::min(chunk, bytes.size() - at)))))
            return result;
    done(compressor.finish());
    return result;
}

// What is wrong with FFmpeg's decoding of `path` (with its CRC check) against
// `pcm`; empty when it decodes to exactly `pcm` and reports nothing.
inline QString ffmpegProblem(const QString &path, const QByteArray &pcm, int bits)
{
    QStringList codec;
    if (bits == 8)
        codec = {"-c:a", "pcm_u8", "-f", "u8"};
    else if (bits == 16)
        codec = {"-c:a", "pcm_s16le", "-f", "s16le"};
    else
        codec = {"-c:a", "pcm_s24le", "-f", "s24le"};
    const TestSupport::ProcessResult result = TestSupport::run(
        "ffmpeg", QStringList{"-v", "error", "-nostdin", "-xerror", "-err_detect", "crccheck+explode", "-i", path} +
                      codec + QStringList{"-"});
    if (result.exitCode != 0 || !result.standardError.isEmpty())
        return QString("ffmpeg exit %1: %2").arg(result.exitCode).arg(QString::fromUtf8(result.standardError));
    if (result.standardOutput != pcm)
        return QString("ffmpeg decodes %1 bytes, not the %2 bytes of the source, or other bytes")
            .arg(result.standardOutput.size())
            .arg(pcm.size());
    return {};
}

// Commands for the Java Monkey's Audio tool, run together in one JVM.
class JavaBatch {
public:
    explicit JavaBatch(const QString &folder) : folder_(folder) {}

    // Returns the index of the command's result. Outputs are removed first:
    // the tool does not overwrite files.
    size_t compress(const QString &wave, const QString &output, int level)
    {
        QFile::remove(output);
        return add({QString("c%1").arg(level), wave, output});
    }
    size_t decompress(const QString &ape, const QString &output)
    {
        QFile::remove(output);
        return add({"d", ape, output});
    }
    size_t verify(const QString &ape) { return add({"v", ape}); }

    // Runs every command; each result is "ok" or "error ...".
    QStringList run()
    {
        const QString list = folder_ + "/jmac-commands.txt";
        TestSupport::writeFile(list, commands_.join('\n').toUtf8() + '\n');
        const TestSupport::ProcessResult result = TestSupport::run(
            "java", {"-cp", "/usr/share/java/jmac.jar", ZELVANTO_SOURCE_DIR "/tests/codecs/ape/JmacBatch.java", list},
            600000);
        QStringList results = QString::fromUtf8(result.standardOutput).split('\n', Qt::SkipEmptyParts);
        while (results.size() < commands_.size())
            results << "error the Java tool stopped: " + QString::fromUtf8(result.standardError).left(400);
        return results;
    }

private:
    size_t add(const QStringList &arguments)
    {
        commands_ << arguments.join('\t');
        return size_t(commands_.size() - 1);
    }

    QString folder_;
    QStringList commands_;
};

} // namespace MonkeysAudioTesting
