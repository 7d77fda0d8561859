// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/FFmpegModule.h"

// Builds the one shared module object on first call, thread-safely.
SharedModule &FFmpegModule::module()
{
    static SharedModule ffmpeg(QString::fromLatin1(kFileName));
    return ffmpeg;
}
