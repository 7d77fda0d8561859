// SPDX-License-Identifier: GPL-3.0-or-later
// The entries of FFmpeg's module (zelvanto-ffmpeg.so): the only symbols the
// program looks up in it. This file is built into the module, not the core.
#include "audio/FFmpegAudioFileReader.h"
#include "audio/FFmpegAudioFileWriter.h"
#include "audio/FFmpegModule.h"
#include "codecs/ape/MonkeysAudioDecoder.h"
#include "codecs/ffmpeg/FFMPEGDecoder.h"
#include "codecs/tta/TrueAudioDecoder.h"
#include "codecs/tta/TrueAudioEncodeOperation.h"
#include "conversion/CodecDescriptor.h"
#include "metadata/FFmpegMetadataReader.h"

extern "C" {
#include <libavutil/log.h>
}

#include <type_traits>

// Exports the functions through which the program reaches the FFmpeg-based readers, writers,
// decoders and encoder. C linkage keeps the names unmangled so that they can be looked up as plain
// strings, and default visibility keeps them exported even if the module is built with hidden
// symbols. The entries hold no state and forward to the classes that do the work. Because a
// look-up by name carries no type, a static_assert after most entries compares the function with
// the type the caller uses.
#define ZELVANTO_MODULE_ENTRY extern "C" __attribute__((visibility("default")))

// Each entry has the type the program calls it with.
#define ZELVANTO_CHECK_MODULE_ENTRY(function, type)                                                                    \
    static_assert(std::is_same_v<decltype(function), type>, #function " does not match its type")

using namespace FFmpegModule;

// The version is compiled in, so it tells the build of the module itself. No type check follows
// this entry or the next, so their signatures must be kept in step with the caller by hand.
ZELVANTO_MODULE_ENTRY const char *zelvanto_module_version()
{
    return ZELVANTO_VERSION;
}

// Sets a level global to the libavutil in use, so it affects every FFmpeg call made through that
// library. Messages at the fatal level and above still appear, errors and warnings do not.
ZELVANTO_MODULE_ENTRY void zelvanto_module_initialise()
{
    // Problems with a file reach the user through the error log; FFmpeg's own
    // diagnostics about the same files would only repeat them less clearly.
    av_log_set_level(AV_LOG_FATAL);
}

// Besides the returned reader, the walker, status and reason are passed by reference, so the
// callee can change the caller's own objects.
ZELVANTO_MODULE_ENTRY std::unique_ptr<AudioFileReader>
zelvanto_ffmpeg_open_reader(const QString &path, std::unique_ptr<AudioChunkWalker> &walker, OSStatus &status,
                            QString &reason)
{
    return FFmpegAudioFileReader::open(path, walker, status, reason);
}
// Compares the complete function type, so a changed parameter, reference or return type stops the
// build instead of corrupting a call at run time.
ZELVANTO_CHECK_MODULE_ENTRY(zelvanto_ffmpeg_open_reader, OpenReader);

ZELVANTO_MODULE_ENTRY std::unique_ptr<AudioFileWriter>
zelvanto_ffmpeg_create_writer(const QString &path, const AudioFileWriteOptions &options, OSStatus &status,
                              QString &reason)
{
    return FFmpegAudioFileWriter::create(path, options, status, reason);
}
ZELVANTO_CHECK_MODULE_ENTRY(zelvanto_ffmpeg_create_writer, CreateWriter);

// C linkage affects only the name. The vector is still a C++ object, so module and program must
// agree on its layout and on the standard library.
ZELVANTO_MODULE_ENTRY std::vector<WritableFileType> zelvanto_ffmpeg_writable_file_types()
{
    return FFmpegAudioFileWriter::writableFileTypes();
}
ZELVANTO_CHECK_MODULE_ENTRY(zelvanto_ffmpeg_writable_file_types, WritableFileTypes);

ZELVANTO_MODULE_ENTRY bool zelvanto_ffmpeg_writes(uint32_t fileType, const AudioStreamBasicDescription &format)
{
    return FFmpegAudioFileWriter::writes(fileType, format);
}
ZELVANTO_CHECK_MODULE_ENTRY(zelvanto_ffmpeg_writes, Writes);

ZELVANTO_MODULE_ENTRY std::vector<uint32_t> zelvanto_ffmpeg_encode_sample_rates(uint32_t formatID)
{
    return FFmpegAudioFileWriter::encodeSampleRates(formatID);
}
ZELVANTO_CHECK_MODULE_ENTRY(zelvanto_ffmpeg_encode_sample_rates, EncodeValues);

ZELVANTO_MODULE_ENTRY std::vector<uint32_t> zelvanto_ffmpeg_encode_channel_counts(uint32_t formatID)
{
    return FFmpegAudioFileWriter::encodeChannelCounts(formatID);
}
// The same type serves the sample rates above, since both take a format and return a list of
// numbers. The check therefore cannot notice if the two entries are mixed up.
ZELVANTO_CHECK_MODULE_ENTRY(zelvanto_ffmpeg_encode_channel_counts, EncodeValues);

ZELVANTO_MODULE_ENTRY std::vector<BitRateControlMode> zelvanto_ffmpeg_bit_rate_control_modes(uint32_t formatID)
{
    return FFmpegAudioFileWriter::bitRateControlModes(formatID);
}
ZELVANTO_CHECK_MODULE_ENTRY(zelvanto_ffmpeg_bit_rate_control_modes, BitRateControlModes);

ZELVANTO_MODULE_ENTRY std::vector<BitRateRange>
zelvanto_ffmpeg_applicable_bit_rates(uint32_t formatID, BitRateControlMode mode, double sampleRate, uint32_t channels)
{
    return FFmpegAudioFileWriter::applicableBitRates(formatID, mode, sampleRate, channels);
}
ZELVANTO_CHECK_MODULE_ENTRY(zelvanto_ffmpeg_applicable_bit_rates, ApplicableBitRates);

// Takes the same four arguments in the same order as the entry for the applicable bit rates, but
// returns a single rate.
ZELVANTO_MODULE_ENTRY uint32_t zelvanto_ffmpeg_default_bit_rate(uint32_t formatID, BitRateControlMode mode,
                                                                double sampleRate, uint32_t channels)
{
    return FFmpegAudioFileWriter::defaultBitRate(formatID, mode, sampleRate, channels);
}
ZELVANTO_CHECK_MODULE_ENTRY(zelvanto_ffmpeg_default_bit_rate, DefaultBitRate);

ZELVANTO_MODULE_ENTRY uint32_t zelvanto_ffmpeg_library_version()
{
    return FFmpegAudioFileWriter::libraryVersion();
}
ZELVANTO_CHECK_MODULE_ENTRY(zelvanto_ffmpeg_library_version, LibraryVersion);

// Goes through ZNDecoder::create() because open() is protected in FFMPEGDecoder and the base class
// is its friend. The decoder's code belongs to the module, which must stay loaded for as long as
// the object exists.
ZELVANTO_MODULE_ENTRY std::unique_ptr<ZNDecoder> zelvanto_ffmpeg_create_ffmpeg_decoder(const QString &path,
                                                                                       const SettingsSnapshot &settings)
{
    return ZNDecoder::create<FFMPEGDecoder>(path, settings);
}
// CodecDescriptor declares its factories as function pointers, while decltype of an entry is the
// plain function type. Without removing the pointer the two would never compare equal.
ZELVANTO_CHECK_MODULE_ENTRY(zelvanto_ffmpeg_create_ffmpeg_decoder,
                            std::remove_pointer_t<CodecDescriptor::DecoderFactory>);

ZELVANTO_MODULE_ENTRY std::unique_ptr<ZNDecoder>
zelvanto_ffmpeg_create_monkeys_audio_decoder(const QString &path, const SettingsSnapshot &settings)
{
    return ZNDecoder::create<MonkeysAudioDecoder>(path, settings);
}
ZELVANTO_CHECK_MODULE_ENTRY(zelvanto_ffmpeg_create_monkeys_audio_decoder,
                            std::remove_pointer_t<CodecDescriptor::DecoderFactory>);

// Has the same signature as the other two decoder entries, so the name used for the look-up alone
// decides which decoder is made.
ZELVANTO_MODULE_ENTRY std::unique_ptr<ZNDecoder>
zelvanto_ffmpeg_create_true_audio_decoder(const QString &path, const SettingsSnapshot &settings)
{
    return ZNDecoder::create<TrueAudioDecoder>(path, settings);
}
ZELVANTO_CHECK_MODULE_ENTRY(zelvanto_ffmpeg_create_true_audio_decoder,
                            std::remove_pointer_t<CodecDescriptor::DecoderFactory>);

// Returns shared ownership, unlike the decoder entries, whose result has a single owner.
ZELVANTO_MODULE_ENTRY std::shared_ptr<EncodeOperation>
zelvanto_ffmpeg_create_true_audio_encode_operation(const QString &path, const QString &topLevelPath)
{
    return CodecDescriptor::makeEncodeOperation<TrueAudioEncodeOperation>(path, topLevelPath);
}
ZELVANTO_CHECK_MODULE_ENTRY(zelvanto_ffmpeg_create_true_audio_encode_operation,
                            std::remove_pointer_t<CodecDescriptor::EncodeOperationFactory>);

// ffmpegMetadataFromFile() calls its module entry with this same type, MetadataReader without the
// pointer, and turns a ZNException into an empty record.
ZELVANTO_MODULE_ENTRY std::shared_ptr<AudioMetadata> zelvanto_ffmpeg_metadata_from_file(const QString &path)
{
    return FFmpegMetadataReader::metadataFromFFMPEGFile(path);
}
ZELVANTO_CHECK_MODULE_ENTRY(zelvanto_ffmpeg_metadata_from_file, std::remove_pointer_t<CodecDescriptor::MetadataReader>);
