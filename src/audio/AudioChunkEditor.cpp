// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/AudioChunkEditor.h"

#include "audio/AudioChunkWalker.h"
#include "platform/FourCC.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <limits>

namespace {

// Rebuilds a chunked audio file by streaming it into a temporary file that takes the original's
// place on commit. The walker supplies the chunk positions, and everything except the replaced
// chunks is copied in its old order. The two containers differ in header size, byte order of the
// size field, padding and the need for a total size, so one flag steers these choices throughout.
constexpr qint64 kCopyBufferSize = 1 << 20;

// Copies through a buffer of at most 1 MiB. A read may return less than asked, hence the loop;
// reaching the end of the file before `length` bytes are copied is a failure.
bool copyRange(QFile &from, QSaveFile &to, qint64 offset, qint64 length)
{
    if (!from.seek(offset))
        return false;
    QByteArray buffer(int(std::min(length, kCopyBufferSize)), Qt::Uninitialized);
    while (length > 0) {
        const qint64 count = from.read(buffer.data(), std::min<qint64>(length, buffer.size()));
        if (count <= 0 || to.write(buffer.constData(), count) != count)
            return false;
        length -= count;
    }
    return true;
}

// The identifier is big-endian in both containers; the size is 64-bit big-endian in CAF and 32-bit
// little-endian in RIFF.
QByteArray chunkHeader(uint32_t id, qint64 size, bool caf)
{
    QByteArray header(caf ? 12 : 8, '\0');
    qToBigEndian(id, header.data());
    if (caf)
        qToBigEndian(quint64(size), header.data() + 4);
    else
        qToLittleEndian(quint32(size), header.data() + 4);
    return header;
}

} // namespace

bool AudioChunkEditor::replaceChunks(const QString &path, uint32_t id, const QList<QByteArray> &payloads,
                                     QString *reason)
{
    QString ignored;
    QString &why = reason ? *reason : ignored;

    const AudioChunkWalker walker(path);
    const bool caf = walker.container() == AudioChunkWalker::Container::CAF;
    if (walker.container() != AudioChunkWalker::Container::RIFF && !caf) {
        why = QStringLiteral("not a RIFF WAVE or CAF file");
        return false;
    }
    const qint64 headerSize = caf ? 12 : 8;
    const uint32_t dataID = fourCC("data");

    QFile source(path);
    if (!source.open(QIODevice::ReadOnly)) {
        why = source.errorString();
        return false;
    }
    const qint64 fileSize = source.size();
    QSaveFile target(path);
    if (!target.open(QIODevice::WriteOnly)) {
        why = target.errorString();
        return false;
    }
    auto failed = [&](const QString &text) {
        why = text;
        target.cancelWriting();
        return false;
    };

    // The file header; RIFF's size is set once the length is known.
    if (!copyRange(source, target, 0, caf ? 8 : 12))
        return failed(target.errorString());

    bool inserted = false;
    // With no payloads this writes nothing but still counts as done, so an empty list just removes
    // the old chunks.
    auto insert = [&] {
        for (const QByteArray &payload : payloads) {
            QByteArray chunk = chunkHeader(id, payload.size(), caf) + payload;
            // RIFF chunks start at even offsets. A 5-byte payload takes 8 + 5 + 1 = 14 bytes,
            // while its header still says 5.
            if (!caf && (payload.size() & 1))
                chunk.append('\0');
            if (target.write(chunk) != chunk.size())
                return false;
        }
        inserted = true;
        return true;
    };
    for (const AudioChunkWalker::Chunk &chunk : walker.chunks()) {
        if (!chunk.complete)
            return failed(QStringLiteral("a chunk runs past the end of the file"));
        if (chunk.id == id)
            continue;
        if (chunk.id == dataID && !inserted && !insert())
            return failed(target.errorString());
        // The chunk offset points at the payload, so the copy starts one header earlier. A RIFF
        // chunk at 44 with size 5 is copied from 36 to 50. The limit covers a last odd chunk whose
        // pad byte is absent.
        const qint64 end = std::min<qint64>(chunk.offset + chunk.size + (caf ? 0 : (chunk.size & 1)), fileSize);
        if (!copyRange(source, target, chunk.offset - headerSize, end - (chunk.offset - headerSize)))
            return failed(target.errorString());
    }
    // Without an audio data chunk the new chunks go at the end.
    if (!inserted && !insert())
        return failed(target.errorString());

    if (!caf) {
        // The position equals the total length here, as all writes so far were sequential; the
        // RIFF size leaves out the first 8 bytes. It must be read before the seek below.
        const qint64 riffSize = target.pos() - 8;
        if (riffSize > std::numeric_limits<quint32>::max())
            return failed(QStringLiteral("the file would exceed the RIFF size limit"));
        uchar size[4];
        qToLittleEndian(quint32(riffSize), size);
        if (!target.seek(4) || target.write(reinterpret_cast<const char *>(size), 4) != 4)
            return failed(target.errorString());
    }
    if (!target.commit()) {
        why = target.errorString();
        return false;
    }
    return true;
}
