// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// Base64 as pictures in Vorbis comments need it: standard alphabet, CR LF
// after every 64 output characters (never after the last line).
QString base64EncodedString(const QByteArray &bytes);
// Lenient Base64 decoding: characters outside the alphabet (line breaks,
// spaces, padding, anything else) are skipped; a trailing group of two or
// three characters yields one or two bytes, a lone one nothing.
QByteArray dataFromBase64String(const QString &text);
// The MD5 digest of the bytes as 32 lower-case hexadecimal digits.
QString MD5(const QByteArray &bytes);
