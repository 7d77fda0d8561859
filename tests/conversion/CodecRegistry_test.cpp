// SPDX-License-Identifier: GPL-3.0-or-later
// The codec registry: the table is complete, every part of the system that
// needs to know a codec finds it there, and an incomplete descriptor is caught.
#include "conversion/CodecRegistry.h"
#include "conversion/EncoderRowModel.h"
#include "conversion/FormatOptionValues.h"

#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

QString codecName(const CodecDescriptor *codec)
{
    return codec ? QString::fromUtf8(codec->name) : QStringLiteral("none");
}

} // namespace

TEST(CodecRegistry, TheTableIsComplete)
{
    EXPECT_EQ(CodecRegistry::validate(), QStringList());
}

// Each part a codec writes needs is named when it is missing, and clashes
// between two codecs are found.
TEST(CodecRegistry, AnIncompleteDescriptorIsNamed)
{
    static constexpr const char *kExtensions[] = {"flac"};
    const CodecDescriptor writer{
        .id = CodecId::OggOpus,
        .name = "Half Written",
        .extensions = kExtensions,
        .selection = CodecDescriptor::DecoderSelection::ByExtension,
        .encodeOperationName = "HalfWrittenEncodeOperation",
        .createEncodeOperation = [](const QString &, const QString &) { return std::shared_ptr<EncodeOperation>(); },
    };
    std::vector<const CodecDescriptor *> table(CodecRegistry::codecs().begin(), CodecRegistry::codecs().end());
    table.push_back(&writer);
    const QStringList problems = CodecRegistry::validate(table);
    for (const char *expected : {"Half Written: id 9 is taken", "Half Written: extension flac is claimed twice",
                                 "Half Written: no decoder name", "Half Written: no metadata reader",
                                 "Half Written: no memory key", "Half Written: no format chooser entry",
                                 "Half Written: no options row", "Half Written: no output format description",
                                 "Half Written: no encoding description", "Half Written: no duplicate rule",
                                 "Half Written: no command-line format", "Half Written: no metadata update"})
        EXPECT_TRUE(problems.contains(expected)) << expected << "\n" << problems.join('\n').toStdString();
}

// The command line offers what the options row offers: a codec whose chooser
// remembers a channel mode has the channels option in each of its formats.
// A limit of one channel could not be met by a fold-down to stereo.
TEST(CodecRegistry, TheCommandLineOffersTheRowsChannelModeAndLimitsAreStereoOrMore)
{
    using Field = EncoderSettings::Field;
    static constexpr Field kRemembered[] = {Field::SampleRate, Field::ChannelMode};
    static constexpr CodecDescriptor::FormatChoice kChoices[] = {{"Narrow", 90, 90, 0, 0, 0, "nrw", kRemembered}};
    static constexpr CodecDescriptor::CommandLineOption kOptions[] = {
        {"rate", "same|Hz", "output sample rate", &FormatOptionValues::setSampleRate}};
    static constexpr CodecDescriptor::CommandLineFormat kFormats[] = {
        {"narrow", {}, "Narrow", kOptions, [](EncoderSettings &) {}}};
    const CodecDescriptor narrow{
        .id = CodecId(90),
        .name = "Narrow",
        .encodeOperationName = "NarrowEncodeOperation",
        .formatChoices = kChoices,
        .commandLineFormats = kFormats,
        .maximumChannels = 1,
    };
    const CodecDescriptor *table[] = {&narrow};
    const QStringList problems = CodecRegistry::validate(table);
    for (const char *expected : {"Narrow: command-line format narrow has no channels option",
                                 "Narrow: a limit of one channel, but a fold-down goes to stereo"})
        EXPECT_TRUE(problems.contains(expected)) << expected << "\n" << problems.join('\n').toStdString();
}

// Selection, tag reading, the metadata-only update and the same-type rule all
// find a file's codec by its extension, Ogg files by their first packet.
TEST(CodecRegistry, FilesFindTheirCodec)
{
    const QString folder = TestSupport::makeTemporaryFolder("registry");
    const QString wave = folder + "/tone.wav";
    TestSupport::runOrFail("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wave, "synth", "0.2", "sine", "440"});
    const QString ogg = folder + "/named.ogg";
    TestSupport::runOrFail("flac", {"-s", "--ogg", "-o", ogg, wave});
    const QString garbage = folder + "/garbage.ogg";
    TestSupport::writeFile(garbage, "not an Ogg stream");

    const struct {
        QString path;
        const char *codec;
    } cases[] = {
        {folder + "/a.FLAC", "FLAC"},
        {folder + "/a.mp3", "MP3"},
        {folder + "/a.m4a", "Audio File"},
        {folder + "/a.wv", "WavPack"},
        {folder + "/a.dsf", "DSD"},
        {folder + "/a.xm", "Tracker Module"},
        {folder + "/a.wma", "FFmpeg"},
        {ogg, "Ogg FLAC"},
        {garbage, "none"},
        {folder + "/a.unknown", "none"},
        {folder + "/no-extension", "none"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(codecName(CodecRegistry::codecForFile(c.path)), c.codec) << c.path.toStdString();
}

// The queue takes exactly the extensions the codecs claim.
TEST(CodecRegistry, SupportedExtensionsAreTheCodecsExtensions)
{
    const QSet<QString> expected = {
        "mp3", "flac", "ape", "mpc", "wv",      "ra",  "rm",   "rmf", "rmj",  "mpg",  "mpeg", "avi",  "mov", "wma",
        "wmv", "asf",  "ogg", "oga", "oggflac", "spx", "opus", "aif", "aiff", "aifc", "wav",  "wave", "m4a", "m4b",
        "m4r", "mp4",  "mp2", "aac", "aacp",    "sd2", "3ga",  "3gp", "3gpp", "3gs",  "3g2",  "caf",  "snd", "au",
        "amr", "sdir", "tta", "mod", "s3m",     "xm",  "it",   "669", "amf",  "ams",  "dbm",  "dmf",  "dsm", "far",
        "mdl", "med",  "mtm", "okt", "ptm",     "stm", "ult",  "umx", "mt2",  "psm",  "abc",  "dff",  "dsf",
    };
    EXPECT_EQ(CodecRegistry::supportedExtensions(), expected);
}

// Every codec that writes files offers an options row of its own family.
TEST(CodecRegistry, EveryWriterMakesItsOptionsRow)
{
    for (const CodecDescriptor *codec : CodecRegistry::codecs()) {
        if (!codec->writesFiles())
            continue;
        auto settings = std::make_shared<EncoderSettings>();
        settings->setEncoderType(codec->id);
        auto row = codec->createRowModel(settings);
        ASSERT_TRUE(row) << codec->name;
        EXPECT_EQ(row->memoryKey(), codec->memoryKey) << codec->name;
        EXPECT_EQ(CodecRegistry::outputCodec(codec->id), codec);
    }
}
