// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Moves the index ("moov") of an MPEG-4 file in front of its media data, as
// players that stream or seek want it. The encoders write the index last;
// tags are then written into it while it is still at the end of the file,
// where growing it moves no audio, and this step puts it in front with one
// copy. Every atom size is checked against the file; the chunk offsets of the
// sample tables ("stco", "co64") are moved by the index's size. The new file
// is written beside the old one and replaces it only when complete, so a
// failure leaves a valid file with its index at the end.
class MPEG4IndexMover {
public:
    // True when the index is in front afterwards (or already was); false
    // with the reason when the file is not one it can rewrite.
    static bool moveIndexToFront(const QString &path, QString *reason = nullptr);
};
