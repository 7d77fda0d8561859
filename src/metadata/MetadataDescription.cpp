// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/MetadataDescription.h"

#include "metadata/AlbumArtwork.h"
#include "metadata/AudioMetadata.h"
#include "metadata/TagFieldMap.h"

#include <optional>

namespace {

// Backslash, line breaks and tabs escaped, so that every field stays on its
// line; every other control character (C0, DEL, C1) as \xHH, so that a tag
// cannot put raw NULs or terminal escapes into the output.
QString escaped(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        // Doubling the backslash keeps the escaping reversible: a backslash followed by n in a tag
        // comes out as \\n, while a real line break comes out as \n.
        case u'\\':
            result += QStringLiteral("\\\\");
            break;
        case u'\n':
            result += QStringLiteral("\\n");
            break;
        case u'\r':
            result += QStringLiteral("\\r");
            break;
        case u'\t':
            result += QStringLiteral("\\t");
            break;
        default:
            // Two hex digits are enough because the highest escaped value is 0x9F; padding with 0
            // keeps the width fixed, so NUL gives \x00 and ESC gives \x1b.
            if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
                result += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
            else
                result += c;
        }
    }
    return result;
}

QString number(double value)
{
    // Three fixed decimals guarantee a point in a finite number, so the loop stops there and
    // cannot eat zeros of the whole part: 100 goes "100.000", "100.", "100", and 0.5 ends as
    // "0.5".
    QString text = QString::number(value, 'f', 3);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

// Collects the output. The overloads for optional values skip absent ones, so callers pass a
// record's accessors straight in. Their types must match exactly: a std::optional<int> would
// convert equally well to several overloads and not compile.
class Lines {
public:
    // Takes the value verbatim, so text from a tag must be escaped before it comes here.
    void add(const char *key, const QString &value)
    {
        _text += QLatin1String(key) + QStringLiteral(": ") + value + u'\n';
    }
    // Escapes the text itself. A present but empty text still gets its line, unlike an absent one.
    void add(const char *key, const std::optional<QString> &value)
    {
        if (value)
            add(key, escaped(*value));
    }
    void add(const char *key, const std::optional<long long> &value)
    {
        if (value)
            add(key, QString::number(*value));
    }
    // An absent flag gives no line, which keeps "not set" distinct from a stored false, written as
    // 0.
    void add(const char *key, const std::optional<bool> &value)
    {
        if (value)
            add(key, QString::number(*value ? 1 : 0));
    }
    void add(const char *key, const std::optional<double> &value)
    {
        if (value)
            add(key, number(*value));
    }
    QString text() const { return _text; }

private:
    QString _text;
};

QString artworkDescription(const AlbumArtwork &artwork)
{
    QString text = QStringLiteral("%1, %2 bytes, %3, md5 %4, type %5")
                       .arg(escaped(artwork.mimeType()))
                       .arg(artwork.dataSize())
                       .arg(artwork.dimensions(), artwork.md5())
                       .arg(artwork.artworkType());
    // The free texts are named only when they hold something, and are escaped here because the
    // finished description goes to the verbatim overload.
    if (!artwork.comments().isEmpty())
        text += QStringLiteral(", description ") + escaped(artwork.comments());
    if (!artwork.originalFilename().isEmpty())
        text += QStringLiteral(", file ") + escaped(artwork.originalFilename());
    return text;
}

// Gives sizes only, not the payloads: a key with payloads of 3 and 5 bytes reads "key (2 payloads,
// 8 bytes)".
QString userDataDescription(const AudioMetadata::UserData &userData)
{
    if (userData.isEmpty())
        return QStringLiteral("(none)");
    QStringList entries;
    for (auto it = userData.begin(); it != userData.end(); ++it) {
        long long bytes = 0;
        for (const QByteArray &payload : it.value())
            bytes += payload.size();
        entries
            << QStringLiteral("%1 (%2 payloads, %3 bytes)").arg(escaped(it.key())).arg(it.value().size()).arg(bytes);
    }
    return entries.join(QStringLiteral(", "));
}

} // namespace

// The order of the calls is the order of the lines, and the keys are literals, so a new record
// field appears only once a call is added; extended fields come from their table instead.
QString describeMetadata(const AudioMetadata &m)
{
    Lines lines;
    lines.add("trackNumber", m.trackNumber());
    lines.add("totalTracks", m.totalTracks());
    lines.add("trackTitle", m.trackTitle());
    lines.add("albumTitle", m.albumTitle());
    lines.add("trackArtist", m.trackArtist());
    lines.add("albumArtist", m.albumArtist());
    lines.add("trackComposer", m.trackComposer());
    lines.add("trackYear", m.trackYear());
    lines.add("trackGenre", m.trackGenre());
    lines.add("trackComment", m.trackComment());
    if (std::shared_ptr<AlbumArtwork> artwork = m.albumArtwork())
        lines.add("albumArtwork", artworkDescription(*artwork));
    lines.add("grouping", m.grouping());
    lines.add("discNumber", m.discNumber());
    lines.add("discTotal", m.discTotal());
    lines.add("lyrics", m.lyrics());
    lines.add("bpm", m.bpm());
    lines.add("partOfACompilation", m.partOfACompilation());
    lines.add("trackCopyright", m.trackCopyright());
    lines.add("ISRC", m.ISRC());
    lines.add("key", m.key());
    for (const TagFieldMap::Row &row : TagFieldMap::rows())
        lines.add(row.recordKey, m.extendedText(row.field));
    const AudioMetadata::OtherFields others = m.otherFields();
    for (auto it = others.cbegin(); it != others.cend(); ++it) {
        // The name of an other field is free text too; unescaped, a line break in it would start a
        // line of its own.
        const QByteArray key = "otherFields." + escaped(it.key()).toUtf8();
        // The explicit optional selects the escaping overload; a plain QString would be written
        // verbatim. The separator between the values passes through the escaping as well.
        lines.add(key.constData(),
                  std::optional<QString>(it.value().join(QLatin1String(AudioMetadata::kValueSeparator))));
    }
    lines.add("sourceKind", m.sourceKind());
    lines.add("sourceFormat", m.sourceFormat());
    lines.add("sourceLength", m.sourceLength());
    lines.add("sourceFileSize", m.sourceFileSize());
    lines.add("sourceSampleSize", m.sourceSampleSize());
    lines.add("sourceSampleRate", m.sourceSampleRate());
    lines.add("sourceBitrate", m.sourceBitrate());
    lines.add("sourceBitrateMode", m.sourceBitrateMode());
    lines.add("sourceChannels", m.sourceChannels());
    lines.add("sourceChannelMode", m.sourceChannelMode());
    lines.add("sourceTagFormat", m.sourceTagFormat());
    lines.add("sourceEncodedWith", m.sourceEncodedWith());
    // UTC makes the line independent of the machine's time zone.
    if (std::optional<QDateTime> date = m.sourceDateModified())
        lines.add("sourceDateModified", date->toUTC().toString(Qt::ISODate));
    lines.add("sourceLocation", m.sourceLocation());
    // Present but empty user data reads "(none)"; absent user data gives no line.
    if (std::optional<AudioMetadata::UserData> userData = m.userData())
        lines.add("userData", userDataDescription(*userData));
    return lines.text();
}
