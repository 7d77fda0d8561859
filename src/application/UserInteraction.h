// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>

// What to do with an output file that exists already.
enum class OverwriteAnswer {
    KeepBoth, // write the new file under the next free numbered name ("No")
    Replace,  // replace the existing file ("Yes")
    Skip,     // leave it and make nothing for this format
};

struct OverwriteDecision {
    OverwriteAnswer answer = OverwriteAnswer::KeepBoth;
    bool applyToAll = false; // the same answer for every later question of the batch
};

// Why a batch did not start.
enum class BatchRefusal {
    NoFormatsEnabled,
    OutputFolderMissing,
    OutputFolderNotWritable,
};

// The end of a batch that had failures.
struct BatchReport {
    long long failedFiles = 0;
    long long files = 0;
};

// Everything the queue controller asks of a front end, as typed calls with
// typed answers: a window-modal dialog on the desktop, a prompt or a policy
// on the command line. Every call is made on the main thread; an answer may
// come later, also on the main thread. The front end words its dialogs (the
// desktop points to its preferences, the command line to its options);
// InteractionTexts holds the desktop's words.
class UserInteraction {
public:
    virtual ~UserInteraction() = default;

    // A command that cannot apply.
    virtual void beep() = 0;
    // The output file `fileName` exists: replace it, keep both or skip?
    virtual void askOverwrite(const QString &fileName, std::function<void(OverwriteDecision)> answer) = 0;
    // The batch was cancelled while the question was open: take it away;
    // an answer given to it is ignored.
    virtual void withdrawOverwriteQuestion() {}
    // A batch was refused before it started; `folder` is the output folder concerned.
    virtual void refuseBatch(BatchRefusal reason, const QString &folder) = 0;
    // A batch ended with failures.
    virtual void reportBatch(const BatchReport &report) = 0;

    // The first run; a front end without a place for a welcome ignores it.
    virtual void welcome() {}
    virtual void showErrorLog() {}
    virtual void openFolder(const QString &path) { (void)path; }
};
