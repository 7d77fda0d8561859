// SPDX-License-Identifier: GPL-3.0-or-later
#include "MonkeysAudioCompressor.h"

#include "MonkeysAudioFileWriter.h"
#include "MonkeysAudioFrameEncoder.h"

#include <algorithm>

namespace {

// Space for this many seek entries is the most reserved up front, whatever
// length is announced; more frames only cost a move at the end.
constexpr uint64_t kMostReservedFrames = 1 << 16;

// start checks this before it computes anything, because the block size that start, encodeFrame
// and finish divide by comes from these values.
bool supported(const MonkeysAudioWaveFormat &format)
{
    return (format.channels == 1 || format.channels == 2) &&
           (format.bitsPerSample == 8 || format.bitsPerSample == 16 || format.bitsPerSample == 24) &&
           format.sampleRate > 0;
}

} // namespace

// The constructor and destructor are defined here because the header only forward-declares the
// encoder and the writer, and unique_ptr needs their complete types to delete them.
MonkeysAudioCompressor::MonkeysAudioCompressor() = default;

MonkeysAudioCompressor::~MonkeysAudioCompressor() = default;

// Records the first error, which the public calls then return again from the Failed state. The
// text is copied before the writer discards its file, as it may belong to the writer. The writer
// is still null when the format or level is refused. The encoder is gone afterwards, so callers
// must return at once.
MonkeysAudioCompressor::Error MonkeysAudioCompressor::fail(Error error, const QString &text)
{
    state_ = State::Failed;
    error_ = error;
    errorText_ = text;
    if (writer_)
        writer_->discard();
    pending_ = {};
    encoder_.reset();
    return error;
}

// Needs an existing writer. It separates the size limit from other write errors.
MonkeysAudioCompressor::Error MonkeysAudioCompressor::writerFailed()
{
    return fail(writer_->tooLarge() ? Error::FileTooLarge : Error::WriteFailed, writer_->errorText());
}

MonkeysAudioCompressor::Error MonkeysAudioCompressor::start(const QString &path, const MonkeysAudioWaveFormat &format,
                                                            int64_t expectedBytes, int level)
{
    // An object writes one file: a second start is refused even after a successful finish.
    if (state_ != State::Idle)
        return state_ == State::Failed ? error_ : Error::InvalidState;
    if (!supported(format))
        return fail(Error::UnsupportedFormat, QString("Monkey's Audio takes 1 or 2 channels of 8, 16 or 24 bits, not "
                                                      "%1 channels of %2 bits at %3 Hz")
                                                  .arg(format.channels)
                                                  .arg(format.bitsPerSample)
                                                  .arg(format.sampleRate));
    const std::optional<MonkeysAudioCompressionLevel> chosen = MonkeysAudioLevels::fromNumber(level);
    if (!chosen)
        return fail(Error::UnsupportedLevel, QString("%1 is not a Monkey's Audio compression level").arg(level));

    format_ = format;
    level_ = *chosen;
    // The level is lowered before the frame length is looked up, so such a file also gets level
    // 4000's 294912 blocks per frame instead of 1179648.
    if (level_ == MonkeysAudioCompressionLevel::Insane && format.channels == 2 && format.bitsPerSample == 24)
        level_ = MonkeysAudioCompressionLevel::ExtraHigh;
    blocksPerFrame_ = blocksPerFrameOverride_ ? blocksPerFrameOverride_ : MonkeysAudioLevels::blocksPerFrame(level_);
    frameBytes_ = size_t(blocksPerFrame_) * format.blockAlign();

    uint64_t expectedFrames = 0;
    if (expectedBytes > 0) {
        // Both divisions round up. With 4-byte blocks at level 2000, 1000000 bytes are 250000
        // blocks and so 4 frames of 73728. An unknown length (-1) or 0 reserves nothing.
        const uint64_t blocks = (uint64_t(expectedBytes) + format.blockAlign() - 1) / format.blockAlign();
        expectedFrames = std::min((blocks + blocksPerFrame_ - 1) / blocksPerFrame_, kMostReservedFrames);
    }

    writer_ = std::make_unique<MonkeysAudioFileWriter>();
    if (!writer_->open(path, uint32_t(expectedFrames)))
        return fail(Error::CannotCreateFile, writer_->errorText());
    encoder_ = std::make_unique<MonkeysAudioFrameEncoder>(format_, level_);
    pending_.reserve(frameBytes_);
    totalBytes_ = 0;
    state_ = State::Running;
    return Error::None;
}

MonkeysAudioCompressor::Error MonkeysAudioCompressor::encodeFrame(std::span<const uint8_t> pcm)
{
    // The encoder's count runs on across frames, so only a change during this call shows that this
    // frame diverges. The test comes before appendFrame, which keeps such a frame out of the file.
    const uint64_t divergentBefore = encoder_->divergentBlocks();
    const std::span<const uint8_t> frame = encoder_->encodeFrame(pcm);
    if (level_ == MonkeysAudioCompressionLevel::Insane && encoder_->divergentBlocks() != divergentBefore)
        return fail(Error::UnportableStream,
                    QString("Frame %1 needs arithmetic at level 5000 that decoders do not share; level 4000 can "
                            "store it")
                        .arg(writer_->frameCount()));
    if (!writer_->appendFrame(frame))
        return writerFailed();
    // Overwritten by each frame, so finish finds the final frame's length here: 28816 blocks for
    // 250000 blocks in frames of 73728.
    lastFrameBlocks_ = uint32_t(pcm.size() / format_.blockAlign());
    return Error::None;
}

MonkeysAudioCompressor::Error MonkeysAudioCompressor::addData(std::span<const uint8_t> pcm)
{
    if (state_ != State::Running)
        return state_ == State::Failed ? error_ : Error::InvalidState;
    totalBytes_ += pcm.size();
    while (!pcm.empty()) {
        // With nothing pending, a full frame is encoded straight from the caller's data without a
        // copy. With frames of 294912 bytes, a call with 300000 bytes encodes one frame and keeps
        // 5088; the next such call first tops those up with 289824 bytes, encodes, and keeps
        // 10176.
        if (pending_.empty() && pcm.size() >= frameBytes_) {
            if (const Error error = encodeFrame(pcm.first(frameBytes_)); error != Error::None)
                return error;
            pcm = pcm.subspan(frameBytes_);
            continue;
        }
        const size_t piece = std::min(pcm.size(), frameBytes_ - pending_.size());
        pending_.insert(pending_.end(), pcm.begin(), pcm.begin() + piece);
        pcm = pcm.subspan(piece);
        if (pending_.size() == frameBytes_) {
            if (const Error error = encodeFrame(pending_); error != Error::None)
                return error;
            // Clearing keeps the capacity, so the next frame fills the same memory.
            pending_.clear();
        }
    }
    return Error::None;
}

MonkeysAudioCompressor::Error MonkeysAudioCompressor::finish()
{
    if (state_ != State::Running)
        return state_ == State::Failed ? error_ : Error::InvalidState;
    // A frame is a whole number of blocks, so a partial block can only sit in pending_. Without
    // this test the division in encodeFrame would drop it from the block count.
    if (pending_.size() % format_.blockAlign() != 0)
        return fail(Error::IncompleteBlock, QString("The audio ends %1 bytes into a block of %2 bytes")
                                                .arg(pending_.size() % format_.blockAlign())
                                                .arg(format_.blockAlign()));
    // Nothing is pending when the audio fills its frames exactly; the last full frame is then the
    // final one.
    if (!pending_.empty()) {
        if (const Error error = encodeFrame(pending_); error != Error::None)
            return error;
        pending_.clear();
    }
    // Tested after the flush above, so audio shorter than one frame still counts.
    if (writer_->frameCount() == 0)
        return fail(Error::NoAudio, "A Monkey's Audio file cannot be empty: no audio was given");

    MonkeysAudioFileWriter::StreamInfo info;
    info.format = format_;
    info.level = uint16_t(level_);
    info.blocksPerFrame = blocksPerFrame_;
    info.finalFrameBlocks = lastFrameBlocks_;
    info.pcmBytes = totalBytes_;
    if (!writer_->finish(info))
        return writerFailed();
    state_ = State::Finished;
    pending_ = {};
    encoder_.reset();
    return Error::None;
}
