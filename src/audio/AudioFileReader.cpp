// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/AudioFileReader.h"

#include <algorithm>

// Holds the codec-independent half of reading an audio file, between a subclass's library and the
// chunk walker. A subclass first fixes the data format with setDataFormat(), then the layout, and
// last calls finishDescription(), because the later steps read the channel count, rate and
// duration left by the earlier ones. Afterwards read() cuts a request down to whole frames that
// fit the caller's buffer and passes it to the subclass's readFrames() at the client width.
// User-data questions bypass the codec and go to the walker's chunk list, with structure chunks
// filtered out.
AudioFileReader::AudioFileReader(QString path, std::unique_ptr<AudioChunkWalker> walker)
    : _path(std::move(path)), _walker(std::move(walker))
{
}

AudioFileReader::~AudioFileReader() = default;

AudioChannelLayoutPtr AudioFileReader::channelLayout() const
{
    return copyChannelLayout(_channelLayout.get());
}

void AudioFileReader::setLayoutFromFileOrChannelCount(AudioChannelLayoutPtr fromCodec)
{
    // The file's own layout wins, then the codec's, then one made from the channel count. That
    // last step reads _dataFormat, so setDataFormat() has to run before this.
    _channelLayout = _walker->channelLayout();
    if (!_channelLayout)
        _channelLayout = std::move(fromCodec);
    if (!_channelLayout)
        _channelLayout = channelLayoutForChannelCount(_dataFormat.mChannelsPerFrame);
}

void AudioFileReader::setDataFormat(const AudioStreamBasicDescription &delivered)
{
    _dataFormat = delivered;
    std::optional<AudioStreamBasicDescription> described = _walker->dataFormat();
    // Channel count and rate must both match exactly. If the header says 2 channels and the
    // library delivers 1, the delivered description stays, since the client format is built from
    // it.
    if (!described || described->mChannelsPerFrame != delivered.mChannelsPerFrame ||
        described->mSampleRate != delivered.mSampleRate)
        return;
    _dataFormat = *described;
    // The depth of Apple Lossless comes from the codec's own configuration.
    if (_dataFormat.mFormatID == kAudioFormatAppleLossless)
        _dataFormat.mFormatFlags = delivered.mFormatFlags;
}

void AudioFileReader::finishDescription()
{
    // Inserting replaces an equal key, so the CAF entries override what is already in the
    // dictionary, and the computed duration below overrides a stored one.
    for (const auto &[key, value] : _walker->cafInformation())
        _infoDictionary.insert(key, value);
    _infoDictionary.insert("approximate duration in seconds", QString::number(_estimatedDuration, 'f', 3));

    _clientFormat = {};
    _clientFormat.mSampleRate = _dataFormat.mSampleRate;
    _clientFormat.mFormatID = kAudioFormatLinearPCM;
    _clientFormat.mFormatFlags = kDecoderOutputFormatFlags;
    _clientFormat.mFramesPerPacket = 1;
    _clientFormat.mChannelsPerFrame = _dataFormat.mChannelsPerFrame;
    _clientFormat.mBitsPerChannel = naturalClientBits();
    // Packed frames: 24 bits in stereo give 24 / 8 * 2 = 6 bytes, for frame and packet alike, as a
    // packet is one frame.
    _clientFormat.mBytesPerFrame = _clientFormat.mBytesPerPacket =
        _clientFormat.mBitsPerChannel / 8 * _clientFormat.mChannelsPerFrame;
}

uint32_t AudioFileReader::naturalClientBits() const
{
    // Rounds the depth up to whole bytes: 20 gives 27 / 8 = 3 bytes, so 24 bits, while 16 stays
    // 16.
    if (_dataFormat.mFormatID == kAudioFormatAppleLossless)
        return (appleLosslessSourceBits(_dataFormat.mFormatFlags) + 7) / 8 * 8;
    // Tests for linear PCM alone, so 32-bit float also yields 32; a width such as 12 or 64, or a
    // compressed format, falls through to 16.
    const bool isInteger = _dataFormat.mFormatID == kAudioFormatLinearPCM;
    const uint32_t bits = _dataFormat.mBitsPerChannel;
    if (isInteger && (bits == 8 || bits == 16 || bits == 24 || bits == 32))
        return bits;
    return 16;
}

std::vector<uint32_t> AudioFileReader::userDataIDs() const
{
    std::vector<uint32_t> ids;
    for (const AudioChunkWalker::Chunk &chunk : _walker->chunks())
        if (!_walker->isStructureChunk(chunk.id) && std::find(ids.begin(), ids.end(), chunk.id) == ids.end())
            ids.push_back(chunk.id);
    return ids;
}

uint32_t AudioFileReader::userDataCount(uint32_t id) const
{
    if (_walker->isStructureChunk(id))
        return 0;
    return uint32_t(std::count_if(_walker->chunks().begin(), _walker->chunks().end(),
                                  [id](const AudioChunkWalker::Chunk &chunk) { return chunk.id == id; }));
}

const AudioChunkWalker::Chunk *AudioFileReader::userDataChunk(uint32_t id, uint32_t index) const
{
    if (_walker->isStructureChunk(id))
        return nullptr;
    // The index counts down only on chunks whose id matches, because && skips the decrement for
    // the others. With ids A, B, A and index 1, the second A is returned.
    for (const AudioChunkWalker::Chunk &chunk : _walker->chunks())
        if (chunk.id == id && index-- == 0)
            return &chunk;
    return nullptr;
}

std::optional<int64_t> AudioFileReader::userDataSize(uint32_t id, uint32_t index) const
{
    // This is the declared size, so a cut or oversized chunk has a size here although userData()
    // returns nothing for it.
    if (const AudioChunkWalker::Chunk *chunk = userDataChunk(id, index))
        return chunk->size;
    return std::nullopt;
}

std::optional<QByteArray> AudioFileReader::userData(uint32_t id, uint32_t index) const
{
    if (const AudioChunkWalker::Chunk *chunk = userDataChunk(id, index))
        return _walker->readPayload(*chunk);
    return std::nullopt;
}

OSStatus AudioFileReader::setClientDataFormat(const AudioStreamBasicDescription &format)
{
    const uint32_t bits = format.mBitsPerChannel;
    const bool supportedWidth = bits == 8 || bits == 16 || bits == 24 || bits == 32;
    // A mismatch in a single field refuses the format and leaves the previous client format in
    // force.
    if (format.mFormatID != kAudioFormatLinearPCM || format.mFormatFlags != kDecoderOutputFormatFlags ||
        !supportedWidth || format.mChannelsPerFrame != _dataFormat.mChannelsPerFrame ||
        format.mSampleRate != _dataFormat.mSampleRate || format.mFramesPerPacket != 1 ||
        format.mBytesPerFrame != bits / 8 * format.mChannelsPerFrame || format.mBytesPerPacket != format.mBytesPerFrame)
        return kAudioConverterErr_FormatNotSupported;
    _clientFormat = format;
    return 0;
}

OSStatus AudioFileReader::read(uint32_t &ioNumberFrames, AudioBufferList *ioData)
{
    // The check for zero bytes per frame also protects the division below.
    if (!ioData || ioData->mNumberBuffers < 1 || !ioData->mBuffers[0].mData || _clientFormat.mBytesPerFrame == 0) {
        ioNumberFrames = 0;
        return kAudioFileUnspecifiedError;
    }
    AudioBuffer &buffer = ioData->mBuffers[0];
    // Rounds down to whole frames: a 10-byte buffer with 4-byte frames takes 2.
    const uint32_t frames = std::min(ioNumberFrames, buffer.mDataByteSize / _clientFormat.mBytesPerFrame);
    uint32_t framesRead = 0;
    OSStatus status =
        frames ? readFrames(static_cast<uint8_t *>(buffer.mData), frames, _clientFormat.mBitsPerChannel, framesRead)
               : 0;
    // Set whatever the status is, so frames decoded ahead of an error are still reported.
    ioNumberFrames = framesRead;
    buffer.mDataByteSize = framesRead * _clientFormat.mBytesPerFrame;
    buffer.mNumberChannels = _clientFormat.mChannelsPerFrame;
    return status;
}

int64_t AudioFileReader::packetsToFrames(int64_t packets, uint32_t framesPerPacket)
{
    // A size no file can have still declares more than any file holds.
    if (framesPerPacket && packets > INT64_MAX / int64_t(framesPerPacket))
        return INT64_MAX;
    return packets * int64_t(framesPerPacket);
}

int64_t AudioFileReader::declaredFrames() const
{
    // The division drops a trailing partial packet: 1003 bytes in 4-byte packets count as 250.
    // Formats with variable packet sizes have 0 bytes per packet and end at -1.
    const int64_t declaredBytes = walker().declaredAudioDataSize();
    if (declaredBytes >= 0 && _dataFormat.mBytesPerPacket > 0 && _dataFormat.mFramesPerPacket > 0)
        return packetsToFrames(declaredBytes / _dataFormat.mBytesPerPacket, _dataFormat.mFramesPerPacket);
    return -1;
}
