// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OverwritePolicy.h"

#include <QList>
#include <QString>

#include <memory>

struct BatchOptions;
class EncoderSettings;

// What a batch will do with each source in each format, worked out before
// anything is written, the way the encode operations decide it: the output
// path (OutputPaths), the claim of free numbered names in queue order, and
// the policy's decision on a file that exists from before. `--dry-run` prints
// it; a real run prints its notes (two sources that map to one name) first.
class BatchPlan {
public:
    struct Source {
        QString path;
        QString topLevel;
    };
    enum class Action {
        Write,        // a new file
        KeepBoth,     // a numbered name beside an existing file
        Replace,      // the existing file goes to the trash
        Skip,         // the existing file stays
        Ask,          // the question on the terminal decides
        SkipOwnSource // the output would be its source
    };
    struct Entry {
        QString source;
        QString format;
        QString output;
        Action action = Action::Write;
        QString sharesNameWith; // an earlier source of the batch with the same planned name
    };

    static BatchPlan make(const QList<Source> &sources, const QList<std::shared_ptr<const EncoderSettings>> &formats,
                          const BatchOptions &options, OverwritePolicy policy);

    const QList<Entry> &entries() const { return _entries; }
    // One line per entry: "write     SOURCE -> OUTPUT", with the reason of a decision.
    QString describe() const;
    // The notes worth printing before a real run.
    QStringList notes() const;

private:
    QList<Entry> _entries;
};
