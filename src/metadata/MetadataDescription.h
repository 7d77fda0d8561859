// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class AudioMetadata;

// Renders every present field of a record, one "key: value" line each, in the
// record's field order, in the stable form of docs/metadata-probe.md, for the
// command line's probe and for tests that compare whole records.
QString describeMetadata(const AudioMetadata &metadata);
