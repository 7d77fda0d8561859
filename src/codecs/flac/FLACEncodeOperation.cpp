// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/flac/FLACEncodeOperation.h"

#include "audio/SampleConversion.h"
#include "codecs/flac/FLACDecoder.h"
#include "conversion/EncoderSettings.h"
#include "conversion/ZNDecoder.h"
#include "metadata/AudioMetadata.h"
#include "metadata/XiphCommentWriter.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "platform/ZNException.h"

#include <QCoreApplication>
#include <QFile>

#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

// Exported by libFLAC but declared only in its private headers; the
// uncompressed mode needs them.
extern "C" {
// Like libFLAC's other encoder settings, these three take effect only before the encoder is
// initialised; afterwards they return false. Passing true removes that kind of subframe from the
// encoder's choice.
FLAC__bool FLAC__stream_encoder_disable_constant_subframes(FLAC__StreamEncoder *encoder, FLAC__bool value);
FLAC__bool FLAC__stream_encoder_disable_fixed_subframes(FLAC__StreamEncoder *encoder, FLAC__bool value);
FLAC__bool FLAC__stream_encoder_disable_verbatim_subframes(FLAC__StreamEncoder *encoder, FLAC__bool value);
}

namespace {

[[noreturn]] void raise(const char *text, std::initializer_list<FormatArgument> arguments = {})
{
    throw ZNException::internalInconsistency(formatString(localizedString(text, "Exceptions"), arguments));
}

// Used for sample widths the encoder cannot take, so the exception is marked as the input's fault,
// unlike raise(), which reports an internal failure.
[[noreturn]] void raiseIllegalInput(const char *text, uint32_t bits)
{
    throw ZNException(ZNException::IllegalInput, formatString(localizedString(text, "Exceptions"), {bits}));
}

} // namespace

// During destruction the virtual call resolves to this class's releaseCodec(), not to an override
// in a derived class.
FLACEncodeOperation::~FLACEncodeOperation()
{
    releaseCodec();
}

// Given to planConversion() as a function, so that the plan and the decoder share one channel
// table.
uint32_t FLACEncodeOperation::flacLayoutTagForChannels(uint32_t channels)
{
    return FLACDecoder::channelLayoutForChannelCount(channels)->mChannelLayoutTag;
}

void FLACEncodeOperation::raiseWithState(const char *text) const
{
    // Saved first, because the calls below may overwrite errno.
    const int error = errno;
    QString state = FLAC__stream_encoder_get_resolved_state_string(flac.get());
    // libFLAC writes the file itself; a failed write leaves its reason in errno.
    const FLAC__StreamEncoderState code = FLAC__stream_encoder_get_state(flac.get());
    // errno says something useful only when the stream itself failed; in other states it may be
    // left over from an unrelated call.
    if ((code == FLAC__STREAM_ENCODER_CLIENT_ERROR || code == FLAC__STREAM_ENCODER_IO_ERROR) && error != 0)
        state += ": " + QString::fromLocal8Bit(std::strerror(error));
    raise(text, {state});
}

// Runs the whole conversion: plan the target format, configure libFLAC, create the file, feed the
// chunks, finish. The order is fixed, since libFLAC takes its settings and metadata blocks only
// before initialiseEncoder() and writes the blocks during that call. Failures are raised as
// exceptions.
void FLACEncodeOperation::encode(ZNDecoder &decoder)
{
    const AudioStreamBasicDescription source = decoder.decodeFormat();
    if (source.mBitsPerChannel != 8 && source.mBitsPerChannel != 16 && source.mBitsPerChannel != 24)
        raiseIllegalInput("FLAC does not suport %u bit input files.", source.mBitsPerChannel);

    ConversionTarget target = planConversion(decoder, &FLACEncodeOperation::flacLayoutTagForChannels);
    // Despite the member's name this is the planned output width, which may differ from the
    // source's; encodeChunk() unpacks the converted samples with it.
    sourceBitsPerChannel = target.bitsPerChannel;
    sourceSampleRate = target.sampleRate;

    std::vector<uint8_t> chunkBuffer;
    try {
        // The size is in bytes: 65536 for 16-bit sources and 32768 for 8 and 24 bits.
        chunkBuffer.resize(source.mBitsPerChannel == 16 ? 65536 : 32768);
    } catch (const std::bad_alloc &) {
        raise("Could Not Allocate Buffer.");
    }

    flac.reset(FLAC__stream_encoder_new());
    if (!flac)
        raise("FLAC__stream_encoder_new Failed.");
    // The cast drops any fraction of the rate, as libFLAC takes whole hertz.
    if (!FLAC__stream_encoder_set_sample_rate(flac.get(), unsigned(target.sampleRate)))
        raiseWithState("FLAC__stream_encoder_set_sample_rate Failed: %s");
    if (!FLAC__stream_encoder_set_bits_per_sample(flac.get(), target.bitsPerChannel))
        raiseWithState("FLAC__stream_encoder_set_bits_per_sample Failed: %s");
    if (!FLAC__stream_encoder_set_channels(flac.get(), target.channels))
        raiseWithState("FLAC__stream_encoder_set_channels Failed: %s");
    // An estimate of 0 tells libFLAC that the length is unknown, which covers both an empty and a
    // negative totalFrames().
    if (totalFrames() >= 1) {
        if (!FLAC__stream_encoder_set_total_samples_estimate(flac.get(), FLAC__uint64(totalFrames())))
            raiseWithState("FLAC__stream_encoder_set_total_samples_estimate failed: %s");
    } else {
        FLAC__stream_encoder_set_total_samples_estimate(flac.get(), 0);
    }
    const uint32_t level = settings()->flacCompressionLevel();
    // Any level above 8 selects the uncompressed mode, not just 9.
    if (level <= 8) {
        if (!FLAC__stream_encoder_set_compression_level(flac.get(), level))
            raiseWithState("FLAC__stream_encoder_set_compression_level Failed: %s");
    } else {
        // Uncompressed: every subframe verbatim.
        FLAC__stream_encoder_set_compression_level(flac.get(), 0);
        FLAC__stream_encoder_disable_constant_subframes(flac.get(), true);
        FLAC__stream_encoder_disable_fixed_subframes(flac.get(), true);
        FLAC__stream_encoder_disable_verbatim_subframes(flac.get(), false);
        // An order of 0 rules out LPC subframes, the one kind the three switches above do not
        // cover, which leaves verbatim as the only choice.
        FLAC__stream_encoder_set_max_lpc_order(flac.get(), 0);
    }
    // Verification decodes every frame while encoding and compares; the
    // output bytes are the same either way.
    if (!FLAC__stream_encoder_set_verify(flac.get(), settings()->flacVerifyEncoding()))
        raiseWithState("FLAC__stream_encoder_set_verify Failed: %s");

    setUpMetadataBlocks(target.sampleRate);
    // Has to precede initialiseEncoder(), which opens the path that tempFilePath() returns.
    createTemporaryOutputFile();
    initialiseEncoder(tempFilePath());

    runConversionLoop(decoder, target, chunkBuffer,
                      [this](const AudioBufferList &chunk, uint32_t frames) { encodeChunk(chunk, frames); });

    // Finishing encodes the last partial block, goes back to complete STREAMINFO and the seek
    // table, and closes the file. Write errors and verification mismatches can therefore still
    // surface here.
    if (!FLAC__stream_encoder_finish(flac.get()))
        raiseWithState("FLAC__stream_encoder_finish failed: %s");
}

// Prepares the seek table and the padding and attaches them to the encoder. The seek points are
// only sample positions at this stage; libFLAC fills in their offsets while encoding.
void FLACEncodeOperation::setUpMetadataBlocks(double sampleRate)
{
    _seekTable.reset(FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE));
    if (!_seekTable)
        raise("FLAC__metadata_object_new Failed.");
    // A negative length leaves the table empty. The rate must be positive because a zero spacing
    // would keep the loop below from ending.
    if (totalFrames() >= 0 && sampleRate > 0) {
        // A point every ten seconds; a length that would need more than
        // kMaximumSeekPoints spreads them wider, so that the table stays
        // small whatever length the source declares.
        const double total = double(totalFrames());
        // Ten minutes at 44100 Hz are 26,460,000 samples: ten seconds make 441,000 and the cap
        // asks for only 808, so the points stay ten seconds apart and k runs from 0 to 60. The cap
        // takes over above 32768 * 441,000 = 14,450,688,000 samples.
        const double spacing = std::max(10.0 * sampleRate, std::ceil(total / kMaximumSeekPoints));
        for (uint64_t k = 0; double(k) * spacing <= total; ++k)
            if (!FLAC__metadata_object_seektable_template_append_point(_seekTable.get(),
                                                                       FLAC__uint64(double(k) * spacing)))
                raise("FLAC__metadata_object_new Failed.");
    }
    // Passing true also compacts the table, dropping duplicate points.
    if (!FLAC__metadata_object_seektable_template_sort(_seekTable.get(), true))
        raise("FLAC__metadata_object_seektable_template_sort Failed");

    _padding.reset(FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING));
    if (!_padding)
        raise("FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING) Failed.");
    // Reserved so that tags written later can grow into this space without the audio having to be
    // moved. The length leaves out the block's own 4-byte header.
    _padding->length = 8192;

    // libFLAC keeps pointers to the blocks and does not take ownership, so both stay in members
    // until the encoder is done with them.
    FLAC__StreamMetadata *blocks[] = {_seekTable.get(), _padding.get()};
    if (!FLAC__stream_encoder_set_metadata(flac.get(), blocks, 2))
        raiseWithState("FLAC__stream_encoder_set_metadata failed: %s");
}

void FLACEncodeOperation::initialiseEncoder(const QString &path)
{
    // What FLAC__stream_encoder_init_file does, with a larger stream buffer.
    // The encoder owns the stream from here and closes it when it finishes.
    std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "w+b");
    if (!file)
        raiseOutputError("Unable to create the output file", errno);
    constexpr size_t kBufferBytes = 256 * 1024;
    _writeBuffer.reset(new char[kBufferBytes]);
    // Must come before the first read or write on the stream. The stream goes on using the buffer
    // until it is closed, which is why a member owns it.
    std::setvbuf(file, _writeBuffer.get(), _IOFBF, kBufferBytes);
    if (FLAC__stream_encoder_init_FILE(flac.get(), file, nullptr, nullptr) != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        raiseWithState("FLAC__stream_encoder_init_file failed: %s");
}

// Takes interleaved samples from the first buffer of the chunk, spreads them into one 32-bit array
// per channel and passes those to libFLAC.
void FLACEncodeOperation::encodeChunk(const AudioBufferList &chunk, uint32_t frameCount)
{
    const uint32_t channels = chunk.mBuffers[0].mNumberChannels;
    try {
        _channelPointers.resize(channels);
        // The cast makes the multiplication run in size_t, so a large chunk cannot overflow 32
        // bits.
        _channelSamples.resize(size_t(channels) * frameCount);
    } catch (const std::bad_alloc &) {
        raise(channelArrayFailedText());
    }
    // Rebuilt for each chunk, because resizing may move the storage and the offsets depend on
    // frameCount: with 1000 frames, channel 1 starts at element 1000.
    for (uint32_t c = 0; c < channels; ++c)
        _channelPointers[c] = _channelSamples.data() + size_t(c) * frameCount;

    const uint32_t bits = sourceBitsPerChannel;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        raiseIllegalInput(unsupportedWidthText(), bits);
    SampleConversion::deinterleavePacked(static_cast<const uint8_t *>(chunk.mBuffers[0].mData), bits, channels,
                                         frameCount, _channelPointers.data());

    // The count is per channel, not the total across channels.
    if (!FLAC__stream_encoder_process(flac.get(), _channelPointers.data(), frameCount))
        raiseWithState(processFailedText());
}

void FLACEncodeOperation::releaseCodec()
{
    // The encoder goes first: deleting it may still finish the stream, which writes through
    // _writeBuffer and uses the metadata blocks released below.
    flac.reset();
    _writeBuffer.reset();
    _seekTable.reset();
    _padding.reset();
    _channelSamples = {};
    _channelPointers = {};
}

std::optional<QString> FLACEncodeOperation::encodedByText() const
{
    // The call is qualified because this function hides the base class's function of the same
    // name. Only the library version is supplied here, for %s.
    return EncodeOperation::encodedByText("FLAC %s via Zelvanto %@", FLAC__VERSION_STRING);
}

// Works on the file by name through TagLib, once for the comment and once for the pictures. A file
// TagLib cannot read is left untagged without an error.
void FLACEncodeOperation::writeTags(const QByteArray &fileName, const AudioMetadata &record)
{
    // Passing false skips reading the audio properties, which tagging does not need.
    TagLib::FLAC::File file(fileName.constData(), false);
    if (!file.isValid())
        return;
    const std::optional<QString> encodedBy = encodedByText();
    const std::optional<QString> comment = commentText();
    // Passing true creates the comment if the file has none; the file object owns it.
    TagLib::Ogg::XiphComment *xiph = file.xiphComment(true);
    XiphCommentWriter::fillOutXiphComment(record, xiph, encodedBy, comment, false);
    file.save();

    // Existing pictures are dropped first, so the file ends up with the record's cover alone, or
    // with no picture if there is none.
    file.removePictures();
    if (auto artwork = record.albumArtwork()) {
        auto *picture = new TagLib::FLAC::Picture;
        picture->setType(TagLib::FLAC::Picture::FrontCover);
        picture->setMimeType(artwork->mimeType().toStdString());
        QByteArray bytes = artwork->data();
        picture->setData(TagLib::ByteVector(bytes.constData(), unsigned(bytes.size())));
        // The file object takes ownership of the picture, so it is not deleted here.
        file.addPicture(picture);
    }
    // Picture changes exist only in memory until this second save.
    if (file.hasXiphComment() || !file.pictureList().isEmpty())
        file.save();
}
