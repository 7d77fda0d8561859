// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include <memory>

class EncodeOperation;
class OutputPathClaims;

// What the encode operations and file jobs need of the queue controller. The
// controller implements it; tests provide their own. Every call but
// `outputPathClaims` is made on the main thread (the operations wait for it
// there). Tag work runs on the
// process-wide tagging thread (platform/TaggingThread.h), which the controller
// starts at launch.
class EncodeOperationDelegate {
public:
    virtual ~EncodeOperationDelegate() = default;

    // The output names of the current batch; thread-safe, called directly
    // from the operations' threads.
    virtual OutputPathClaims &outputPathClaims() = 0;

    // An encode operation parked itself to ask whether to overwrite its output.
    virtual void waitingUserInputDidChange(EncodeOperation *operation) = 0;

    // Hands a finished output to the music library (the batch asked for it
    // and the format suits the library). Called on the operation's thread,
    // which waits: the hand-off is bounded by its timeouts and never fails
    // the conversion.
    virtual void addToMusicLibrary(EncodeOperation &operation) { (void)operation; }

    // An output was placed whose source's loudness was measured for album
    // values (`loudnessMeter`). Called on the operation's thread.
    virtual void loudnessMeasured(EncodeOperation &operation) { (void)operation; }
};
