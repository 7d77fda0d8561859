// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue of writable containers can be asked about a container FFmpeg
// never writes without FFmpeg: that entry is libsndfile's alone.
#include "audio/AudioFileService.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Folds the format number, flags and bit depth of a data format into a single number, so that two
// lists compare with a plain ==. Shifts bind tighter than ^: 1, 2 and 24 give 0x100 ^ 0x20 ^ 0x18
// = 0x138. The order of the formats is kept, so a reordered list counts as different.
std::vector<uint32_t> formatIDs(const WritableFileType &type)
{
    std::vector<uint32_t> ids;
    for (const WritableFileType::DataFormat &format : type.dataFormats)
        ids.push_back(format.formatID << 8 ^ format.formatFlags << 4 ^ format.bitsPerChannel);
    return ids;
}

} // namespace

TEST(WritableCatalogue, onlyTheContainersFFmpegMayWriteDifferFromLibsndfilesPart)
{
    const std::vector<WritableFileType> &sndfile = AudioFileService::sndfileWritableFileTypes();
    bool sawFFmpegContainer = false;
    for (const WritableFileType &type : AudioFileService::writableFileTypes()) {
        SCOPED_TRACE(type.name.toStdString());
        const auto own = std::find_if(sndfile.begin(), sndfile.end(),
                                      [&](const WritableFileType &t) { return t.fileType == type.fileType; });
        if (AudioFileService::mayWriteThroughFFmpeg(type.fileType)) {
            sawFFmpegContainer = true;
            continue;
        }
        // Must stop the test here: the lines below dereference `own`.
        ASSERT_NE(own, sndfile.end());
        EXPECT_EQ(own->extensions, type.extensions);
        EXPECT_EQ(formatIDs(*own), formatIDs(type));
        // Compares addresses: the lookup has to return the very entry of libsndfile's list, not an
        // equal one from the whole catalogue.
        EXPECT_EQ(AudioFileService::writableFileType(type.fileType), &*own);
    }
    // Without a container that took the branch above, the loop would not have shown that the two
    // lists may differ.
    EXPECT_TRUE(sawFFmpegContainer);
    // libsndfile's part is sorted like the whole.
    EXPECT_TRUE(
        std::is_sorted(sndfile.begin(), sndfile.end(), [](const WritableFileType &a, const WritableFileType &b) {
            return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
        }));
}
