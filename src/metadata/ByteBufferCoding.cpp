// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/ByteBufferCoding.h"

#include <QCryptographicHash>

namespace {

// Turns bytes into Base64 text and back, and into an MD5 digest in hex. The encoder pads its last
// group and breaks long output into lines, and the decoder skips whatever alphabetIndex rejects,
// breaks and padding included. This table and alphabetIndex must stay exact inverses, or text
// would not decode to the bytes it came from.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int alphabetIndex(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

QString base64EncodedString(const QByteArray &bytes)
{
    // Plain char may be signed, and a byte such as 0xFF would then spread ones over the group's
    // upper bits.
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    QByteArray out;
    out.reserve((n + 2) / 3 * 4 + (n / 48) * 2);
    for (qsizetype i = 0; i < n; i += 3) {
        // 48 bytes make 64 characters. Testing before a group leaves no break at the end.
        if (i > 0 && i % 48 == 0)
            out += "\r\n";
        uint32_t group = uint32_t(in[i]) << 16;
        if (i + 1 < n)
            group |= uint32_t(in[i + 1]) << 8;
        if (i + 2 < n)
            group |= in[i + 2];
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += i + 1 < n ? kAlphabet[(group >> 6) & 63] : '=';
        out += i + 2 < n ? kAlphabet[group & 63] : '=';
    }
    return QString::fromLatin1(out);
}

QByteArray dataFromBase64String(const QString &text)
{
    const QByteArray ascii = text.toLatin1();
    QByteArray out;
    out.reserve(ascii.size() / 4 * 3 + 3);
    uint32_t group = 0;
    int count = 0;
    for (char c : ascii) {
        int value = alphabetIndex(c);
        if (value < 0)
            continue;
        group = (group << 6) | uint32_t(value);
        if (++count == 4) {
            out += char(group >> 16);
            out += char(group >> 8);
            out += char(group);
            group = 0;
            count = 0;
        }
    }
    // Two left-over characters hold 12 bits, of which the top eight count: "TQ==" gives 1232, and
    // 1232 >> 4 is 77, "M". A single left-over character is dropped.
    if (count == 2) {
        out += char(group >> 4);
    } else if (count == 3) {
        out += char(group >> 10);
        out += char(group >> 2);
    }
    return out;
}

QString MD5(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}
