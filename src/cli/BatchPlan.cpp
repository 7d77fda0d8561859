// SPDX-License-Identifier: GPL-3.0-or-later
#include "BatchPlan.h"

#include "conversion/BatchOptions.h"
#include "conversion/EncoderSettings.h"
#include "conversion/FileEncodeOperation.h"
#include "conversion/MetadataReader.h"
#include "conversion/OutputPathClaims.h"
#include "conversion/OutputPaths.h"
#include "metadata/AudioMetadata.h"
#include "platform/FileSystem.h"
#include "platform/TaggingThread.h"

#include <QHash>

// Goes source by source, then format by format. The order matters: claims and first users of a
// name carry over from entry to entry, so an earlier entry keeps the plain name and a later one
// has to give way.
BatchPlan BatchPlan::make(const QList<Source> &sources, const QList<std::shared_ptr<const EncoderSettings>> &formats,
                          const BatchOptions &options, OverwritePolicy policy)
{
    BatchPlan plan;
    OutputPathClaims claims;
    QHash<QString, QString> firstSourceOf;
    for (const Source &source : sources) {
        // Only a naming scheme makes the output's name depend on the tags.
        std::shared_ptr<AudioMetadata> metadata;
        // Read once per source and shared by its formats. The lambda fills a local by reference,
        // so it must have run before the loop below uses the pointer, which stays null without a
        // naming scheme.
        if (options.useCustomNamingScheme)
            TaggingThread::perform(
                [&] { metadata = MetadataReader::metadataFromFile(source.path, options.sourceMetadata); });
        for (const auto &format : formats) {
            if (!format->enabled())
                continue;
            // A format passed over here or above leaves no entry and claims no name.
            if (options.skipFilesOfSameType && FileEncodeOperation::sameTypeRuleSkips(source.path, *format))
                continue;
            Entry entry{source.path, format->outputFormatDescription(), {}, Action::Write, {}};
            const QString candidate =
                OutputPaths::plannedPath(source.path, source.topLevel, *format, options, metadata.get());
            // Compares planned names, before any numbering. Two formats of one source that meet on
            // a name are not marked, and a third source still refers to the first.
            if (auto first = firstSourceOf.constFind(candidate); first != firstSourceOf.constEnd()) {
                if (*first != source.path)
                    entry.sharesNameWith = *first;
            } else
                firstSourceOf.insert(candidate, source.path);

            entry.output = candidate;
            // Tested before the disk, because the source itself exists there and would otherwise
            // fall under the overwrite policy. The name is claimed even when skipped, so later
            // entries move to another one.
            if (candidate == source.path) {
                entry.action = options.replaceSource ? Action::Replace : Action::SkipOwnSource;
                // The policy covers only files from before the batch. If x.m4a exists under
                // Replace, the first source replaces and claims it; a second one planning x.m4a
                // finds the claim and gets a free name instead of overwriting the first result.
                claims.claim(candidate);
            } else if (claims.isClaimed(candidate) || !fileExistsAtPath(candidate)) {
                entry.output = claims.claimFree(candidate);
            } else {
                switch (policy) {
                case OverwritePolicy::Skip:
                    // Claims nothing, so a later entry with the same name meets the existing file
                    // and is skipped too.
                    entry.action = Action::Skip;
                    break;
                case OverwritePolicy::Replace:
                    entry.action = Action::Replace;
                    claims.claim(candidate);
                    break;
                case OverwritePolicy::Rename:
                    entry.action = Action::KeepBoth;
                    entry.output = claims.claimFree(candidate);
                    break;
                case OverwritePolicy::Ask:
                    entry.action = Action::Ask;
                    break;
                }
            }
            plan._entries.append(entry);
        }
    }
    return plan;
}

QString BatchPlan::describe() const
{
    QString text;
    for (const Entry &e : _entries) {
        QString word, reason;
        switch (e.action) {
        case Action::Write:
            word = "write";
            if (!e.sharesNameWith.isEmpty())
                reason = "its name is also " + e.sharesNameWith + "'s";
            break;
        case Action::KeepBoth:
            word = "write";
            reason = "beside the existing file of that name";
            break;
        case Action::Replace:
            word = "replace";
            // Equal paths mean the source is replaced by its own output; otherwise the policy
            // chose this.
            reason = e.output == e.source ? "the source goes to the trash" : "the existing file goes to the trash";
            break;
        case Action::Skip:
            word = "skip";
            reason = "the output exists";
            break;
        case Action::Ask:
            word = "ask";
            reason = "the output exists";
            break;
        case Action::SkipOwnSource:
            word = "skip";
            reason = "the output would replace its source (--replace-source allows that)";
            break;
        }
        // One arg call fills the three places together, so a "%1" inside a path stays as it is.
        text += QString("%1 %2 -> %3").arg(word.leftJustified(7), e.source, e.output);
        if (!reason.isEmpty())
            text += "  (" + reason + ")";
        text += "\n";
    }
    return text;
}

QStringList BatchPlan::notes() const
{
    QStringList notes;
    // Other actions take no new name, so there is no renaming to report.
    for (const Entry &e : _entries)
        if (!e.sharesNameWith.isEmpty() && (e.action == Action::Write || e.action == Action::KeepBoth))
            notes
                << QString("%1 and %2 map to one name; %1 is written as %3").arg(e.source, e.sharesNameWith, e.output);
    return notes;
}
