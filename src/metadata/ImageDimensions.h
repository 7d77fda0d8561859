// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QSize>

#include <optional>

// The pixel size of a cover image read from its header alone: PNG, JPEG,
// GIF, BMP, TIFF and WebP (lossy, lossless and extended). Nothing is decoded, so
// the command line needs no image library; the bytes are untrusted and every
// read is bounds-checked. Empty for other formats, truncated headers and
// zero sizes.
namespace ImageDimensions {

std::optional<QSize> read(const QByteArray &bytes);

} // namespace ImageDimensions
