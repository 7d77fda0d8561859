// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class AudioMetadata;

// What the audio file service reports about one file, gathered so
// that the rules turning it into record fields do not depend on how the
// service is reached.
struct AudioFileFacts {
    std::optional<QString> containerName; // the service's name for the container type
    std::optional<QString> formatName;    // its name for the format identifier and flags
    double sampleRate = 0;
    uint32_t channelsPerFrame = 0;
    uint32_t bitsPerChannel = 0;
    uint32_t formatID = 0; // four-character code, e.g. 'alac'
    uint32_t formatFlags = 0;
    double estimatedDuration = 0; // seconds
    long long bitrate = 0;        // bits per second
    uint32_t channelLayoutTag = 0;
    // Every user-data chunk type in the order the file reports them, with the
    // payloads of all chunks of that type in index order.
    std::vector<std::pair<uint32_t, QList<QByteArray>>> userDataChunks;
    // The information dictionary ("artist", "album", "tempo", ...).
    std::vector<std::pair<QString, QString>> infoDictionary;
};

// The tempo and key of the first track of a Standard MIDI File.
struct MIDITrackFacts {
    long long tempo = 0;
    QString key;
};

// Stream properties and tags read through the audio file service:
// the default reader for files the dispatch table does not name, and the
// stream properties of MP3, MP4, AIFF and WAVE files.
class AudioFileMetadataReader {
public:
    // Stream properties into an existing record; nothing when the service
    // cannot open the file.
    static void getAudioFileInfoFromFile(const QString &path, AudioMetadata &metadata);
    // Tags (info dictionary, Apple Loops chunks, MIDI chunks) into fields still absent.
    static void getAudioFileMetadataFromFile(const QString &path, AudioMetadata &metadata);

    // The rules of the two operations above on facts already gathered.
    static void addStreamFacts(const AudioFileFacts &facts, AudioMetadata &metadata);
    static void addTagFacts(const AudioFileFacts &facts, AudioMetadata &metadata);

    // The key/value pairs of an Apple Loops "uuid" chunk, or nullopt when the
    // chunk does not carry the Apple Loops identifier. Strings are read within
    // the chunk; a last string without its zero byte ends at the chunk's end.
    static std::optional<std::vector<std::pair<QString, QString>>> appleLoopsEntries(const QByteArray &chunk);

    // The chunk identifier as text: its four bytes in reading order, Latin-1.
    static QString stringFromOSType(uint32_t type);

    // The facts of a file opened read-only through the audio file
    // service; nullopt when it cannot be opened.
    static std::optional<AudioFileFacts> openAudioFile(const QString &path);
    // The tempo and key of the first track of a "midi" chunk parsed as a
    // Standard MIDI File; nullopt when parsing fails or there is no track.
    static std::optional<MIDITrackFacts> firstMIDITrack(const QByteArray &chunk);
};
