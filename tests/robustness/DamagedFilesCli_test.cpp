// SPDX-License-Identifier: GPL-3.0-or-later
// The damaged-file suite: a short file of every input format, made at test
// time by the reference tools, cut at several lengths and with bytes flipped
// in its header and its payload, each probed, decoded and converted to FLAC
// by zelvanto-cli under a time and memory limit. Every run ends in a correct
// result or a clear failure: exit status 0 or 1 (never a crash, a hang or a
// usage error); on 1 a message, no output file and nothing in the output
// folder; on 0 a complete output (a cut file that converts must convert to
// as many frames as the whole file, and pass flac -t); never anything left
// in the temporary folder or beside the output, and the source untouched.
// One test per format, so that CTest runs them in parallel; the committed
// fixtures in tests/robustness/fixtures/ are files that once went wrong.
#include "../codecs/dsd/DSDFileWriter.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Per run: wall time, processor time, and (without AddressSanitizer, which
// reserves terabytes of address space) address space.
constexpr int kWallLimitMs = 120000;
constexpr rlim_t kCpuLimitSeconds = 60;
constexpr rlim_t kAddressSpaceLimit = rlim_t(3) << 30;

struct Format {
    const char *name;      // the test's name
    const char *extension; // of the file
    QString program;       // "" for the files the DSD writer makes
    QStringList arguments; // %in: the tone (a WAVE file), %out: the file
    const char *tone = "stereo";
    const char *target = "flac"; // the output format: FLAC takes no 32-bit samples
};

void PrintTo(const Format &f, std::ostream *os)
{
    *os << f.name;
}

const QStringList kFFmpeg{"-v", "error", "-nostdin", "-y", "-i", "%in"};

std::vector<Format> formats()
{
    return {
        {"wav", "wav", "sox", {"%in", "%out"}},
        {"wavMicrosoftADPCM", "wav", "ffmpeg", kFFmpeg + QStringList{"-c:a", "adpcm_ms", "%out"}},
        {"wavFloat", "wav", "sox", {"%in", "-e", "floating-point", "-b", "32", "%out"}, "stereo", "wav"},
        {"aiff", "aiff", "sox", {"%in", "-b", "24", "%out"}},
        {"aifc", "aifc", "sox", {"%in", "-e", "floating-point", "%out"}, "stereo", "wav"},
        {"cafALAC", "caf", "ffmpeg", kFFmpeg + QStringList{"-c:a", "alac", "%out"}},
        {"cafPCM", "caf", "ffmpeg", kFFmpeg + QStringList{"-c:a", "pcm_s16be", "%out"}},
        {"m4aAAC", "m4a", "ffmpeg", kFFmpeg + QStringList{"-c:a", "aac", "-movflags", "+faststart", "%out"}},
        {"m4aALAC", "m4a", "ffmpeg", kFFmpeg + QStringList{"-c:a", "alac", "%out"}},
        {"mp3", "mp3", "lame", {"--quiet", "%in", "%out"}},
        {"wma", "wma", "ffmpeg", kFFmpeg + QStringList{"-c:a", "wmav2", "%out"}},
        {"flac", "flac", "flac", {"-s", "-f", "-o", "%out", "%in"}},
        {"oggFLAC", "oga", "flac", {"-s", "-f", "--ogg", "-o", "%out", "%in"}},
        {"vorbis", "ogg", "oggenc", {"-Q", "-o", "%out", "%in"}},
        {"opus", "opus", "opusenc", {"--quiet", "%in", "%out"}},
        {"speex", "spx", "speexenc", {"%in", "%out"}, "wideband"},
        {"wavpack", "wv", "wavpack", {"-q", "-y", "%in", "-o", "%out"}},
        {"monkeysAudio", "ape", "java", {"-jar", "/usr/share/java/jmac.jar", "c2000", "%in", "%out"}},
        {"trueAudio", "tta", "ffmpeg", kFFmpeg + QStringList{"%out"}},
        {"musepack", "mpc", "mpcenc", {"--silent", "--overwrite", "%in", "%out"}},
        {"nextSun", "au", "sox", {"%in", "%out"}},
        {"dsf", "dsf", "", {}},
        {"dsdiff", "dff", "", {}},
    };
}

// Every file below `folder`, hidden ones included.
QStringList filesIn(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next().mid(folder.size() + 1));
    files.sort();
    return files;
}

struct CliRun {
    bool crashed = false;
    bool timedOut = false;
    int exitCode = -1;
    QByteArray output;
    QByteArray error;
};

// Runs zelvanto-cli with the limits, its temporary folder `tmp`.
CliRun cli(const QStringList &arguments, const QString &tmp)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", tmp);
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([] {
        const rlimit cpu{kCpuLimitSeconds, kCpuLimitSeconds};
        ::setrlimit(RLIMIT_CPU, &cpu);
        if (!kSanitized) {
            const rlimit memory{kAddressSpaceLimit, kAddressSpaceLimit};
            ::setrlimit(RLIMIT_AS, &memory);
        }
    });
    process.start(TestSupport::cliPath(), arguments);
    CliRun run;
    if (!process.waitForStarted()) {
        run.crashed = true;
        return run;
    }
    process.closeWriteChannel();
    if (!process.waitForFinished(kWallLimitMs)) {
        run.timedOut = true;
        process.kill();
        process.waitForFinished();
    }
    run.crashed = process.exitStatus() == QProcess::CrashExit;
    run.exitCode = process.exitCode();
    run.output = process.readAllStandardOutput();
    run.error = process.readAllStandardError();
    return run;
}

// The frames of an output, checked by an independent reader: flac -t and
// metaflac for FLAC, sox for WAVE; -1 when the reader rejects it.
int64_t outputFrames(const QString &path)
{
    if (path.endsWith(".flac")) {
        if (TestSupport::run("flac", {"-t", "-s", path}).exitCode != 0)
            return -1;
        return TestSupport::run("metaflac", {"--show-total-samples", path}).standardOutput.trimmed().toLongLong();
    }
    const TestSupport::ProcessResult soxi = TestSupport::run("soxi", {"-s", path});
    return soxi.exitCode == 0 ? soxi.standardOutput.trimmed().toLongLong() : -1;
}

class DamagedFilesCli : public ::testing::TestWithParam<Format> {
protected:
    void SetUp() override
    {
        root = TestSupport::makeTemporaryFolder(QString("robust-") + GetParam().name);
        QDir().mkpath(root + "/tmp");
    }

    QString makeGood()
    {
        const Format &f = GetParam();
        const QString good = root + "/good." + f.extension;
        if (f.program.isEmpty()) {
            DSDFileShape shape;
            shape.container = QByteArray(f.extension) == "dsf" ? DSDContainer::DSF : DSDContainer::DSDIFF;
            shape.samplesPerChannel = shape.sampleRate / 4;
            EXPECT_TRUE(DSDFileWriter::write(good, shape, DSDFileWriter::sine(1000, 0.4)));
            return good;
        }
        const QString tone = root + "/tone.wav";
        if (QByteArray(f.tone) == "wideband")
            TestSupport::runOrFail("sox",
                                   {"-n", "-r", "16000", "-b", "16", "-c", "1", tone, "synth", "1", "sine", "440"});
        else
            TestSupport::runOrFail("sox", {"-n", "-r", "44100", "-b", "16", "-c", "2", tone, "synth", "1", "sine",
                                           "440", "sine", "660", "vol", "0.8"});
        QStringList arguments;
        for (const QString &argument : f.arguments)
            arguments << (argument == "%in" ? tone : argument == "%out" ? good : argument);
        TestSupport::runOrFail(f.program, arguments);
        return good;
    }

    // Probes, decodes and converts one file and checks every outcome; the
    // frames of a successful conversion, or -1.
    int64_t check(const QString &path, const QString &label)
    {
        SCOPED_TRACE(label.toStdString());
        const QByteArray before = QCryptographicHash::hash(TestSupport::readFile(path), QCryptographicHash::Sha256);
        const QString tmp = root + "/tmp";
        const QString out = root + "/out-" + label;
        QDir().mkpath(out);

        const CliRun probe = cli({"probe", path}, tmp);
        expectOrderly(probe, "probe");
        if (probe.exitCode == 1) {
            EXPECT_TRUE(probe.output.contains("\nerror: ")) << probe.output.toStdString();
        }

        const QString wave = out + "/decoded.wav";
        const CliRun decode = cli({"decode", path, wave}, tmp);
        expectOrderly(decode, "decode");
        if (decode.exitCode == 1) {
            EXPECT_FALSE(QFile::exists(wave));
        }
        QFile::remove(wave);
        EXPECT_EQ(filesIn(out), QStringList()) << "after decode";

        const CliRun convert = cli({"convert", "-f", GetParam().target, "-o", out, path}, tmp);
        expectOrderly(convert, "convert");
        int64_t frames = -1;
        const QStringList outputs = filesIn(out);
        if (convert.exitCode == 0) {
            EXPECT_EQ(outputs.size(), 1) << outputs.join(", ").toStdString();
            if (outputs.size() == 1) {
                frames = outputFrames(out + "/" + outputs[0]);
                EXPECT_GE(frames, 0) << "the output does not read back: " << outputs[0].toStdString();
            }
        } else if (convert.exitCode == 1) {
            EXPECT_EQ(outputs, QStringList()) << "a failed conversion left files";
        }
        EXPECT_EQ(filesIn(tmp), QStringList()) << "left in the temporary folder";
        EXPECT_EQ(QCryptographicHash::hash(TestSupport::readFile(path), QCryptographicHash::Sha256), before)
            << "the source changed";
        QDir(out).removeRecursively();
        return frames;
    }

    static void expectOrderly(const CliRun &run, const char *command)
    {
        EXPECT_FALSE(run.crashed) << command << " crashed: " << run.error.right(2000).toStdString();
        EXPECT_FALSE(run.timedOut) << command << " did not end in time";
        EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1)
            << command << " exited " << run.exitCode << ": " << run.error.right(2000).toStdString();
        if (run.exitCode == 1) {
            EXPECT_FALSE(run.error.trimmed().isEmpty()) << command << " failed without a message";
        }
    }

    QString root;
};

} // namespace

TEST_P(DamagedFilesCli, endInACorrectResultOrAClearFailure)
{
    const Format &f = GetParam();
    const QString good = makeGood();
    const QByteArray bytes = TestSupport::readFile(good);
    ASSERT_GT(bytes.size(), 1024);
    const int64_t goodFrames = check(good, "good");
    ASSERT_GT(goodFrames, 0) << "the undamaged file must convert";

    const qsizetype size = bytes.size();
    for (qsizetype length : {qsizetype(12), qsizetype(100), size / 10, size / 2, size * 9 / 10, size - 1}) {
        const QString path = root + QString("/cut%1.").arg(length) + f.extension;
        TestSupport::writeFile(path, bytes.left(length));
        const int64_t frames = check(path, QString("cut%1").arg(length));
        // A file that lost audio must not pass for a shorter whole one.
        if (frames >= 0) {
            EXPECT_EQ(frames, goodFrames) << "cut at " << length << " of " << size << " converted short";
        }
    }

    // Bytes flipped at fixed places: the header's first bytes and sizes, and
    // the payload, where lossy formats may decode the damage as sound.
    const qsizetype header = std::min<qsizetype>(size, 256);
    for (qsizetype at :
         {qsizetype(4), qsizetype(8), header / 3, header * 2 / 3, header - 8, size / 3, size / 2, size * 3 / 4}) {
        QByteArray damaged = bytes;
        for (qsizetype i = at; i < std::min(size, at + 4); ++i)
            damaged[i] = char(~uint8_t(damaged[i]));
        const QString path = root + QString("/flip%1.").arg(at) + f.extension;
        TestSupport::writeFile(path, damaged);
        check(path, QString("flip%1").arg(at));
    }
}

// The files that once went wrong (converted short, to silence, or took
// gigabytes): each must end orderly, and those named "fails-" in a failure
// of probe (exit 1 and an error line) or of the conversion.
TEST(DamagedFilesCliFixtures, onceFailingFilesEndOrderly)
{
    const QString fixtures = ZELVANTO_SOURCE_DIR "/tests/robustness/fixtures";
    const QStringList names = QDir(fixtures).entryList(QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString root = TestSupport::makeTemporaryFolder("robust-fixture");
        QDir().mkpath(root + "/tmp");
        QDir().mkpath(root + "/out");
        const QString path = root + "/" + name;
        ASSERT_TRUE(QFile::copy(fixtures + "/" + name, path));
        const CliRun probe = cli({"probe", path}, root + "/tmp");
        const CliRun convert = cli({"convert", "-f", "flac", "-o", root + "/out", path}, root + "/tmp");
        for (const CliRun *run : {&probe, &convert}) {
            EXPECT_FALSE(run->crashed || run->timedOut);
            EXPECT_TRUE(run->exitCode == 0 || run->exitCode == 1) << run->error.toStdString();
        }
        if (name.startsWith("fails-")) {
            EXPECT_TRUE(probe.exitCode == 1 || convert.exitCode == 1) << "passed for a sound file";
        }
        if (convert.exitCode == 1) {
            EXPECT_EQ(filesIn(root + "/out"), QStringList());
        }
        EXPECT_EQ(filesIn(root + "/tmp"), QStringList());
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, DamagedFilesCli, ::testing::ValuesIn(formats()),
                         [](const ::testing::TestParamInfo<Format> &info) { return std::string(info.param.name); });
