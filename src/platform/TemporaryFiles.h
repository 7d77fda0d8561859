// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The process's unfinished output files. Whoever creates one tracks it and
// forgets it once it is in place or removed; an interrupt that must end the
// process at once calls `removeAll` first, so that nothing half-written stays
// behind. A plain mutex guards the set: `removeAll` runs on an ordinary
// thread (the command line's signal watcher), never in a signal handler.
class TemporaryFiles {
public:
    static void track(const QString &path);
    static void forget(const QString &path);
    // Removes every tracked file; returns how many were removed.
    static int removeAll();
    static int count();
};
