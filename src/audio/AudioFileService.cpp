// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/AudioFileService.h"

#include "audio/AudioChunkWalker.h"
#include "audio/FFmpegAudioFileReader.h"
#include "audio/SndfileAudioFileReader.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace {

// The PCM containers the chunk walker does not read: NeXT/Sun (".snd" in
// either byte order), Wave64 (its GUID starts with "riff") and Sound
// Designer II (audio in the data fork, its description in the resource
// fork, so recognised by name). Other files are not offered to libsndfile,
// which would otherwise also probe compressed formats.
bool mayBeOtherPCMContainer(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray magic = file.read(4);
    return magic == ".snd" || magic == "dns." || magic == "riff" ||
           QFileInfo(path).suffix().compare("sd2", Qt::CaseInsensitive) == 0;
}

} // namespace

std::unique_ptr<AudioFileReader> AudioFileService::openForReading(const QString &path, OSStatus *status,
                                                                  QString *reason)
{
    OSStatus ignoredStatus = 0;
    OSStatus &result = status ? *status : ignoredStatus;
    QString ignoredReason;
    QString &why = reason ? *reason : ignoredReason;

    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) {
        result = kAudioFileFileNotFoundError;
        why = QString::fromLocal8Bit(std::strerror(ENOENT));
        return nullptr;
    }
    if (!info.isFile()) {
        result = kAudioFileUnsupportedFileTypeError;
        why = QString::fromLocal8Bit(std::strerror(info.isDir() ? EISDIR : EINVAL));
        return nullptr;
    }
    if (QFile file(path); !file.open(QIODevice::ReadOnly)) {
        result = kAudioFilePermissionsError;
        why = file.errorString();
        return nullptr;
    }

    auto walker = std::make_unique<AudioChunkWalker>(path);
    const bool knownContainer = walker->container() != AudioChunkWalker::Container::Unknown;

    OSStatus sndfileStatus = kAudioFileUnsupportedFileTypeError;
    QString sndfileReason;
    if (knownContainer || mayBeOtherPCMContainer(path)) {
        if (auto reader = SndfileAudioFileReader::open(path, walker, sndfileStatus, sndfileReason)) {
            result = 0;
            return reader;
        }
    }
    OSStatus ffmpegStatus = 0;
    QString ffmpegReason;
    if (auto reader = FFmpegAudioFileReader::open(path, walker, ffmpegStatus, ffmpegReason)) {
        result = 0;
        return reader;
    }
    why = sndfileReason.isEmpty() ? ffmpegReason : sndfileReason + QStringLiteral("; ") + ffmpegReason;

    if (sndfileStatus == kAudioFileUnsupportedDataFormatError || ffmpegStatus == kAudioFileUnsupportedDataFormatError)
        result = kAudioFileUnsupportedDataFormatError;
    else
        result = knownContainer ? kAudioFileInvalidFileError : kAudioFileUnsupportedFileTypeError;
    return nullptr;
}

QString AudioFileService::fileTypeName(uint32_t fileType)
{
    static const struct {
        uint32_t type;
        const char *name;
    } names[] = {
        {kAudioFileAIFFType, "AIFF"},
        {kAudioFileAIFCType, "AIFC"},
        {kAudioFileWAVEType, "WAVE"},
        {kAudioFileRF64Type, "RF64"},
        {kAudioFileBW64Type, "BW64"},
        {kAudioFileWave64Type, "Wave64"},
        {kAudioFileCAFType, "CAF"},
        {kAudioFileNextType, "NeXT/Sun"},
        {kAudioFileSoundDesigner2Type, "Sound Designer II"},
        {kAudioFileMP1Type, "MPEG Layer 1"},
        {kAudioFileMP2Type, "MPEG Layer 2"},
        {kAudioFileMP3Type, "MPEG Layer 3"},
        {kAudioFileMPEG4Type, "MPEG-4 Audio"},
        {kAudioFileM4AType, "Apple MPEG-4 Audio"},
        {kAudioFileM4BType, "Apple MPEG-4 AudioBooks"},
        {kAudioFile3GPType, "3GPP Audio"},
        {kAudioFile3GP2Type, "3GPP-2 Audio"},
        {kAudioFileAMRType, "AMR"},
        {kAudioFileAAC_ADTSType, "AAC ADTS"},
        {kAudioFileAC3Type, "AC3"},
        {kAudioFileEnhancedAC3Type, "Enhanced AC3"},
    };
    for (const auto &entry : names)
        if (entry.type == fileType)
            return QString::fromUtf8(entry.name);
    return {};
}

QString AudioFileService::formatName(const AudioStreamBasicDescription &format)
{
    if (format.mFormatID == kAudioFormatLinearPCM) {
        const uint32_t flags = format.mFormatFlags;
        const char *kind = (flags & kAudioFormatFlagIsFloat)           ? "float"
                           : (flags & kAudioFormatFlagIsSignedInteger) ? "signed integer"
                                                                       : "unsigned integer";
        const bool multiByte = format.mBitsPerChannel > 8 ||
                               (format.mBytesPerFrame > format.mChannelsPerFrame && format.mChannelsPerFrame > 0);
        const char *order = !multiByte ? "" : (flags & kAudioFormatFlagIsBigEndian) ? "big-endian " : "little-endian ";
        return QString("Linear PCM, %1-bit %2%3").arg(format.mBitsPerChannel).arg(order, kind);
    }
    static const struct {
        uint32_t format;
        const char *name;
    } names[] = {
        {kAudioFormatULaw, "\u00B5-law 2:1"},
        {kAudioFormatALaw, "A-law 2:1"},
        {kAudioFormatAppleIMA4, "IMA 4:1"},
        {kAudioFormatDVIIntelIMA, "IMA ADPCM"},
        {kAudioFormatMicrosoftADPCM, "Microsoft ADPCM"},
        {kAudioFormatMicrosoftGSM, "GSM 6.10"},
        {kAudioFormatGSM610, "GSM 6.10"},
        {kAudioFormatMPEGLayer1, "MPEG Layer 1"},
        {kAudioFormatMPEGLayer2, "MPEG Layer 2"},
        {kAudioFormatMPEGLayer3, "MPEG Layer 3"},
        {kAudioFormatMPEG4AAC, "AAC"},
        {kAudioFormatMPEG4AAC_HE, "HE-AAC"},
        {kAudioFormatMPEG4AAC_HE_V2, "HE-AAC v2"},
        {kAudioFormatMPEG4AAC_LD, "AAC Low Delay"},
        {kAudioFormatMPEG4AAC_ELD, "AAC Enhanced Low Delay"},
        {kAudioFormatAppleLossless, "Apple Lossless"},
        {kAudioFormatAMR, "AMR Narrow Band"},
        {kAudioFormatAMR_WB, "AMR Wide Band"},
        {kAudioFormatAC3, "AC3"},
        {kAudioFormatEnhancedAC3, "Enhanced AC3"},
        {kAudioFormatiLBC, "iLBC"},
        {kAudioFormatQUALCOMM, "QUALCOMM PureVoice"},
        {kAudioFormatQDesign, "QDesign Music"},
        {kAudioFormatQDesign2, "QDesign Music 2"},
        {kAudioFormatMACE3, "MACE 3:1"},
        {kAudioFormatMACE6, "MACE 6:1"},
    };
    for (const auto &entry : names)
        if (entry.format == format.mFormatID)
            return QString::fromUtf8(entry.name);
    return fourCCToString(format.mFormatID);
}
