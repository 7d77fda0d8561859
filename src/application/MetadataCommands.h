// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class AlbumArtwork;
class AudioMetadata;
class FileEncodeOperation;

// The queue's metadata commands on the selected jobs, without widgets:
// clear all, clear artwork, clear lyrics, copy, paste and revert. Copy and
// paste go through `copiedMetadata`, an in-memory clipboard of seventeen
// record fields; paste transfers exactly those, absent ones included, and
// every pasted record shares the one artwork object. Clearing all and
// reverting can take long on large selections: `forEachJob` runs them job
// by job with progress and cancelling, on whatever thread the front end
// chooses. Every command changes the jobs' records in place (revert gives a
// job a fresh record); front ends redraw afterwards.
class MetadataCommands {
public:
    using Jobs = QList<std::shared_ptr<FileEncodeOperation>>;
    // From this many selected rows on, clearing and reverting run in the
    // background with a progress sheet.
    static constexpr int kProgressThreshold = 31;
    static constexpr int kProgressInterval = 200; // milliseconds between progress updates

    // The clipboard: the fields present in the copied record, by name; the
    // artwork is held by reference.
    struct Clipboard {
        QMap<QString, QVariant> values;
        std::shared_ptr<AlbumArtwork> albumArtwork;
    };
    // The names of the clipboard's fields.
    static const QStringList &clipboardFieldNames();

    // Copy: a new clipboard from the first job's record; nothing without jobs.
    void copyAllMetadata(const Jobs &jobs);
    // Paste: every job's record gets the clipboard's fields, and loses the
    // ones the clipboard lacks; nothing before the first copy.
    void pasteAllMetadata(const Jobs &jobs) const;
    const std::optional<Clipboard> &copiedMetadata() const { return _copiedMetadata; }

    static void clearAlbumArtwork(const Jobs &jobs);
    static void clearLyrics(const Jobs &jobs);
    // One job's part of the clear and revert commands. Reverting reads the
    // source file again (on the tagging thread) and replaces the record.
    static void clearAllMetadata(FileEncodeOperation &job);
    static void revertMetadata(FileEncodeOperation &job);

    // Runs `work` over the jobs in order, stopping before the next job once
    // `cancelled` is set. Whenever more than kProgressInterval has passed
    // since the last report, `progress(index, count)` is called first (the
    // front end hands it to the main thread). Returns the jobs done.
    static long long forEachJob(const Jobs &jobs, const std::function<void(FileEncodeOperation &)> &work,
                                const std::atomic<bool> &cancelled,
                                const std::function<void(long long index, long long count)> &progress);

private:
    std::optional<Clipboard> _copiedMetadata;
};
