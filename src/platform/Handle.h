// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <memory>

// Owners of C library handles: a std::unique_ptr that releases its handle
// with the library's own function, `Handle<lame_global_struct, lame_close>`.
// Code that must know whether releasing worked (closing a written file)
// releases explicitly and checks; the owner covers every other path.
template <auto Release> struct ReleaseWith {
    template <typename T> void operator()(T *handle) const noexcept { Release(handle); }
};

template <typename T, auto Release> using Handle = std::unique_ptr<T, ReleaseWith<Release>>;

// A C stream, closed when its owner goes.
struct FileCloser {
    void operator()(std::FILE *file) const noexcept { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Closes a stream that was written and says whether everything reached the
// file; the owner is empty afterwards either way.
inline bool closeFile(FileHandle &file)
{
    return std::fclose(file.release()) == 0;
}
