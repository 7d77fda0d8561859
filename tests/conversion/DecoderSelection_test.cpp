// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/ZNDecoder.h"

#include "DecoderTesting.h"
#include "TestSupport.h"

#include "platform/ZNException.h"

#include <QFile>

#include <gtest/gtest.h>
#include <ogg/ogg.h>

using namespace DecoderTesting;

namespace {

// One Ogg page holding one beginning-of-stream packet.
QByteArray oggPage(const QByteArray &packetBytes)
{
    // Wraps a hand-made packet in real Ogg framing with libogg, so a test can present any first
    // packet without needing an encoder for that format.
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1234);
    ogg_packet packet{};
    // libogg declares this field non-const, but ogg_stream_packetin only copies the payload into
    // the stream's own buffer, so the caller's bytes stay unchanged.
    packet.packet = reinterpret_cast<unsigned char *>(const_cast<char *>(packetBytes.constData()));
    packet.bytes = packetBytes.size();
    packet.b_o_s = 1;
    ogg_stream_packetin(&stream, &packet);
    ogg_page page;
    QByteArray bytes;
    // Flushing forces the packet out although it does not fill a page, and a return of 0 ends the
    // loop. The header and body pointers refer to the stream's memory, so they are copied before
    // the next call and before the clear.
    while (ogg_stream_flush(&stream, &page)) {
        bytes.append(reinterpret_cast<const char *>(page.header), page.header_len);
        bytes.append(reinterpret_cast<const char *>(page.body), page.body_len);
    }
    ogg_stream_clear(&stream);
    return bytes;
}

// Turns the outcome of a selection into text that can be compared. A selection that returns
// normally, even with a null decoder, gives "no exception", so it cannot be mistaken for one of
// the expected messages.
QString reasonOfSelection(const QString &path)
{
    try {
        ZNDecoder::decoderWithFilename(path);
    } catch (const ZNException &exception) {
        EXPECT_EQ(exception.name(), ZNException::InternalInconsistency);
        return exception.reason();
    }
    return "no exception";
}

class DecoderSelection : public ::testing::Test {
protected:
    void SetUp() override { folder = TestSupport::makeTemporaryFolder("selection"); }

    // Encodes a generated wave under exactly the given name. The name does not have to suit the
    // container: with `ogg` set, even a ".flac" name receives an Ogg stream, which the selection
    // tests rely on.
    QString flacFile(const QString &name, bool ogg = false)
    {
        const QString wave = makeWave(folder, name + ".wav", 44100, 16, 2, 4410);
        const QString path = folder + "/" + name;
        QStringList arguments{"-s", "-f", "-o", path, wave};
        if (ogg)
            arguments.prepend("--ogg");
        TestSupport::runOrFail("flac", arguments);
        return path;
    }

    // Either the class of `kind`, or, while it is not built, the message saying so.
    void expectDecoderOrNotAvailable(const QString &path, const char *decoderName)
    {
        // The log position is taken first, so that only messages from this one selection are
        // compared.
        const qsizetype before = logSize();
        std::unique_ptr<ZNDecoder> decoder = ZNDecoder::decoderWithFilename(path);
        if (decoder) {
            EXPECT_STREQ(decoder->decoderName(), decoderName);
        } else {
            EXPECT_EQ(logMessagesSince(before),
                      QStringList{QString("The %1 Is Not Available In This Build.  Unable To Decode File: %2")
                                      .arg(decoderName, path)});
        }
    }

    QString folder;
};

} // namespace

TEST_F(DecoderSelection, ExtensionsCompareCaseInsensitively)
{
    auto decoder = ZNDecoder::decoderWithFilename(flacFile("Loud.FLAC"));
    ASSERT_TRUE(decoder);
    EXPECT_STREQ(decoder->decoderName(), "FLACDecoder");
}

TEST_F(DecoderSelection, OggFilesAreChosenByTheirFirstPacket)
{
    // The name only says ".ogg", so the FLAC class can come from nothing but the packet inside.
    auto oggFlac = ZNDecoder::decoderWithFilename(flacFile("flac-inside.ogg", true));
    ASSERT_TRUE(oggFlac);
    EXPECT_STREQ(oggFlac->decoderName(), "OggFLACDecoder");

    // The extension picks the Ogg row, the packet the class: Vorbis under ".opus".
    const QString wave = makeWave(folder, "v.wav", 44100, 16, 2, 4410);
    TestSupport::runOrFail("oggenc", {"-Q", "-o", folder + "/vorbis-inside.opus", wave});
    auto vorbis = ZNDecoder::decoderWithFilename(folder + "/vorbis-inside.opus");
    ASSERT_TRUE(vorbis);
    EXPECT_STREQ(vorbis->decoderName(), "OggVorbisDecoder");

    TestSupport::runOrFail("opusenc", {"--quiet", wave, folder + "/opus.ogg"});
    expectDecoderOrNotAvailable(folder + "/opus.ogg", "OggOpusDecoder");
    TestSupport::runOrFail("speexenc", {"--quiet", wave, folder + "/speex.oga"});
    expectDecoderOrNotAvailable(folder + "/speex.oga", "OggSpeexDecoder");
}

TEST_F(DecoderSelection, OggStreamTypeClassifiesTheFirstPacket)
{
    // Each packet is a signature padded to a chosen length. The FLAC pair tests the length rule: 5
    // signature bytes plus 8 make 13 and are accepted, while 5 plus 3 make 8 and stay unknown.
    // That signature is written as two literals because in one literal the F of FLAC would be read
    // as a further hex digit of the escape.
    const struct {
        QByteArray packet;
        OggStreamType kind;
    } cases[] = {
        {QByteArray("\x01vorbis") + QByteArray(23, '\0'), kOggStreamTypeVorbis},
        {QByteArray("Speex   ") + QByteArray(72, '\0'), kOggStreamTypeSpeex},
        {QByteArray("OpusHead") + QByteArray(11, '\1'), kOggStreamTypeOpus},
        {QByteArray("\x7F"
                    "FLAC") +
             QByteArray(8, '\0'),
         kOggStreamTypeFLAC},
        {QByteArray("\x7F"
                    "FLAC") +
             QByteArray(3, '\0'),
         kOggStreamTypeUnknown}, // too short for FLAC
        {QByteArray("\x80theora") + QByteArray(35, '\0'), kOggStreamTypeUnknown},
    };
    for (const auto &c : cases) {
        const QString path = folder + "/probe.ogg";
        TestSupport::writeFile(path, oggPage(c.packet));
        EXPECT_EQ(ZNDecoder::oggStreamType(path), c.kind) << c.packet.left(8).toStdString();
    }
}

TEST_F(DecoderSelection, OggFailuresRaiseTheirMessages)
{
    // The page itself is valid Ogg, so this reaches the unknown-format message and not the one for
    // a file that is no Ogg stream.
    TestSupport::writeFile(folder + "/theora.ogg", oggPage(QByteArray("\x80theora") + QByteArray(35, '\0')));
    EXPECT_EQ(reasonOfSelection(folder + "/theora.ogg"), "The Ogg File's Data Format Is Unknown.");

    // Only a page at the very start counts: any bytes before it, and surely 4096
    // of them, make the file not Ogg.
    const QByteArray realOgg = TestSupport::readFile(flacFile("real.ogg", true));
    for (int junk : {4096, 100}) {
        TestSupport::writeFile(folder + "/late.ogg", QByteArray(junk, 'x') + realOgg);
        EXPECT_EQ(reasonOfSelection(folder + "/late.ogg"), "Input does not appear to be an Ogg bitstream.");
    }

    TestSupport::writeFile(folder + "/empty.oga", {});
    EXPECT_EQ(reasonOfSelection(folder + "/empty.oga"), "Input does not appear to be an Ogg bitstream.");

    // The extension alone leads to the Ogg probe, which has to open the file, so a missing file
    // raises the system's error text.
    EXPECT_EQ(reasonOfSelection(folder + "/missing.spx"), "Opening Input File Failed: No such file or directory.");
}

TEST_F(DecoderSelection, OnlyTheExtensionChoosesNativeFLAC)
{
    // An Ogg stream under ".flac" goes to the native decoder without a look at its packet. That
    // failure gives a null decoder and a log message, where the Ogg failures above raise an
    // exception.
    const QString path = flacFile("ogg-inside.flac", true);
    const qsizetype before = logSize();
    EXPECT_FALSE(ZNDecoder::decoderWithFilename(path));
    EXPECT_EQ(logMessagesSince(before),
              QStringList{"FLAC Stream Decoder Failed To Process Metadata For File: " + path});
}
