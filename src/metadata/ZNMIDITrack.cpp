// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/ZNMIDITrack.h"

#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/ZNException.h"

#include <cstdlib>

namespace {

// Reads big-endian bytes of a chunk; a read at the end throws, a skip past the
// end stops at the end.
class ChunkReader {
public:
    ChunkReader(const QByteArray &data, qsizetype position) : _data(data), _position(position) {}

    bool atEnd() const { return _position >= _data.size(); }
    qsizetype position() const { return _position; }
    void setPosition(qsizetype position) { _position = position; }
    // Throws unless `count` more bytes are there to read.
    void require(uint64_t count) const
    {
        if (atEnd() || count > uint64_t(_data.size() - _position))
            throw cutOff();
    }

    uint8_t peek() const
    {
        if (atEnd())
            throw cutOff();
        return uint8_t(_data[_position]);
    }
    uint8_t byte()
    {
        uint8_t b = peek();
        ++_position;
        return b;
    }
    // A variable-length quantity; values beyond 64 bits saturate.
    uint64_t variableLength()
    {
        uint64_t value = 0;
        for (;;) {
            const uint8_t b = byte();
            value = value > (UINT64_MAX >> 7) ? UINT64_MAX : (value << 7) | (b & 0x7F);
            if (!(b & 0x80))
                return value;
        }
    }
    void skip(uint64_t count)
    {
        const uint64_t left = atEnd() ? 0 : uint64_t(_data.size() - _position);
        _position += qsizetype(std::min(count, left));
    }

private:
    static ZNException cutOff()
    {
        return ZNException(ZNException::IllegalInput,
                           localizedString("The MIDI track ends inside an event.", "Exceptions"));
    }

    const QByteArray &_data;
    qsizetype _position;
};

// Tonics by number of sharps or flats. A minor key is the relative minor of
// the major key with the same signature: one flat is F major or D minor.
constexpr const char *sharpMajorKeys[] = {"C", "G", "D", "A", "E", "B", "F#", "C#", "G#", "D#", "A#"};
constexpr const char *flatMajorKeys[] = {"C", "F", "Bb", "Eb", "Ab", "Db", "Gb", "Cb", "Fb", "Bbb", "Ebb"};
constexpr const char *sharpMinorKeys[] = {"A", "E", "B", "F#", "C#", "G#", "D#", "A#", "E#", "B#", "F##"};
constexpr const char *flatMinorKeys[] = {"A", "D", "G", "C", "F", "Bb", "Eb", "Ab", "Db", "Gb", "Cb"};

} // namespace

std::unique_ptr<ZNMIDITrack> ZNMIDITrack::create(const QByteArray &data)
{
    std::unique_ptr<ZNMIDITrack> track(new ZNMIDITrack);
    if (data.isEmpty())
        return track;
    if (!data.startsWith("MTrk"))
        return nullptr;
    track->readEvents(data);
    return track;
}

void ZNMIDITrack::readEvents(const QByteArray &data)
{
    ChunkReader reader(data, 8);
    uint8_t runningStatus = 0;
    while (!reader.atEnd()) {
        reader.variableLength(); // delta time
        uint8_t status = reader.peek();
        if (status & 0x80)
            reader.byte();
        else
            status = runningStatus;
        runningStatus = status;

        if (status == 0xF0) {
            reader.skip(reader.variableLength());
        } else if (status == 0xFF) {
            const uint8_t type = reader.byte();
            const uint64_t length = reader.variableLength();
            const qsizetype start = reader.position();
            // Events too short for their fields are ignored rather than read
            // into the next event.
            if (type == 0x51 && length >= 3) {
                reader.require(3);
                uint32_t microseconds = 0;
                for (int i = 0; i < 3; ++i)
                    microseconds = (microseconds << 8) | reader.byte();
                if (microseconds != 0)
                    _bpm = 60000000u / microseconds;
            } else if (type == 0x59 && length >= 2) {
                reader.require(2);
                const int sharps = int8_t(reader.byte());
                const uint8_t mode = reader.byte();
                const int count = std::abs(sharps);
                if (count <= 10) {
                    const char *tonic = mode == 0 ? (sharps >= 0 ? sharpMajorKeys[count] : flatMajorKeys[count])
                                                  : (sharps >= 0 ? sharpMinorKeys[count] : flatMinorKeys[count]);
                    _key = formatString(mode == 0 ? "%s Major" : "%s Minor", {tonic});
                }
            }
            reader.setPosition(start);
            reader.skip(length);
        } else {
            switch (status & 0xF0) {
            case 0x80:
            case 0x90:
            case 0xA0:
            case 0xB0:
            case 0xE0:
                reader.skip(2);
                break;
            case 0xC0:
            case 0xD0:
                reader.skip(1);
                break;
            default: // 0xF1-0xFE, and running status 0 before any status byte
                break;
            }
        }
    }
}
