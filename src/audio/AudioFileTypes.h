// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The codes of the audio file service: container types, data formats and
// status codes, as four-character codes ("WAVE", "lpcm", "typ?"). Saved
// output formats hold them, so their values never change; messages show
// statuses as their four characters.

#include "platform/FourCC.h"

#include <cstdint>

using OSStatus = int32_t;

// Container types.
enum : uint32_t {
    kAudioFileAIFFType = fourCC("AIFF"),
    kAudioFileAIFCType = fourCC("AIFC"),
    kAudioFileWAVEType = fourCC("WAVE"),
    kAudioFileRF64Type = fourCC("RF64"),
    kAudioFileBW64Type = fourCC("BW64"),
    kAudioFileWave64Type = fourCC("W64f"),
    kAudioFileCAFType = fourCC("caff"),
    kAudioFileNextType = fourCC("NeXT"),
    kAudioFileSoundDesigner2Type = fourCC("Sd2f"),
    kAudioFileMP1Type = fourCC("MPG1"),
    kAudioFileMP2Type = fourCC("MPG2"),
    kAudioFileMP3Type = fourCC("MPG3"),
    kAudioFileMPEG4Type = fourCC("mp4f"),
    kAudioFileM4AType = fourCC("m4af"),
    kAudioFileM4BType = fourCC("m4bf"),
    kAudioFile3GPType = fourCC("3gpp"),
    kAudioFile3GP2Type = fourCC("3gp2"),
    kAudioFileAMRType = fourCC("amrf"),
    kAudioFileAAC_ADTSType = fourCC("adts"),
    kAudioFileAC3Type = fourCC("ac-3"),
    kAudioFileEnhancedAC3Type = fourCC("ec-3"),
};

// Data formats other than linear PCM ("lpcm", in AudioTypes.h).
enum : uint32_t {
    kAudioFormatULaw = fourCC("ulaw"),
    kAudioFormatALaw = fourCC("alaw"),
    kAudioFormatAppleIMA4 = fourCC("ima4"),
    kAudioFormatDVIIntelIMA = 0x6D730011, // "ms" and the WAVE format tag 0x11
    kAudioFormatMicrosoftADPCM = 0x6D730002,
    kAudioFormatMicrosoftGSM = 0x6D730031,
    kAudioFormatMPEGLayer1 = fourCC(".mp1"),
    kAudioFormatMPEGLayer2 = fourCC(".mp2"),
    kAudioFormatMPEGLayer3 = fourCC(".mp3"),
    kAudioFormatMPEG4AAC = fourCC("aac "),
    kAudioFormatMPEG4AAC_HE = fourCC("aach"),
    kAudioFormatMPEG4AAC_HE_V2 = fourCC("aacp"),
    kAudioFormatMPEG4AAC_LD = fourCC("aacl"),
    kAudioFormatMPEG4AAC_ELD = fourCC("aace"),
    kAudioFormatAppleLossless = fourCC("alac"),
    kAudioFormatAMR = fourCC("samr"),
    kAudioFormatAMR_WB = fourCC("sawb"),
    kAudioFormatAC3 = fourCC("ac-3"),
    kAudioFormatEnhancedAC3 = fourCC("ec-3"),
    kAudioFormatiLBC = fourCC("ilbc"),
    kAudioFormatQUALCOMM = fourCC("Qclp"),
    kAudioFormatQDesign = fourCC("QDMC"),
    kAudioFormatQDesign2 = fourCC("QDM2"),
    kAudioFormatMACE3 = fourCC("MAC3"),
    kAudioFormatMACE6 = fourCC("MAC6"),
    kAudioFormatGSM610 = fourCC("agsm"),
};

// Linear PCM flag beyond those in AudioTypes.h: samples narrower than
// their container sit in its high bits.
constexpr uint32_t kAudioFormatFlagIsAlignedHigh = 0x10;

// The format flags of Apple Lossless carry the depth of the source.
enum : uint32_t {
    kAppleLosslessFormatFlag_16BitSourceData = 1,
    kAppleLosslessFormatFlag_20BitSourceData = 2,
    kAppleLosslessFormatFlag_24BitSourceData = 3,
    kAppleLosslessFormatFlag_32BitSourceData = 4,
};

// The source depth an Apple Lossless format's flags carry (16 for unknown flags).
constexpr uint32_t appleLosslessSourceBits(uint32_t formatFlags)
{
    switch (formatFlags) {
    case kAppleLosslessFormatFlag_20BitSourceData:
        return 20;
    case kAppleLosslessFormatFlag_24BitSourceData:
        return 24;
    case kAppleLosslessFormatFlag_32BitSourceData:
        return 32;
    default:
        return 16;
    }
}

// The bit-rate control modes of the encoders, numbered as saved settings
// and the "Encoding Params" item hold them.
enum class BitRateControlMode : uint32_t {
    Constant = 0,
    LongTermAverage = 1,
    VariableConstrained = 2,
    Variable = 3,
};

// Status codes.
enum : OSStatus {
    kAudioFileUnspecifiedError = OSStatus(fourCC("wht?")),
    kAudioFileUnsupportedFileTypeError = OSStatus(fourCC("typ?")),
    kAudioFileUnsupportedDataFormatError = OSStatus(fourCC("fmt?")),
    kAudioFileUnsupportedPropertyError = OSStatus(fourCC("pty?")),
    kAudioFilePermissionsError = OSStatus(fourCC("prm?")),
    kAudioFileInvalidChunkError = OSStatus(fourCC("chk?")),
    kAudioFileInvalidFileError = OSStatus(fourCC("dta?")),
    kAudioFileFileNotFoundError = -43,
    kAudioFileEndOfFileError = -39,
    kAudioConverterErr_FormatNotSupported = OSStatus(fourCC("fmt?")),
    kExtAudioFileError_InvalidDataFormat = -66566,
    kAudioFileNotOpenError = -38,
    kAudioFileOperationNotSupportedError = OSStatus(fourCC("op??")),
    kAudioFileDiskFullError = -34,
};
