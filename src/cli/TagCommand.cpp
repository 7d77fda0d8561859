// SPDX-License-Identifier: GPL-3.0-or-later
#include "TagCommand.h"

#include "ReplayGainTagger.h"

#include "conversion/MetadataReader.h"
#include "metadata/AlbumArtwork.h"
#include "metadata/AudioMetadata.h"
#include "metadata/MetadataDescription.h"
#include "metadata/MetadataJson.h"
#include "metadata/RecordFieldAccess.h"
#include "metadata/TagFieldMap.h"
#include "metadata/TagFileUpdate.h"
#include "metadata/TagValueRules.h"
#include "platform/ErrorLog.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/TaggingThread.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <optional>
#include <variant>
#include <vector>

namespace {

// Where a field name of the command line points.
enum class Special {
    TrackPair, // "3/12": number and total
    DiscPair,
    Date, // year and full date
};
using Target = std::variant<RecordField, ExtendedField, Special, QString>;

// An alias points at a record field or a special and nothing else; targetFor widens it to Target.
// Leaving QString out of this variant is what lets the table be constexpr.
struct Alias {
    const char *name;
    std::variant<RecordField, Special> target;
};

// Short names beside the record's own (compared without letter case).
constexpr Alias kAliases[] = {
    {"title", RecordField::trackTitle},
    {"trackTitle", RecordField::trackTitle},
    {"artist", RecordField::trackArtist},
    {"trackArtist", RecordField::trackArtist},
    {"album", RecordField::albumTitle},
    {"albumTitle", RecordField::albumTitle},
    {"albumArtist", RecordField::albumArtist},
    {"composer", RecordField::trackComposer},
    {"trackComposer", RecordField::trackComposer},
    {"genre", RecordField::trackGenre},
    {"trackGenre", RecordField::trackGenre},
    {"comment", RecordField::trackComment},
    {"trackComment", RecordField::trackComment},
    {"grouping", RecordField::grouping},
    {"lyrics", RecordField::lyrics},
    {"bpm", RecordField::bpm},
    {"compilation", RecordField::partOfACompilation},
    {"partOfACompilation", RecordField::partOfACompilation},
    {"copyright", RecordField::trackCopyright},
    {"trackCopyright", RecordField::trackCopyright},
    {"isrc", RecordField::ISRC},
    {"key", RecordField::key},
    {"year", RecordField::trackYear},
    {"trackYear", RecordField::trackYear},
    {"date", Special::Date},
    {"track", Special::TrackPair},
    {"trackNumber", RecordField::trackNumber},
    {"totalTracks", RecordField::totalTracks},
    {"trackTotal", RecordField::totalTracks},
    {"disc", Special::DiscPair},
    {"discNumber", RecordField::discNumber},
    {"discTotal", RecordField::discTotal},
    {"totalDiscs", RecordField::discTotal},
};

// Resolves a name in a fixed order where the first match wins: the aliases, the record keys, the
// Vorbis names, and at last the name itself as a custom field. It never fails, so a misspelt field
// name falls through to a custom field. "track" gives Special::TrackPair, while "trackNumber"
// gives the plain record field.
Target targetFor(const QString &name)
{
    for (const Alias &alias : kAliases)
        if (name.compare(QLatin1String(alias.name), Qt::CaseInsensitive) == 0)
            return std::visit([](auto target) -> Target { return target; }, alias.target);
    if (std::optional<ExtendedField> field = TagFieldMap::fieldForRecordKey(name))
        return *field;
    if (std::optional<ExtendedField> field = TagFieldMap::vorbisField(name))
        return *field;
    return name;
}

// One --set, --add or --remove, kept in command-line order. The name is still as typed; checkEdit
// and applyEdit both resolve it through targetFor and so see the same target.
struct Edit {
    enum Kind { Set, Add, Remove } kind;
    QString name;
    QString value;
};

struct Options {
    QStringList files;
    std::vector<Edit> edits;
    bool clear = false;
    QString cover;
    bool coverFromFolder = false;
    bool removeCover = false;
    QString extractCover;
    std::optional<long long> numberFrom;
    QString copyFrom;
    bool dryRun = false;
    bool json = false;
    std::optional<ReplayGainTagger::Mode> replayGain;

    // Decides whether run goes through its compare and update step. extractCover, dryRun and json
    // do not count, because none of them changes the record.
    bool editsAnything() const
    {
        return !edits.empty() || clear || !cover.isEmpty() || coverFromFolder || removeCover || numberFrom ||
               !copyFrom.isEmpty();
    }
};

// Accepts whole numbers from 0 up, with blanks around them: " 7 " gives 7, while "-1", "7a", an
// empty text and a number too large for 64 bits give nothing.
std::optional<long long> parseNumber(const QString &text)
{
    bool ok = false;
    const long long number = text.trimmed().toLongLong(&ok);
    return ok && number >= 0 ? std::optional(number) : std::nullopt;
}

// Checks the edits' values before any file is touched; an error text for a
// usage error.
QString checkEdit(const Edit &edit)
{
    // applyEdit dereferences parsed numbers and years without testing them, so the values it takes
    // apart have to be proved readable here.
    const Target target = targetFor(edit.name);
    if (edit.kind == Edit::Remove)
        return {};
    if (const RecordField *field = std::get_if<RecordField>(&target)) {
        if (RecordFieldAccess::isNumber(*field) && !parseNumber(edit.value))
            return QString("%1 needs a whole number, not \"%2\"").arg(edit.name, edit.value);
        if (edit.kind == Edit::Add && !RecordFieldAccess::isList(*field))
            return QString("%1 holds one value: use --set").arg(edit.name);
    }
    if (const Special *special = std::get_if<Special>(&target)) {
        if (edit.kind == Edit::Add)
            return QString("%1 holds one value: use --set").arg(edit.name);
        if (*special == Special::Date && !TagValueRules::yearFromDate(edit.value))
            return QString("date needs a date such as 2001-05-04, not \"%1\"").arg(edit.value);
        if (*special != Special::Date) {
            // Splits at the first slash. "3/12" and "3" pass, and so does "/12" with its empty
            // number. "3/" fails because a slash demands a total, and "3/12/4" fails because its
            // total would be "12/4".
            const QString number = edit.value.section(u'/', 0, 0);
            const QString total = edit.value.section(u'/', 1);
            if ((!number.isEmpty() && !parseNumber(number)) || (edit.value.contains(u'/') && !parseNumber(total)))
                return QString("%1 needs N or N/TOTAL, not \"%2\"").arg(edit.name, edit.value);
        }
    }
    if (std::holds_alternative<QString>(target) && !TagFieldMap::isValidVorbisName(edit.name))
        return QString("\"%1\" is no field name").arg(edit.name);
    return {};
}

// Works on a copy of the list; the record changes only when the caller sets the result back.
QStringList appended(QStringList values, const QString &value)
{
    values << value;
    return values;
}

// Applies one edit to the record in memory; nothing reaches the file here. The edit must have
// passed checkEdit. Edits run one after another on the same record, so a later one builds on an
// earlier one: --set genre=Rock followed by --add genre=Jazz hands on both values.
void applyEdit(const Edit &edit, AudioMetadata &record)
{
    const Target target = targetFor(edit.name);
    if (const RecordField *field = std::get_if<RecordField>(&target)) {
        if (edit.kind == Edit::Remove) {
            RecordFieldAccess::clear(record, *field);
            return;
        }
        // The flag is read by TagValueRules::truthValue, so it has to be caught before the number
        // and text branches.
        if (*field == RecordField::partOfACompilation) {
            record.setPartOfACompilation(TagValueRules::truthValue(edit.value));
        } else if (RecordFieldAccess::isNumber(*field)) {
            RecordFieldAccess::setNumber(record, *field, *parseNumber(edit.value));
        } else {
            // Add builds the whole list anew, the present values followed by the new one, while
            // Set starts from the new value alone. Both can then overwrite the field in one call.
            const QStringList values = edit.kind == Edit::Add
                                           ? appended(RecordFieldAccess::values(record, *field), edit.value)
                                           : QStringList{edit.value};
            RecordFieldAccess::setValues(record, *field, ValueRule::Text, values, Precedence::Overwrite);
        }
        return;
    }
    if (const ExtendedField *field = std::get_if<ExtendedField>(&target)) {
        // An empty list stands for removal, here and for the custom fields at the end.
        if (edit.kind == Edit::Remove)
            record.setExtendedField(*field, {});
        else
            record.setExtendedField(*field, edit.kind == Edit::Add ? appended(record.extendedField(*field), edit.value)
                                                                   : QStringList{edit.value});
        return;
    }
    if (const Special *special = std::get_if<Special>(&target)) {
        if (*special == Special::Date) {
            if (edit.kind == Edit::Remove) {
                // A date lives in two places, the year and releaseDate. Both have to go, or the
                // one left behind would still carry it.
                record.setTrackYear(std::nullopt);
                record.setExtendedField(ExtendedField::releaseDate, {});
                return;
            }
            const QString date = edit.value.trimmed();
            const long long year = *TagValueRules::yearFromDate(date);
            // "2001-05-04" stores the year 2001 and keeps the full text in releaseDate. A bare
            // "2001" says no more than the year, so releaseDate is emptied, which also drops an
            // older full date that could contradict the new year.
            record.setTrackYear(year);
            record.setExtendedField(ExtendedField::releaseDate,
                                    date == QString::number(year) ? QStringList() : QStringList{date});
            return;
        }
        const bool track = *special == Special::TrackPair;
        // Track and disc differ only in their setters, so member pointers let the same steps serve
        // both.
        auto setNumber = track ? &AudioMetadata::setTrackNumber : &AudioMetadata::setDiscNumber;
        auto setTotal = track ? &AudioMetadata::setTotalTracks : &AudioMetadata::setDiscTotal;
        if (edit.kind == Edit::Remove) {
            (record.*setNumber)(std::nullopt);
            (record.*setTotal)(std::nullopt);
            return;
        }
        // "3/12" sets both parts. "3" sets the number and keeps the total the record already has.
        // "/12" clears the number and sets the total.
        const QString number = edit.value.section(u'/', 0, 0);
        (record.*setNumber)(number.isEmpty() ? std::nullopt : parseNumber(number));
        if (edit.value.contains(u'/'))
            (record.*setTotal)(parseNumber(edit.value.section(u'/', 1)));
        return;
    }
    // The other three alternatives have returned by now, so the custom name is what is left and
    // std::get cannot throw.
    const QString name = std::get<QString>(target);
    if (edit.kind == Edit::Remove)
        record.setOtherField(name, {});
    else
        record.setOtherField(name, edit.kind == Edit::Add ? appended(record.otherField(name), edit.value)
                                                          : QStringList{edit.value});
}

} // namespace

namespace {

// Parses the arguments; returns an error text for a usage error.
QString parseOptions(const QStringList &arguments, Options *options)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        const int eq = int(a.indexOf(u'='));
        const QString name = a.startsWith(QLatin1String("--")) && eq > 0 ? a.left(eq) : a;
        auto value = [&](QString *out) -> bool {
            if (a.startsWith(QLatin1String("--")) && eq > 0) {
                *out = a.mid(eq + 1);
                return true;
            }
            if (i + 1 >= arguments.size())
                return false;
            *out = arguments[++i];
            return true;
        };
        QString v;
        if (name == "--set" || name == "--add") {
            if (!value(&v) || !v.contains(u'=') || v.startsWith(u'='))
                return name + " needs FIELD=VALUE";
            options->edits.push_back(
                {name == "--set" ? Edit::Set : Edit::Add, v.section(u'=', 0, 0), v.section(u'=', 1)});
        } else if (name == "--remove") {
            if (!value(&v) || v.isEmpty())
                return "--remove needs a FIELD";
            options->edits.push_back({Edit::Remove, v, {}});
        } else if (name == "--clear") {
            options->clear = true;
        } else if (name == "--cover") {
            if (!value(&v) || v.isEmpty())
                return "--cover needs an image file";
            options->cover = v;
        } else if (name == "--cover-from-folder") {
            options->coverFromFolder = true;
        } else if (name == "--remove-cover") {
            options->removeCover = true;
        } else if (name == "--extract-cover") {
            if (!value(&v) || v.isEmpty())
                return "--extract-cover needs a file to write";
            options->extractCover = v;
        } else if (name == "--number") {
            options->numberFrom = 1;
            if (eq > 0 && !(options->numberFrom = parseNumber(a.mid(eq + 1))))
                return "--number=START needs a whole number";
        } else if (name == "--copy-from") {
            if (!value(&v) || v.isEmpty())
                return "--copy-from needs a file";
            options->copyFrom = v;
        } else if (name == "--replaygain") {
            if (!value(&v) || (v != "track" && v != "album"))
                return "--replaygain needs track or album";
            options->replayGain = v == "track" ? ReplayGainTagger::Mode::Track : ReplayGainTagger::Mode::Album;
        } else if (name == "-n" || name == "--dry-run") {
            options->dryRun = true;
        } else if (name == "--json") {
            options->json = true;
        } else if (name == "--") {
            options->files.append(arguments.mid(i + 1));
            break;
        } else if (a.startsWith(u'-') && a.size() > 1) {
            return "unknown option " + a;
        } else {
            options->files.append(a);
        }
    }
    if (options->files.isEmpty())
        return "no files given";
    for (const Edit &edit : options->edits)
        if (QString error = checkEdit(edit); !error.isEmpty())
            return error;
    if (!options->cover.isEmpty() + options->coverFromFolder + options->removeCover > 1)
        return "--cover, --cover-from-folder and --remove-cover exclude each other";
    if (!options->extractCover.isEmpty() && options->files.size() != 1)
        return "--extract-cover takes one file";
    if (options->replayGain && (options->editsAnything() || options->json || !options->extractCover.isEmpty()))
        return "--replaygain goes with no other edit, --json or --extract-cover";
    return {};
}

// The task fills a local variable that is returned right after, so this relies on perform coming
// back only once the task has run. run calls it twice on the same file to get a record to edit and
// one to compare it with.
std::shared_ptr<AudioMetadata> readRecord(const QString &path)
{
    std::shared_ptr<AudioMetadata> record;
    // What the file holds: no cover beside it, no title from its name.
    TaggingThread::perform([&] { record = MetadataReader::metadataFromFile(path, MetadataReadOptions{}); });
    return record;
}

// The first cover image of the file's folder under a name people give it.
std::shared_ptr<AlbumArtwork> folderCover(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    // The patterns are tried in turn and the first to yield artwork wins, so cover.* goes before
    // folder.*. Each try gets an empty record, whose artwork then tells whether the pattern found
    // an image.
    for (const char *pattern : {"cover.*", "folder.*", "front.*", "album*.*"}) {
        AudioMetadata found;
        MetadataReader::readAlbumArtworkFromFilename(folder + "/" + pattern, found);
        if (std::shared_ptr<AlbumArtwork> artwork = found.albumArtwork())
            return artwork;
    }
    return nullptr;
}

// The editable fields that differ, by their JSON names.
QStringList changedFields(const AudioMetadata &before, const AudioMetadata &after)
{
    // The records are compared in their JSON form, so the result can name only what toJson
    // exposes. It feeds the printed report; whether the file is updated does not depend on it.
    QJsonObject old = MetadataJson::toJson(before);
    QJsonObject now = MetadataJson::toJson(after);
    // Keys of both sides are gathered so that added and removed fields count too: a key missing on
    // one side reads as undefined there, which differs from a value present on the other.
    QStringList keys = old.keys() + now.keys();
    keys.removeDuplicates();
    keys.sort();
    QStringList changed;
    for (const QString &key : keys)
        if (!key.startsWith(QLatin1String("source")) && old.value(key) != now.value(key))
            changed << key;
    return changed;
}

// Logs and returns false in one expression, so that the per-file lambda in run can leave with
// "return fail(...)".
bool fail(const QString &message)
{
    ErrorLog::logMessage(message);
    return false;
}

} // namespace

const char *TagCommand::usage() const
{
    return "Usage: zelvanto-cli tag [OPTIONS] FILE...\n"
           "\n"
           "Without editing options, shows the tags of each file. With them, edits\n"
           "the tags in place: only the fields named change, every other frame,\n"
           "item, atom or comment stays as it was, and a file that cannot be\n"
           "written stays byte for byte as it was.\n"
           "\n"
           "  --set FIELD=VALUE      set a field (its values replaced by VALUE)\n"
           "  --add FIELD=VALUE      add a value to a field that holds several\n"
           "                         (artist, albumArtist, composer, genre, the\n"
           "                         extended fields and custom fields)\n"
           "  --remove FIELD         remove a field\n"
           "  --clear                remove every field and the cover (frames no\n"
           "                         field stands for, such as private frames, stay)\n"
           "  --cover IMAGE          embed IMAGE as the front cover\n"
           "  --cover-from-folder    embed the folder's cover image (cover.*,\n"
           "                         folder.*, front.*, album*.*)\n"
           "  --remove-cover         remove the embedded cover\n"
           "  --extract-cover FILE   write the embedded cover to FILE (one file)\n"
           "  --number[=START]       number the files in the order given: track\n"
           "                         START, START+1, ... of the number of files\n"
           "  --copy-from SOURCE     copy every tag and the cover of SOURCE first\n"
           "  --replaygain MODE      measure each file (EBU R128 loudness with libebur128,\n"
           "                         and true peak) and write ReplayGain 2.0 tags at\n"
           "                         -18 LUFS (R128_TRACK_GAIN/R128_ALBUM_GAIN in Opus):\n"
           "                         track, or album (the files given of one album:\n"
           "                         album title and album artist, else the folder)\n"
           "  -n, --dry-run          say what would change, write nothing\n"
           "      --json             print the records as JSON (after the edits)\n"
           "\n"
           "FIELD is a record field (trackTitle, trackArtist, ..., see\n"
           "docs/tag-fields.md), a short name (title, artist, album, albumArtist,\n"
           "composer, genre, comment, lyrics, grouping, bpm, compilation, copyright,\n"
           "isrc, key, year), date (2001-05-04: the year and the full date), track\n"
           "and disc (N or N/TOTAL), an extended field (label, catalogNumber,\n"
           "musicBrainzAlbumId, replayGainTrackGain, sortArtist, ...) or any other\n"
           "name, which becomes a custom field (TXXX, ----:com.apple.iTunes:NAME,\n"
           "a Vorbis comment or APE item of that name).\n"
           "\n"
           "Exit status: 0 success, 1 some file failed, 2 usage error.\n";
}

int TagCommand::run(const QStringList &arguments)
{
    Options options;
    if (const QString error = parseOptions(arguments, &options); !error.isEmpty()) {
        printError("zelvanto-cli tag: " + error + "\n\n" + usage());
        return kCliUsageError;
    }

    if (options.replayGain)
        return ReplayGainTagger(*options.replayGain, options.dryRun).run(options.files);

    std::shared_ptr<AudioMetadata> copySource;
    if (!options.copyFrom.isEmpty()) {
        if (!QFileInfo(options.copyFrom).isFile()) {
            ErrorLog::logMessage(
                formatString(localizedString("Could Not Open File %@: %@"), {options.copyFrom, "No such file"}));
            return kCliSomeFilesFailed;
        }
        copySource = readRecord(options.copyFrom);
    }
    std::shared_ptr<AlbumArtwork> cover;
    if (!options.cover.isEmpty() && !(cover = AlbumArtwork::albumArtworkFromFile(options.cover))) {
        ErrorLog::logMessage(formatString(localizedString("%@ Is Not An Image That Can Be Read"), {options.cover}));
        return kCliSomeFilesFailed;
    }

    int status = kCliSuccess;
    QJsonArray records;
    const long long fileCount = options.files.size();
    for (long long index = 0; index < fileCount; ++index) {
        const QString &path = options.files[int(index)];
        const bool done = [&]() -> bool {
            if (!QFileInfo(path).isFile())
                return fail(formatString(localizedString("Could Not Open File %@: %@"), {path, "No such file"}));
            // A file an update would refuse is refused when only shown, too.
            QString problem;
            bool readable = true;
            TaggingThread::perform([&] { readable = TagFileUpdate::check(path, &problem); });
            if (!readable)
                return fail(problem);
            const std::shared_ptr<AudioMetadata> current = readRecord(path);
            const std::shared_ptr<AudioMetadata> record = readRecord(path);

            if (!options.extractCover.isEmpty()) {
                const std::shared_ptr<AlbumArtwork> artwork = current->albumArtwork();
                if (!artwork)
                    return fail(formatString(localizedString("%@ Has No Embedded Cover"), {path}));
                if (!artwork->writeToFile(options.extractCover))
                    return fail(formatString(localizedString("Could Not Write File %@: %@"),
                                             {options.extractCover, "write failed"}));
            }

            if (copySource)
                RecordFieldAccess::copyTagFields(*copySource, *record);
            if (options.clear)
                record->clearAll();
            for (const Edit &edit : options.edits)
                applyEdit(edit, *record);
            if (options.numberFrom) {
                record->setTrackNumber(*options.numberFrom + index);
                record->setTotalTracks(*options.numberFrom + fileCount - 1);
            }
            if (cover)
                record->setAlbumArtwork(cover);
            if (options.removeCover)
                record->setAlbumArtwork(nullptr);
            if (options.coverFromFolder) {
                std::shared_ptr<AlbumArtwork> found = folderCover(path);
                if (!found)
                    return fail(formatString(localizedString("No Cover Image Found In The Folder Of %@"), {path}));
                record->setAlbumArtwork(found);
            }

            if (options.editsAnything()) {
                const QStringList changed = changedFields(*current, *record);
                if (options.dryRun) {
                    printOut(changed.isEmpty() ? QString("%1: nothing would change\n").arg(path)
                                               : QString("%1: would change %2\n").arg(path, changed.join(", ")));
                } else {
                    QString error;
                    bool written = false;
                    TaggingThread::perform([&] {
                        written = TagFileUpdate::update(path, *current, *record, record->trackComment(), {}, &error);
                    });
                    if (!written)
                        return fail(error);
                    if (!options.json)
                        printOut(changed.isEmpty() ? QString("%1: unchanged\n").arg(path)
                                                   : QString("%1: changed %2\n").arg(path, changed.join(", ")));
                }
            }

            if (options.json) {
                const std::shared_ptr<AudioMetadata> shown = options.dryRun ? record : readRecord(path);
                records.append(QJsonObject{{"file", path}, {"record", MetadataJson::toJson(*shown)}});
            } else if (!options.editsAnything() && options.extractCover.isEmpty()) {
                printOut(QString("file: %1\n").arg(path) + describeMetadata(*current) +
                         (index + 1 < fileCount ? "\n" : ""));
            }
            return true;
        }();
        if (!done)
            status = kCliSomeFilesFailed;
    }
    if (options.json)
        printOut(QString::fromUtf8(QJsonDocument(records).toJson(QJsonDocument::Indented)));
    return status;
}
