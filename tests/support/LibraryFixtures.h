// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// Files of every format whose tags can be written, tagged the way a
// library tagger leaves them (two artists, MusicBrainz IDs, ReplayGain,
// label, a custom field, a front cover) by tests/tools/tag_fixture.py with
// mutagen, and read back by the same script.
namespace LibraryFixtures {

struct Format {
    const char *extension;
    // The reference encoder's command for IN and OUT (a short tone).
    QStringList (*command)(const QString &in, const QString &out);
};

inline const Format kFormats[] = {
    {"mp3",
     [](const QString &in, const QString &out) {
         return QStringList{"lame", "--quiet", in, out};
     }},
    {"flac",
     [](const QString &in, const QString &out) {
         return QStringList{"flac", "-s", in, "-o", out};
     }},
    {"oga", [](const QString &in, const QString &out) { return QStringList{"flac", "-s", "--ogg", in, "-o", out}; }},
    {"ogg",
     [](const QString &in, const QString &out) {
         return QStringList{"oggenc", "-Q", in, "-o", out};
     }},
    {"opus",
     [](const QString &in, const QString &out) {
         return QStringList{"opusenc", "--quiet", in, out};
     }},
    {"spx",
     [](const QString &in, const QString &out) {
         return QStringList{"speexenc", "-w", in, out};
     }},
    {"m4a",
     [](const QString &in, const QString &out) {
         return QStringList{"ffmpeg", "-loglevel", "error", "-i", in, "-c:a", "aac", "-b:a", "64k", out};
     }},
    {"wv",
     [](const QString &in, const QString &out) {
         return QStringList{"wavpack", "-q", in, "-o", out};
     }},
    {"mpc", [](const QString &in,
               const QString &out) { return QStringList{"mpcenc", "--silent", "--quality", "3", in, out}; }},
    {"tta",
     [](const QString &in, const QString &out) { return QStringList{"ffmpeg", "-loglevel", "error", "-i", in, out}; }},
};

inline QString script()
{
    return QStringLiteral(ZELVANTO_SOURCE_DIR "/tests/tools/tag_fixture.py");
}

inline QJsonObject readJson(const QString &command, const QString &path)
{
    const TestSupport::ProcessResult result = TestSupport::runOrFail("/usr/bin/python3", {script(), command, path});
    return QJsonDocument::fromJson(result.standardOutput).object();
}

// Every frame, item, atom or comment of the file's tag.
inline QJsonObject raw(const QString &path)
{
    return readJson("raw", path);
}

// The tag in Picard's vocabulary.
inline QJsonObject fields(const QString &path)
{
    return readJson("fields", path);
}

// A tagged file of the format in `folder`, made from a half-second tone.
inline QString make(const Format &format, const QString &folder, const QString &name = QStringLiteral("seeded"))
{
    const QString wave = folder + "/" + name + "-tone.wav";
    // Speex codes at most 32 kHz; every other encoder takes CD audio.
    const bool speex = QLatin1String(format.extension) == QLatin1String("spx");
    TestSupport::runOrFail("sox", {"-n", "-r", speex ? "16000" : "44100", "-b", "16", "-c", speex ? "1" : "2", wave,
                                   "synth", "0.5", "sine", "440"});
    const QString path = folder + "/" + name + "." + format.extension;
    const QStringList command = format.command(wave, path);
    TestSupport::runOrFail(command.front(), command.mid(1));
    TestSupport::runOrFail("/usr/bin/python3", {script(), "seed", path});
    return path;
}

inline std::string formatName(const ::testing::TestParamInfo<Format> &info)
{
    return info.param.extension;
}

} // namespace LibraryFixtures
