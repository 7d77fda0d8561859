// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/OutputPaths.h"

#include "conversion/BatchOptions.h"
#include "conversion/EncoderSettings.h"
#include "naming/NamingScheme.h"
#include "naming/OutputFormatFacts.h"

#include <QFileInfo>
#include <QStringList>

namespace OutputPaths {

// Builds an output path as plain text from the source path, the batch options and the encoder
// settings. `plannedPath` picks the base folder first, then one of three names: the rebuilt folder
// structure, the expanded naming scheme, or the source's own base name. Names from a scheme pass
// through `fitComponentsToFileSystem` before they are joined to the base; the other two are used
// at their full length. No state is kept between calls.
QString fitComponentsToFileSystem(const QString &name, int extensionBytes)
{
    constexpr int kMaximumComponentBytes = 255;
    QStringList components = name.split('/');
    for (qsizetype i = 0; i < components.size(); ++i) {
        const bool last = i + 1 == components.size();
        // The last component also gives up one byte for the dot and four for the number: with
        // "flac" the limit is 255 - 1 - 4 - 4 = 246 bytes.
        const int limit = last ? kMaximumComponentBytes - 1 - extensionBytes - 4 : kMaximumComponentBytes;
        QString &component = components[i];
        // The limit counts UTF-8 bytes while QString holds UTF-16 units, so the size is measured
        // again after each cut.
        while (component.toUtf8().size() > limit) {
            qsizetype cut = component.size() - 1;
            // A low surrogate is the second half of a pair, so both halves go together.
            if (cut > 0 && component[cut].isLowSurrogate())
                --cut;
            component.truncate(cut);
        }
    }
    return components.join('/');
}

QString plannedPath(const QString &source, const QString &topLevel, const EncoderSettings &settings,
                    const BatchOptions &options, const AudioMetadata *metadata)
{
    const bool sameAsSource = options.outputSameAsSource;
    const QString extension = settings.extension();
    const QString base = sameAsSource ? QFileInfo(source).absolutePath() : options.destinationDirectory;

    if (options.preserveInputFileDirectoryStructure && !sameAsSource) {
        QString relative;
        // For a source below its top-level folder the lengths differ: "/music/Album/CD1/01.wav"
        // under "/music/Album" gives "/Album/CD1/01.wav". Equal lengths mean the file was itself
        // the top level, and just its name is kept.
        if (source.size() != topLevel.size()) {
            // The part after the folder that contains the top-level folder:
            // "/" + the top-level folder's name + the rest.
            QString container = QFileInfo(topLevel).absolutePath();
            // For a top-level folder directly under the root, keeping "/" here would make `mid`
            // cut off the leading slash that the join with the base relies on.
            if (container == "/")
                container.clear();
            relative = source.mid(container.size());
        } else {
            relative = "/" + QFileInfo(source).fileName();
        }
        QFileInfo info(relative);
        QString withoutExtension = info.path() + "/" + info.completeBaseName();
        // A relative path of "/01.wav" has the path "/", which makes "//01" here.
        if (withoutExtension.startsWith("//"))
            withoutExtension.remove(0, 1);
        return base + withoutExtension + "." + extension;
    }
    if (options.useCustomNamingScheme) {
        QString scheme = options.customNamingScheme;
        if (scheme.isEmpty())
            scheme = "{sourceFilename}";
        const OutputFormatFacts facts = settings.namingFacts();
        const QString expanded = expandFormatSpecifiers(scheme, metadata, &facts, source, true, options.naming);
        const QString name = fitComponentsToFileSystem(expanded, int(extension.toUtf8().size()));
        // Slashes in the expanded name make subfolders: "Artist/Title" becomes base + "/Artist" +
        // "/Title" + the extension.
        const int slash = int(name.lastIndexOf('/'));
        const QString folder = slash >= 0 ? name.left(slash) : QString();
        const QString last = slash >= 0 ? name.mid(slash + 1) : name;
        return base + (folder.isEmpty() || folder.startsWith('/') ? folder : "/" + folder) + "/" + last + "." +
               extension;
    }
    return base + "/" + QFileInfo(source).completeBaseName() + "." + extension;
}

} // namespace OutputPaths
