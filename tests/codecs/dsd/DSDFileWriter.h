// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SigmaDeltaModulator.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

enum class DSDContainer { DSF, DSDIFF };

// What a test file holds. The defaults make a valid stereo DSD64 file.
struct DSDFileShape {
    DSDContainer container = DSDContainer::DSF;
    uint32_t sampleRate = 2822400;
    uint32_t channels = 2;
    int64_t samplesPerChannel = 0;
    // DSF only.
    uint32_t blockSizePerChannel = 4096;
    uint32_t channelType = 0; // 0: the usual type for the channel count
    // DSDIFF only: channel identifiers (empty: SLFT SRGT for two channels,
    // otherwise C001, C002, …) and a chunk, header included, placed between
    // the property chunk and the sound data.
    std::vector<std::string> channelIdentifiers;
    QByteArray chunkBeforeSoundData;
};

// Writes DSF and DSDIFF files as their formats lay them out: DSF with its
// header, format and data chunks, blocks of each channel's bytes, earliest
// sample in the least significant bit and the last block padded with zeros;
// DSDIFF with FVER, PROP (FS, CHNL, CMPR "DSD ") and the sound data chunk,
// bytes interleaved, earliest sample in the most significant bit. The audio
// is either a signal run through one sigma-delta modulator per channel or a
// byte repeated throughout (such as the idle pattern).
class DSDFileWriter {
public:
    // The modulator input of a channel at a time in seconds, within −1 … 1.
    using Signal = std::function<double(uint32_t channel, double seconds)>;

    static bool write(const QString &path, const DSDFileShape &shape, const Signal &signal)
    {
        std::vector<ChannelSource> sources;
        for (uint32_t c = 0; c < shape.channels; ++c)
            sources.emplace_back(shape.sampleRate, c, &signal, std::nullopt);
        return writeFile(path, shape, sources);
    }

    static bool writeFilled(const QString &path, const DSDFileShape &shape, uint8_t byte)
    {
        std::vector<ChannelSource> sources;
        for (uint32_t c = 0; c < shape.channels; ++c)
            sources.emplace_back(shape.sampleRate, c, nullptr, byte);
        return writeFile(path, shape, sources);
    }

    // A sine of `amplitude` (of full scale) at `frequency` Hz.
    static Signal sine(double frequency, double amplitude)
    {
        return [=](uint32_t, double t) { return amplitude * std::sin(2 * M_PI * frequency * t); };
    }

private:
    // One channel's bytes in time order, earliest sample in the most
    // significant bit, or the fill byte as it is.
    class ChannelSource {
    public:
        ChannelSource(uint32_t rate, uint32_t channel, const Signal *signal, std::optional<uint8_t> fill)
            : _modulator(rate), _rate(rate), _channel(channel), _signal(signal), _fill(fill)
        {
        }
        uint8_t nextByte()
        {
            if (_fill)
                return *_fill;
            uint8_t byte = 0;
            for (int bit = 0; bit < 8; ++bit, ++_sample)
                byte = uint8_t((byte << 1) | (_modulator.next((*_signal)(_channel, double(_sample) / _rate)) ? 1 : 0));
            return byte;
        }
        bool isFill() const { return _fill.has_value(); }

    private:
        SigmaDeltaModulator _modulator;
        double _rate;
        uint32_t _channel;
        const Signal *_signal;
        std::optional<uint8_t> _fill;
        int64_t _sample = 0;
    };

    static uint8_t reversed(uint8_t b)
    {
        uint8_t r = 0;
        for (int i = 0; i < 8; ++i)
            if (b & (1 << i))
                r |= uint8_t(0x80 >> i);
        return r;
    }

    static void putLE(QByteArray &out, uint64_t value, int size)
    {
        for (int i = 0; i < size; ++i)
            out.append(char(value >> (8 * i)));
    }
    static void putBE(QByteArray &out, uint64_t value, int size)
    {
        for (int i = size - 1; i >= 0; --i)
            out.append(char(value >> (8 * i)));
    }

    static uint32_t dsfChannelType(uint32_t channels)
    {
        // mono, stereo, three channels, four with LFE, five, 5.1
        switch (channels) {
        case 1:
            return 1;
        case 2:
            return 2;
        case 3:
            return 3;
        case 4:
            return 5;
        case 5:
            return 6;
        case 6:
            return 7;
        default:
            return 0;
        }
    }

    static bool writeFile(const QString &path, const DSDFileShape &shape, std::vector<ChannelSource> &sources)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        const bool ok =
            shape.container == DSDContainer::DSF ? writeDSF(file, shape, sources) : writeDSDIFF(file, shape, sources);
        return ok && file.flush();
    }

    static bool writeDSF(QFile &file, const DSDFileShape &shape, std::vector<ChannelSource> &sources)
    {
        const uint64_t bytesPerChannel = uint64_t(shape.samplesPerChannel + 7) / 8;
        const uint64_t blocks = (bytesPerChannel + shape.blockSizePerChannel - 1) / shape.blockSizePerChannel;
        const uint64_t dataBytes = blocks * shape.blockSizePerChannel * shape.channels;
        const uint64_t fileSize = 28 + 52 + 12 + dataBytes;
        QByteArray head;
        head.append("DSD ");
        putLE(head, 28, 8);
        putLE(head, fileSize, 8);
        putLE(head, 0, 8); // no metadata chunk
        head.append("fmt ");
        putLE(head, 52, 8);
        putLE(head, 1, 4); // version
        putLE(head, 0, 4); // raw DSD
        putLE(head, shape.channelType ? shape.channelType : dsfChannelType(shape.channels), 4);
        putLE(head, shape.channels, 4);
        putLE(head, shape.sampleRate, 4);
        putLE(head, 1, 4);
        putLE(head, uint64_t(shape.samplesPerChannel), 8);
        putLE(head, shape.blockSizePerChannel, 4);
        putLE(head, 0, 4);
        head.append("data");
        putLE(head, 12 + dataBytes, 8);
        if (file.write(head) != head.size())
            return false;

        QByteArray block(qsizetype(shape.blockSizePerChannel) * shape.channels, 0);
        uint64_t written = 0;
        for (uint64_t b = 0; b < blocks; ++b) {
            const uint64_t inBlock = std::min<uint64_t>(shape.blockSizePerChannel, bytesPerChannel - written);
            block.fill(0);
            for (uint32_t c = 0; c < shape.channels; ++c)
                for (uint64_t i = 0; i < inBlock; ++i) {
                    const uint8_t byte = sources[c].nextByte();
                    block[qsizetype(c * shape.blockSizePerChannel + i)] =
                        char(sources[c].isFill() ? byte : reversed(byte));
                }
            written += inBlock;
            if (file.write(block) != block.size())
                return false;
        }
        return true;
    }

    static bool writeDSDIFF(QFile &file, const DSDFileShape &shape, std::vector<ChannelSource> &sources)
    {
        const uint64_t bytesPerChannel = uint64_t(shape.samplesPerChannel + 7) / 8;
        const uint64_t dataBytes = bytesPerChannel * shape.channels;

        QByteArray properties("SND ");
        properties.append("FS  ");
        putBE(properties, 4, 8);
        putBE(properties, shape.sampleRate, 4);
        std::vector<std::string> identifiers = shape.channelIdentifiers;
        for (uint32_t c = uint32_t(identifiers.size()); c < shape.channels; ++c)
            identifiers.push_back(shape.channels == 2 ? (c == 0 ? "SLFT" : "SRGT")
                                                      : QString("C%1").arg(c + 1, 3, 10, QChar('0')).toStdString());
        properties.append("CHNL");
        putBE(properties, 2 + 4 * uint64_t(shape.channels), 8);
        putBE(properties, shape.channels, 2);
        for (uint32_t c = 0; c < shape.channels; ++c)
            properties.append(identifiers[c].c_str(), 4);
        // Compression type and its name as a count-prefixed text padded to
        // an even length.
        const QByteArray name("not compressed");
        properties.append("CMPR");
        putBE(properties, 4 + 1 + uint64_t(name.size()) + 1, 8);
        properties.append("DSD ");
        properties.append(char(name.size()));
        properties.append(name);
        properties.append('\0');

        QByteArray head;
        head.append("FVER");
        putBE(head, 4, 8);
        putBE(head, 0x01050000, 4);
        head.append("PROP");
        putBE(head, uint64_t(properties.size()), 8);
        head.append(properties);
        head.append(shape.chunkBeforeSoundData);
        head.append("DSD ");
        putBE(head, dataBytes, 8);

        QByteArray form("FRM8");
        putBE(form, 4 + uint64_t(head.size()) + dataBytes + (dataBytes & 1), 8);
        form.append("DSD ");
        form.append(head);
        if (file.write(form) != form.size())
            return false;

        QByteArray chunk;
        constexpr uint64_t kFramesPerWrite = 8192;
        for (uint64_t i = 0; i < bytesPerChannel; i += kFramesPerWrite) {
            chunk.clear();
            const uint64_t frames = std::min(kFramesPerWrite, bytesPerChannel - i);
            for (uint64_t f = 0; f < frames; ++f)
                for (uint32_t c = 0; c < shape.channels; ++c)
                    chunk.append(char(sources[c].nextByte()));
            if (file.write(chunk) != chunk.size())
                return false;
        }
        if (dataBytes & 1)
            return file.write(QByteArray(1, '\0')) == 1;
        return true;
    }
};
