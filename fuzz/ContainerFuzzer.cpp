// SPDX-License-Identifier: GPL-3.0-or-later
// The container walkers: the RIFF, AIFF and CAF chunk walker with every
// question it answers, and the DSD container reader (DSF, DSDIFF), on the
// same bytes.
#include "FuzzSupport.h"

#include "audio/AudioChunkWalker.h"
#include "metadata/DSDContainerReader.h"
#include "platform/ErrorLog.h"
#include "platform/ZNException.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = FuzzSupport::writeInput(data, size, "bin");
    try {
        AudioChunkWalker walker(path);
        walker.dataFormat();
        walker.channelLayout();
        walker.cafInformation();
        walker.audioDataSize();
        walker.declaredAudioDataSize();
        walker.packetTableValidFrames();
        for (const AudioChunkWalker::Chunk &chunk : walker.chunks()) {
            walker.isStructureChunk(chunk.id);
            walker.readPayload(chunk);
        }
        DSDContainerReader::read(path);
    } catch (const ZNException &) {
    }
    ErrorLog::shared().clear();
    return 0;
}
