// SPDX-License-Identifier: GPL-3.0-or-later
#include "EncodeTesting.h"

#include "conversion/BatchOptions.h"

#include "TestSupport.h"

#include "conversion/EncodeOperation.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QDirIterator>

namespace EncodeTesting {

// A single metadata-only format switches the whole batch to that action; an empty list counts as
// an encode.
std::shared_ptr<const BatchSnapshot> batchOf(const QList<std::shared_ptr<EncoderSettings>> &formats)
{
    const bool metadataOnly = std::any_of(formats.begin(), formats.end(), [](const auto &s) {
        return s->encoderAction() == EncoderSettings::UpdateMetadataOnly;
    });
    return BatchSnapshot::take(formats, metadataOnly ? EncoderSettings::UpdateMetadataOnly : EncoderSettings::Encode);
}

// False means the operation is parked on a question or the time ran out; waitingUserInput() tells
// the two apart.
bool runToEnd(EncodeOperation &operation, int timeoutMs)
{
    operation.start();
    TestSupport::spinUntil([&] { return operation.isFinished() || operation.waitingUserInput(); }, timeoutMs);
    return operation.isFinished();
}

// Only the keys listed here are set, so a test that needs other values sets them after this call,
// as later values replace these.
void resetEncodeDefaults(const QString &folder)
{
    UserDefaults &d = UserDefaults::standardUserDefaults();
    const QVariantMap values = {
        {"outputSameAsSource", false},
        {"destinationDirectory", folder},
        {"preserveInputFileDirectoryStructure", false},
        {"useCustomNamingScheme", false},
        {"customNamingScheme", ""},
        {"overwriteOutputFiles", false},
        {"promptBeforeOverwriting", false},
        {"deleteOriginal", false},
        {"renameAfterUpdatingMetadata", false},
        {"writeMetadata", true},
        {"saveAlbumArtworkToFile", false},
        {"albumArtworkFileName", "cover"},
        {"writeEncodedByMetadataTag", true},
        {"writeFormatStringToComments", false},
        {"skipFilesOfSameType", false},
        {"addToiTunesLibrary", false},
    };
    for (auto it = values.begin(); it != values.end(); ++it)
        d.setArgumentValue(it.key(), it.value());
}

QStringList leftoverTemporaryFiles()
{
    QStringList found;
    // The second pattern matches dot files such as ".a.flac.zelvanto-1", which the iterator would
    // skip without QDir::Hidden.
    QDirIterator it(TestSupport::isolatedRoot(), {"Zelvanto-*", ".*.zelvanto-*"}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

// A failing sox run yields an empty array without failing the test, so callers should check for
// emptiness before comparing two results. The options after the path describe the raw output,
// which "-" sends to standard output.
QByteArray rawPCM(const QString &path, int bits)
{
    auto result =
        TestSupport::run("sox", {path, "-t", "raw", "-e", "signed-integer", "-b", QString::number(bits), "-L", "-"});
    return result.exitCode == 0 ? result.standardOutput : QByteArray();
}

} // namespace EncodeTesting
