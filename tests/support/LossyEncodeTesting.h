// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EncodeTesting.h"
#include "TestSupport.h"

#include "conversion/EncodeOperation.h"
#include "conversion/EncoderSettings.h"
#include "conversion/ZNDecoder.h"
#include "metadata/AlbumArtwork.h"
#include "metadata/AudioMetadata.h"
#include "platform/ErrorLog.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

#include <csignal>
#include <sys/resource.h>

// The fixture of the MP3 and Vorbis encode tests: sources made by sox, the
// operation run to its end, and the independent readers (ffprobe, ffmpeg,
// sox, mutagen) that judge the output.
namespace LossyEncodeTesting {

using namespace EncodeTesting;

class LossyEncode : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = TestSupport::makeTemporaryFolder("lossy-encode");
        out = folder + "/out";
        QDir().mkpath(out);
        resetEncodeDefaults(out);
        UserDefaults &defaults = UserDefaults::standardUserDefaults();
        defaults.setArgumentValue("writeMP3ID3v2Tag", true);
        defaults.setArgumentValue("writeMP3ID3v1Tag", false);
        defaults.setArgumentValue("writeMP3ApeTag", false);
        defaults.setArgumentValue("WriteMP3ID3v2TagVersion", 2);
    }

    // A WAVE of one tone on every channel at half scale; 0 seconds gives an
    // empty file.
    QString makeSource(const QString &name, int rate, int bits, int channels, double seconds, int frequency = 440)
    {
        const QString path = folder + "/" + name;
        QStringList args = {
            "-n", "-r", QString::number(rate), "-b", QString::number(bits), "-c", QString::number(channels), path};
        if (seconds > 0)
            args << "synth" << QString::number(seconds) << "sine" << QString::number(frequency) << "vol"
                 << "0.5";
        else
            args << "trim"
                 << "0"
                 << "0";
        TestSupport::runOrFail("sox", args);
        return path;
    }

    template <typename Operation>
    std::shared_ptr<Operation> encode(const QString &source, std::shared_ptr<EncoderSettings> settings,
                                      std::shared_ptr<AudioMetadata> record = nullptr)
    {
        auto op = std::make_shared<Operation>(source, source);
        op->setSettings(std::move(settings));
        op->setDelegate(&delegate);
        op->setMetadata(record ? record : std::make_shared<AudioMetadata>());
        EXPECT_TRUE(runToEnd(*op));
        return op;
    }

    // Starts a long encode, cancels it once progress shows, and waits.
    template <typename Operation>
    std::shared_ptr<Operation> encodeAndCancel(const QString &source, std::shared_ptr<EncoderSettings> settings)
    {
        auto op = std::make_shared<Operation>(source, source);
        op->setSettings(std::move(settings));
        op->setDelegate(&delegate);
        op->setMetadata(std::make_shared<AudioMetadata>());
        op->start();
        TestSupport::spinUntil([&] { return op->currentFrame() > 0 || op->isFinished(); });
        op->cancel();
        TestSupport::spinUntil([&] { return op->isFinished(); });
        return op;
    }

    QString folder;
    QString out;
    TestDelegate delegate;
};

inline qsizetype logSize()
{
    return ErrorLog::shared().errorLog().size();
}

inline QStringList logSince(qsizetype first)
{
    QStringList messages;
    for (const auto &entry : ErrorLog::shared().errorLog().mid(first))
        messages << entry.log;
    return messages;
}

inline QJsonObject ffprobe(const QString &path)
{
    auto result = TestSupport::runOrFail("ffprobe", {"-v", "error", "-show_entries",
                                                     "stream=codec_name,sample_rate,channels:format=duration", "-of",
                                                     "json", path});
    return QJsonDocument::fromJson(result.standardOutput).object();
}

inline QJsonObject firstStream(const QJsonObject &probe)
{
    return probe.value("streams").toArray().at(0).toObject();
}

inline double probedDuration(const QJsonObject &probe)
{
    return probe.value("format").toObject().value("duration").toString().toDouble();
}

// Frames ffmpeg decodes from a file (as 16-bit samples of `channels`).
inline int64_t decodedFrames(const QString &path, int channels)
{
    auto result = TestSupport::run("ffmpeg", {"-v", "error", "-nostdin", "-i", path, "-f", "s16le", "-"});
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    return result.standardOutput.size() / (2 * channels);
}

struct Level {
    double rms = 0;
    int frequency = 0;
};

// sox's RMS amplitude and rough frequency of the first channel of a file
// (every channel of the sources carries the same tone); a compressed file is
// decoded by ffmpeg first.
inline Level soundLevel(const QString &path, const QString &scratch)
{
    QString wave = path;
    if (!path.endsWith(".wav")) {
        wave = scratch;
        QFile::remove(wave);
        TestSupport::runOrFail("ffmpeg", {"-v", "error", "-nostdin", "-y", "-i", path, wave});
    }
    auto stat = TestSupport::run("sox", {wave, "-n", "remix", "1", "stat"});
    Level level;
    for (const QByteArray &line : stat.standardError.split('\n')) {
        if (line.startsWith("RMS     amplitude:"))
            level.rms = line.mid(18).trimmed().toDouble();
        if (line.startsWith("Rough   frequency:"))
            level.frequency = line.mid(18).trimmed().toInt();
    }
    return level;
}

// mutagen's reading of one tag kind (id3v2, id3v1, ape, ogg) through
// tests/tools/tagdump.py.
inline QJsonObject dumpTags(const QString &kind, const QString &path)
{
    auto result = TestSupport::runOrFail(
        "/usr/bin/python3", {QString(ZELVANTO_SOURCE_DIR) + "/tests/tools/tagdump.py", "dump", kind, path});
    return QJsonDocument::fromJson(result.standardOutput).object();
}

inline void seedTags(const QString &kind, const QString &path)
{
    TestSupport::runOrFail("/usr/bin/python3",
                           {QString(ZELVANTO_SOURCE_DIR) + "/tests/tools/tagdump.py", "seed", kind, path});
}

// A one-pixel PNG.
inline QByteArray pngBytes()
{
    return QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
}

// A record with text that Latin-1 can hold in some fields and cannot in the
// title, numbers, a comment and a front cover.
inline std::shared_ptr<AudioMetadata> taggedRecord()
{
    auto record = std::make_shared<AudioMetadata>();
    record->setTrackTitle(QString::fromUtf8("Snow \u2603 Tïtle"));
    record->setTrackArtist(QString::fromUtf8("Ærtist"));
    record->setAlbumTitle("Album");
    record->setTrackNumber(3);
    record->setTotalTracks(12);
    record->setTrackYear(1999);
    record->setTrackGenre("Rock");
    record->setTrackComment("A comment");
    auto art = std::make_shared<AlbumArtwork>();
    art->setData(pngBytes());
    record->setAlbumArtwork(art);
    return record;
}

// Limits the size of files this process writes while it lives, as a full
// disk would; writes past the limit fail with EFBIG instead of a signal.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &_saved);
        _savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = _saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &_saved);
        std::signal(SIGXFSZ, _savedHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit _saved{};
    void (*_savedHandler)(int) = nullptr;
};

// A decoder whose format has no bytes per frame, which no real decoder
// publishes; for the refusal before any frame count is derived.
class ZeroBytesPerFrameDecoder : public ZNDecoder {
public:
    ZeroBytesPerFrameDecoder() : ZNDecoder("zero.wav")
    {
        _decodeFormat.mSampleRate = 44100;
        _decodeFormat.mChannelsPerFrame = 2;
        _decodeFormat.mBitsPerChannel = 16;
        _decodeFormat.mBytesPerFrame = 0;
    }
    const char *decoderName() const override { return "ZeroBytesPerFrameDecoder"; }
    int64_t totalFrames() const override { return 1000; }

protected:
    bool open() override { return true; }
};

} // namespace LossyEncodeTesting
