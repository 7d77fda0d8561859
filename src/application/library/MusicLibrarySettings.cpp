// SPDX-License-Identifier: GPL-3.0-or-later
#include "application/library/MusicLibrarySettings.h"

#include "platform/ErrorLog.h"
#include "platform/Format.h"
#include "platform/Localization.h"

#include <QFile>

#include <algorithm>

// Reads the server fields, the playlist switch and the password into a fresh object, leaving the
// timeouts and the playlist name at their defaults.
MusicLibrarySettings MusicLibrarySettings::fromSettings(const SettingsSnapshot &settings)
{
    MusicLibrarySettings result;
    result.host = settings.stringForKey("mpdHost");
    // Clamped before the cast, so -1 becomes 0, which means "not set", instead of wrapping to a
    // huge port.
    result.port = unsigned(std::clamp<long long>(settings.integerForKey("mpdPort"), 0, 65535));
    result.musicDirectory = settings.stringForKey("mpdMusicDirectory");
    result.addToPlaylist = settings.boolForKey("addToiTunesPlaylist");
    const QString passwordFile = settings.stringForKey("mpdPasswordFile");
    if (!passwordFile.isEmpty()) {
        QFile file(passwordFile);
        // Only the first line counts, without its line break and outer spaces; on failure the
        // password stays unset.
        if (file.open(QIODevice::ReadOnly))
            result.password = QString::fromUtf8(file.readLine()).trimmed();
        else
            ErrorLog::logMessage(
                formatString(localizedString("Could Not Read The Music Player Daemon's Password From %@: %@"),
                             {passwordFile, file.errorString()}));
    }
    return result;
}
