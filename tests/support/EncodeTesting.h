// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/EncodeOperationDelegate.h"
#include "conversion/OutputPathClaims.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class EncodeOperation;
class EncoderSettings;
struct BatchSnapshot;

// Helpers for encode-operation tests: a delegate that plays the queue
// controller, and running an operation to its end on the test's main thread.
namespace EncodeTesting {

class TestDelegate : public EncodeOperationDelegate {
public:
    OutputPathClaims &outputPathClaims() override { return claims; }
    void waitingUserInputDidChange(EncodeOperation *operation) override
    {
        ++questions;
        if (answer)
            answer(operation);
    }

    OutputPathClaims claims;
    // The formats of the batch a test starts (batchOf).
    QList<std::shared_ptr<EncoderSettings>> settings;
    int questions = 0;
    // Called with a parked operation; may resume it.
    std::function<void(EncodeOperation *)> answer;
};

// A batch of these formats with the user defaults as they are now, as the
// queue controller takes one; metadata-only when a format asks for it.
std::shared_ptr<const BatchSnapshot> batchOf(const QList<std::shared_ptr<EncoderSettings>> &formats);

// Starts the operation and turns the event loop until it has finished or
// parked itself; returns whether it finished.
bool runToEnd(EncodeOperation &operation, int timeoutMs = 120000);

// Sets the user defaults an encode reads to a known state for one test: output
// into `folder`, no custom naming, no overwriting, tags written.
void resetEncodeDefaults(const QString &folder);

// Unfinished output files left anywhere in the test's private folder: the
// hidden ones beside outputs and any in the temporary folder.
QStringList leftoverTemporaryFiles();

// The raw little-endian signed PCM of a file as sox reads it.
QByteArray rawPCM(const QString &path, int bits);

} // namespace EncodeTesting
