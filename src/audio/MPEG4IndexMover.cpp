// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/MPEG4IndexMover.h"

#include "platform/FourCC.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QtEndian>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace {

// Rewrites an MPEG-4 file so that its index atom (moov) stands before the media data (mdat). The
// top-level atoms are listed first; the index is then read into memory and its chunk offsets are
// corrected for the distance the media will move. Next, all atoms are copied to a temporary file
// with the index in its new place, and that file takes over the original's name. The original is
// left alone until the copy has been written and flushed, and failures before that point only set
// a reason.
constexpr int kMaximumTopLevelAtoms = 4096;
// An index holds sample tables and tags; anything larger is not taken.
constexpr qint64 kMaximumIndexSize = 256 << 20;
constexpr qint64 kCopyBufferSize = 1 << 20;

struct Atom {
    uint32_t type;
    qint64 offset; // of the header
    qint64 size;   // header included
    qint64 headerSize;
};

// Walks the file header by header, skipping the contents. The resulting atoms lie end to end and
// cover the whole file, so copying each one loses nothing.
std::optional<std::vector<Atom>> topLevelAtoms(QFile &file, QString &reason)
{
    std::vector<Atom> atoms;
    const qint64 fileSize = file.size();
    qint64 position = 0;
    while (position < fileSize) {
        if (atoms.size() >= size_t(kMaximumTopLevelAtoms) || !file.seek(position)) {
            reason = QStringLiteral("too many atoms");
            return std::nullopt;
        }
        // Sixteen bytes cover the long header form; a small atom at the end of the file may yield
        // fewer, and 8 are enough for the short form.
        const QByteArray header = file.read(16);
        if (header.size() < 8) {
            reason = QStringLiteral("a truncated atom header");
            return std::nullopt;
        }
        qint64 size = qFromBigEndian<quint32>(header.constData());
        const uint32_t type = qFromBigEndian<quint32>(header.constData() + 4);
        qint64 headerSize = 8;
        // A 32-bit size of 1 means the real size follows as a 64-bit number, and 0 means the atom
        // runs to the end of the file.
        if (size == 1) {
            if (header.size() < 16) {
                reason = QStringLiteral("a truncated atom header");
                return std::nullopt;
            }
            const quint64 large = qFromBigEndian<quint64>(header.constData() + 8);
            if (large > quint64(std::numeric_limits<qint64>::max())) {
                reason = QStringLiteral("an atom larger than the file");
                return std::nullopt;
            }
            size = qint64(large);
            headerSize = 16;
        } else if (size == 0) {
            size = fileSize - position;
        }
        // A size of at least the header guarantees that the walk advances. Comparing with the
        // remaining length avoids adding `position` to an untrusted size, which could overflow.
        if (size < headerSize || size > fileSize - position) {
            reason = QStringLiteral("an atom larger than the file");
            return std::nullopt;
        }
        atoms.push_back({type, position, size, headerSize});
        position += size;
    }
    return atoms;
}

// These are the nested levels that lead from the index down to the chunk offset tables; other
// atoms are passed over unopened.
bool isContainer(uint32_t type)
{
    return type == fourCC("moov") || type == fourCC("trak") || type == fourCC("mdia") || type == fourCC("minf") ||
           type == fourCC("stbl");
}

// The file positions that move and by how much: [from, to) by `delta`.
struct Shift {
    qint64 from;
    qint64 to;
    qint64 delta;

    // With media at 40 and a 200-byte index at 1040, offset 48 becomes 248. Offsets below 40 or
    // from 1040 on stay, since data before the media or after the index keeps its place.
    qint64 applied(qint64 offset) const { return offset >= from && offset < to ? offset + delta : offset; }
};

// Moves the chunk offsets of every sample table in the atoms of `data` from
// `begin` to `end`.
bool shiftChunkOffsets(QByteArray &data, qint64 begin, qint64 end, const Shift &shift, QString &reason)
{
    qint64 position = begin;
    while (end - position >= 8) {
        char *p = data.data() + position;
        qint64 size = qFromBigEndian<quint32>(p);
        const uint32_t type = qFromBigEndian<quint32>(p + 4);
        qint64 headerSize = 8;
        if (size == 1 && end - position >= 16) {
            // Clamping to one more than the remaining length keeps a huge 64-bit size from turning
            // negative in the conversion, while still failing the check below.
            size = qint64(std::min<quint64>(qFromBigEndian<quint64>(p + 8), quint64(end - position) + 1));
            headerSize = 16;
        } else if (size == 0) {
            size = end - position;
        }
        if (size < headerSize || size > end - position) {
            reason = QStringLiteral("an index atom larger than its parent");
            return false;
        }
        if (isContainer(type)) {
            // Recursion works on the same buffer. Entries are overwritten at their existing width,
            // so no atom changes size and the parents' positions stay valid.
            if (!shiftChunkOffsets(data, position + headerSize, position + size, shift, reason))
                return false;
        } else if (type == fourCC("stco") || type == fourCC("co64")) {
            const bool wide = type == fourCC("co64");
            const qint64 table = position + headerSize + 8; // version, flags, entry count
            if (table > position + size) {
                reason = QStringLiteral("a truncated chunk offset table");
                return false;
            }
            const quint32 entries = qFromBigEndian<quint32>(data.constData() + table - 4);
            const qint64 entrySize = wide ? 8 : 4;
            // The entry count comes from the file, so it is checked against the atom's real length
            // before the loop touches any entry. The 64-bit product cannot overflow.
            if (qint64(entries) * entrySize > position + size - table) {
                reason = QStringLiteral("a truncated chunk offset table");
                return false;
            }
            char *entry = data.data() + table;
            for (quint32 i = 0; i < entries; ++i, entry += entrySize) {
                if (wide) {
                    qToBigEndian(quint64(shift.applied(qint64(qFromBigEndian<quint64>(entry)))), entry);
                    continue;
                }
                const qint64 moved = shift.applied(qint64(qFromBigEndian<quint32>(entry)));
                // A 32-bit table cannot hold the new offset, and widening it would enlarge the
                // index and so change the shift itself. The move is given up instead.
                if (moved > std::numeric_limits<quint32>::max()) {
                    reason = QStringLiteral("chunk offsets beyond 4 GiB");
                    return false;
                }
                qToBigEndian(quint32(moved), entry);
            }
        }
        position += size;
    }
    return true;
}

bool copyRange(QFile &from, QFile &to, qint64 offset, qint64 length)
{
    if (!from.seek(offset))
        return false;
    QByteArray buffer(int(std::min(std::max<qint64>(length, 1), kCopyBufferSize)), Qt::Uninitialized);
    while (length > 0) {
        const qint64 count = from.read(buffer.data(), std::min<qint64>(length, buffer.size()));
        // A read of 0 bytes means the source ended before `length` was reached, which counts as
        // failure just like a read error or a short write.
        if (count <= 0 || to.write(buffer.constData(), count) != count)
            return false;
        length -= count;
    }
    return true;
}

} // namespace

bool MPEG4IndexMover::moveIndexToFront(const QString &path, QString *reason)
{
    QString ignored;
    QString &why = reason ? *reason : ignored;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        why = file.errorString();
        return false;
    }
    const std::optional<std::vector<Atom>> atoms = topLevelAtoms(file, why);
    if (!atoms)
        return false;
    auto index = std::find_if(atoms->begin(), atoms->end(), [](const Atom &a) { return a.type == fourCC("moov"); });
    auto media = std::find_if(atoms->begin(), atoms->end(), [](const Atom &a) { return a.type == fourCC("mdat"); });
    if (index == atoms->end() || media == atoms->end()) {
        why = QStringLiteral("not an MPEG-4 file with an index and media data");
        return false;
    }
    // The index already comes first, so this succeeds without touching the file.
    if (index < media)
        return true;
    if (index->size > kMaximumIndexSize) {
        why = QStringLiteral("an index larger than %1 bytes").arg(kMaximumIndexSize);
        return false;
    }

    if (!file.seek(index->offset)) {
        why = file.errorString();
        return false;
    }
    QByteArray moov = file.read(index->size);
    if (moov.size() != index->size) {
        why = file.errorString();
        return false;
    }
    // Everything from the first media atom up to the index moves back by
    // the index's size.
    const Shift shift{media->offset, index->offset, index->size};
    // The walk begins after the index's own header, whose length may be 8 or 16 bytes.
    if (!shiftChunkOffsets(moov, index->headerSize, moov.size(), shift, why))
        return false;

    // A file beside the old one, renamed over it when complete (without the
    // flush to disk a QSaveFile makes, which would cost more than the copy).
    QTemporaryFile target(QFileInfo(path).absolutePath() + "/.index-XXXXXX");
    if (!target.open()) {
        why = target.errorString();
        return false;
    }
    // The patched index goes in just before the first media atom and its old place is skipped;
    // everything else keeps its order. For example, ftyp, mdat, moov becomes ftyp, moov, mdat,
    // which is the layout `shift` assumes.
    for (auto atom = atoms->begin(); atom != atoms->end(); ++atom) {
        if (atom == media && target.write(moov) != moov.size()) {
            why = target.errorString();
            return false;
        }
        if (atom != index && !copyRange(file, target, atom->offset, atom->size)) {
            why = target.errorString();
            return false;
        }
    }
    // Buffered data is written out here so that a failure, such as a full disk, shows while the
    // original still exists.
    if (!target.flush()) {
        why = target.errorString();
        return false;
    }
    // Temporary files are created with access for the owner only, so the original's permissions
    // are carried over.
    target.setPermissions(file.permissions());
    file.close();
    QFile::remove(path);
    if (!target.rename(path)) {
        why = target.errorString();
        return false;
    }
    // Removal is switched off only after the rename, so every earlier return deletes the temporary
    // file, while the finished one survives the end of this function.
    target.setAutoRemove(false);
    return true;
}
