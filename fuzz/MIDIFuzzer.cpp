// SPDX-License-Identifier: GPL-3.0-or-later
// The MIDI parser on any bytes: the header, every track and their tempo and
// key. A track cut inside an event throws; nothing else may go wrong.
#include "metadata/ZNMIDIParser.h"
#include "platform/ZNException.h"

#include <QByteArray>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        std::unique_ptr<ZNMIDIParser> parser =
            ZNMIDIParser::create(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
        if (parser)
            for (const auto &track : parser->tracks()) {
                track->bpm();
                track->key();
            }
    } catch (const ZNException &) {
    }
    return 0;
}
