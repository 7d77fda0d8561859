// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/AudioFileReader.h"
#include "audio/AudioFileWriteOptions.h"
#include "audio/AudioFileWriter.h"
#include "audio/BitRateRange.h"
#include "audio/WritableFileType.h"
#include "platform/SharedModule.h"

#include <memory>
#include <vector>

class AudioChunkWalker;

// Every class that calls FFmpeg (the audio file service's FFmpeg reader and
// writer, the FFmpeg, Monkey's Audio and True Audio decoders, the True Audio
// encoder, the FFmpeg metadata reader) is built into the module
// zelvanto-ffmpeg.so, opened the first time a file needs it; a run that
// never touches such a file never loads FFmpeg's libraries.
//
// The rest of the program reaches the module only through the entries named
// here and in the codecs' descriptors: C symbols of the module, each with the
// signature given beside its name (the module checks them at compile time),
// returning the program's abstract interfaces. When the module cannot be
// loaded, the entry throws ZNException with the module's name and the dynamic
// loader's text; the audio file service's forwarders below turn that into a
// failed open or create with that reason.
namespace FFmpegModule {

inline constexpr const char *kFileName = "zelvanto-ffmpeg.so";

SharedModule &module();

// The module's entry `name`, of type F; throws ZNException when the module or
// the entry is missing.
template <typename F> F *entry(const char *name)
{
    return module().function<F>(name);
}

// The audio file service's entries (FFmpegAudioFileReader and
// FFmpegAudioFileWriter).
using OpenReader = std::unique_ptr<AudioFileReader>(const QString &path, std::unique_ptr<AudioChunkWalker> &walker,
                                                    OSStatus &status, QString &reason);
using CreateWriter = std::unique_ptr<AudioFileWriter>(const QString &path, const AudioFileWriteOptions &options,
                                                      OSStatus &status, QString &reason);
using WritableFileTypes = std::vector<WritableFileType>();
using Writes = bool(uint32_t fileType, const AudioStreamBasicDescription &format);
using EncodeValues = std::vector<uint32_t>(uint32_t formatID);
using BitRateControlModes = std::vector<BitRateControlMode>(uint32_t formatID);
using ApplicableBitRates = std::vector<BitRateRange>(uint32_t formatID, BitRateControlMode mode, double sampleRate,
                                                     uint32_t channels);
using DefaultBitRate = uint32_t(uint32_t formatID, BitRateControlMode mode, double sampleRate, uint32_t channels);
using LibraryVersion = uint32_t();

inline constexpr const char *kOpenReader = "zelvanto_ffmpeg_open_reader";
inline constexpr const char *kCreateWriter = "zelvanto_ffmpeg_create_writer";
inline constexpr const char *kWritableFileTypes = "zelvanto_ffmpeg_writable_file_types";
inline constexpr const char *kWrites = "zelvanto_ffmpeg_writes";
inline constexpr const char *kEncodeSampleRates = "zelvanto_ffmpeg_encode_sample_rates";
inline constexpr const char *kEncodeChannelCounts = "zelvanto_ffmpeg_encode_channel_counts";
inline constexpr const char *kBitRateControlModes = "zelvanto_ffmpeg_bit_rate_control_modes";
inline constexpr const char *kApplicableBitRates = "zelvanto_ffmpeg_applicable_bit_rates";
inline constexpr const char *kDefaultBitRate = "zelvanto_ffmpeg_default_bit_rate";
inline constexpr const char *kLibraryVersion = "zelvanto_ffmpeg_library_version";

// The codecs' entries, with the types of CodecDescriptor's factories: the
// decoders of FFmpeg, Monkey's Audio and True Audio, the True Audio encode
// operation and FFmpeg's metadata reader.
inline constexpr const char *kCreateFFmpegDecoder = "zelvanto_ffmpeg_create_ffmpeg_decoder";
inline constexpr const char *kCreateMonkeysAudioDecoder = "zelvanto_ffmpeg_create_monkeys_audio_decoder";
inline constexpr const char *kCreateTrueAudioDecoder = "zelvanto_ffmpeg_create_true_audio_decoder";
inline constexpr const char *kCreateTrueAudioEncodeOperation = "zelvanto_ffmpeg_create_true_audio_encode_operation";
inline constexpr const char *kMetadataFromFile = "zelvanto_ffmpeg_metadata_from_file";

} // namespace FFmpegModule
