// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/AudioTypes.h"

#include "platform/ZNException.h"

#include <cerrno>
#include <cstring>

namespace {

// Builds channel layouts and translates between layout tags, channel label lists, WAVE speaker
// masks and Vorbis channel counts. One static table ties each known tag to its name and its labels
// in channel order, and the lookups scan it in both directions. New layouts come from one zeroing
// allocator and are handed to the caller as owning pointers. A layout describes its channels
// either by tag alone or, under UseChannelDescriptions, by a label for each channel.
struct LayoutTagInfo {
    uint32_t tag;
    const char *name;
    // In channel order; empty where the tag by itself fixes no labels.
    std::vector<uint32_t> labels;
};

const std::vector<LayoutTagInfo> &layoutTags()
{
    // Built on the first call and kept for the life of the process, so references and name
    // pointers into it stay valid. Scans take the first matching row.
    static const std::vector<LayoutTagInfo> table = {
        {kAudioChannelLayoutTag_UseChannelDescriptions, "UseChannelDescriptions", {}},
        {kAudioChannelLayoutTag_UseChannelBitmap, "UseChannelBitmap", {}},
        {kAudioChannelLayoutTag_Mono, "Mono", {3}},
        {kAudioChannelLayoutTag_Stereo, "Stereo", {1, 2}},
        {kAudioChannelLayoutTag_MPEG_3_0_A, "MPEG_3_0_A", {1, 2, 3}},
        {kAudioChannelLayoutTag_Quadraphonic, "Quadraphonic", {1, 2, 5, 6}},
        {kAudioChannelLayoutTag_DVD_10, "DVD_10", {1, 2, 3, 4}},
        {kAudioChannelLayoutTag_MPEG_5_0_A, "MPEG_5_0_A", {1, 2, 3, 5, 6}},
        {kAudioChannelLayoutTag_MPEG_5_0_C, "MPEG_5_0_C", {1, 3, 2, 5, 6}},
        {kAudioChannelLayoutTag_DVD_11, "DVD_11", {1, 2, 3, 4, 9}},
        {kAudioChannelLayoutTag_MPEG_5_1_A, "MPEG_5_1_A", {1, 2, 3, 4, 5, 6}},
        {kAudioChannelLayoutTag_MPEG_5_1_C, "MPEG_5_1_C", {1, 3, 2, 5, 6, 4}},
        {kAudioChannelLayoutTag_MPEG_6_1_A, "MPEG_6_1_A", {1, 2, 3, 4, 5, 6, 9}},
        {kAudioChannelLayoutTag_MPEG_7_1_C, "MPEG_7_1_C", {1, 2, 3, 4, 5, 6, 33, 34}},
        {kAudioChannelLayoutTag_Unknown, "Unknown", {}},
    };
    return table;
}

AudioChannelLayoutPtr allocateLayout(uint32_t descriptions)
{
    // Zeroed memory leaves the fields a caller doesn't set at 0, among them the description count
    // of a layout made from a tag alone.
    void *block = std::calloc(1, audioChannelLayoutSize(descriptions));
    // Throwing here lets the builders fill the layout without a null check.
    if (!block)
        throw ZNException::allocationFailure(errno ? errno : ENOMEM);
    return AudioChannelLayoutPtr(static_cast<AudioChannelLayout *>(block));
}

} // namespace

AudioChannelLayoutPtr channelLayoutWithTag(uint32_t tag)
{
    AudioChannelLayoutPtr layout = allocateLayout(0);
    layout->mChannelLayoutTag = tag;
    return layout;
}

AudioChannelLayoutPtr channelLayoutForChannelCount(uint32_t channels)
{
    // Counts other than 1 and 2, 0 included, become Unknown, because a count alone doesn't tell
    // which speakers are meant.
    return channelLayoutWithTag(channels == 1   ? kAudioChannelLayoutTag_Mono
                                : channels == 2 ? kAudioChannelLayoutTag_Stereo
                                                : kAudioChannelLayoutTag_Unknown);
}

AudioChannelLayoutPtr channelLayoutWithLabels(const std::vector<uint32_t> &labels)
{
    AudioChannelLayoutPtr layout = allocateLayout(uint32_t(labels.size()));
    layout->mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelDescriptions;
    layout->mNumberChannelDescriptions = uint32_t(labels.size());
    for (size_t i = 0; i < labels.size(); ++i)
        layout->mChannelDescriptions[i].mChannelLabel = labels[i];
    return layout;
}

AudioChannelLayoutPtr copyChannelLayout(const AudioChannelLayout *layout)
{
    if (!layout)
        return nullptr;
    // The source's own count sizes both the block and the copy, so the source must really hold
    // that many descriptions.
    AudioChannelLayoutPtr copy = allocateLayout(layout->mNumberChannelDescriptions);
    std::memcpy(copy.get(), layout, audioChannelLayoutSize(layout->mNumberChannelDescriptions));
    return copy;
}

std::vector<uint32_t> channelLabelsForLayoutTag(uint32_t tag)
{
    for (const auto &info : layoutTags())
        if (info.tag == tag)
            return info.labels;
    return {};
}

std::vector<uint32_t> channelLabelsForLayout(const AudioChannelLayout *layout)
{
    if (!layout)
        return {};
    // Only this tag reads labels from the layout itself. Any other goes through the table, so a
    // bitmap layout gives an empty list.
    if (layout->mChannelLayoutTag == kAudioChannelLayoutTag_UseChannelDescriptions) {
        std::vector<uint32_t> labels;
        for (uint32_t i = 0; i < layout->mNumberChannelDescriptions; ++i)
            labels.push_back(layout->mChannelDescriptions[i].mChannelLabel);
        return labels;
    }
    return channelLabelsForLayoutTag(layout->mChannelLayoutTag);
}

uint32_t channelLayoutTagForLabels(const std::vector<uint32_t> &labels)
{
    // Order matters: {1, 2, 3, 5, 6} finds MPEG_5_0_A, while {1, 3, 2, 5, 6} finds MPEG_5_0_C.
    // Rows without labels are skipped, so an empty list reaches the fallback wherever those rows
    // stand.
    for (const auto &info : layoutTags())
        if (!info.labels.empty() && info.labels == labels)
            return info.tag;
    // No tag names this order, so the caller has to carry the labels themselves, as
    // channelLayoutWithLabels does.
    return kAudioChannelLayoutTag_UseChannelDescriptions;
}

std::vector<uint32_t> channelLabelsForWaveChannelMask(uint32_t mask)
{
    // The back pair's meaning depends on the side pair. Front left and right with the backs alone
    // give Left, Right, LeftSurround, RightSurround; once a side bit is set, the sides take the
    // surround labels and the backs become the rear surrounds.
    const bool hasSides = mask & (kWaveSpeakerSideLeft | kWaveSpeakerSideRight);
    // Rows follow the WAVE order of speaker bits, which is also the order of the channels in the
    // file, so labels pushed in row order line up with the samples.
    const struct {
        uint32_t speaker;
        uint32_t label;
    } speakers[] = {
        {kWaveSpeakerFrontLeft, kAudioChannelLabel_Left},
        {kWaveSpeakerFrontRight, kAudioChannelLabel_Right},
        {kWaveSpeakerFrontCenter, kAudioChannelLabel_Center},
        {kWaveSpeakerLowFrequency, kAudioChannelLabel_LFEScreen},
        {kWaveSpeakerBackLeft, hasSides ? kAudioChannelLabel_RearSurroundLeft : kAudioChannelLabel_LeftSurround},
        {kWaveSpeakerBackRight, hasSides ? kAudioChannelLabel_RearSurroundRight : kAudioChannelLabel_RightSurround},
        {kWaveSpeakerBackCenter, kAudioChannelLabel_CenterSurround},
        {kWaveSpeakerSideLeft, kAudioChannelLabel_LeftSurround},
        {kWaveSpeakerSideRight, kAudioChannelLabel_RightSurround},
    };
    std::vector<uint32_t> labels;
    uint32_t known = 0;
    for (const auto &s : speakers) {
        known |= s.speaker;
        if (mask & s.speaker)
            labels.push_back(s.label);
    }
    // A bit outside the table stands for a channel without a label. Dropping just that one would
    // shift the labels after it onto wrong channels, so the whole list is given up. A mask of 0
    // also yields an empty list.
    if (mask & ~known)
        return {};
    return labels;
}

const char *channelLayoutTagName(uint32_t tag)
{
    for (const auto &info : layoutTags())
        if (info.tag == tag)
            return info.name;
    // One buffer per thread: the text for an unlisted tag lasts until the same thread asks for
    // another unlisted one, so copy it to keep it. "0x" with eight digits and the terminator takes
    // 11 of the 16 bytes.
    static thread_local char text[16];
    std::snprintf(text, sizeof text, "0x%08X", tag);
    return text;
}

AudioChannelLayoutPtr vorbisChannelLayout(uint32_t channels)
{
    // Vorbis fixes the speaker order for 1 to 8 channels, with the center between left and right
    // and the LFE last. A tag is used where a table row has that order, such as MPEG_5_1_C with
    // {1, 3, 2, 5, 6, 4}.
    switch (channels) {
    case 1:
        return channelLayoutWithTag(kAudioChannelLayoutTag_Mono);
    case 2:
        return channelLayoutWithTag(kAudioChannelLayoutTag_Stereo);
    case 3:
        // Spelled out as labels because MPEG_3_0_A puts the center third, not second.
        return channelLayoutWithLabels({kAudioChannelLabel_Left, kAudioChannelLabel_Center, kAudioChannelLabel_Right});
    case 4:
        return channelLayoutWithTag(kAudioChannelLayoutTag_Quadraphonic);
    case 5:
        return channelLayoutWithTag(kAudioChannelLayoutTag_MPEG_5_0_C);
    case 6:
        return channelLayoutWithTag(kAudioChannelLayoutTag_MPEG_5_1_C);
    case 7:
        return channelLayoutWithLabels({kAudioChannelLabel_Left, kAudioChannelLabel_Center, kAudioChannelLabel_Right,
                                        kAudioChannelLabel_LeftSurround, kAudioChannelLabel_RightSurround,
                                        kAudioChannelLabel_CenterSurround, kAudioChannelLabel_LFEScreen});
    case 8:
        // MPEG_7_1_C holds the same eight speakers in another order, so using its tag here would
        // mislabel channels.
        return channelLayoutWithLabels({kAudioChannelLabel_Left, kAudioChannelLabel_Center, kAudioChannelLabel_Right,
                                        kAudioChannelLabel_LeftSurround, kAudioChannelLabel_RightSurround,
                                        kAudioChannelLabel_RearSurroundLeft, kAudioChannelLabel_RearSurroundRight,
                                        kAudioChannelLabel_LFEScreen});
    default:
        return channelLayoutWithTag(kAudioChannelLayoutTag_Unknown);
    }
}
