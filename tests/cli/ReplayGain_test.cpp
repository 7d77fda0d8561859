// SPDX-License-Identifier: GPL-3.0-or-later
// Loudness tags written by zelvanto-cli (tag --replaygain, convert
// --replaygain), judged in each test by FFmpeg's ebur128 filter measuring the
// same audio, and read back with mutagen.

#include "LibraryFixtures.h"
#include "PinkNoise.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using namespace LibraryFixtures;

namespace {

// Stands both for a loudness that couldn't be measured and for the peak of digital silence.
// Infinity equals itself, so == is reliable, but a difference with it is useless in EXPECT_NEAR;
// the helpers below therefore test for it first.
constexpr double kNoLoudness = -std::numeric_limits<double>::infinity();
// FFmpeg's summary has one decimal.
constexpr double kTolerance = 0.1;
// Gains are written with two decimals, peaks with six.
constexpr double kRounding = 0.005;
// A gain is the reference minus the loudness: audio at -23 LUFS gets -18 - (-23) = +5 dB here, and
// 0 dB against the Opus reference.
constexpr double kReplayGainReference = -18.0;
constexpr double kOpusReference = -23.0;
// What FFmpeg's summary shows when no block passed the gates.
constexpr double kFFmpegLoudnessFloor = -70.0;

// Both figures come from one run of the filter, and both use kNoLoudness for minus infinity.
struct Oracle {
    double loudness; // LUFS; −∞ when no block passed the gates
    double truePeak; // dBFS; −∞ for digital silence
};

// Returns the pattern's first capture as a number. When nothing matches, the expectation fails but
// the test goes on with 0, so later mismatches in the same test may only follow from this one.
double parsed(const QString &summary, const QString &pattern)
{
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(summary);
    EXPECT_TRUE(match.hasMatch()) << pattern.toStdString() << " in\n" << summary.toStdString();
    const QString value = match.captured(1);
    return value == "-inf" ? kNoLoudness : value.toDouble();
}

// FFmpeg's measurement of an audio file; a mono file counts twice, as on two
// loudspeakers (what ReplayGain taggers do).
Oracle ffmpegMeasurement(const QString &path, bool dualMono = false)
{
    const QString filter = dualMono ? "ebur128=peak=true:dualmono=true" : "ebur128=peak=true";
    // The null output discards the decoded audio; the filter reports through FFmpeg's log, which
    // goes to standard error.
    const TestSupport::ProcessResult result =
        TestSupport::runOrFail("ffmpeg", {"-nostdin", "-hide_banner", "-i", path, "-af", filter, "-f", "null", "-"});
    const QString output = QString::fromUtf8(result.standardError);
    // The filter also logs running values while it works, so the figures are taken only from the
    // last summary onwards.
    const QString summary = output.mid(output.lastIndexOf("Summary:"));
    double loudness = parsed(summary, R"(Integrated loudness:\s+I:\s+(\S+) LUFS)");
    // FFmpeg shows -70.0 both for silence and for audio too short to measure. Turning it into
    // kNoLoudness keeps the floor from being compared as if it were a real level.
    if (loudness <= kFFmpegLoudnessFloor)
        loudness = kNoLoudness;
    return {loudness, parsed(summary, R"(True peak:\s+Peak:\s+(\S+) dBFS)")};
}

// Full scale, 1.0, gives 0 dB and 0.5 gives about -6.02 dB; 0 gives minus infinity.
double decibels(double linear)
{
    return 20.0 * std::log10(linear);
}

// "-6.54 dB" → -6.54.
double gainOf(const QString &text)
{
    EXPECT_TRUE(text.endsWith(" dB")) << text.toStdString();
    return text.section(' ', 0, 0).toDouble();
}

// The loudness a ReplayGain gain stands for.
double loudnessOfGain(const QString &text)
{
    // The inverse of how a gain is made: "-6.54 dB" gives -18 + 6.54 = -11.46 LUFS.
    return kReplayGainReference - gainOf(text);
}

// Compares a loudness taken from a written gain with FFmpeg's. Without a measurable loudness the
// gain has to be 0, which loudnessOfGain turns into exactly -18, so the comparison can be exact.
// Otherwise the two roundings add up to 0.105 of allowed difference.
void expectLoudnessAgrees(double ours, double ffmpeg)
{
    if (ffmpeg == kNoLoudness) {
        EXPECT_EQ(ours, kReplayGainReference) << "no loudness: a gain of 0";
    } else {
        EXPECT_NEAR(ours, ffmpeg, kTolerance + kRounding);
    }
}

// The tag holds a linear peak, while FFmpeg reports decibels: "0.500000" is compared as -6.02.
// Silence is compared as text, since the logarithm of 0 is no finite number.
void expectPeakAgrees(const QString &oursText, double ffmpegDecibels)
{
    const double ours = oursText.toDouble();
    if (ffmpegDecibels == kNoLoudness) {
        EXPECT_EQ(oursText, "0.000000");
    } else {
        EXPECT_NEAR(decibels(ours), ffmpegDecibels, kTolerance);
    }
}

// One value of a field as mutagen reads it (Picard's names).
QString field(const QJsonObject &fields, const char *name)
{
    // A missing field turns into an empty array, so it fails the size check and yields an empty
    // string instead of stopping the test.
    const QJsonArray values = fields.value(name).toArray();
    EXPECT_EQ(values.size(), 1) << name << ": " << QJsonDocument(fields).toJson().toStdString();
    return values.at(0).toString();
}

// Every entry of the file's tag as mutagen lists it, those with loudness
// names ("replaygain…", "R128…") apart.
struct RawTag {
    // The order of the entries is kept, so comparing two of these arrays also notices entries that
    // changed places.
    QJsonArray others;
    // QMap sorts its keys, so keys() can be compared with a fixed list in which ALBUM comes before
    // TRACK.
    QMap<QString, QString> loudness; // by upper-case name (the ID3 and MP4 prefixes kept)
};

// Splits a tag into what a loudness run may change and what it has to leave alone. The names are
// searched with contains and not startsWith, because ID3 and MP4 put a prefix before them.
RawTag rawTag(const QString &path)
{
    const QJsonObject dump = raw(path);
    RawTag tag;
    for (const QJsonValue &entry : dump.value("entries").toArray()) {
        const QString name = entry.toArray().at(0).toString();
        if (name.contains("replaygain", Qt::CaseInsensitive) || name.contains("r128", Qt::CaseInsensitive))
            tag.loudness.insert(name.toUpper(), entry.toArray().at(1).toString());
        else
            tag.others.append(entry);
    }
    // The pictures become one last element of others, so a single comparison covers them too.
    tag.others.append(dump.value("pictures"));
    return tag;
}

QString json(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson());
}

// Returns the result unjudged, because some tests expect an exit code of 1 or 2.
TestSupport::ProcessResult cli(const QStringList &arguments)
{
    return TestSupport::run(TestSupport::cliPath(), arguments);
}

// A test signal, stored as a 24-bit WAVE file (silence at 16 bits).
struct Signal {
    // Also the stem of the files made for the signal, so it has to be unique within a folder.
    const char *name;
    int sampleRate;
    int channels;
    // Seconds of pink noise it starts from; 0 when sox makes it all.
    double pinkNoiseSeconds;
    // sox's synthesis (without noise) and effects.
    QStringList soxEffects;
    // The level it is brought to, as FFmpeg measures it.
    std::optional<double> targetLoudness;
    // The tracks of an album set seeds of their own so that they don't share one noise sequence.
    uint64_t seed = 0x9E3779B97F4A7C15u;
};

// Builds the signal in two steps: a floating-point master from noise or from sox's synthesis, then
// the stored file, with the gain worked out from a measurement of the master. It returns the path
// of the stored WAVE file.
QString makeSignal(const QString &folder, const Signal &signal)
{
    QDir().mkpath(folder);
    const QString master = folder + "/" + signal.name + "-master.wav";
    // sox applies options to the file name that follows them. In the noise branch these describe
    // the raw input, which has no header to say its rate and channels; in the other branch they
    // describe what sox is to synthesize.
    const QStringList format = {"-r", QString::number(signal.sampleRate), "-c", QString::number(signal.channels)};
    if (signal.pinkNoiseSeconds > 0) {
        const QString noise = folder + "/" + signal.name + ".f32";
        TestSupport::writeFile(noise, TestSignals::pinkNoise(signal.sampleRate, uint32_t(signal.channels),
                                                             signal.pinkNoiseSeconds, signal.seed));
        TestSupport::runOrFail("sox", QStringList{"-t", "raw", "-e", "floating-point", "-b", "32"} + format +
                                          QStringList{noise, "-e", "floating-point", master} + signal.soxEffects);
    } else {
        TestSupport::runOrFail("sox", QStringList{"-n", "-e", "floating-point", "-b", "32"} + format +
                                          QStringList{master} + signal.soxEffects);
    }
    QStringList level;
    // A master measured at -17.3 with a target of -23 gets a gain of -5.7 dB. The master is
    // measured without dualMono, which fits the signals that have a target here, as they are
    // stereo. Without a target, level stays empty and sox only converts the format.
    if (signal.targetLoudness)
        level = {"gain", QString::number(*signal.targetLoudness - ffmpegMeasurement(master).loudness)};
    const QString stored = folder + "/" + signal.name + ".wav";
    // A signal without noise has to have at least one effect, since front() is read for it.
    // Beginning with "trim" on sox's null input is what marks silence.
    const bool silent = signal.pinkNoiseSeconds == 0 && signal.soxEffects.front() == "trim";
    // -D turns off sox's dither, which could put faint noise into the 16-bit silence and give it a
    // peak above 0.
    TestSupport::runOrFail("sox", QStringList{"-D", master, "-b", silent ? "16" : "24", stored} + level);
    // One test converts a whole album folder, where a master left behind would be taken for
    // another track.
    QFile::remove(master);
    return stored;
}

// What FFmpeg measures for a file: the file itself, or where FFmpeg's own
// decoder is not the reference (its Musepack decoder reads about 1.5 LU loud;
// its Speex streams have no channel layout for the filter), the reference
// decoder's output.
QString referenceDecoding(const QString &path)
{
    // The suffix is added to the full name, so file.mpc gives file.mpc.reference.wav and file.spx
    // can't collide with it.
    const QString wave = path + ".reference.wav";
    if (path.endsWith(".mpc"))
        TestSupport::runOrFail("mpcdec", {path, wave});
    else if (path.endsWith(".spx"))
        TestSupport::runOrFail("speexdec", {path, wave});
    else
        return path;
    return wave;
}

QString flacOf(const QString &wave)
{
    // completeBaseName drops only the last suffix: surround-5.1.wav becomes surround-5.1.flac,
    // where baseName would stop at "surround-5". The -f lets flac replace an existing file.
    const QString flac = QFileInfo(wave).path() + "/" + QFileInfo(wave).completeBaseName() + ".flac";
    TestSupport::runOrFail("flac", {"-s", "-f", wave, "-o", flac});
    return flac;
}

// L R C LFE Ls Rs at distinct levels: the LFE is far louder than the rest and
// must not count, the left surround is the loudest counted channel and
// weighs +1.5 dB.
const QStringList kSurroundEffects = {"remix", "1v0.3", "2v0.6", "3v0.45", "4v2.0", "5v1.0", "6v0.5"};

// The order matters to the test that pairs files[i] with kSignals[i]. The last two have no
// loudness for different reasons: silence has no peak either, while 300 ms of noise has a peak but
// is shorter than the 400 ms block that the loudness measurement needs.
const Signal kSignals[] = {
    {"pink-23LUFS", 48000, 2, 20, {}, -23.0},
    {"pink-9LUFS", 48000, 2, 20, {}, -9.0},
    {"tone-1kHz-20dBFS-mono", 44100, 1, 0, {"synth", "10", "sine", "1000", "gain", "-20"}, std::nullopt},
    {"surround-5.1", 48000, 6, 15, kSurroundEffects, std::nullopt},
    {"silence", 48000, 2, 0, {"trim", "0", "5"}, std::nullopt},
    {"noise-300ms", 48000, 2, 0.3, {}, std::nullopt},
};

// Pink noise of one album at distinct levels and lengths.
std::vector<QString> makeAlbum(const QString &folder)
{
    // The levels and lengths are chosen apart so that a wrong way of combining them shows.
    // Averaging energy by length gives about -18.7 LUFS before gating, while the plain mean of the
    // three figures is about -20.7.
    return {makeSignal(folder, {"one", 44100, 2, 6, {}, -14.0, 11}),
            makeSignal(folder, {"two", 44100, 2, 8, {}, -21.0, 12}),
            makeSignal(folder, {"three", 44100, 2, 10, {}, -27.0, 13})};
}

QString concatenation(const QString &folder, const std::vector<QString> &files)
{
    const QString whole = folder + "/concatenation.wav";
    QStringList arguments;
    for (const QString &file : files)
        arguments << file;
    // Given several inputs, sox joins them in order, and the last name is the output. The files
    // have to agree in sample rate and channel count.
    TestSupport::runOrFail("sox", arguments + QStringList{whole});
    return whole;
}

} // namespace

// Runs the program once on all the signals and then compares each file with FFmpeg's reading of
// that same file.
TEST(ReplayGainTag, TrackValuesAgreeWithFFmpegOnEverySignal)
{
    const QString folder = TestSupport::makeTemporaryFolder("rg-signals");
    QStringList files;
    for (const Signal &signal : kSignals)
        files << flacOf(makeSignal(folder, signal));

    // All at once: they are measured on several threads.
    const TestSupport::ProcessResult result = cli(QStringList{"tag", "--replaygain", "track"} + files);
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();

    for (qsizetype i = 0; i < files.size(); ++i) {
        const Signal &signal = kSignals[i];
        SCOPED_TRACE(signal.name);
        // Only the mono signal is counted twice; with dualMono off it would read about 3 LU lower
        // than the written gain says.
        const Oracle oracle = ffmpegMeasurement(files[i], signal.channels == 1);
        const QJsonObject tags = fields(files[i]);
        const QString gain = field(tags, "replaygain_track_gain");
        const QString peak = field(tags, "replaygain_track_peak");
        expectLoudnessAgrees(loudnessOfGain(gain), oracle.loudness);
        expectPeakAgrees(peak, oracle.truePeak);
        EXPECT_FALSE(tags.contains("replaygain_album_gain")) << "track values only";
        // Checks the fixture itself: if makeSignal missed its level, the two measurements could
        // agree and still be about the wrong signal.
        if (signal.targetLoudness) {
            EXPECT_NEAR(oracle.loudness, *signal.targetLoudness, kTolerance) << "the signal is what it says";
        }
        // A 1 kHz sine at full scale reads about -3 LUFS on one channel and 0 on two, so a tone at
        // -20 dBFS has to read -20 here and would read -23 if it were counted once.
        if (signal.channels == 1) {
            // Counted on both loudspeakers: the tone's own level.
            EXPECT_NEAR(loudnessOfGain(gain), -20.0, kTolerance);
        }
        // The numeric check above can't tell "0.00 dB" from "-0.00 dB", so the text is compared as
        // well.
        if (oracle.loudness == kNoLoudness) {
            EXPECT_EQ(gain, "0.00 dB");
        }
    }
}

// The three album files and a lone one are passed in a single run, so the program has to sort them
// into two albums by itself.
TEST(ReplayGainTag, AlbumGainIsTheLoudnessOfTheConcatenation)
{
    const QString folder = TestSupport::makeTemporaryFolder("rg-album");
    const std::vector<QString> waves = makeAlbum(folder + "/album");
    const Oracle whole = ffmpegMeasurement(concatenation(folder, waves));
    QStringList files;
    for (const QString &wave : waves)
        files << flacOf(wave);
    // Untagged, in a folder of its own: an album of its own.
    const QString lone = flacOf(makeSignal(folder + "/single", {"lone", 44100, 2, 5, {}, -18.0, 14}));
    files << lone;

    // A dry run says what it would write and writes nothing.
    const QByteArray before = TestSupport::readFile(files[0]);
    // The dry run has to come before the real one, while the files still carry no gain.
    TestSupport::ProcessResult result = cli(QStringList{"tag", "--replaygain", "album", "--dry-run"} + files);
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_TRUE(result.standardOutput.contains("would write REPLAYGAIN_TRACK_GAIN=")) << result.standardOutput.data();
    EXPECT_EQ(TestSupport::readFile(files[0]), before);

    result = cli(QStringList{"tag", "--replaygain", "album"} + files);
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    QStringList albumGains;
    // The first three entries of files are the album; the fourth is the lone file, checked after
    // the loop.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(files[i].toStdString());
        const QJsonObject tags = fields(files[i]);
        albumGains << field(tags, "replaygain_album_gain");
        expectLoudnessAgrees(loudnessOfGain(albumGains.back()), whole.loudness);
        expectPeakAgrees(field(tags, "replaygain_album_peak"), whole.truePeak);
        expectLoudnessAgrees(loudnessOfGain(field(tags, "replaygain_track_gain")),
                             ffmpegMeasurement(files[i]).loudness);
    }
    // All three have to carry the same text, not merely values within the tolerance.
    EXPECT_EQ(albumGains.count(albumGains.front()), 3) << albumGains.join(", ").toStdString();
    // The album figure is no mean of the tracks' figures.
    const QJsonObject loneTags = fields(lone);
    // An album of one file has the loudness and peak of that file, so both pairs have to match
    // exactly.
    EXPECT_EQ(field(loneTags, "replaygain_album_gain"), field(loneTags, "replaygain_track_gain"));
    EXPECT_EQ(field(loneTags, "replaygain_album_peak"), field(loneTags, "replaygain_track_peak"));
}

// Encodes one signal in every format of kFormats, seeds each file with tags and tags them all as
// one album. Two things are then checked for each file: the loudness fields are right, and
// everything else in the tag is as it was.
TEST(ReplayGainTag, EveryTagFamilyGetsTheFieldsAndKeepsEveryOtherTag)
{
    const QString folder = TestSupport::makeTemporaryFolder("rg-families");
    // Plain 16-bit WAVE files, which every reference encoder takes.
    const QString stereo = folder + "/stereo16.wav";
    // makeSignal stores 24 bits, so its result is converted once more for the encoders.
    TestSupport::runOrFail("sox", {makeSignal(folder, {"stereo", 44100, 2, 3, {}, -20.0}), "-b", "16", stereo});
    const QString speexSource = folder + "/speex.wav";
    // The Speex source is 16 kHz mono, which is why the .spx file is later measured with dualMono.
    TestSupport::runOrFail("sox", {stereo, "-r", "16000", "-c", "1", speexSource});

    QStringList files;
    std::vector<RawTag> before;
    for (const Format &format : kFormats) {
        const QString path = folder + "/file." + format.extension;
        const bool speex = QLatin1String(format.extension) == QLatin1String("spx");
        const QStringList command = format.command(speex ? speexSource : stereo, path);
        TestSupport::runOrFail(command.front(), command.mid(1));
        // Seeding has to come before the snapshot, otherwise the seeded tags would look like
        // changes made by the program.
        TestSupport::runOrFail("/usr/bin/python3", {script(), "seed", path});
        files << path;
        before.push_back(rawTag(path));
    }

    // One album by its tags, across the formats.
    const TestSupport::ProcessResult result = cli(QStringList{"tag", "--replaygain", "album"} + files);
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();

    std::optional<QString> albumGain;
    std::optional<int> opusAlbumGain;
    for (qsizetype i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].toStdString());
        const RawTag after = rawTag(files[i]);
        // Comparing JSON text makes a failure print both tags in full.
        EXPECT_EQ(json(after.others), json(before[size_t(i)].others)) << "every other entry stays";
        const Oracle oracle = ffmpegMeasurement(referenceDecoding(files[i]), files[i].endsWith(".spx"));
        if (files[i].endsWith(".opus")) {
            // RFC 7845: Q7.8 gains to −23 LUFS, and no ReplayGain fields.
            EXPECT_EQ(after.loudness.keys(), QStringList({"R128_ALBUM_GAIN", "R128_TRACK_GAIN"}));
            bool integer = false;
            const int track = after.loudness.value("R128_TRACK_GAIN").toInt(&integer);
            EXPECT_TRUE(integer);
            // R128 gains count in steps of 1/256 dB: a track at -20 LUFS needs -23 + 20 = -3 dB,
            // stored as -768. The extra 1/512 is half a step, for the rounding to an integer.
            EXPECT_NEAR(track / 256.0, kOpusReference - oracle.loudness, kTolerance + 1 / 512.0);
            opusAlbumGain = after.loudness.value("R128_ALBUM_GAIN").toInt(&integer);
            EXPECT_TRUE(integer);
            // The Opus file has none of the fields that are checked below.
            continue;
        }
        // Gain and peak, each for track and album. A seeded loudness entry left under another name
        // would raise the count.
        EXPECT_EQ(after.loudness.size(), 4) << QStringList(after.loudness.keys()).join(", ").toStdString();
        const QJsonObject tags = fields(files[i]);
        expectLoudnessAgrees(loudnessOfGain(field(tags, "replaygain_track_gain")), oracle.loudness);
        expectPeakAgrees(field(tags, "replaygain_track_peak"), oracle.truePeak);
        const QString album = field(tags, "replaygain_album_gain");
        // Each file is compared with the one before it, so together the checks require one text
        // across all these formats.
        if (albumGain) {
            EXPECT_EQ(album, *albumGain) << "one album";
        }
        albumGain = album;
    }
    // Both stay empty unless kFormats has an Opus file and a file of another format, and the
    // comparison below reads both.
    ASSERT_TRUE(albumGain && opusAlbumGain);
    // The same album figure, to −23 LUFS in 1/256 dB.
    EXPECT_NEAR(*opusAlbumGain, (gainOf(*albumGain) + kOpusReference - kReplayGainReference) * 256.0,
                1 + kRounding * 256);
}

// Four files fail, each in its own way, and the fifth has to be tagged all the same.
TEST(ReplayGainTag, AFileThatFailsIsNamedAndTheOthersAreTagged)
{
    const QString folder = TestSupport::makeTemporaryFolder("rg-failures");
    const QString good = flacOf(makeSignal(folder, {"good", 44100, 2, 2, {}, -20.0}));
    const QString damaged = folder + "/damaged.flac";
    // The first 300 bytes keep the start of a real FLAC file but lose the rest.
    TestSupport::writeFile(damaged, TestSupport::readFile(good).left(300));
    const QString readOnly = folder + "/readonly.flac";
    ASSERT_TRUE(QFile::copy(good, readOnly));
    // Permission bits don't hold back the superuser, so the "Permission denied" expected below
    // relies on the test running as an ordinary user.
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    const QString missing = folder + "/missing.flac";
    const QString text = folder + "/text.flac";
    TestSupport::writeFile(text, QByteArray("This is not audio at all.\n").repeated(100));

    // Taken before the run, to show that a file reported as failed was left byte for byte as it
    // was.
    const QByteArray damagedBytes = TestSupport::readFile(damaged);
    const QByteArray readOnlyBytes = TestSupport::readFile(readOnly);
    // The good file comes last, behind all the failing ones, so a run that gave up at a failure
    // wouldn't reach it.
    const TestSupport::ProcessResult result =
        cli({"tag", "--replaygain", "track", damaged, readOnly, missing, text, good});
    EXPECT_EQ(result.exitCode, 1);
    // Standard error is raw bytes, so each path is encoded the way the file system encodes names
    // before it is searched for.
    for (const QString &path : {damaged, readOnly, missing, text}) {
        EXPECT_TRUE(result.standardError.contains(QFile::encodeName(path))) << path.toStdString() << " in\n"
                                                                            << result.standardError.toStdString();
    }
    EXPECT_TRUE(result.standardError.contains("Permission denied")) << result.standardError.toStdString();
    EXPECT_EQ(TestSupport::readFile(damaged), damagedBytes);
    EXPECT_EQ(TestSupport::readFile(readOnly), readOnlyBytes);
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_TRUE(fields(good).contains("replaygain_track_gain"));
}

TEST(ReplayGainTag, UsageErrors)
{
    const QString folder = TestSupport::makeTemporaryFolder("rg-usage");
    const QString file = folder + "/file.flac";
    // The content doesn't matter, because the arguments alone have to be refused.
    TestSupport::writeFile(file, "x");
    const struct {
        QStringList arguments;
        const char *message;
    } cases[] = {
        {{"tag", "--replaygain", "loud", file}, "--replaygain needs track or album"},
        {{"tag", "--replaygain", "track", "--set", "title=x", file}, "--replaygain goes with no other edit"},
        {{"tag", "--replaygain", "album", "--json", file}, "--replaygain goes with no other edit"},
        {{"convert", "--replaygain", "maybe", file}, "--replaygain needs track, album or off"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const TestSupport::ProcessResult result = cli(c.arguments);
        // 2 stands for wrong usage, apart from the 1 that a run with failed files returns.
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.standardError.contains(c.message)) << result.standardError.toStdString();
    }
}

// Converts four sources to eight formats in one run. Expected values come from measuring the
// sources, not the outputs, since the tags have to describe what went into the encoders.
TEST(ReplayGainConvert, AlbumValuesReachEveryOutputFormatMeasuredFromTheSource)
{
    const QString folder = TestSupport::makeTemporaryFolder("rg-convert");
    const std::vector<QString> album = makeAlbum(folder + "/album");
    const Oracle whole = ffmpegMeasurement(concatenation(folder, album));
    const QString lone = makeSignal(folder + "/single", {"lone", 44100, 2, 5, {}, -12.0, 14});
    std::vector<QString> sources = album;
    sources.push_back(lone);

    // Lossless and lossy, with and without a rate conversion of their own
    // (Speex codes at 32 kHz at most). True Audio outputs carry an ID3v1 tag
    // only, which has no place for these fields.
    const struct {
        const char *spec;
        const char *extension;
    } outputs[] = {
        {"flac", "flac"}, {"oggflac", "oga"}, {"ape", "ape"},   {"mp3", "mp3"},
        {"aac", "m4a"},   {"ogg", "ogg"},     {"opus", "opus"}, {"speex", "spx"},
    };
    // Each -f adds an output format. The outputs share one folder, which works because the eight
    // extensions differ.
    QStringList arguments = {"convert", "-q", "--replaygain", "album", "-o", folder + "/out", "--overwrite", "replace"};
    for (const auto &output : outputs)
        arguments << "-f" << output.spec;
    for (const QString &source : sources)
        arguments << source;
    const TestSupport::ProcessResult result = cli(arguments);
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();

    for (const QString &source : sources) {
        const QString name = QFileInfo(source).completeBaseName();
        SCOPED_TRACE(name.toStdString());
        const Oracle track = ffmpegMeasurement(source);
        // The lone file sits in another folder and forms an album of its own, so its album values
        // are its track values.
        const Oracle albumOracle = source == lone ? track : whole;
        std::optional<QString> trackGain;
        for (const auto &output : outputs) {
            SCOPED_TRACE(output.spec);
            const QString path = folder + "/out/" + name + "." + output.extension;
            ASSERT_TRUE(QFileInfo::exists(path)) << QDir(folder + "/out").entryList().join(' ').toStdString();
            if (QLatin1String(output.extension) == QLatin1String("opus")) {
                const RawTag tag = rawTag(path);
                EXPECT_EQ(tag.loudness.keys(), QStringList({"R128_ALBUM_GAIN", "R128_TRACK_GAIN"}));
                // Lossy coding changes the audio slightly, but the gain is still expected to
                // follow the source's loudness, here in 1/256 dB steps.
                EXPECT_NEAR(tag.loudness.value("R128_TRACK_GAIN").toInt() / 256.0, kOpusReference - track.loudness,
                            kTolerance + 1 / 512.0);
                EXPECT_NEAR(tag.loudness.value("R128_ALBUM_GAIN").toInt() / 256.0,
                            kOpusReference - albumOracle.loudness, kTolerance + 1 / 512.0);
                continue;
            }
            const QJsonObject tags = fields(path);
            const QString gain = field(tags, "replaygain_track_gain");
            expectLoudnessAgrees(loudnessOfGain(gain), track.loudness);
            expectPeakAgrees(field(tags, "replaygain_track_peak"), track.truePeak);
            expectLoudnessAgrees(loudnessOfGain(field(tags, "replaygain_album_gain")), albumOracle.loudness);
            expectPeakAgrees(field(tags, "replaygain_album_peak"), albumOracle.truePeak);
            // Measured from the source's PCM, lossy or not.
            if (trackGain) {
                // Exact text, so a gain measured from one encoder's output instead of the source
                // would stand out even when it lies within the tolerance.
                EXPECT_EQ(gain, *trackGain);
            }
            trackGain = gain;
        }
    }
}

// Converts a source that already has all four fields, once for each mode, and checks which of them
// the outputs take over.
TEST(ReplayGainConvert, WithoutANewValueTheSourcesOwnValuesAreCarriedOver)
{
    const QString folder = TestSupport::makeTemporaryFolder("rg-carry");
    const QString source = make(kFormats[1], folder);
    const QJsonObject seeded = fields(source);
    const QStringList names = {"replaygain_track_gain", "replaygain_track_peak", "replaygain_album_gain",
                               "replaygain_album_peak"};
    const struct {
        const char *spec;
        const char *extension;
    } outputs[] = {{"flac", "flac"}, {"mp3", "mp3"}, {"aac", "m4a"}, {"ape", "ape"}, {"opus", "opus"}};

    // "default" isn't a value of the option: it stands for leaving --replaygain out, which has to
    // behave like "off".
    for (const char *mode : {"default", "off", "track"}) {
        SCOPED_TRACE(mode);
        // Each mode writes to its own folder, so one mode's files can't be mistaken for another's.
        const QString out = folder + "/out-" + mode;
        QStringList arguments = {"convert", "-q", "-o", out};
        if (QLatin1String(mode) != QLatin1String("default"))
            arguments << "--replaygain" << mode;
        for (const auto &output : outputs)
            arguments << "-f" << output.spec;
        const TestSupport::ProcessResult result = cli(arguments << source);
        ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
        const bool measured = QLatin1String(mode) == QLatin1String("track");
        for (const auto &output : outputs) {
            SCOPED_TRACE(output.spec);
            const QString path = out + "/seeded." + output.extension;
            const QJsonObject tags = fields(path);
            const bool opus = QLatin1String(output.extension) == QLatin1String("opus");
            // For Opus the track run leaves only the new R128 value, so even the source's album
            // fields don't appear there. In the other two modes Opus files go through the same
            // check as the rest and keep the ReplayGain fields.
            if (measured && opus) {
                // New R128 gain; ReplayGain fields do not belong in Opus files.
                const RawTag tag = rawTag(path);
                EXPECT_EQ(tag.loudness.keys(), QStringList({"R128_TRACK_GAIN"}));
                continue;
            }
            for (const QString &name : names) {
                const bool track = name.startsWith("replaygain_track");
                // Track mode measures no album, so only the two track fields change and the album
                // fields still come from the source.
                if (measured && track) {
                    EXPECT_NE(tags.value(name), seeded.value(name)) << name.toStdString();
                } else {
                    EXPECT_EQ(tags.value(name), seeded.value(name)) << name.toStdString();
                }
            }
        }
    }
}

// A damaged file lies in the album's folder. It has to fail alone, and the album gain of the
// others has to be that of the two good files by themselves.
TEST(ReplayGainConvert, AFileThatFailsTakesNoPartInItsAlbum)
{
    const QString folder = TestSupport::makeTemporaryFolder("rg-convert-failure");
    const std::vector<QString> good = {makeSignal(folder + "/album", {"one", 48000, 2, 5, {}, -16.0, 21}),
                                       makeSignal(folder + "/album", {"two", 48000, 2, 6, {}, -22.0, 22})};
    const Oracle whole = ffmpegMeasurement(concatenation(folder, good));
    // Its header is whole, its audio is cut off: it fails while decoding.
    const QString damaged = folder + "/album/damaged.flac";
    // Made outside the album folder, so only the cut copy joins the album. At -10 LUFS it is much
    // louder than the other two, and counting it would shift the album gain visibly.
    const QString flac = flacOf(makeSignal(folder, {"source", 48000, 2, 5, {}, -10.0, 23}));
    TestSupport::writeFile(damaged, TestSupport::readFile(flac).left(20000));

    // The folder itself is the source, so the program collects the tracks, the damaged one
    // included.
    const TestSupport::ProcessResult result =
        cli({"convert", "-q", "--replaygain", "album", "-f", "flac", "-o", folder + "/out", folder + "/album"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.standardError.contains(QFile::encodeName(damaged))) << result.standardError.toStdString();
    // A failed conversion must not leave a partly written file under the final name.
    EXPECT_FALSE(QFileInfo::exists(folder + "/out/damaged.flac"));
    QStringList albumGains;
    for (const QString &source : good) {
        SCOPED_TRACE(source.toStdString());
        const QJsonObject tags = fields(folder + "/out/" + QFileInfo(source).completeBaseName() + ".flac");
        albumGains << field(tags, "replaygain_album_gain");
        expectLoudnessAgrees(loudnessOfGain(albumGains.back()), whole.loudness);
    }
    // Both good files have to carry the identical album text.
    EXPECT_EQ(albumGains.count(albumGains.front()), 2);
}
