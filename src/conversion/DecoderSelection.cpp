// SPDX-License-Identifier: GPL-3.0-or-later
// Decoder selection and the Ogg stream probe.
#include "conversion/CodecRegistry.h"
#include "conversion/ZNDecoder.h"
#include "platform/ErrorLog.h"
#include "platform/Format.h"
#include "platform/Handle.h"
#include "platform/Localization.h"
#include "platform/ZNException.h"

#include <QFile>
#include <QFileInfo>

#include <ogg/ogg.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Chooses the decoder for an input file and identifies the codec inside an Ogg file. The shorter
// overloads fill in the user's current settings and the path's suffix; the longest one looks the
// extension up in CodecRegistry. A codec selected by extension is created directly, an Ogg
// extension goes through oggStreamType first, and other files get the default codec with one
// fallback. Probe trouble is thrown, while a decoder that is not built comes back as nullptr, so
// callers have to handle both.
std::unique_ptr<ZNDecoder> ZNDecoder::decoderWithFilename(const QString &path)
{
    return decoderWithFilename(path, UserDefaults::standardUserDefaults().snapshot());
}

void ZNDecoder::requireReadableFile(const QString &path)
{
    // Opened without blocking, so that a FIFO cannot stall the check.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw ZNException(ZNException::IO, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const bool folder = S_ISDIR(info.st_mode);
    ::close(fd);
    // Opening a folder read-only succeeds, so it has to be told apart here; EISDIR supplies the
    // system's own wording.
    if (folder)
        throw ZNException(ZNException::IO, QString::fromLocal8Bit(std::strerror(EISDIR)));
    if (!regular)
        throw ZNException(ZNException::IO, localizedString("Not A Regular File", "Exceptions"));
}

std::unique_ptr<ZNDecoder> ZNDecoder::decoderWithFilename(const QString &path, const SettingsSnapshot &settings)
{
    return decoderWithFilename(path, settings, QFileInfo(path).suffix());
}

std::unique_ptr<ZNDecoder> ZNDecoder::decoderWithFilename(const QString &path, const SettingsSnapshot &settings,
                                                          const QString &extension)
{
    using Selection = CodecDescriptor::DecoderSelection;
    const CodecDescriptor *codec = CodecRegistry::codecForExtension(extension);
    if (codec && codec->selection == Selection::ByExtension)
        return CodecRegistry::createDecoder(*codec, path, settings);
    if (codec && codec->selection == Selection::ByOggProbe) {
        OggStreamType kind = oggStreamType(path);
        if (kind == kOggStreamTypeInvalid)
            throw ZNException::internalInconsistency(
                localizedString("This Ogg File Does Not Appear To Be Valid.", "Exceptions"));
        const CodecDescriptor *oggCodec = CodecRegistry::codecForOggStreamType(kind);
        if (!oggCodec)
            throw ZNException::internalInconsistency(
                localizedString("The Ogg File's Data Format Is Unknown.", "Exceptions"));
        return CodecRegistry::createDecoder(*oggCodec, path, settings);
    }
    // Only nullptr leads to the fallback. An exception from the default decoder passes straight to
    // the caller.
    if (auto decoder = CodecRegistry::createDecoder(CodecRegistry::defaultCodec(), path, settings))
        return decoder;
    ErrorLog::logMessage(
        localizedString("Failed To Create Audio File Decoder.  Attempting To Fall Back To FFMPEG Decoder"));
    return CodecRegistry::createDecoder(CodecRegistry::fallbackCodec(), path, settings);
}

namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Callers pass systemError() as an argument, so errno is read before the localization below can
// change it.
[[noreturn]] void raise(const char *message, const QString &detail = {})
{
    QString reason = localizedString(message, "Exceptions");
    // A null detail means the message has no placeholder and is used as it stands.
    if (!detail.isNull())
        reason = formatString(reason, {detail});
    throw ZNException::internalInconsistency(reason);
}

// Owns the libogg states and the file for the probe, releasing them on every path.
struct OggProbe {
    FileHandle file;
    ogg_sync_state sync{};
    ogg_stream_state stream{};
    bool streamStarted = false;

    OggProbe() { ogg_sync_init(&sync); }
    ~OggProbe()
    {
        // ogg_stream_clear may run only on an initialised stream, and a throw before
        // ogg_stream_init leaves none.
        if (streamStarted)
            ogg_stream_clear(&stream);
        ogg_sync_clear(&sync);
    }
};

bool bytesEqual(const ogg_packet &packet, long offset, const char *text)
{
    long length = long(std::strlen(text));
    // The length is tested first, so memcmp stays inside the packet: "vorbis" at offset 1 needs at
    // least 7 bytes.
    return packet.bytes >= offset + length && std::memcmp(packet.packet + offset, text, size_t(length)) == 0;
}

} // namespace

OggStreamType ZNDecoder::oggStreamType(const QString &path)
{
    OggProbe probe;
    probe.file.reset(std::fopen(QFile::encodeName(path).constData(), "rb"));
    if (!probe.file)
        raise("Opening Input File Failed: %s.", systemError());

    constexpr long kProbeSize = 4096;
    char *data = ogg_sync_buffer(&probe.sync, kProbeSize);
    // One read has to hold the whole first page; a page that runs past these 4096 bytes is
    // rejected below.
    size_t bytesRead = std::fread(data, 1, kProbeSize, probe.file.get());
    if (std::ferror(probe.file.get()))
        raise("Reading Input File Failed: (%s).", systemError());
    if (ogg_sync_wrote(&probe.sync, long(bytesRead)) != 0)
        raise("ogg_sync_wrote Failed.");

    ogg_page page;
    // Anything but 1 is refused: 0 means the page is incomplete, and a negative result means bytes
    // had to be skipped, so the file does not begin with a page.
    if (ogg_sync_pageout(&probe.sync, &page) != 1)
        raise("Input does not appear to be an Ogg bitstream.");

    ogg_stream_init(&probe.stream, ogg_page_serialno(&page));
    probe.streamStarted = true;
    if (ogg_stream_pagein(&probe.stream, &page) != 0)
        raise("Error reading first page of Ogg bitstream data.");

    ogg_packet packet;
    if (ogg_stream_packetout(&probe.stream, &packet) != 1)
        raise("Error reading initial header packet.");

    // A readable packet that matches no marker stays Unknown; the caller turns that into its own
    // error.
    OggStreamType kind = kOggStreamTypeUnknown;
    if (bytesEqual(packet, 1, "vorbis"))
        kind = kOggStreamTypeVorbis;
    else if (packet.bytes >= 8 && bytesEqual(packet, 0, "Speex   "))
        kind = kOggStreamTypeSpeex;
    else if (packet.b_o_s && packet.bytes >= 8 && bytesEqual(packet, 0, "OpusHead"))
        kind = kOggStreamTypeOpus;
    else if (packet.bytes >= 9 && bytesEqual(packet, 1, "FLAC"))
        kind = kOggStreamTypeFLAC;

    // Closed here rather than by the probe's destructor, which could not report a failure.
    if (!closeFile(probe.file))
        raise("Closing Input File Failed: %s.", systemError());
    return kind;
}
