// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class AudioMetadata;
struct BatchOptions;
class EncoderSettings;

// Where a source's output in one format goes, before anything exists: the
// folder (the destination, or the source's own), the name (the source's,
// the naming scheme's, or the source's place below its added folder when the
// structure is rebuilt) and the format's extension. Encode operations and the
// command line's plan both use it, so a dry run names exactly the paths a
// run writes. Whether the path is free is not its concern.
namespace OutputPaths {

QString plannedPath(const QString &source, const QString &topLevel, const EncoderSettings &settings,
                    const BatchOptions &options, const AudioMetadata *metadata);

// Shortens every "/"-separated component of a name made from tags to what a
// file system takes (255 bytes), keeping room in the last one for a
// free-name number (" 999") and the extension, and never splitting a
// character.
QString fitComponentsToFileSystem(const QString &name, int extensionBytes);

} // namespace OutputPaths
