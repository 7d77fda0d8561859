// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/ffmpeg/FFmpegCodec.h"

#include "audio/FFmpegModule.h"
#include "metadata/AudioMetadata.h"
#include "metadata/TagLibMetadataReader.h"
#include "platform/ErrorLog.h"
#include "platform/ZNException.h"

namespace {

using DecoderFactory = std::remove_pointer_t<CodecDescriptor::DecoderFactory>;
using MetadataReader = std::remove_pointer_t<CodecDescriptor::MetadataReader>;

// Describes the FFmpeg codec to the rest of the program and forwards decoding and metadata reading
// to FFmpeg's module, whose entries are looked up at the time of the call. Creating a decoder lets
// a ZNException from the look-up pass to the caller, while reading metadata catches it.
std::unique_ptr<ZNDecoder> createDecoder(const QString &path, const SettingsSnapshot &settings)
{
    return FFmpegModule::entry<DecoderFactory>(FFmpegModule::kCreateFFmpegDecoder)(path, settings);
}

constexpr const char *kExtensions[] = {"ra", "rm", "rmf", "rmj", "mpg", "mpeg", "avi", "mov", "wma", "wmv", "asf"};
// The extensions wmv and asf are decoded here but have no reader row of their own.
constexpr const char *kWindowsMedia[] = {"wma"};
constexpr const char *kRealMedia[] = {"ra", "rm", "rmf", "rmj"};
// The others are read through the audio file service.
constexpr CodecDescriptor::MetadataReaderRow kReaders[] = {
    {kWindowsMedia, &TagLibMetadataReader::metadataFromWMAFile},
    {kRealMedia, &ffmpegMetadataFromFile},
};

} // namespace

const CodecDescriptor kFFmpegCodec{
    .id = CodecId::FFmpeg,
    .name = "FFmpeg",
    .lossless = false,
    .tagFamily = CodecDescriptor::TagFamily::Container,
    .extensions = kExtensions,
    .selection = CodecDescriptor::DecoderSelection::ByExtension,
    .decoderName = "FFMPEGDecoder",
    .createDecoder = &createDecoder,
    .metadataReaders = kReaders,
};

std::shared_ptr<AudioMetadata> ffmpegMetadataFromFile(const QString &path)
{
    try {
        return FFmpegModule::entry<MetadataReader>(FFmpegModule::kMetadataFromFile)(path);
    } catch (const ZNException &error) {
        ErrorLog::logMessage(error.reason());
        // An empty record instead of null, so callers can use the result without a check. The
        // catch covers exceptions from the reader as well as from the look-up.
        return std::make_shared<AudioMetadata>();
    }
}
