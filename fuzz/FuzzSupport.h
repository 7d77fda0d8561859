// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// What every fuzz target shares: a private environment (HOME, XDG folders
// and the temporary folder under one folder of its own, so that nothing of
// the user's is read or written), the error log kept quiet, and the input
// written to a file, since the decoders and tag readers open paths.
namespace FuzzSupport {

// Sets up the environment once; call from LLVMFuzzerInitialize.
void initialise();

// Writes the bytes to this process's scratch file with the extension and
// returns its path. The same path is reused for every input.
QString writeInput(const uint8_t *data, size_t size, const char *extension);

// The input extensions, in a fixed order, so that a corpus file's first
// byte names its format; every format a decoder or tag reader takes.
extern const char *const kExtensions[];
extern const size_t kExtensionCount;

// The extension named by the byte.
const char *extensionForByte(uint8_t byte);

} // namespace FuzzSupport
