// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OverwritePolicy.h"

#include "application/UserInteraction.h"

class StatusPrinter;

// Answers the controller's questions on a terminal, or by the policy, and
// words its refusals for the command line. The batch report is left to the
// command's own summary line.
class CliInteraction : public UserInteraction {
public:
    CliInteraction(OverwritePolicy policy, bool terminal, StatusPrinter &printer)
        : _policy(policy), _terminal(terminal), _printer(printer)
    {
    }

    void beep() override {}
    void refuseBatch(BatchRefusal reason, const QString &folder) override;
    void reportBatch(const BatchReport &) override {}
    void askOverwrite(const QString &fileName, std::function<void(OverwriteDecision)> answer) override;

private:
    OverwritePolicy _policy;
    bool _terminal;
    StatusPrinter &_printer;
};
