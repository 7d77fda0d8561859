// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/FamilyRowControls.h"

#include "codecs/ape/MonkeysAudioRowModel.h"
#include "codecs/flac/FLACRowModel.h"
#include "codecs/mp3/MP3RowModel.h"
#include "codecs/opus/OggOpusRowModel.h"
#include "codecs/speex/OggSpeexRowModel.h"
#include "codecs/tta/TrueAudioRowModel.h"
#include "codecs/vorbis/OggVorbisRowModel.h"
#include "gui/OptionsRowForm.h"
#include "platform/Localization.h"

namespace FamilyRowControls {

namespace {

QString ui(const char *text)
{
    return localizedString(text, "UI");
}

// A menu of the row bound to its getter and its change action.
template <typename Row>
OptionsRowForm::Menu menu(const char *name, Row &row, const OptionMenu &(Row::*get)() const,
                          void (Row::*action)(int64_t))
{
    // Both lambdas hold the row by reference, so the row must outlive the form's use of them. The
    // spelled-out return type matters: without it the getter's lambda would return a copy of the
    // menu instead of the row's own. The change action receives the item's tag, and the title is
    // ignored.
    return {name, [&row, get]() -> const OptionMenu & { return (row.*get)(); },
            [&row, action](int64_t tag, const QString &) { (row.*action)(tag); }};
}

// The extension menus act on the item's title.
template <typename Row>
OptionsRowForm::Menu extensionMenu(Row &row, const OptionMenu &(Row::*get)() const,
                                   void (Row::*action)(const QString &))
{
    // The reverse of menu(): here the title is passed on and the tag ignored. The name is fixed,
    // since each family that uses this has a single extension menu.
    return {"extension", [&row, get]() -> const OptionMenu & { return (row.*get)(); },
            [&row, action](int64_t, const QString &title) { (row.*action)(title); }};
}

template <typename Row> OptionsRowForm::Text label(Row &row, QString (Row::*get)() const)
{
    // Returns a function rather than a text, so that the form can ask again after the row's
    // wording has changed. It too refers to the row, which has to stay alive.
    return [&row, get] { return (row.*get)(); };
}

void addMP3(OptionsRowForm &form, MP3RowModel &row)
{
    using R = MP3RowModel;
    // The template deduces Row from the object and from the member pointers alike. The getter and
    // the action must therefore be declared in the row class itself: a member inherited from a
    // base has the base's pointer type, and the deduction would fail.
    form.addMenu(ui("Mode"), menu("bitrateMode", row, &R::bitrateModeMenu, &R::bitrateModeChanged));
    // The bitrate and quality menus are handed over as a pair under one label, whose text the row
    // supplies, while the other menus here have fixed labels.
    form.addMenus(label(row, &R::bitrateLabel), {menu("bitrate", row, &R::bitrateMenu, &R::bitrateChanged),
                                                 menu("vbrQuality", row, &R::vbrQualityMenu, &R::vbrQualityChanged)});
    form.addMenu(ui("Quality"), menu("quality", row, &R::qualityMenu, &R::qualityChanged));
    form.addMenu(ui("Sample Rate"), menu("sampleRate", row, &R::sampleRateMenu, &R::sampleRateChanged));
    form.addMenu(ui("Channels"), menu("channels", row, &R::channelsMenu, &R::channelsChanged));
}

void addFLAC(OptionsRowForm &form, FLACRowModel &row)
{
    using R = FLACRowModel;
    form.addMenu(ui("Compression"),
                 menu("compressionLevel", row, &R::compressionLevelMenu, &R::compressionLevelChanged));
    form.addMenu(ui("Sample Rate"), menu("sampleRate", row, &R::sampleRateMenu, &R::sampleRateChanged));
    form.addMenu(ui("Bit Depth"), menu("bitDepth", row, &R::bitDepthMenu, &R::bitDepthChanged));
    form.addMenu(ui("Channels"), menu("channels", row, &R::channelsMenu, &R::channelsChanged));
    // Uses extensionMenu because extensionChanged takes a string, which menu() would not accept.
    form.addMenu(ui("Extension"), extensionMenu(row, &R::extensionMenu, &R::extensionChanged));
    // A check box gets a pair of functions, one reading the state from the row and one writing the
    // user's change back. The state itself stays in the row model.
    form.addCheckBox(
        "verifyEncoding", ui("Verify Encoding"), [&row] { return row.verifyEncodingChecked(); },
        [&row](bool on) { row.verifyEncodingChanged(on); });
}

void addOggVorbis(OptionsRowForm &form, OggVorbisRowModel &row)
{
    using R = OggVorbisRowModel;
    form.addMenu(ui("Mode"), menu("bitrateMode", row, &R::bitrateModeMenu, &R::bitrateModeChanged));
    // The same pairing under a changing label as for MP3, and with the same control names.
    form.addMenus(label(row, &R::bitrateLabel), {menu("bitrate", row, &R::bitrateMenu, &R::bitrateChanged),
                                                 menu("vbrQuality", row, &R::vbrQualityMenu, &R::vbrQualityChanged)});
    form.addMenu(ui("Extension"), extensionMenu(row, &R::extensionMenu, &R::extensionChanged));
}

// No bitrate or mode controls here: compression level, sample rate and bit depth are the whole
// set.
void addMonkeysAudio(OptionsRowForm &form, MonkeysAudioRowModel &row)
{
    using R = MonkeysAudioRowModel;
    form.addMenu(ui("Compression"),
                 menu("compressionLevel", row, &R::compressionLevelMenu, &R::compressionLevelChanged));
    form.addMenu(ui("Sample Rate"), menu("sampleRate", row, &R::sampleRateMenu, &R::sampleRateChanged));
    form.addMenu(ui("Bit Depth"), menu("bitDepth", row, &R::bitDepthMenu, &R::bitDepthChanged));
}

void addTrueAudio(OptionsRowForm &form, TrueAudioRowModel &row)
{
    using R = TrueAudioRowModel;
    // The shortest builder: two plain menus, both acting on the item's tag.
    form.addMenu(ui("Sample Rate"), menu("sampleRate", row, &R::sampleRateMenu, &R::sampleRateChanged));
    form.addMenu(ui("Bit Depth"), menu("bitDepth", row, &R::bitDepthMenu, &R::bitDepthChanged));
}

void addOggSpeex(OptionsRowForm &form, OggSpeexRowModel &row)
{
    using R = OggSpeexRowModel;
    form.addMenu(ui("Mode"), menu("bitrateMode", row, &R::bitrateModeMenu, &R::bitrateModeChanged));
    form.addMenus(label(row, &R::bitrateLabel), {menu("bitrate", row, &R::bitrateMenu, &R::bitrateChanged),
                                                 menu("vbrQuality", row, &R::vbrQualityMenu, &R::vbrQualityChanged)});
    form.addMenu(ui("Complexity"), menu("complexity", row, &R::complexityMenu, &R::complexityChanged));
    form.addMenu(ui("Sample Rate"), menu("sampleRate", row, &R::sampleRateMenu, &R::sampleRateChanged));
    form.addMenu(ui("Frames Per Packet"),
                 menu("framesPerPacket", row, &R::framesPerPacketMenu, &R::framesPerPacketChanged));
    // The four check boxes from here on are independent of each other in this builder. Each reads
    // and writes its own option, and a rule linking two of them would have to live in the row
    // model.
    form.addCheckBox(
        "denoise", ui("Denoise"), [&row] { return row.denoiseChecked(); }, [&row](bool on) { row.denoiseChanged(on); });
    form.addCheckBox(
        "adaptiveGainControl", ui("Automatic Gain Control"), [&row] { return row.adaptiveGainControlChecked(); },
        [&row](bool on) { row.adaptiveGainControlChanged(on); });
    form.addCheckBox(
        "voiceActivityDetection", ui("Voice Activity Detection"),
        [&row] { return row.voiceActivityDetectionChecked(); },
        [&row](bool on) { row.voiceActivityDetectionChanged(on); });
    form.addCheckBox(
        "discontinuousTransmission", ui("Discontinuous Transmission"),
        [&row] { return row.discontinuousTransmissionChecked(); },
        [&row](bool on) { row.discontinuousTransmissionChanged(on); });
}

void addOggOpus(OptionsRowForm &form, OggOpusRowModel &row)
{
    using R = OggOpusRowModel;
    form.addMenu(ui("Mode"), menu("bitrateMode", row, &R::bitrateModeMenu, &R::bitrateModeChanged));
    // One slider takes the place of the bitrate and quality menus of the other lossy families. Its
    // limits come from the row class, so the range on screen and the range the model declares
    // cannot drift apart. The label is again a function, as its text comes from the row.
    form.addSlider(
        "bitrateSlider", label(row, &R::bitrateLabel), R::kBitrateSliderMinimum, R::kBitrateSliderMaximum,
        [&row] { return row.bitrateSliderValue(); }, [&row](int value) { row.bitrateSliderChanged(value); });
    form.addMenu(ui("Complexity"), menu("complexity", row, &R::complexityMenu, &R::complexityChanged));
    form.addMenu(ui("Channels"), menu("channels", row, &R::channelsMenu, &R::channelsChanged));
    // The action's name departs from the pattern of the others, but it has the int64_t signature
    // that menu() needs and is bound the same way.
    form.addMenu(ui("Frame Size"), menu("frameSize", row, &R::frameSizeMenu, &R::frameSizePopupChanged));
}

// Row is deduced from the builder passed in, so the call names only the function. A row of another
// class makes the pointer cast null; the builder is then not run and false tells the caller to go
// on.
template <typename Row> bool addIf(OptionsRowForm &form, EncoderRowModel &row, void (*add)(OptionsRowForm &, Row &))
{
    auto *family = dynamic_cast<Row *>(&row);
    if (family)
        add(form, *family);
    return family != nullptr;
}

} // namespace

void addControls(OptionsRowForm &form, EncoderRowModel &row)
{
    // The || chain serves as a first-match search. For an Ogg Vorbis row the MP3 and FLAC casts
    // fail, the third builds the controls, and the rest are not tried. A row matching none leaves
    // the form untouched. A new family needs a builder and a link in this chain; should one row
    // class ever derive from another, the derived one has to come first.
    addIf(form, row, &addMP3) || addIf(form, row, &addFLAC) || addIf(form, row, &addOggVorbis) ||
        addIf(form, row, &addMonkeysAudio) || addIf(form, row, &addTrueAudio) || addIf(form, row, &addOggSpeex) ||
        addIf(form, row, &addOggOpus);
}

} // namespace FamilyRowControls
