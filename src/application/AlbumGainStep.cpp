// SPDX-License-Identifier: GPL-3.0-or-later
#include "application/AlbumGainStep.h"

#include "conversion/CodecRegistry.h"
#include "conversion/EncodeOperation.h"
#include "conversion/EncoderSettings.h"
#include "metadata/AudioMetadata.h"
#include "platform/ErrorLog.h"

void AlbumGainStep::clear()
{
    QMutexLocker locker(&_lock);
    _outputs.clear();
}

void AlbumGainStep::add(EncodeOperation &operation)
{
    const std::shared_ptr<AudioMetadata> record = operation.metadata();
    if (!record || !operation.loudnessMeter())
        return;
    Output output{
        {operation.inFilePath(), ReplayGainTags::albumKey(*record, operation.inFilePath()), operation.loudnessMeter()},
        operation.outFilePath(),
        LoudnessTagging::familyForCodec(CodecRegistry::outputCodec(operation.settings()->encoderType()))};
    QMutexLocker locker(&_lock);
    _outputs.push_back(std::move(output));
}

bool AlbumGainStep::isEmpty() const
{
    QMutexLocker locker(&_lock);
    return _outputs.empty();
}

long long AlbumGainStep::run(const TagFileUpdate::Options &options)
{
    std::vector<Output> outputs;
    {
        QMutexLocker locker(&_lock);
        outputs.swap(_outputs);
    }
    std::vector<LoudnessTagging::MeasuredTrack> tracks;
    tracks.reserve(outputs.size());
    for (const Output &output : outputs)
        tracks.push_back(output.track);
    const std::vector<ReplayGainValues> values = LoudnessTagging::albumValues(tracks);
    long long failed = 0;
    for (size_t i = 0; i < outputs.size(); ++i) {
        QString error;
        if (!LoudnessTagging::writeValues(outputs[i].path, values[i], outputs[i].family, options, &error)) {
            ErrorLog::logMessage(error);
            ++failed;
        }
    }
    return failed;
}
