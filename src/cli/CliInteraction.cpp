// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliInteraction.h"

#include "CliCommand.h"
#include "StatusPrinter.h"

#include "application/InteractionTexts.h"

#include <iostream>
#include <string>

// Puts the controller's refusals and overwrite questions into command-line terms. A refusal
// becomes a message that names the option to change. An overwrite question is answered at once by
// a fixed policy, and only the asking policy with a terminal reads a reply from standard input.
// The answer callback runs before the function returns, once per question, and its second value
// says whether the decision holds for the rest of the batch.
void CliInteraction::refuseBatch(BatchRefusal reason, const QString &folder)
{
    const InteractionTexts::Text text = InteractionTexts::refusal(reason);
    switch (reason) {
    case BatchRefusal::NoFormatsEnabled:
        _printer.message(text.message + "\nGive one with --format (see 'zelvanto-cli formats').");
        return;
    case BatchRefusal::OutputFolderMissing:
        _printer.message(text.message + "\nThe destination folder does not exist: " + folder +
                         "\nGive another with --output.");
        return;
    case BatchRefusal::OutputFolderNotWritable:
        _printer.message(text.message + "\nYou do not have write permissions to the output folder: " + folder +
                         "\nGive another with --output.");
        return;
    }
}

void CliInteraction::askOverwrite(const QString &fileName, std::function<void(OverwriteDecision)> answer)
{
    switch (_policy) {
    case OverwritePolicy::Skip:
        answer({OverwriteAnswer::Skip, true});
        return;
    case OverwritePolicy::Replace:
        answer({OverwriteAnswer::Replace, true});
        return;
    case OverwritePolicy::Rename:
        answer({OverwriteAnswer::KeepBoth, true});
        return;
    case OverwritePolicy::Ask:
        break;
    }
    // With nobody to ask, both files are kept, so nothing is overwritten without a reply.
    if (!_terminal) {
        answer({OverwriteAnswer::KeepBoth, false});
        return;
    }
    _printer.finish();
    const InteractionTexts::Text question = InteractionTexts::overwriteQuestion(fileName);
    // Repeats until a line starts with a known letter; an empty line asks again. The prompt has no
    // line end but still appears before the read, because printError flushes.
    for (;;) {
        printError(question.message + " " + question.informative +
                   "\n  [y]es overwrite, [n]o keep both, [s]kip; capital letter: the same for all in this "
                   "batch: ");
        std::string line;
        // End of input counts as no reply and keeps both files; looping on would fail the same way
        // forever.
        if (!std::getline(std::cin, line)) {
            answer({OverwriteAnswer::KeepBoth, false});
            return;
        }
        if (line.empty())
            continue;
        // Only the first character counts, so "Yes" means the same as "Y": overwrite for the whole
        // batch. Setting bit 0x20 turns an ASCII capital into its small letter, 'Y' (0x59) into
        // 'y' (0x79), so one case serves both.
        const char c = line[0];
        const bool all = c >= 'A' && c <= 'Z';
        switch (c | 0x20) {
        case 'y':
            answer({OverwriteAnswer::Replace, all});
            return;
        case 'n':
            answer({OverwriteAnswer::KeepBoth, all});
            return;
        case 's':
            answer({OverwriteAnswer::Skip, all});
            return;
        default:
            break;
        }
    }
}
