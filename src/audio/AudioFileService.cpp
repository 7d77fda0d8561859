// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/AudioFileService.h"

#include "audio/AudioChunkEditor.h"
#include "audio/AudioChunkWalker.h"
#include "audio/FFmpegModule.h"
#include "audio/SndfileAudioFileReader.h"
#include "audio/SndfileAudioFileWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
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
    // A file shorter than four bytes gives a shorter array that equals none of the marks, which
    // leaves the decision to the suffix. The comparison is case-sensitive: "riff" is Wave64 here,
    // while an upper-case "RIFF" is the walker's business.
    const QByteArray magic = file.read(4);
    return magic == ".snd" || magic == "dns." || magic == "riff" ||
           QFileInfo(path).suffix().compare("sd2", Qt::CaseInsensitive) == 0;
}

// The encodings FFmpeg writes; libsndfile writes the others.
bool isFFmpegEncoding(uint32_t formatID)
{
    // Matches three exact identifiers. Related ones with an identifier of their own, such as
    // HE-AAC or wide-band AMR, are not included and take the libsndfile path in createForWriting()
    // and canWrite().
    return formatID == kAudioFormatMPEG4AAC || formatID == kAudioFormatAppleLossless || formatID == kAudioFormatAMR;
}

// Whether FFmpeg's module is there; false with the reason when it cannot be
// loaded.
bool ffmpegAvailable(QString *reason = nullptr)
{
    return FFmpegModule::module().load(reason);
}

// The module's entry, for callers that checked ffmpegAvailable().
template <typename F> F *ffmpeg(const char *name)
{
    // F has to be the function type that belongs to the named entry, so callers pair the two from
    // FFmpegModule, such as OpenReader with kOpenReader.
    return FFmpegModule::entry<F>(name);
}

// The payload of a CAF "info" chunk: the entry count, then each key and
// value as zero-terminated UTF-8.
QByteArray cafInformationChunk(const QList<QPair<QString, QString>> &entries)
{
    // Reserves the four bytes that the big-endian entry count is then written into. One pair "a"
    // and "b" gives the eight bytes 00 00 00 01 61 00 62 00; an empty list gives just four zero
    // bytes.
    QByteArray chunk(4, '\0');
    qToBigEndian(quint32(entries.size()), chunk.data());
    for (const auto &[key, value] : entries) {
        chunk += key.toUtf8();
        chunk += '\0';
        chunk += value.toUtf8();
        chunk += '\0';
    }
    return chunk;
}

} // namespace

std::unique_ptr<AudioFileReader> AudioFileService::openForReading(const QString &path, OSStatus *status,
                                                                  QString *reason)
{
    // Both out parameters may be null. Binding the references to locals in that case lets the rest
    // of the function write status and reason without testing the pointers.
    OSStatus ignoredStatus = 0;
    OSStatus &result = status ? *status : ignoredStatus;
    QString ignoredReason;
    QString &why = reason ? *reason : ignoredReason;

    // Missing paths, things that are not regular files and unreadable files are sorted out here,
    // in that order, so that each gets its own status instead of a codec library's general
    // failure.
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
    // The file object lives only for this if statement, so the probe is closed again before the
    // walker and the libraries open the path.
    if (QFile file(path); !file.open(QIODevice::ReadOnly)) {
        result = kAudioFilePermissionsError;
        why = file.errorString();
        return nullptr;
    }

    // One walk serves both attempts: the same pointer variable is handed to libsndfile's opener
    // and, if that yields no reader, to FFmpeg's.
    auto walker = std::make_unique<AudioChunkWalker>(path);
    const bool knownContainer = walker->container() != AudioChunkWalker::Container::Unknown;

    // These starting values stand for a library that is not tried at all. They must differ from
    // the unsupported-data-format code, which the choice of the final status below looks for.
    OSStatus sndfileStatus = kAudioFileUnsupportedFileTypeError;
    QString sndfileReason;
    // libsndfile goes first, but only for containers it is meant to handle. FFmpeg is then tried
    // for whatever is left, including known containers that libsndfile turned down.
    if (knownContainer || mayBeOtherPCMContainer(path)) {
        if (auto reader = SndfileAudioFileReader::open(path, walker, sndfileStatus, sndfileReason)) {
            result = 0;
            return reader;
        }
    }
    OSStatus ffmpegStatus = kAudioFileUnsupportedFileTypeError;
    QString ffmpegReason;
    if (ffmpegAvailable(&ffmpegReason)) {
        auto *open = ffmpeg<FFmpegModule::OpenReader>(FFmpegModule::kOpenReader);
        ffmpegStatus = 0;
        if (auto reader = open(path, walker, ffmpegStatus, ffmpegReason)) {
            result = 0;
            return reader;
        }
    }
    // When libsndfile was not tried its reason is empty and FFmpeg's stands alone; that may be the
    // explanation of why the module did not load.
    why = sndfileReason.isEmpty() ? ffmpegReason : sndfileReason + QStringLiteral("; ") + ffmpegReason;

    // An unsupported data format reported by either library is the most specific answer and wins.
    // Otherwise the walker decides: a file with a recognised container that nobody could open
    // counts as invalid, and one without as an unsupported type.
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
    // A code that is not in the table gives an empty string, unlike formatName(), which falls back
    // to the identifier's characters.
    for (const auto &entry : names)
        if (entry.type == fileType)
            return QString::fromUtf8(entry.name);
    return {};
}

QString AudioFileService::formatName(const AudioStreamBasicDescription &format)
{
    if (format.mFormatID == kAudioFormatLinearPCM) {
        const uint32_t flags = format.mFormatFlags;
        // The float flag is tested first, so it decides even when the signed-integer flag is set
        // as well.
        const char *kind = (flags & kAudioFormatFlagIsFloat)           ? "float"
                           : (flags & kAudioFormatFlagIsSignedInteger) ? "signed integer"
                                                                       : "unsigned integer";
        // Byte order matters only when a sample takes more than one byte. 8-bit stereo in 2 bytes
        // per frame has none to name, but 8-bit samples in 4-byte stereo frames do, since 4 is
        // greater than 2 channels.
        const bool multiByte = format.mBitsPerChannel > 8 ||
                               (format.mBytesPerFrame > format.mChannelsPerFrame && format.mChannelsPerFrame > 0);
        const char *order = !multiByte ? "" : (flags & kAudioFormatFlagIsBigEndian) ? "big-endian " : "little-endian ";
        // The order text brings its own trailing space, so leaving it out gives "Linear PCM, 8-bit
        // unsigned integer" without a double space; with it, "Linear PCM, 16-bit little-endian
        // signed integer".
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
    // Unlisted formats are still shown by their four-character code, so the result names them too.
    return fourCCToString(format.mFormatID);
}

std::unique_ptr<AudioFileWriter> AudioFileService::createForWriting(const QString &path,
                                                                    const AudioFileWriteOptions &options,
                                                                    OSStatus *status, QString *reason)
{
    OSStatus ignoredStatus = 0;
    QString ignoredReason;
    OSStatus &result = status ? *status : ignoredStatus;
    QString &why = reason ? *reason : ignoredReason;
    // The encoding alone picks the library, not the file type: Apple Lossless goes to FFmpeg and
    // linear PCM to libsndfile even when both are meant for a CAF file.
    if (isFFmpegEncoding(options.format.mFormatID)) {
        // The load failure's own text goes into the caller's reason, while the status says that
        // the data format is unsupported.
        if (!ffmpegAvailable(&why)) {
            result = kAudioFileUnsupportedDataFormatError;
            return nullptr;
        }
        return ffmpeg<FFmpegModule::CreateWriter>(FFmpegModule::kCreateWriter)(path, options, result, why);
    }
    return SndfileAudioFileWriter::create(path, options, result, why);
}

// Compares codes without touching the module, which lets writableFileType() look up a type such as
// WAVE without loading FFmpeg.
bool AudioFileService::mayWriteThroughFFmpeg(uint32_t fileType)
{
    // The muxers FFmpegAudioFileWriter tries.
    return fileType == kAudioFileM4AType || fileType == kAudioFileMPEG4Type || fileType == kAudioFile3GPType ||
           fileType == kAudioFile3GP2Type || fileType == kAudioFileCAFType || fileType == kAudioFileAMRType;
}

const std::vector<WritableFileType> &AudioFileService::sndfileWritableFileTypes()
{
    // Built once, on the first call, and kept until the program ends, so references and pointers
    // into the list stay valid. It asks libsndfile alone and does not load FFmpeg's module.
    static const std::vector<WritableFileType> types = [] {
        std::vector<WritableFileType> sorted = SndfileAudioFileWriter::writableFileTypes();
        std::stable_sort(sorted.begin(), sorted.end(), [](const WritableFileType &a, const WritableFileType &b) {
            return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
        });
        return sorted;
    }();
    return types;
}

const std::vector<WritableFileType> &AudioFileService::writableFileTypes()
{
    // The merged list is also built only once, so whether FFmpeg's module was available on the
    // first call settles the answer for the rest of the run.
    static const std::vector<WritableFileType> types = [] {
        std::vector<WritableFileType> merged = SndfileAudioFileWriter::writableFileTypes();
        // Without FFmpeg's module only libsndfile's containers are offered.
        const std::vector<WritableFileType> ffmpegTypes =
            ffmpegAvailable() ? ffmpeg<FFmpegModule::WritableFileTypes>(FFmpegModule::kWritableFileTypes)()
                              : std::vector<WritableFileType>{};
        // A container both libraries write stays one entry: it keeps libsndfile's name and
        // extensions, and FFmpeg's encodings are appended after libsndfile's. A container only
        // FFmpeg writes is added whole.
        for (const WritableFileType &type : ffmpegTypes) {
            auto same = std::find_if(merged.begin(), merged.end(),
                                     [&](const WritableFileType &t) { return t.fileType == type.fileType; });
            if (same == merged.end())
                merged.push_back(type);
            else
                same->dataFormats.insert(same->dataFormats.end(), type.dataFormats.begin(), type.dataFormats.end());
        }
        // Sorting has to follow the merge, because containers that only FFmpeg writes are appended
        // at the end. Case is ignored.
        std::stable_sort(merged.begin(), merged.end(), [](const WritableFileType &a, const WritableFileType &b) {
            return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
        });
        return merged;
    }();
    return types;
}

const WritableFileType *AudioFileService::writableFileType(uint32_t fileType)
{
    // Both arms of the conditional are references to the static lists, so no temporary copy is
    // made and the returned pointer outlives the loop. The full list, which may load FFmpeg, is
    // consulted only for types that FFmpeg could write.
    for (const WritableFileType &type :
         mayWriteThroughFFmpeg(fileType) ? writableFileTypes() : sndfileWritableFileTypes())
        if (type.fileType == fileType)
            return &type;
    return nullptr;
}

bool AudioFileService::canWriteFileType(uint32_t fileType)
{
    return writableFileType(fileType) != nullptr;
}

bool AudioFileService::canWrite(uint32_t fileType, const AudioStreamBasicDescription &format)
{
    // The && keeps the module's entry from being called when it is not loaded; FFmpeg encodings
    // are then simply not writable. For the others a libsndfile format of 0 means there is no
    // matching combination.
    if (isFFmpegEncoding(format.mFormatID))
        return ffmpegAvailable() && ffmpeg<FFmpegModule::Writes>(FFmpegModule::kWrites)(fileType, format);
    return SndfileAudioFileWriter::sndfileFormat(fileType, format) != 0;
}

std::vector<uint32_t> AudioFileService::encodeSampleRates(uint32_t formatID)
{
    // An empty list therefore has two meanings: the encoding is not one of FFmpeg's, or the module
    // is unavailable. fittedSampleRate() treats both as no restriction.
    if (!isFFmpegEncoding(formatID) || !ffmpegAvailable())
        return {};
    return ffmpeg<FFmpegModule::EncodeValues>(FFmpegModule::kEncodeSampleRates)(formatID);
}

uint32_t AudioFileService::fittedSampleRate(uint32_t formatID, uint32_t sampleRate)
{
    const std::vector<uint32_t> rates = encodeSampleRates(formatID);
    if (rates.empty())
        return sampleRate;
    // Relies on the rates being in ascending order: the first one not below the request is the
    // nearest at or above it. With 8000, 44100 and 48000, a request for 45000 gives 48000, and
    // 96000 exceeds them all and also gives 48000, the last.
    for (uint32_t rate : rates)
        if (rate >= sampleRate)
            return rate;
    return rates.back();
}

std::vector<uint32_t> AudioFileService::encodeChannelCounts(uint32_t formatID)
{
    // Empty for encodings that libsndfile writes and when the module is unavailable, so a caller
    // cannot read an empty list as "no channel count works".
    if (!isFFmpegEncoding(formatID) || !ffmpegAvailable())
        return {};
    return ffmpeg<FFmpegModule::EncodeValues>(FFmpegModule::kEncodeChannelCounts)(formatID);
}

std::vector<BitRateControlMode> AudioFileService::bitRateControlModes(uint32_t formatID)
{
    if (!isFFmpegEncoding(formatID) || !ffmpegAvailable())
        return {};
    return ffmpeg<FFmpegModule::BitRateControlModes>(FFmpegModule::kBitRateControlModes)(formatID);
}

std::vector<BitRateRange> AudioFileService::applicableBitRates(uint32_t formatID, BitRateControlMode mode,
                                                               double sampleRate, uint32_t channels)
{
    if (!isFFmpegEncoding(formatID) || !ffmpegAvailable())
        return {};
    return ffmpeg<FFmpegModule::ApplicableBitRates>(FFmpegModule::kApplicableBitRates)(formatID, mode, sampleRate,
                                                                                       channels);
}

uint32_t AudioFileService::defaultBitRate(uint32_t formatID, BitRateControlMode mode, double sampleRate,
                                          uint32_t channels)
{
    // 0 stands for no default, either because the encoding is not FFmpeg's or because its module
    // is missing.
    if (!isFFmpegEncoding(formatID) || !ffmpegAvailable())
        return 0;
    return ffmpeg<FFmpegModule::DefaultBitRate>(FFmpegModule::kDefaultBitRate)(formatID, mode, sampleRate, channels);
}

uint32_t AudioFileService::encoderVersion(uint32_t formatID)
{
    // The same split as for writing: the version is that of the library which would encode this
    // format.
    if (isFFmpegEncoding(formatID))
        return ffmpegAvailable() ? ffmpeg<FFmpegModule::LibraryVersion>(FFmpegModule::kLibraryVersion)() : 0;
    // "libsndfile-1.2.0" as 0x010200.
    const QStringList parts = QString::fromLatin1(sf_version_string()).section('-', 1).split('.');
    uint32_t version = 0;
    // Runs three times whatever the text holds, so the major number always lands in the third
    // byte: 1, then 0x0102, then 0x010200. A missing part, or one that is not a plain number such
    // as "0rc1", counts as 0, and the mask keeps a part from spilling into its neighbour.
    for (int i = 0; i < 3; ++i)
        version = version << 8 | (i < parts.size() ? parts[i].toUInt() & 0xFF : 0);
    return version;
}

bool AudioFileService::updateInfoDictionary(const QString &path, const QMap<QString, QString> &entries, QString *reason)
{
    const AudioChunkWalker walker(path);
    // Only CAF has the "info" chunk that this edits; other files are refused before the editor is
    // called.
    if (walker.container() != AudioChunkWalker::Container::CAF) {
        if (reason)
            *reason = QStringLiteral("the file has no information dictionary");
        return false;
    }
    // Starts from the entries already in the file because the chunk is rewritten as a whole: keys
    // the caller does not mention keep their value and place.
    QList<QPair<QString, QString>> stored = walker.cafInformation();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        // A known key is changed where it stands and a new one goes to the end. If the file
        // repeats a key, only its first occurrence changes. An empty value is stored as such and
        // does not remove the entry.
        auto same =
            std::find_if(stored.begin(), stored.end(), [&](const auto &pair) { return pair.first == it.key(); });
        if (same != stored.end())
            same->second = it.value();
        else
            stored.append({it.key(), it.value()});
    }
    return AudioChunkEditor::replaceChunks(path, fourCC("info"), {cafInformationChunk(stored)}, reason);
}

bool AudioFileService::setUserData(const QString &path, uint32_t id, uint32_t index, const QByteArray &data,
                                   QString *reason)
{
    const AudioChunkWalker walker(path);
    QList<QByteArray> payloads;
    // The editor is given the full set of payloads for this id, so the existing ones are collected
    // first, in file order, which is also the order that index counts in.
    for (const AudioChunkWalker::Chunk &chunk : walker.chunks()) {
        if (chunk.id != id)
            continue;
        std::optional<QByteArray> payload = walker.readPayload(chunk);
        // readPayload() gives nothing for a cut chunk or one above kMaximumPayloadSize. Stopping
        // here, before the editor is called, avoids handing over a set in which that chunk is
        // missing.
        if (!payload) {
            if (reason)
                *reason = QStringLiteral("a chunk of the file cannot be read");
            return false;
        }
        payloads.append(*payload);
    }
    // An index past the end appends instead of failing and leaves no gap: with two chunks present,
    // index 5 makes the data the third chunk, which is found at index 2 afterwards.
    if (index < uint32_t(payloads.size()))
        payloads[int(index)] = data;
    else
        payloads.append(data);
    return AudioChunkEditor::replaceChunks(path, id, payloads, reason);
}
