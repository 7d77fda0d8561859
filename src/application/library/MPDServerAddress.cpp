// SPDX-License-Identifier: GPL-3.0-or-later
#include "application/library/MPDServerAddress.h"

#include "application/library/MusicLibrarySettings.h"

#include <QtGlobal>

namespace {

// Works out the server address from the settings and the two environment values. Settings are
// taken first, the environment values fill what is left, and built-in defaults come last. The host
// has to be final before the port is chosen, since a socket host takes no port. Port text that is
// not a number from 1 to 65535 counts as unset.
std::optional<unsigned> portNumber(const QString &text)
{
    bool ok = false;
    const unsigned value = text.trimmed().toUInt(&ok);
    if (!ok || value == 0 || value > 65535)
        return std::nullopt;
    return value;
}

} // namespace

MPDServerAddress MPDServerAddress::resolve(const MusicLibrarySettings &settings)
{
    return resolve(settings, qEnvironmentVariable("MPD_HOST"), qEnvironmentVariable("MPD_PORT"));
}

MPDServerAddress MPDServerAddress::resolve(const MusicLibrarySettings &settings, const QString &mpdHost,
                                           const QString &mpdPort)
{
    MPDServerAddress address;
    // A host in the settings sets aside the whole of mpdHost, its password part included, while
    // mpdPort can still supply the port.
    if (!settings.host.isEmpty()) {
        address.host = settings.host;
    } else {
        // A leading "@" names an abstract socket, not an empty password.
        const qsizetype at = mpdHost.indexOf('@', 1);
        // For "pw@@mpd" the split is at 2, giving password "pw" and abstract socket "@mpd".
        if (at > 0) {
            address.password = mpdHost.left(at);
            address.host = mpdHost.mid(at + 1);
        } else {
            address.host = mpdHost;
        }
    }
    if (address.host.isEmpty())
        address.host = "localhost";
    if (settings.password && !settings.password->isEmpty())
        address.password = settings.password;
    if (address.password && address.password->isEmpty())
        address.password.reset();

    if (address.isSocket())
        address.port = 0;
    else if (settings.port != 0)
        address.port = settings.port;
    else
        address.port = portNumber(mpdPort).value_or(kDefaultPort);
    return address;
}

bool MPDServerAddress::isSocket() const
{
    return host.startsWith('/') || host.startsWith('@');
}

QString MPDServerAddress::description() const
{
    if (isSocket())
        return host;
    // The brackets keep the port apart from the address's own colons, as in "[::1]:6600".
    if (host.contains(':'))
        return QString("[%1]:%2").arg(host).arg(port);
    return QString("%1:%2").arg(host).arg(port);
}
