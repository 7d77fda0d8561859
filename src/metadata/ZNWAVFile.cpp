// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/ZNWAVFile.h"

#include "platform/ErrorLog.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/ZNException.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

constexpr qint64 riffHeaderSize = 12;
constexpr qint64 chunkHeaderSize = 8;
constexpr qint64 copyBufferSize = 1 << 20;

uint32_t littleEndian32(const char *bytes)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes);
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

// Where the top-level chunks lie: chunks from byte 12 up to `chunksEnd`, a
// remainder shorter than a chunk header up to `regionEnd` (the end of the
// RIFF region), and bytes after the region up to `fileSize`.
struct Layout {
    qint64 regionEnd = 0;
    qint64 chunksEnd = 0;
    qint64 fileSize = 0;
};

struct Chunk {
    QByteArray id;
    qint64 offset = 0;
    qint64 length = 0; // header, data and pad byte
};

// Walks the chunks, calling `visit` for each; returns the reason when the
// file is not a RIFF WAVE file or a chunk does not fit.
std::optional<QString> walkChunks(QFile &file, Layout &layout, const std::function<void(const Chunk &)> &visit)
{
    layout.fileSize = file.size();
    if (!file.seek(0))
        return localizedString("The File Could Not Be Read");
    const QByteArray header = file.read(riffHeaderSize);
    if (header.size() != riffHeaderSize || !header.startsWith("RIFF") || header.mid(8, 4) != "WAVE")
        return localizedString("Not A RIFF WAVE File");

    const qint64 declaredEnd = chunkHeaderSize + qint64(littleEndian32(header.constData() + 4));
    layout.regionEnd = std::min(declaredEnd, layout.fileSize);
    if (layout.regionEnd < riffHeaderSize)
        return localizedString("Not A RIFF WAVE File");

    qint64 position = riffHeaderSize;
    while (layout.regionEnd - position >= chunkHeaderSize) {
        if (!file.seek(position))
            return localizedString("The File Could Not Be Read");
        const QByteArray chunkHeader = file.read(chunkHeaderSize);
        if (chunkHeader.size() != chunkHeaderSize)
            return localizedString("The File Could Not Be Read");
        const qint64 size = littleEndian32(chunkHeader.constData() + 4);
        const qint64 dataEnd = position + chunkHeaderSize + size;
        if (dataEnd > layout.regionEnd)
            return formatString(localizedString("The Chunk \"%@\" At Offset %lld Runs Past The End Of The File"),
                                {QString::fromLatin1(chunkHeader.left(4)), position});
        // A final pad byte that the writer left out is tolerated.
        const qint64 end = std::min(dataEnd + (size & 1), layout.regionEnd);
        visit(Chunk{chunkHeader.left(4), position, end - position});
        position = end;
    }
    layout.chunksEnd = position;
    return std::nullopt;
}

bool copyRange(QFile &from, QSaveFile &to, qint64 offset, qint64 length, QByteArray &buffer)
{
    if (!from.seek(offset))
        return false;
    buffer.resize(copyBufferSize);
    while (length > 0) {
        const qint64 count = from.read(buffer.data(), std::min(length, copyBufferSize));
        if (count <= 0 || to.write(buffer.constData(), count) != count)
            return false;
        length -= count;
    }
    return true;
}

} // namespace

ZNWAVFile::ZNWAVFile(QString path) : _path(std::move(path)) {}

bool ZNWAVFile::isValid() const
{
    QFile file(_path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    Layout layout;
    return !walkChunks(file, layout, [](const Chunk &) {});
}

bool ZNWAVFile::removeChunk(const QByteArray &chunkID)
{
    ZNRequire(chunkID.size() == 4, "4 == chunkID.length");
    const auto fail = [&](const QString &reason) {
        ErrorLog::logMessage(formatString(localizedString("Unable To Remove The \"%@\" Chunks From %@: %@"),
                                          {QString::fromLatin1(chunkID), _path, reason}));
        return false;
    };

    QFile source(_path);
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return fail(source.errorString());

    Layout layout;
    qint64 removedBytes = 0;
    if (const std::optional<QString> reason = walkChunks(source, layout, [&](const Chunk &chunk) {
            if (chunk.id == chunkID)
                removedBytes += chunk.length;
        }))
        return fail(*reason);
    if (removedBytes == 0)
        return true;

    // Nothing is written to the file itself: QSaveFile writes beside it and
    // renames on commit, and discards its file when it is not committed.
    QSaveFile target(_path);
    if (!target.open(QIODevice::WriteOnly))
        return fail(target.errorString());

    const qint64 riffSize = layout.regionEnd - chunkHeaderSize - removedBytes;
    QByteArray header("RIFF");
    for (int shift = 0; shift < 32; shift += 8)
        header.append(char((riffSize >> shift) & 0xFF));
    header.append("WAVE");
    bool written = target.write(header) == header.size();

    // The bytes between two removed chunks are copied in one go.
    QByteArray buffer;
    qint64 runStart = riffHeaderSize;
    Layout copied;
    const std::optional<QString> reason = walkChunks(source, copied, [&](const Chunk &chunk) {
        if (!written || chunk.id != chunkID)
            return;
        written = copyRange(source, target, runStart, chunk.offset - runStart, buffer);
        runStart = chunk.offset + chunk.length;
    });
    if (reason || copied.chunksEnd != layout.chunksEnd || copied.fileSize != layout.fileSize)
        return fail(localizedString("The File Changed While It Was Rewritten"));
    // The kept chunks after the last removed one, the remainder of the region
    // and anything after it stay as they were.
    if (written)
        written = copyRange(source, target, runStart, layout.fileSize - runStart, buffer);
    if (!written)
        return fail(localizedString("The File Could Not Be Written"));
    if (!target.commit())
        return fail(target.errorString());
    return true;
}
