// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "metadata/AlbumArtwork.h"
#include "metadata/AudioMetadata.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

// Fixtures and the independent reader of the tag-writer tests: audio files
// made by the reference encoders at test time, tags read back (and seeded
// with other programs' keys) by mutagen through tests/tools/tagdump.py.
namespace TagWriterTest {

// The system's Python, which has mutagen (an interpreter earlier on PATH may not).
inline const QString python = QStringLiteral("/usr/bin/python3");

// ZELVANTO_SOURCE_DIR is a string literal set at build time and joined to the path by the
// compiler, so scripts are found whatever the working directory of the test is.
inline QString scriptPath(const char *name)
{
    return QStringLiteral(ZELVANTO_SOURCE_DIR "/tests/tools/") + QLatin1String(name);
}

// A script that fails or prints malformed JSON records a test failure but does not stop the
// caller, which then gets an empty object. Valid JSON whose top level is an array also gives an
// empty object, without a failure.
inline QJsonObject runJsonScript(const char *script, const QStringList &arguments)
{
    const TestSupport::ProcessResult result =
        TestSupport::runOrFail(python, QStringList{scriptPath(script)} + arguments);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(result.standardOutput, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << result.standardOutput.toStdString();
    return document.object();
}

inline QJsonObject dumpTags(const QString &kind, const QString &path)
{
    return runJsonScript("tagdump.py", {"dump", kind, path});
}

// Works on the file at `path` through the same script as dumpTags, but only the exit code is
// checked; what the script prints is dropped.
inline void seedTags(const QString &kind, const QString &path)
{
    TestSupport::runOrFail(python, {scriptPath("tagdump.py"), "seed", kind, path});
}

// A fifth of a second of stereo sine as a 16-bit WAVE file.
inline QString makeWave(const QString &folder)
{
    const QString path = folder + "/source.wav";
    TestSupport::runOrFail("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", "0.2", "sine", "440"});
    return path;
}

// Fills the placeholders in a copy of each argument, since replace() edits in place. With folder
// /t, makeMP3's "--quiet %in %out" becomes "--quiet /t/source.wav /t/file.mp3". The source tone is
// written into `folder`, replacing a source.wav already there.
inline QString encode(const QString &folder, const QString &program, const QStringList &arguments,
                      const QString &output)
{
    QStringList filled;
    for (const QString &argument : arguments)
        filled << QString(argument).replace("%in", makeWave(folder)).replace("%out", output);
    TestSupport::runOrFail(program, filled);
    // An exit code of 0 does not prove that the encoder wrote to the expected name, so the file is
    // checked too. The path is returned even when this fails.
    EXPECT_TRUE(QFile::exists(output)) << output.toStdString();
    return output;
}

// `extra` goes before the file names, as encoder options. The output name is fixed, so a test that
// needs two MP3 files at once needs two folders.
inline QString makeMP3(const QString &folder, const QStringList &extra = {})
{
    return encode(folder, "lame", QStringList{"--quiet"} + extra + QStringList{"%in", "%out"}, folder + "/file.mp3");
}

inline QString makeFLAC(const QString &folder)
{
    return encode(folder, "flac", {"-s", "-f", "%in", "-o", "%out"}, folder + "/file.flac");
}

inline QString makeOggVorbis(const QString &folder)
{
    return encode(folder, "oggenc", {"-Q", "%in", "-o", "%out"}, folder + "/file.ogg");
}

inline QString makeM4A(const QString &folder)
{
    // -y overwrites an existing output without asking, and ffmpeg picks the container from the
    // .m4a ending.
    return encode(folder, "ffmpeg", {"-loglevel", "error", "-y", "-i", "%in", "-c:a", "aac", "%out"},
                  folder + "/file.m4a");
}

inline QString makeWavPack(const QString &folder)
{
    return encode(folder, "wavpack", {"-q", "-y", "%in", "-o", "%out"}, folder + "/file.wv");
}

inline QByteArray encodedImage(int width, int height, const char *format)
{
    QImage image(width, height, QImage::Format_RGB32);
    // QImage leaves new pixels uninitialised, so without the fill the encoded bytes could differ
    // between runs.
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // save() returns false when Qt has no writer for `format`; the bytes returned are then not a
    // usable image.
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

inline std::shared_ptr<AlbumArtwork> artwork(int32_t type, const QString &filename, const QString &comments,
                                             const QByteArray &data)
{
    auto picture = std::make_shared<AlbumArtwork>();
    picture->setData(data);
    picture->setArtworkType(type);
    picture->setOriginalFilename(filename);
    picture->setComments(comments);
    return picture;
}

// The arguments the writers get besides the record.
inline const QString comment = QString::fromUtf8("The Comment \u2713");
inline const QString encodedBy = QStringLiteral("Test Encoder 1.0 via Zelvanto");

// Every editable field, with texts outside Latin-1 where a format can hold them.
inline std::unique_ptr<AudioMetadata> fullRecord()
{
    // Track 3 of 12 and disc 1 of 2 are four different numbers, so a writer that swaps a number
    // with its total, or track with disc, shows up on reading back.
    auto record = std::make_unique<AudioMetadata>();
    record->setTrackNumber(3);
    record->setTotalTracks(12);
    // U+2603 here and U+0151 in the composer lie outside Latin-1, while the accented letters in
    // the album and artist lie inside it, so both kinds of text get written.
    record->setTrackTitle(QString::fromUtf8("T\u00edtulo \u2603"));
    record->setAlbumTitle(QString::fromUtf8("Alb\u00fcm"));
    record->setTrackArtist(QString::fromUtf8("Art\u00edst"));
    record->setAlbumArtist(QStringLiteral("Album Artist"));
    record->setTrackComposer(QString::fromUtf8("Comp\u0151ser"));
    record->setTrackYear(1999);
    record->setTrackGenre(QStringLiteral("Jazz"));
    record->setTrackComment(QStringLiteral("the record's own comment, which writers do not read"));
    // Width and height differ, so exchanged dimensions can be noticed.
    record->setAlbumArtwork(artwork(3, "cover.png", "Front Cover", encodedImage(5, 4, "PNG")));
    record->setGrouping(QStringLiteral("Grouping"));
    record->setDiscNumber(1);
    record->setDiscTotal(2);
    record->setLyrics(QStringLiteral("Line one\nLine two"));
    record->setBpm(120);
    record->setPartOfACompilation(true);
    record->setTrackCopyright(QString::fromUtf8("\u00a9 2024 Label"));
    record->setISRC(QStringLiteral("USRC17607839"));
    record->setKey(QStringLiteral("D Minor"));
    return record;
}

// JSON has no type for raw bytes, so they travel as base64 text. A missing or non-string value
// gives an empty array.
inline QByteArray base64Bytes(const QJsonValue &value)
{
    return QByteArray::fromBase64(value.toString().toLatin1());
}

// A value that is not an array gives an empty list, even if it is a single string. Entries that
// are not strings become empty strings, so the count is kept.
inline QStringList jsonStrings(const QJsonValue &value)
{
    QStringList strings;
    for (const QJsonValue &entry : value.toArray())
        strings << entry.toString();
    return strings;
}

} // namespace TagWriterTest
