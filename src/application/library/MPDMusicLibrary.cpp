// SPDX-License-Identifier: GPL-3.0-or-later
#include "application/library/MPDMusicLibrary.h"

#include "platform/ErrorLog.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Localization.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mpd/client.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

namespace {

// Adds files to a Music Player Daemon's database and playlists, and keeps their track fields as
// stickers, over one connection that connect() opens on first use. addFile turns a path into a URI
// below the server's music folder, requests a database update, waits for it, checks that the song
// arrived and only then appends it to the playlist. setTrackFields works on the URI that addFile
// returned. Each helper finishes reading its response before the next command is sent. After any
// failure but a server's refusal, logFailure drops the connection and sets _unreachable, so that
// later calls fail without another attempt.
template <typename T, void (*Free)(T *)> struct MPDFree {
    void operator()(T *object) const { Free(object); }
};
using Status = std::unique_ptr<mpd_status, MPDFree<mpd_status, mpd_status_free>>;
using Entity = std::unique_ptr<mpd_entity, MPDFree<mpd_entity, mpd_entity_free>>;

// A pair received from the connection, handed back to it when done.
class ReceivedPair {
public:
    // The pair is null both at the end of the response and on an error; mpd_response_finish tells
    // the two apart afterwards.
    explicit ReceivedPair(mpd_connection *connection) : _connection(connection), _pair(mpd_recv_pair(connection)) {}
    ~ReceivedPair()
    {
        // libmpdclient wants a pair returned before the next one is received, so an object of this
        // class must not outlive one turn of the reading loop.
        if (_pair)
            mpd_return_pair(_connection, _pair);
    }
    // A copy would hand the same pair back twice.
    ReceivedPair(const ReceivedPair &) = delete;
    ReceivedPair &operator=(const ReceivedPair &) = delete;
    const mpd_pair *get() const { return _pair; }

private:
    mpd_connection *_connection;
    mpd_pair *_pair;
};

// How long to sleep between two looks at the progress of a database update.
constexpr std::chrono::milliseconds kUpdatePollInterval{20};

// Ties a sticker name to the field it stores, so that setTrackFields can loop over a table. The
// name is the key on the server: after a rename, values stored under the old name stay behind
// there.
struct TextSticker {
    const char *name;
    std::optional<QString> MusicLibrary::TrackFields::*field;
};
// The size must match the entries: a larger one would compile and leave entries with a null name
// at the end.
constexpr std::array<TextSticker, 9> kTextStickers{{
    {"album", &MusicLibrary::TrackFields::album},
    {"albumArtist", &MusicLibrary::TrackFields::albumArtist},
    {"artist", &MusicLibrary::TrackFields::artist},
    {"comment", &MusicLibrary::TrackFields::comment},
    {"composer", &MusicLibrary::TrackFields::composer},
    {"genre", &MusicLibrary::TrackFields::genre},
    {"grouping", &MusicLibrary::TrackFields::grouping},
    {"lyrics", &MusicLibrary::TrackFields::lyrics},
    {"name", &MusicLibrary::TrackFields::name},
}};

// Numbers have no absent state here, unlike the texts, so a 0 is stored as "0" and never removes
// the sticker.
struct NumberSticker {
    const char *name;
    long long MusicLibrary::TrackFields::*field;
};
constexpr std::array<NumberSticker, 6> kNumberStickers{{
    {"bpm", &MusicLibrary::TrackFields::bpm},
    {"discCount", &MusicLibrary::TrackFields::discCount},
    {"discNumber", &MusicLibrary::TrackFields::discNumber},
    {"trackCount", &MusicLibrary::TrackFields::trackCount},
    {"trackNumber", &MusicLibrary::TrackFields::trackNumber},
    {"year", &MusicLibrary::TrackFields::year},
}};

void logLocalized(const char *format, std::initializer_list<FormatArgument> arguments)
{
    ErrorLog::logMessage(formatString(localizedString(format), arguments));
}

bool hasLineBreak(const QString &text)
{
    return text.contains('\n') || text.contains('\r');
}

// The bytes an argument takes on the command line: libmpdclient quotes every
// argument and puts a backslash before '"' and '\'.
qsizetype quotedLength(const QByteArray &argument)
{
    // The 3 is the separating space and the two quotes. The argument a"b takes 3 + 3 + 1 = 7
    // bytes.
    return 3 + argument.size() + argument.count('"') + argument.count('\\');
}

// The length of a command line with its arguments and line feed.
qsizetype commandLineLength(const char *command, std::initializer_list<QByteArray> arguments)
{
    qsizetype length = qsizetype(qstrlen(command)) + 1;
    for (const QByteArray &argument : arguments)
        length += quotedLength(argument);
    return length;
}

// The sticker form of a text (backslash, line feed and carriage return
// escaped, NUL dropped), cut after the last whole character whose quoted form
// still fits into `budget` bytes.
QByteArray stickerText(const QString &text, qsizetype budget, bool &shortened)
{
    QByteArray result;
    // Starts at 3, the cost of an empty argument, because the budget has to cover the value's own
    // space and quotes too.
    qsizetype used = quotedLength({});
    shortened = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QByteArray piece;
        // NUL is dropped because the result is later passed on as a C string, which would end
        // there. A surrogate pair is converted as one piece, since its halves have no UTF-8 form
        // of their own.
        const QChar c = text[i];
        if (c == '\\')
            piece = "\\\\";
        else if (c == '\n')
            piece = "\\n";
        else if (c == '\r')
            piece = "\\r";
        else if (c == QChar(0))
            continue;
        else if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            piece = text.mid(i++, 2).toUtf8();
        else
            piece = QString(c).toUtf8();
        // Escapes are paid for twice, here and in the client's quoting: a line feed becomes two
        // characters, one of them a backslash, and costs 3 bytes; a backslash costs 4.
        const qsizetype cost = piece.size() + piece.count('"') + piece.count('\\');
        if (used + cost > budget) {
            shortened = true;
            // Stops at the first piece that does not fit, even if a later, shorter one would, so
            // the result is always a prefix of the text.
            break;
        }
        used += cost;
        result += piece;
    }
    return result;
}

// The path of `file` below `folder`, when it is strictly inside.
std::optional<QString> pathInside(const QString &file, const QString &folder)
{
    // Without this check an empty folder would become the prefix "/" and match every absolute
    // path.
    if (file.isEmpty() || folder.isEmpty())
        return std::nullopt;
    QString prefix = QDir::cleanPath(folder);
    // The closing slash keeps "/music" from matching "/musicals/a.flac", while "/music/a/b.flac"
    // gives "a/b.flac". The root folder already ends in one.
    if (!prefix.endsWith('/'))
        prefix += '/';
    const QString cleanFile = QDir::cleanPath(file);
    if (!cleanFile.startsWith(prefix) || cleanFile.size() == prefix.size())
        return std::nullopt;
    return cleanFile.mid(prefix.size());
}

} // namespace

void MPDMusicLibrary::ConnectionDeleter::operator()(mpd_connection *connection) const
{
    mpd_connection_free(connection);
}

MPDMusicLibrary::MPDMusicLibrary(const MusicLibrarySettings &settings)
    : _settings(settings), _address(MPDServerAddress::resolve(settings))
{
}

MPDMusicLibrary::~MPDMusicLibrary() = default;

bool MPDMusicLibrary::isApplicationAvailable()
{
    // Answers by really connecting; on success the connection stays open for the calls that
    // follow.
    return connect();
}

bool MPDMusicLibrary::connect()
{
    if (_connection)
        return true;
    if (_unreachable)
        return false;
    // Set before the attempt and cleared only at its end, so that each early return below leaves
    // it set and the next call fails at once instead of waiting for another timeout.
    _unreachable = true;

    const QString where = _address.description();
    if (_address.password && hasLineBreak(*_address.password)) {
        logLocalized("The password for the Music Player Daemon at %@ contains a line break, which its protocol can not "
                     "carry.",
                     {where});
        return false;
    }
    // A socket address is a file path and takes the file system's encoding; a host name is sent as
    // UTF-8.
    const QByteArray host = _address.isSocket() ? QFile::encodeName(_address.host) : _address.host.toUtf8();
    // libmpdclient takes 0 as a request for its default timeout, so a setting of zero or less is
    // raised to 1 ms.
    const auto timeout = unsigned(std::max<long long>(1, _settings.connectTimeout.count()));
    _connection.reset(mpd_connection_new(host.constData(), _address.port, timeout));
    // Null means only that memory ran out. Other failures come back as a connection object that
    // carries an error, which is why a second check follows.
    if (!_connection) {
        logLocalized("Unable to connect to the Music Player Daemon at %@: %@", {where, "out of memory"});
        return false;
    }
    if (mpd_connection_get_error(_connection.get()) != MPD_ERROR_SUCCESS) {
        // errorText reads the message from the connection, so the log entry has to come before the
        // reset.
        logLocalized("Unable to connect to the Music Player Daemon at %@: %@", {where, errorText()});
        _connection.reset();
        return false;
    }
    if (_address.password && !mpd_run_password(_connection.get(), _address.password->toUtf8().constData())) {
        logLocalized("The Music Player Daemon at %@ refused the password: %@", {where, errorText()});
        _connection.reset();
        return false;
    }
    _unreachable = false;
    return true;
}

QString MPDMusicLibrary::errorText() const
{
    if (!_connection)
        return localizedString("the connection is closed");
    const char *message = mpd_connection_get_error_message(_connection.get());
    return QString::fromUtf8(message ? message : "unknown error");
}

// Returns false in every case, so that callers can log and fail in one statement. Their arguments,
// errorText() among them, are evaluated before the connection is dropped here.
bool MPDMusicLibrary::logFailure(const char *format, std::initializer_list<FormatArgument> arguments)
{
    logLocalized(format, arguments);
    // Only an error the server answered leaves the connection usable:
    // libmpdclient keeps any other one (a timeout, a full buffer) on it.
    if (_connection && (mpd_connection_get_error(_connection.get()) != MPD_ERROR_SERVER ||
                        !mpd_connection_clear_error(_connection.get()))) {
        _connection.reset();
        // Without this flag the next connect() would open a new connection in the middle of a
        // batch.
        _unreachable = true;
    }
    return false;
}

bool MPDMusicLibrary::clearServerError(int code)
{
    mpd_connection *connection = _connection.get();
    // Only the expected server error is cleared. Any other stays on the connection, where
    // logFailure can still report it and decide whether the connection survives.
    if (mpd_connection_get_error(connection) != MPD_ERROR_SERVER ||
        mpd_connection_get_server_error(connection) != mpd_server_error(code))
        return false;
    return mpd_connection_clear_error(connection);
}

std::optional<QString> MPDMusicLibrary::serverMusicDirectory()
{
    if (_serverMusicDirectory)
        return *_serverMusicDirectory;
    mpd_connection *connection = _connection.get();
    std::optional<QString> folder;
    if (!mpd_send_command(connection, "config", nullptr)) {
        logFailure("The Music Player Daemon at %@ failed to tell its music folder: %@",
                   {_address.description(), errorText()});
        return std::nullopt;
    }
    for (;;) {
        // Declared inside the loop so that each pair is returned before the next is received.
        ReceivedPair pair(connection);
        if (!pair.get())
            break;
        if (qstrcmp(pair.get()->name, "music_directory") == 0)
            folder = QFile::decodeName(pair.get()->value);
    }
    // A refusal counts as an answer without a folder: the error is cleared and the connection
    // stays usable. Any other error is a failure and returns before anything is remembered.
    if (!mpd_response_finish(connection)) {
        // Refused: only local clients may ask (or the password does not allow it).
        if (mpd_connection_get_error(connection) != MPD_ERROR_SERVER) {
            logFailure("The Music Player Daemon at %@ failed to tell its music folder: %@",
                       {_address.description(), errorText()});
            return std::nullopt;
        }
        mpd_connection_clear_error(connection);
        folder.reset();
    }
    // A music folder on remote storage ("nfs://...") has no local path.
    if (folder && !folder->startsWith('/'))
        folder.reset();
    _serverMusicDirectory = folder;
    return folder;
}

std::optional<QString> MPDMusicLibrary::songURI(const QString &path)
{
    QString folder = serverMusicDirectory().value_or(QString());
    // An empty folder can mean that the server told none or that the request failed. Only a
    // failure drops the connection, so this test tells them apart.
    if (!_connection)
        return std::nullopt;
    // The folder the server reports wins; the configured one is used only when it reports none.
    if (folder.isEmpty())
        folder = _settings.musicDirectory;
    if (folder.isEmpty()) {
        logLocalized("The Music Player Daemon at %@ does not tell its music folder to a client that is not on its "
                     "local socket; set the music folder to add \"%@\" to its library.",
                     {_address.description(), path});
        return std::nullopt;
    }
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // The path is first compared as given, which keeps links below the music folder intact. If
    // that fails, both sides are resolved: with "/music" a link to "/data/music", the file
    // "/data/music/a.flac" is found as "a.flac". A path that does not exist resolves to an empty
    // string, which pathInside rejects.
    std::optional<QString> uri = pathInside(absolute, folder);
    if (!uri)
        uri = pathInside(QFileInfo(absolute).canonicalFilePath(), QFileInfo(folder).canonicalFilePath());
    if (!uri) {
        logLocalized("The Music Player Daemon can not add \"%@\" to its library: the file is not inside its music "
                     "folder \"%@\".",
                     {path, folder});
        return std::nullopt;
    }
    return uri;
}

std::optional<MusicLibrary::Playlist> MPDMusicLibrary::findOrCreateUserPlaylist(const QString &name)
{
    if (!connect())
        return std::nullopt;
    // MPD's rule for stored playlist names; refusing here also keeps a line
    // break from ending a command early.
    if (name.isEmpty() || name.contains('/') || hasLineBreak(name)) {
        logLocalized("The Music Player Daemon can not keep a playlist named \"%@\": a name must not be empty or hold "
                     "\"/\" or a line break.",
                     {name});
        return std::nullopt;
    }
    // Stored playlists are unique by exact name, and "playlistadd" appends to
    // the one of that name or creates it: finding and creating are one step,
    // taken by the first add.
    return Playlist{name};
}

std::optional<MusicLibrary::Track> MPDMusicLibrary::addFile(const QString &path,
                                                            const std::optional<Playlist> &playlist)
{
    if (!connect())
        return std::nullopt;
    if (hasLineBreak(path)) {
        logLocalized("The Music Player Daemon can not add \"%@\" to its library: its protocol can not carry a line "
                     "break in a file name.",
                     {path});
        return std::nullopt;
    }
    const std::optional<QString> uri = songURI(path);
    if (!uri)
        return std::nullopt;
    const QByteArray uriBytes = uri->toUtf8();
    const QByteArray playlistBytes = playlist ? playlist->name.toUtf8() : QByteArray();
    // Checked before the server is changed, so that a file is not added whose stickers could not
    // be written. "albumArtist" stands for the longest sticker name, 11 letters; if the command
    // fits with an empty value, setSticker has a budget of at least 3 bytes for each field.
    if (commandLineLength("playlistadd", {playlistBytes, uriBytes}) > kMaxCommandLineBytes ||
        commandLineLength("sticker", {"set", "song", uriBytes, "albumArtist", ""}) > kMaxCommandLineBytes) {
        logLocalized("The Music Player Daemon can not add \"%@\" to its library: the path is too long for its "
                     "protocol.",
                     {path});
        return std::nullopt;
    }

    mpd_connection *connection = _connection.get();
    // MPD does not take in a file whose folder it has not seen yet when that
    // folder is not directly in one it knows; updating the new folder does.
    const QString folder = stringByDeletingLastPathComponent(*uri);
    // A song without a folder part lies directly in the music folder and needs no lookup. An empty
    // result means that the lookup itself failed, which is already logged, and differs from false.
    const std::optional<bool> known = folder.isEmpty() ? true : databaseHasFolder(folder);
    if (!known)
        return std::nullopt;
    // For "A/B/c.flac" the update names the file if "A/B" is known, and otherwise "A/B" itself,
    // which takes in the other files of that folder too.
    const QByteArray updated = *known ? uriBytes : folder.toUtf8();
    // Job numbers start above 0, so 0 reports a failure.
    const unsigned job = mpd_run_update(connection, updated.constData());
    if (job == 0) {
        logFailure("The Music Player Daemon at %@ failed to update its database for \"%@\": %@",
                   {_address.description(), *uri, errorText()});
        return std::nullopt;
    }
    // A finished update does not prove that the file was accepted, so the database is asked as
    // well. Both steps come before the playlist, which should only receive a song the server
    // knows.
    if (!waitForUpdate(job, *uri) || !databaseHasSong(*uri))
        return std::nullopt;

    if (playlist && !mpd_run_playlist_add(connection, playlistBytes.constData(), uriBytes.constData())) {
        logFailure("The Music Player Daemon at %@ failed to add \"%@\" to the playlist \"%@\": %@",
                   {_address.description(), *uri, playlist->name, errorText()});
        return std::nullopt;
    }
    return Track{*uri};
}

bool MPDMusicLibrary::waitForUpdate(unsigned job, const QString &uri)
{
    mpd_connection *connection = _connection.get();
    QDeadlineTimer deadline(_settings.updateTimeout);
    bool seenRunning = false;
    for (;;) {
        // Held for one turn only, so each look at the progress uses a fresh status.
        Status status{mpd_run_status(connection)};
        if (!status)
            return logFailure("The Music Player Daemon at %@ failed to report its status: %@",
                              {_address.description(), errorText()});
        const unsigned running = mpd_status_get_update_id(status.get());
        // For job 7, a status of 5 means keep waiting, 7 means it is running, and 0 (idle) or 8
        // means it is done. Having seen 7 once, any other number ends the wait too, even a lower
        // one.
        seenRunning = seenRunning || running == job;
        // Jobs run in the order they were queued; a later one running means ours is done.
        if (running == 0 || running > job || (seenRunning && running != job))
            return true;
        // Tested after the status, so that at least one look is taken and an update that ends just
        // at the limit still counts. Running out of time is no connection error, so the connection
        // is kept.
        if (deadline.hasExpired()) {
            logLocalized("The Music Player Daemon did not finish updating its database for \"%@\" within %.1f "
                         "seconds.",
                         {uri, double(_settings.updateTimeout.count()) / 1000.0});
            return false;
        }
        std::this_thread::sleep_for(kUpdatePollInterval);
    }
}

std::optional<bool> MPDMusicLibrary::databaseHasFolder(const QString &folder)
{
    mpd_connection *connection = _connection.get();
    if (mpd_send_list_meta(connection, folder.toUtf8().constData())) {
        // Only the outcome matters; finishing the response discards the listing unread.
        if (mpd_response_finish(connection))
            return true;
        // "No such entry" is a normal answer here and is cleared, so that addFile can go on with
        // the same connection. A failed send or any other error falls through to the log.
        if (clearServerError(MPD_SERVER_ERROR_NO_EXIST))
            return false;
    }
    logFailure("The Music Player Daemon at %@ failed to look up \"%@\" in its database: %@",
               {_address.description(), folder, errorText()});
    return std::nullopt;
}

bool MPDMusicLibrary::databaseHasSong(const QString &uri)
{
    mpd_connection *connection = _connection.get();
    const QByteArray wanted = uri.toUtf8();
    bool found = false;
    if (mpd_send_list_meta(connection, wanted.constData())) {
        while (Entity entity{mpd_recv_entity(connection)}) {
            // Folders and playlists in the listing are skipped, and the URI must match byte for
            // byte, as listing a folder would return the songs inside it.
            if (mpd_entity_get_type(entity.get()) == MPD_ENTITY_TYPE_SONG)
                found = found || wanted == mpd_song_get_uri(mpd_entity_get_song(entity.get()));
        }
        // A missing entry and a listing without the song end alike: the song was not taken in,
        // which is logged without giving up the connection.
        if (mpd_response_finish(connection) || clearServerError(MPD_SERVER_ERROR_NO_EXIST)) {
            if (!found)
                logLocalized("The Music Player Daemon did not take \"%@\" into its database: it may not read this "
                             "kind of file, or may not be allowed to read the file.",
                             {uri});
            return found;
        }
    }
    return logFailure("The Music Player Daemon at %@ failed to look up \"%@\" in its database: %@",
                      {_address.description(), uri, errorText()});
}

bool MPDMusicLibrary::setTrackFields(const Track &track, const TrackFields &fields)
{
    if (!connect())
        return false;
    bool ok = true;
    // setSticker stands to the left of &&, so the remaining fields are still written after one
    // fails; with `ok` first, the loop would skip them.
    for (const TextSticker &sticker : kTextStickers)
        ok = setSticker(track.identifier, sticker.name, fields.*sticker.field) && ok;
    for (const NumberSticker &sticker : kNumberStickers)
        ok = setSticker(track.identifier, sticker.name, QString::number(fields.*sticker.field)) && ok;
    return ok;
}

bool MPDMusicLibrary::setSticker(const QString &uri, const char *name, const std::optional<QString> &value)
{
    // An earlier sticker of the same loop may have lost the connection. That was logged then, so
    // the rest fail silently.
    if (!_connection)
        return false;
    mpd_connection *connection = _connection.get();
    const QByteArray uriBytes = uri.toUtf8();
    // An absent value removes the sticker, and one that was not there counts as removed. An empty
    // text is different: it is stored as an empty sticker.
    if (!value) {
        if (mpd_run_sticker_delete(connection, "song", uriBytes.constData(), name) ||
            clearServerError(MPD_SERVER_ERROR_NO_EXIST))
            return true;
        return logFailure("The Music Player Daemon at %@ failed to remove the sticker \"%@\" of \"%@\": %@",
                          {_address.description(), name, uri, errorText()});
    }
    // What the fixed part leaves for the value. For the URI "a.flac" and the sticker "name" that
    // part takes 8 + 6 + 7 + 9 + 7 = 37 bytes.
    const qsizetype budget = kMaxCommandLineBytes - commandLineLength("sticker", {"set", "song", uriBytes, name});
    bool shortened = false;
    const QByteArray text = stickerText(*value, budget, shortened);
    // Shortening is reported but is not a failure: the cut text is stored and the call can still
    // return true. The size logged counts the bytes after escaping.
    if (shortened)
        logLocalized(
            "The sticker \"%@\" of \"%@\" was shortened to %ld bytes, the most that fits into one command to the Music "
            "Player Daemon.",
            {name, uri, text.size()});
    if (!mpd_run_sticker_set(connection, "song", uriBytes.constData(), name, text.constData()))
        return logFailure("The Music Player Daemon at %@ failed to set the sticker \"%@\" of \"%@\": %@",
                          {_address.description(), name, uri, errorText()});
    return true;
}
