// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/audiofile/AudioFileRowModel.h"

#include "audio/AudioFileService.h"
#include "conversion/CommonOptionMenus.h"
#include "conversion/EncoderSettings.h"
#include "conversion/OutputFormatOptions.h"
#include "platform/Format.h"
#include "platform/Localization.h"

#include <algorithm>
#include <tuple>

namespace {

using ES = EncoderSettings;
using Mode = BitRateControlMode;

// Keeps the menus of an encoder row in step with its record. applyRepairRules() shows and hides
// items by what the container's catalogue entry and the encoder offer, and rewrites the record
// where it asks for something else. A rule whose change affects its own earlier choices asks for
// another pass through reconfigure(), with _passes limiting the repeats. The handlers at the end
// write a choice to the record before they refresh the menus, so the record is what the rules go
// by and the menus only show it.
constexpr int kAACChooserTag = 1;
// Extension items standing for the two MPEG-4 containers of the AAC entry.
constexpr int kM4AExtensionTag = 5;
// Both fixed tags have to stay below 100, where makeExtensionMenu() starts numbering the other
// extensions.
constexpr int kMP4ExtensionTag = 6;
// Bit-depth items beyond the linear-PCM ones.
constexpr int kSameDepthTag = 16;
// These share one menu with the linear-PCM items, whose tags are 1 to 15. A tag in that range
// would be read by linearPCMItem() as a PCM width.
constexpr int kAppleLossless16Tag = 17;
constexpr int kAppleLossless20Tag = 18;
constexpr int kAppleLossless24Tag = 19;
constexpr int kAppleLossless32Tag = 20;
constexpr int kLittleEndianTag = 1;
constexpr int kBigEndianTag = 2;
constexpr int kMaximumPasses = 8;

// The bit-rate mode items: tag, the record's method and the encoder's mode.
struct ModeItem {
    int tag;
    ES::BitrateMethod method;
    Mode mode;
};
// Average has to stay first, because modeItemForMethod() falls back on the first item for a method
// it does not find.
constexpr ModeItem kModeItems[] = {
    {1, ES::AverageBitrate, Mode::LongTermAverage},
    {2, ES::ConstantBitrate, Mode::Constant},
    {3, ES::VariableBitrate, Mode::Variable},
    {4, ES::ConstrainedVariableBitrate, Mode::VariableConstrained},
};

const ModeItem &modeItemForMethod(int method)
{
    for (const ModeItem &item : kModeItems)
        if (item.method == method)
            return item;
    return kModeItems[0];
}

QString ui(const char *text)
{
    return localizedString(text, "UI");
}

void setItemVisible(OptionMenu &menu, int64_t tag, bool visible)
{
    menu.setItemHidden(menu.indexOfItemWithTag(tag), !visible);
}

void setAllItemsVisible(OptionMenu &menu, bool visible)
{
    for (int i = 0; i < menu.items().size(); ++i)
        menu.setItemHidden(i, !visible);
}

QString encodingTitle(uint32_t formatID)
{
    switch (formatID) {
    case ES::kFormatLinearPCM:
        return ui("Linear PCM");
    case ES::kFormatAAC:
        return ui("AAC");
    case ES::kFormatAppleLossless:
        return ui("Apple Lossless");
    case ES::kFormatULaw:
        return QString::fromUtf8("\u00B5-law 2:1");
    case ES::kFormatALaw:
        return ui("A-law 2:1");
    case ES::kFormatIMA4:
        return ui("IMA 4:1");
    case ES::kFormatAMR:
        return ui("AMR Narrowband");
    default:
        // Formats without a name above appear under their four-character code.
        return fourCCToString(formatID);
    }
}

// The catalogue the row's menus come from. A row for a container FFmpeg never
// writes leaves out FFmpeg's part, whose entries it would hide anyway, so that
// such a row does not open FFmpeg's module (the command line makes one for
// every WAVE or AIFF output).
const std::vector<WritableFileType> &catalogueFor(const EncoderSettings &s)
{
    return AudioFileService::mayWriteThroughFFmpeg(s.fileType()) ? AudioFileService::writableFileTypes()
                                                                 : AudioFileService::sndfileWritableFileTypes();
}

OptionMenu makeEncodingMenu(const std::vector<WritableFileType> &catalogue)
{
    OptionMenu menu;
    std::vector<uint32_t> seen;
    // The catalogue lists a format once for each width and byte order, while the menu needs it
    // once. Linear PCM with six variants in a container still gives one item, placed where the
    // format first appears.
    for (const WritableFileType &type : catalogue)
        for (const WritableFileType::DataFormat &format : type.dataFormats)
            if (std::find(seen.begin(), seen.end(), format.formatID) == seen.end()) {
                seen.push_back(format.formatID);
                menu.addItem(encodingTitle(format.formatID), format.formatID);
            }
    return menu;
}

OptionMenu makeExtensionMenu(const std::vector<WritableFileType> &catalogue)
{
    OptionMenu menu;
    // These numbers depend on the order of the catalogue, so they have no meaning outside this
    // menu. The record keeps the extension's text instead.
    int next = 100;
    for (const WritableFileType &type : catalogue)
        for (const QString &extension : type.extensions)
            if (menu.indexOfItemWithTitle(extension) < 0)
                menu.addItem(extension, extension == "m4a"   ? kM4AExtensionTag
                                        : extension == "mp4" ? kMP4ExtensionTag
                                                             : next++);
    return menu;
}

// The first fifteen tags form a grid: five widths, each as float, signed and unsigned.
// linearPCMItem() and linearPCMBitDepthTag() calculate with it, so these items cannot be reordered
// or extended without changing both. Combinations the container does not hold are hidden by
// configureLinearPCM().
OptionMenu makeBitDepthMenu()
{
    return {
        {"8 bit Float", 1},
        {"8 bit Signed Integer", 2},
        {"8 bit Unsigned Integer", 3},
        {"16 bit Float", 4},
        {"16 bit Signed Integer", 5},
        {"16 bit Unsigned Integer", 6},
        {"24 bit Float", 7},
        {"24 bit Signed Integer", 8},
        {"24 bit Unsigned Integer", 9},
        {"32 bit Float", 10},
        {"32 bit Signed Integer", 11},
        {"32 bit Unsigned Integer", 12},
        {"64 bit Float", 13},
        {"64 bit Signed Integer", 14},
        {"64 bit Unsigned Integer", 15},
        {"Same As Source", kSameDepthTag},
        {"16 bit", kAppleLossless16Tag},
        {"20 bit", kAppleLossless20Tag},
        {"24 bit", kAppleLossless24Tag},
        {"32 bit", kAppleLossless32Tag},
    };
}

// The width and kind of a linear-PCM item.
struct BitDepthItem {
    uint32_t bits;
    uint32_t kindFlags; // float, signed or neither
};

std::optional<BitDepthItem> linearPCMItem(int64_t tag)
{
    static constexpr uint32_t kWidths[] = {8, 16, 24, 32, 64};
    static constexpr uint32_t kKinds[] = {ES::kFormatFlagIsFloat, ES::kFormatFlagIsSignedInteger, 0};
    // Other tags belong to the source's depth or to Apple Lossless. The empty result tells
    // bitDepthChanged() to look there.
    if (tag < 1 || tag > 15)
        return std::nullopt;
    // Tag 8 gives (8 - 1) / 3 = 2, the width 24, and (8 - 1) % 3 = 1, signed integer.
    return BitDepthItem{kWidths[(tag - 1) / 3], kKinds[(tag - 1) % 3]};
}

bool offeredLinearPCMWidth(uint32_t bits, uint32_t fileType)
{
    if (bits == 32 && fileType == ES::kFileTypeSoundDesignerII)
        return false;
    // Only these widths have items in the menu; a catalogue format of another width is left out.
    return bits == 8 || bits == 16 || bits == 24 || bits == 32 || bits == 64;
}

// Rounds down to one of the five steps of the quality menu, whose tags are the values returned
// here. 100 becomes 96, 126 also becomes 96, and a negative value becomes 0.
int qualityStep(int64_t quality)
{
    if (quality < 32)
        return 0;
    if (quality < 64)
        return 32;
    if (quality < 96)
        return 64;
    if (quality < 127)
        return 96;
    return 127;
}

} // namespace

// The menus are built once from the catalogue for the record's container, and later passes only
// hide or show their items. The initializers read this->settings() because the parameter of the
// same name has already been moved into the base class. The bit-rate menu starts empty and is
// filled when a format needs it.
AudioFileRowModel::AudioFileRowModel(std::shared_ptr<EncoderSettings> settings)
    : EncoderRowModel(std::move(settings)), _encoding(makeEncodingMenu(catalogueFor(this->settings()))),
      _extension(makeExtensionMenu(catalogueFor(this->settings()))), _channels(CommonOptionMenus::channelsMenu()),
      _sampleRate(CommonOptionMenus::sampleRateMenu(true)),
      _quality({{"Minimum", 0}, {"Low", 32}, {"Medium", 64}, {"High", 96}, {"Maximum", 127}}),
      _bitrateMode({{"Average", 1}, {"Constant", 2}, {"Variable", 3}, {"Constrained Variable", 4}}),
      _bitDepth(makeBitDepthMenu()), _endianness({{"Little Endian", kLittleEndianTag}, {"Big Endian", kBigEndianTag}}),
      _framesPerPacket({{"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}, {"5", 5}})
{
}

// The reverse of linearPCMItem(): the first tag of the width's group plus 0 for float, 1 for
// signed or 2 for unsigned. 24-bit signed gives 7 + 1 = 8. The result 0 means that the width has
// no item.
int AudioFileRowModel::linearPCMBitDepthTag(uint32_t bits, uint32_t formatFlags)
{
    int base = 0;
    switch (bits) {
    case 8:
        base = 1;
        break;
    case 16:
        base = 4;
        break;
    case 24:
        base = 7;
        break;
    case 32:
        base = 10;
        break;
    case 64:
        base = 13;
        break;
    default:
        return 0;
    }
    // Float is tested first, so flags with both float and signed set count as float.
    const int kind = (formatFlags & ES::kFormatFlagIsFloat)           ? 0
                     : (formatFlags & ES::kFormatFlagIsSignedInteger) ? 1
                                                                      : 2;
    return base + kind;
}

AudioFileRowModel::BitrateInformation AudioFileRowModel::bitrateInformation() const
{
    const EncoderSettings &s = settings();
    BitrateInformation information;
    // Each mode gets an entry, marked unavailable at first. fillOutAvailableBitrates() and
    // selectDefaultBitrate() read the map with at(), which would throw for a missing mode.
    for (const ModeItem &item : kModeItems)
        information.modes[item.mode] = {};

    const std::vector<uint32_t> rates = AudioFileService::encodeSampleRates(s.formatID());
    // Left unset when the encoder names no rates, which hideUnavailableSampleRates() reads as no
    // restriction.
    if (!rates.empty())
        information.sampleRates = rates;
    const uint32_t highest = rates.empty() ? 192000 : *std::max_element(rates.begin(), rates.end());
    const uint32_t lowest = rates.empty() ? 8000 : *std::min_element(rates.begin(), rates.end());

    // A source of two channels unless the record asks for one.
    const uint32_t sourceChannels =
        s.channelMode() == ES::SameChannelsAsSource || s.channelMode() == ES::Stereo ? 2 : 1;
    // A record that keeps the source's rate does not say what that rate is, so the highest one is
    // assumed. A rate outside the encoder's range is moved to its nearest end: 96000 becomes 48000
    // when that is the highest.
    uint32_t source = s.sampleRate() != 0 ? uint32_t(std::clamp<int64_t>(s.sampleRate(), 0, UINT32_MAX)) : highest;
    source = std::clamp(source, lowest, highest);
    uint32_t rate = source;
    // Takes the highest listed rate not above the assumed one, given a list in rising order. With
    // 32000, 44100 and 48000 listed, 46000 becomes 44100.
    for (uint32_t listed : rates)
        if (listed <= source)
            rate = listed;
    uint32_t channels = sourceChannels;
    // The same choice as fitToEncoder() makes for the encode, so the menu offers bit rates for the
    // channel count that will be written.
    for (uint32_t count : AudioFileService::encodeChannelCounts(s.formatID()))
        if (count <= sourceChannels)
            channels = count;

    for (Mode mode : AudioFileService::bitRateControlModes(s.formatID())) {
        BitrateInformation::Mode &entry = information.modes[mode];
        entry.available = true;
        std::vector<BitRateRange> ranges;
        // A range starting at 0 is left out, because 0 in the record stands for no bit rate asked
        // for.
        for (const BitRateRange &range : AudioFileService::applicableBitRates(s.formatID(), mode, rate, channels))
            if (range.minimum != 0)
                ranges.push_back(range);
        // An empty list leaves the field unset, and fillOutAvailableBitrates() then looks at
        // another mode.
        if (!ranges.empty())
            entry.bitRates = ranges;
        // A default of 0 means that the encoder has none; selectDefaultBitrate() then uses the
        // first rate in the menu.
        if (const uint32_t bitRate = AudioFileService::defaultBitRate(s.formatID(), mode, rate, channels))
            entry.defaultBitRate = bitRate;
    }
    return information;
}

// Asks for another pass after a rule has changed the record. The counter goes up before it is
// tested, so at most seven repeats start before the outermost pass sets it back. Without the
// limit, two rules that undo each other's change would repeat without end.
void AudioFileRowModel::reconfigure()
{
    if (++_passes < kMaximumPasses)
        repairMenuItems();
}

// Menus that decide over others come first: encoding, then extension, channels and rate, then the
// menus of the chosen format. A null catalogue entry hides all encodings and leaves the record's
// format and extension as they are.
void AudioFileRowModel::applyRepairRules()
{
    EncoderSettings &s = settings();
    // Remembered before any rule can start a repeat, so that only the outermost pass resets the
    // counter at the end. A repeat that reset it would defeat the limit.
    const int pass = _passes;

    // An earlier pass for another format may have disabled or hidden these, as
    // configureByteCodec() does, so each pass starts from the same state and the format's own
    // rules change it again.
    for (OptionMenu *menu : {&_bitrate, &_endianness, &_bitrateMode, &_bitDepth})
        menu->setEnabled(true);
    _vbrSliderHidden = true;
    _framesPerPacket.setHidden(true);
    _channels.setHidden(false);
    _channelsLabel = ui("Channels");
    setAllItemsVisible(_channels, true);

    const WritableFileType *entry = AudioFileService::writableFileType(s.fileType());

    // Encodings: those the container holds; a record asking for another one
    // gets the container's first.
    bool holdsFormat = false;
    for (const OptionItem &item : _encoding.items()) {
        bool held = false;
        if (entry)
            for (const WritableFileType::DataFormat &format : entry->dataFormats)
                held = held || format.formatID == uint32_t(item.tag);
        setItemVisible(_encoding, item.tag, held);
        holdsFormat = holdsFormat || (held && uint32_t(item.tag) == s.formatID());
    }
    // The format has to be corrected before the steps below, since the chooser entry and the
    // choice of rules depend on it.
    if (entry && !holdsFormat && !entry->dataFormats.empty())
        s.setFormatID(entry->dataFormats.front().formatID);
    _encoding.selectItemWithTag(s.formatID());

    // Extensions: the container's, and both MPEG-4 ones for the AAC entry.
    const bool aacEntry = OutputFormatOptions::formatTagForSettings(s) == kAACChooserTag;
    for (const OptionItem &item : _extension.items()) {
        const bool own = entry && entry->extensions.contains(item.title.toLower());
        const bool mpeg4 = aacEntry && (item.tag == kM4AExtensionTag || item.tag == kMP4ExtensionTag);
        setItemVisible(_extension, item.tag, own || mpeg4);
    }
    // The extension has to be both in the menu and visible. The selected tag is read only after a
    // successful selection, because otherwise there may be none.
    const bool extensionShown =
        _extension.selectItemWithTitle(s.extension()) && _extension.hasVisibleItemWithTag(*_extension.selectedTag());
    if (!extensionShown && entry && !entry->extensions.isEmpty()) {
        s.setExtension(entry->extensions.first());
        _extension.selectItemWithTitle(s.extension());
    }

    // The tag really selected goes back into the record, so a channel mode the menu does not have
    // becomes the source's channels.
    s.setChannelMode(ES::ChannelMode(_channels.selectItemWithTagElse(s.channelMode(), ES::SameChannelsAsSource)));
    // The rates hidden for the previous format come back before the selection. The format's own
    // rules hide the unsuitable ones afterwards.
    setAllItemsVisible(_sampleRate, true);
    s.setSampleRate(_sampleRate.selectItemWithTagElse(s.sampleRate(), 0));
    // The menu has only five steps, so a value between them is stored as the step that will be
    // shown.
    s.setQuality(qualityStep(s.quality()));
    _quality.selectItemWithTag(s.quality());

    switch (s.formatID()) {
    case ES::kFormatAAC:
    case ES::kFormatHEAAC:
    case ES::kFormatHEAACv2:
    case ES::kFormatAACLowDelay:
    case ES::kFormatAACEnhancedLowDelay:
    case ES::kFormatAACEnhancedLowDelaySBR:
    case ES::kFormatQUALCOMM:
        configureAAC(entry);
        break;
    case ES::kFormatAppleLossless:
        configureAppleLossless(entry);
        break;
    case ES::kFormatLinearPCM:
        configureLinearPCM(entry);
        break;
    case ES::kFormatALaw:
    case ES::kFormatULaw:
    case ES::kFormatIMA4:
        configureByteCodec();
        break;
    case ES::kFormatAMR:
        configureAMR();
        break;
    default:
        break;
    }
    if (pass == 0)
        _passes = 0;
}

void AudioFileRowModel::configureAAC(const WritableFileType *)
{
    EncoderSettings &s = settings();
    // MPEG-4 can hold both formats, but a record counts as one kind of file or the other, so this
    // row does not offer Apple Lossless. configureAppleLossless() does the reverse outside CAF.
    setItemVisible(_encoding, ES::kFormatAppleLossless, false);
    _bitDepth.setHidden(true);
    _bitrateMode.setHidden(false);
    _bitrateModeLabel = ui("Bitrate Mode");
    _endianness.setHidden(true);
    _bitrate.setHidden(false);

    const BitrateInformation information = bitrateInformation();
    _bitrateMode.setEnabled(true);
    // The modes are hidden before the method is checked, because counts() below tests for visible
    // items.
    hideUnavailableBitrateModes(information);

    auto counts = [&](int tag) { return _bitrateMode.hasVisibleItemWithTag(tag); };
    // The fallback for a method the encoder does not offer. It changes the record as well as the
    // menu, so that both name the same method.
    auto average = [&] {
        s.setBitrateMethod(ES::AverageBitrate);
        _bitrateMode.selectItemWithTag(1);
        _bitrateLabel = ui("Average Bitrate");
    };
    switch (s.bitrateMethod()) {
    case ES::ConstantBitrate:
        if (counts(2)) {
            _bitrateMode.selectItemWithTag(2);
            _bitrateLabel = ui("Constant Bitrate");
        } else {
            average();
        }
        break;
    case ES::AverageBitrate:
        if (counts(1)) {
            _bitrateMode.selectItemWithTag(1);
            _bitrateLabel = ui("Average Bitrate");
        } else {
            // Average is itself the fallback of the other methods, so when it is missing the
            // constant rate takes its place.
            s.setBitrateMethod(ES::ConstantBitrate);
            _bitrateMode.selectItemWithTag(2);
            _bitrateLabel = ui("Constant Bitrate");
        }
        break;
    case ES::VariableBitrate:
        if (counts(3)) {
            _bitrateMode.selectItemWithTag(3);
            // Variable rate is steered by quality, so the slider and its label take the place of
            // the bit-rate menu.
            _bitrate.setHidden(true);
            _vbrSliderHidden = false;
            _vbrSliderValue = int(s.vbrQuality());
            _bitrateLabel = formatString(ui("VBR Quality: %d"), {s.vbrQuality()});
        } else {
            average();
        }
        break;
    case ES::ConstrainedVariableBitrate:
        if (counts(4)) {
            _bitrateMode.selectItemWithTag(4);
            _bitrateLabel = ui("Bitrate Range kbps");
        } else {
            average();
        }
        break;
    default:
        _bitrateMode.selectItemWithTag(1);
        _bitrateLabel = ui("Average Bitrate");
        break;
    }

    _bitrate.setEnabled(true);
    _bitrate.removeAllItems();
    // Bit rates are listed for each mode, so the method is settled first. The default can be
    // selected only once the menu has its items.
    fillOutAvailableBitrates(information);
    selectDefaultBitrate(information);
    hideUnavailableSampleRates(information);
    // The chosen rate may just have been hidden. The record then goes back to the source's rate,
    // whose item hideUnavailableSampleRates() keeps visible.
    if (!_sampleRate.hasVisibleItemWithTag(s.sampleRate())) {
        s.setSampleRate(0);
        _sampleRate.selectItemWithTag(0);
    }
    // planOutput() copies depth and flags into the description of a compressed format, so values
    // left from a linear-PCM choice must not remain.
    s.setBitDepth(0);
    s.setFormatFlags(0);
}

void AudioFileRowModel::configureAppleLossless(const WritableFileType *entry)
{
    EncoderSettings &s = settings();
    // Outside CAF the row stands for Apple Lossless alone; in CAF the user can still change to
    // another encoding.
    if (s.fileType() != ES::kFileTypeCAF)
        for (const OptionItem &item : _encoding.items())
            if (item.tag != ES::kFormatAppleLossless)
                setItemVisible(_encoding, item.tag, false);
    _bitDepth.setHidden(false);
    _bitrateMode.setHidden(true);
    _bitrateModeLabel = ui("Bit Depth");

    // The depths the container's Apple Lossless entries hold.
    setAllItemsVisible(_bitDepth, false);
    setItemVisible(_bitDepth, kSameDepthTag, true);
    const struct {
        uint32_t flags;
        int tag;
        uint32_t bits;
    } depths[] = {{kAppleLosslessFormatFlag_16BitSourceData, kAppleLossless16Tag, 16},
                  {kAppleLosslessFormatFlag_20BitSourceData, kAppleLossless20Tag, 20},
                  {kAppleLosslessFormatFlag_24BitSourceData, kAppleLossless24Tag, 24},
                  {kAppleLosslessFormatFlag_32BitSourceData, kAppleLossless32Tag, 32}};
    int selected = kSameDepthTag;
    for (const auto &depth : depths) {
        bool held = false;
        // For Apple Lossless the catalogue tells the depths apart by format flags, so those are
        // compared here and not the bits per channel.
        if (entry)
            for (const WritableFileType::DataFormat &format : entry->dataFormats)
                held = held || (format.formatID == ES::kFormatAppleLossless && format.formatFlags == depth.flags);
        setItemVisible(_bitDepth, depth.tag, held);
        // A depth is kept only if the container holds it. An 8 left from linear PCM matches none
        // of these, so the record goes back to the source's depth below.
        if (s.bitDepth() == depth.bits && held)
            selected = depth.tag;
    }
    if (selected == kSameDepthTag)
        s.setBitDepth(0);
    _bitDepth.selectItemWithTag(selected);

    _endianness.setHidden(true);
    _bitrate.setHidden(false);
    _bitrateLabel = ui("Bitrate");
    _encoding.selectItemWithTag(ES::kFormatAppleLossless);
    // Apple Lossless has no bit rate to choose. The menu stays visible but disabled, and the
    // record's value is cleared.
    _bitrateMode.setEnabled(false);
    _bitrate.setEnabled(false);
    s.setBitrate(0);
    // planOutput() derives the flags from the depth, so none are kept in the record.
    s.setFormatFlags(0);
}

void AudioFileRowModel::configureLinearPCM(const WritableFileType *entry)
{
    EncoderSettings &s = settings();
    _bitDepth.setHidden(false);
    // The two labels belong to whichever menu is shown in their place. For linear PCM the mode
    // label names the bit depth and the bit-rate label the byte order.
    _bitrateModeLabel = ui("Bit Depth");
    _endianness.setHidden(false);
    _bitrateMode.setHidden(true);
    _bitrate.setHidden(true);
    _bitrateLabel = ui("Endianness");

    // The rules below work on this list alone, so a width without a menu item can neither be shown
    // nor be chosen as a replacement.
    std::vector<WritableFileType::DataFormat> linearPCM;
    if (entry)
        for (const WritableFileType::DataFormat &format : entry->dataFormats)
            if (format.formatID == ES::kFormatLinearPCM && offeredLinearPCMWidth(format.bitsPerChannel, s.fileType()))
                linearPCM.push_back(format);

    setAllItemsVisible(_bitDepth, false);
    setItemVisible(_bitDepth, kSameDepthTag, true);
    // Formats that differ only in byte order lead to the same item, which is then shown twice
    // without harm.
    for (const WritableFileType::DataFormat &format : linearPCM)
        setItemVisible(_bitDepth, linearPCMBitDepthTag(format.bitsPerChannel, format.formatFlags), true);

    const uint32_t depth = s.bitDepth();
    int tag = 0;
    if (depth == 0) {
        tag = kSameDepthTag;
    } else if (depth == 8 || depth == 16 || depth == 24 || depth == 32 || depth == 64) {
        tag = linearPCMBitDepthTag(depth, s.formatFlags());
    } else {
        // A depth without a linear-PCM item, such as 20 left from Apple Lossless, becomes 16. This
        // pass ends here because its local depth is out of date; the next one reads the record
        // again.
        s.setBitDepth(16);
        reconfigure();
        return;
    }
    // The tag may belong to a hidden item, when the container holds the width but not the kind.
    // The visibility test below tells the two cases apart.
    _bitDepth.selectItemWithTag(tag);

    const bool bigEndian = s.formatFlags() & ES::kFormatFlagIsBigEndian;
    if (_bitDepth.hasVisibleItemWithTag(tag)) {
        // The byte orders the container holds for the chosen width and kind;
        // for the source's width, those it holds at every integer width, since
        // the source's is not known yet.
        auto orders = [&](uint32_t bits, bool isFloat) {
            std::pair<bool, bool> found{false, false}; // big, little
            for (const WritableFileType::DataFormat &format : linearPCM)
                if (format.bitsPerChannel == bits && bool(format.formatFlags & ES::kFormatFlagIsFloat) == isFloat) {
                    found.first = found.first || (format.formatFlags & ES::kFormatFlagIsBigEndian);
                    found.second = found.second || !(format.formatFlags & ES::kFormatFlagIsBigEndian);
                }
            return found;
        };
        bool big = false;
        bool little = false;
        if (depth != 0) {
            std::tie(big, little) = orders(depth, s.formatFlags() & ES::kFormatFlagIsFloat);
        } else {
            // Both orders start as possible and each integer width can only take one away. If 16
            // bits come in both orders and 24 bits only big-endian, only big-endian is left. A
            // width without integer formats is passed over, as it would otherwise rule out both.
            big = little = true;
            bool anyWidth = false;
            for (uint32_t bits : {16u, 24u, 32u}) {
                const auto [hasBig, hasLittle] = orders(bits, false);
                if (!hasBig && !hasLittle)
                    continue;
                anyWidth = true;
                big = big && hasBig;
                little = little && hasLittle;
            }
            // A container with none of the three wider integer widths is judged by its 8-bit
            // formats.
            if (!anyWidth)
                std::tie(big, little) = orders(8, false);
        }
        setItemVisible(_endianness, kBigEndianTag, big);
        setItemVisible(_endianness, kLittleEndianTag, little);
        // With no order to offer, the record's byte order stays as it is and no further pass is
        // needed.
        if (!big && !little)
            return;
        const int wanted = bigEndian ? kBigEndianTag : kLittleEndianTag;
        _endianness.selectItemWithTag(wanted);
        if (_endianness.hasVisibleItemWithTag(wanted))
            return;
        // At least one order is visible here and it is not the wanted one, so flipping the flag
        // gives an order the container holds. The next pass then finds it and ends.
        s.setFormatFlags(s.formatFlags() ^ ES::kFormatFlagIsBigEndian);
        reconfigure();
        return;
    }

    // A width or kind the container does not hold: its first format of that
    // width, else the source's width.
    auto found = std::find_if(linearPCM.begin(), linearPCM.end(), [&](const WritableFileType::DataFormat &format) {
        return format.bitsPerChannel == depth;
    });
    // The first format of that width supplies both the kind and the byte order. Without one, the
    // depth becomes 0, whose item is shown in each pass. Either way the next pass meets a visible
    // item, so the repeats come to an end.
    if (found != linearPCM.end())
        s.setFormatFlags(found->formatFlags);
    else
        s.setBitDepth(0);
    reconfigure();
}

void AudioFileRowModel::configureByteCodec()
{
    for (OptionMenu *menu : {&_bitrate, &_bitrateMode}) {
        menu->setEnabled(false);
        menu->setHidden(true);
    }
    // These encodings leave no choice of width or byte order. The two menus stay visible but
    // disabled, while the bit-rate menus disappear.
    for (OptionMenu *menu : {&_endianness, &_bitDepth}) {
        menu->setEnabled(false);
        menu->setHidden(false);
    }
    _bitrateLabel = ui("Endianness");
    _bitrateModeLabel = ui("Bit Depth");
}

void AudioFileRowModel::configureAMR()
{
    EncoderSettings &s = settings();
    const BitrateInformation information = bitrateInformation();
    _framesPerPacket.setHidden(false);
    // The frames-per-packet menu takes the place of the channels menu and its label;
    // applyRepairRules() puts both back for the next pass.
    _channels.setHidden(true);
    _channelsLabel = ui("Frames Per Packet");
    // A count the menu does not have becomes 5, and the record takes over the value shown.
    s.setFramesPerPacket(uint32_t(_framesPerPacket.selectItemWithTagElse(s.framesPerPacket(), 5)));

    _bitrate.setEnabled(true);
    _bitrate.setHidden(false);
    _endianness.setHidden(true);
    _bitrate.removeAllItems();
    fillOutAvailableBitrates(information);
    _bitrateMode.setEnabled(true);
    _bitrateMode.setHidden(false);
    _bitDepth.setHidden(true);
    hideUnavailableBitrateModes(information);

    const int tag = modeItemForMethod(s.bitrateMethod()).tag;
    // Average is not tested because it is what the other modes fall back on.
    if (tag != 1 && !_bitrateMode.hasVisibleItemWithTag(tag)) {
        s.setBitrateMethod(ES::AverageBitrate);
        _bitrateMode.selectItemWithTag(1);
    } else {
        _bitrateMode.selectItemWithTag(tag);
        _bitrateLabel = ui(s.bitrateMethod() == ES::ConstrainedVariableBitrate ? "Bitrate Range kbps" : "Bitrate");
    }
    selectDefaultBitrate(information);
    hideUnavailableSampleRates(information);
}

void AudioFileRowModel::hideUnavailableSampleRates(const BitrateInformation &information)
{
    if (!information.sampleRates)
        return;
    for (const OptionItem &item : _sampleRate.items()) {
        const bool listed = std::find(information.sampleRates->begin(), information.sampleRates->end(),
                                      uint32_t(item.tag)) != information.sampleRates->end();
        // The item with tag 0 keeps the source's rate, which no encoder lists, so it is left
        // visible in any case.
        setItemVisible(_sampleRate, item.tag, item.tag == 0 || listed);
    }
}

void AudioFileRowModel::hideUnavailableBitrateModes(const BitrateInformation &information)
{
    for (const ModeItem &item : kModeItems) {
        const auto mode = information.modes.find(item.mode);
        // bitrateInformation() lists all four modes, so it is the available mark that decides
        // here.
        setItemVisible(_bitrateMode, item.tag, mode != information.modes.end() && mode->second.available);
    }
}

void AudioFileRowModel::fillOutAvailableBitrates(const BitrateInformation &information)
{
    EncoderSettings &s = settings();
    // The return type has to be a reference, because the code below keeps a pointer to the result.
    // A copy would be gone by then.
    auto rangesOf = [&](Mode mode) -> const std::optional<std::vector<BitRateRange>> & {
        return information.modes.at(mode).bitRates;
    };
    const std::optional<std::vector<BitRateRange>> *ranges = &rangesOf(modeItemForMethod(s.bitrateMethod()).mode);
    // The record's own mode is tried first, then average, then constant. The record's method
    // changes along with it, so that the rates listed belong to the method stored.
    if (!*ranges) {
        s.setBitrateMethod(ES::AverageBitrate);
        ranges = &rangesOf(Mode::LongTermAverage);
        if (!*ranges) {
            s.setBitrateMethod(ES::ConstantBitrate);
            ranges = &rangesOf(Mode::Constant);
        }
    }
    // No mode has rates, so the menu stays empty and selectDefaultBitrate() settles the record's
    // value.
    if (!*ranges)
        return;
    for (const BitRateRange &range : **ranges) {
        // A single rate of 128000 reads "128.00 kbps", a range from 64000 to 96000 reads "64 -
        // 96". The item's tag is the minimum in both cases, and this is the number the record
        // stores.
        const QString title =
            range.minimum == range.maximum
                ? formatString("%.2f kbps", {double(range.minimum) / 1000.0})
                : formatString("%.0f - %.0f", {double(range.minimum) / 1000.0, double(range.maximum) / 1000.0});
        _bitrate.addItem(title, range.minimum);
    }
}

void AudioFileRowModel::selectDefaultBitrate(const BitrateInformation &information)
{
    EncoderSettings &s = settings();
    // A rate the menu still has is kept, so the user's choice survives a change that does not
    // affect it.
    if (_bitrate.selectItemWithTag(s.bitrate()))
        return;
    // The method is read again here because fillOutAvailableBitrates() may have changed it.
    const std::optional<uint32_t> &fallback =
        information.modes.at(modeItemForMethod(s.bitrateMethod()).mode).defaultBitRate;
    if (fallback) {
        // The encoder's default goes into the record even if the menu has no item for it.
        s.setBitrate(*fallback);
        _bitrate.selectItemWithTag(*fallback);
        return;
    }
    // An empty menu has no first item to read. The record gets 0, which planOutput() passes on as
    // no rate asked for.
    if (_bitrate.items().isEmpty()) {
        s.setBitrate(0);
        return;
    }
    _bitrate.selectItemWithTag(_bitrate.items().first().tag);
    s.setBitrate(_bitrate.items().first().tag);
}

void AudioFileRowModel::encodingChanged(int64_t tag)
{
    settings().setFormatID(uint32_t(tag));
    // The rules run before the list is asked to reload, so it sees a record already corrected for
    // the new encoding.
    configureMenuItems();
    Q_EMIT listReloadRequested();
}

void AudioFileRowModel::bitrateChanged(int64_t tag)
{
    // No rule derives another menu from the bit rate, so the choice is stored through its setter
    // and the repair rules are not asked for.
    storeChoice(_bitrate, tag, &EncoderSettings::setBitrate);
}

void AudioFileRowModel::bitrateModeChanged(int64_t tag)
{
    // A tag that matches no item leaves the method at average.
    ES::BitrateMethod method = ES::AverageBitrate;
    for (const ModeItem &item : kModeItems)
        if (item.tag == tag)
            method = item.method;
    settings().setBitrateMethod(method);
    configureMenuItems();
}

void AudioFileRowModel::sampleRateChanged(int64_t tag)
{
    settings().setSampleRate(tag);
    // The bit rates on offer depend on the sample rate, so the menus are worked out again after
    // the change.
    configureMenuItems();
}

void AudioFileRowModel::channelsChanged(int64_t tag)
{
    settings().setChannelMode(ES::ChannelMode(tag));
    // Mono and stereo can have different bit rates, so this choice also needs the rules.
    configureMenuItems();
}

void AudioFileRowModel::qualityChanged(int64_t tag)
{
    storeChoice(_quality, tag, &EncoderSettings::setQuality);
}

void AudioFileRowModel::extensionChanged(int64_t tag)
{
    const int index = _extension.indexOfItemWithTag(tag);
    // A tag that is not in the menu changes nothing; used as an index, the negative result would
    // read outside the items.
    if (index < 0)
        return;
    EncoderSettings &s = settings();
    s.setExtension(_extension.items()[index].title.toLower());
    // For the AAC entry the extension also chooses between the two MPEG-4 containers. For other
    // entries only the name changes and the container stays.
    if (OutputFormatOptions::formatTagForSettings(s) == kAACChooserTag) {
        if (tag == kM4AExtensionTag)
            s.setFileType(ES::kFileTypeM4A);
        else if (tag == kMP4ExtensionTag)
            s.setFileType(ES::kFileTypeMPEG4);
    }
    _extension.selectItemWithTag(tag);
    notifyChanged();
}

void AudioFileRowModel::bitDepthChanged(int64_t tag)
{
    EncoderSettings &s = settings();
    if (const std::optional<BitDepthItem> item = linearPCMItem(tag)) {
        s.setBitDepth(item->bits);
        // The new kind replaces the old flags, but the byte order is carried over. Choosing 32-bit
        // float (tag 10) on a big-endian record gives packed big-endian float.
        s.setFormatFlags((s.formatFlags() & ES::kFormatFlagIsBigEndian) | ES::kFormatFlagIsPacked | item->kindFlags);
    } else {
        switch (tag) {
        case kSameDepthTag:
            // The flags stay, because planOutput() still takes the byte order from them when the
            // depth is the source's.
            s.setBitDepth(0);
            break;
        case kAppleLossless20Tag:
            s.setBitDepth(20);
            break;
        case kAppleLossless24Tag:
            s.setBitDepth(24);
            break;
        case kAppleLossless32Tag:
            s.setBitDepth(32);
            break;
        default:
            // Takes the 16-bit Apple Lossless item as well as a tag that is not known.
            s.setBitDepth(16);
            break;
        }
    }
    configureMenuItems();
}

void AudioFileRowModel::endiannessChanged(int64_t tag)
{
    EncoderSettings &s = settings();
    if (tag == kBigEndianTag)
        s.setFormatFlags(s.formatFlags() | ES::kFormatFlagIsBigEndian);
    else
        s.setFormatFlags(s.formatFlags() & ~ES::kFormatFlagIsBigEndian);
    // The rules check the new order against the container, and configureLinearPCM() turns it back
    // if the chosen width is not held that way.
    configureMenuItems();
}

void AudioFileRowModel::vbrQualityChanged(double value)
{
    EncoderSettings &s = settings();
    // The fraction is cut off: 90.7 is stored as 90. The slider's value is then read back from the
    // record, so both show the same number.
    s.setVbrQuality(int64_t(value));
    _vbrSliderValue = int(s.vbrQuality());
    // In the other modes this label names a bit rate or a range, so it must not be replaced by the
    // quality.
    if (s.bitrateMethod() == ES::VariableBitrate)
        _bitrateLabel = formatString(ui("VBR Quality: %d"), {s.vbrQuality()});
    storeMemory();
}

void AudioFileRowModel::framesPerPacketChanged(int64_t tag)
{
    storeChoice(_framesPerPacket, tag, &EncoderSettings::setFramesPerPacket);
}
