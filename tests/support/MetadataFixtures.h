// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Fixtures for the metadata reader tests: short audio made by the reference
// tools, tags written by independent tools, images, and byte builders.

#include "metadata/AudioMetadata.h"
#include "metadata/MetadataDescription.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

namespace MetadataFixtures {

inline QString mutagenScript()
{
    return QStringLiteral(ZELVANTO_SOURCE_DIR "/tests/tools/tag_with_mutagen.py");
}

// Writes tags with mutagen (see tag_with_mutagen.py for the JSON).
inline void tagWithMutagen(const QString &path, const QString &json)
{
    TestSupport::runOrFail(QStringLiteral("/usr/bin/python3"), {mutagenScript(), path, json});
}

// Half a second of a stereo 44.1 kHz 16-bit tone as WAVE.
inline QString makeWave(const QString &folder, const QString &name = QStringLiteral("tone.wav"),
                        const QStringList &format = {"-r", "44100", "-c", "2", "-b", "16"})
{
    QString path = folder + u'/' + name;
    QStringList arguments = {"-n"};
    arguments << format << path << QStringList{"synth", "0.5", "sine", "440"};
    TestSupport::runOrFail(QStringLiteral("sox"), arguments);
    return path;
}

inline QByteArray encodedImage(int width, int height, const char *format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

inline QString writeImage(const QString &folder, const QString &name, int width, int height, const char *format)
{
    QString path = folder + u'/' + name;
    TestSupport::writeFile(path, encodedImage(width, height, format));
    return path;
}

// The lines of describeMetadata, for comparing records field by field.
inline QStringList describedLines(const AudioMetadata &metadata)
{
    return describeMetadata(metadata).split(u'\n', Qt::SkipEmptyParts);
}

// Every expected "key: value" line is present; every key in `absent` has no line.
inline void expectFields(const AudioMetadata &metadata, const QStringList &expected, const QStringList &absent = {},
                         const QString &context = {})
{
    const QStringList lines = describedLines(metadata);
    for (const QString &line : expected)
        EXPECT_TRUE(lines.contains(line)) << context.toStdString() << ": missing \"" << line.toStdString() << "\" in\n"
                                          << lines.join(u'\n').toStdString();
    for (const QString &key : absent)
        for (const QString &line : lines)
            EXPECT_FALSE(line.startsWith(key + QStringLiteral(": ")))
                << context.toStdString() << ": unexpected \"" << line.toStdString() << "\"";
}

inline void appendLE(QByteArray &bytes, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes += char((value >> (8 * i)) & 0xFF);
}

inline void appendBE(QByteArray &bytes, uint64_t value, int size)
{
    for (int i = size - 1; i >= 0; --i)
        bytes += char((value >> (8 * i)) & 0xFF);
}

} // namespace MetadataFixtures
