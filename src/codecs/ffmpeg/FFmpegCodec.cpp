// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/ffmpeg/FFmpegCodec.h"

#include "codecs/ffmpeg/FFMPEGDecoder.h"
#include "metadata/FFmpegMetadataReader.h"
#include "metadata/TagLibMetadataReader.h"

namespace {

// Describes the FFmpeg codec as constant data, joining FFMPEGDecoder to the extensions that select
// it and some of those extensions to a metadata reader.
constexpr const char *kExtensions[] = {"ra", "rm", "rmf", "rmj", "mpg", "mpeg", "avi", "mov", "wma", "wmv", "asf"};
// wmv and asf are left out, so they do not go to the WMA tag reader.
constexpr const char *kWindowsMedia[] = {"wma"};
constexpr const char *kRealMedia[] = {"ra", "rm", "rmf", "rmj"};
// The others are read through the audio file service.
constexpr CodecDescriptor::MetadataReaderRow kReaders[] = {
    {kWindowsMedia, &TagLibMetadataReader::metadataFromWMAFile},
    {kRealMedia, &FFmpegMetadataReader::metadataFromFFMPEGFile},
};

} // namespace

// No encode operation or command-line format is set, which leaves this entry for decoding alone.
const CodecDescriptor kFFmpegCodec{
    .id = CodecId::FFmpeg,
    .name = "FFmpeg",
    .lossless = false,
    .tagFamily = CodecDescriptor::TagFamily::Container,
    .extensions = kExtensions,
    .selection = CodecDescriptor::DecoderSelection::ByExtension,
    .decoderName = "FFMPEGDecoder",
    .createDecoder = &ZNDecoder::create<FFMPEGDecoder>,
    .metadataReaders = kReaders,
};
