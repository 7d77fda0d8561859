// SPDX-License-Identifier: GPL-3.0-or-later
// Every tag of a library-tagged source reaches every output format that can
// hold it, with several values kept as several values, judged by mutagen.

#include "LibraryFixtures.h"
#include "TestSupport.h"

#include <QDir>
#include <QJsonArray>

#include <gtest/gtest.h>

using namespace LibraryFixtures;

namespace {

// The name passed to -f and the extension of the file it produces are kept apart because they can
// differ: "speex" writes .spx and "oggflac" writes .oga.
struct Output {
    const char *spec;
    const char *extension;
};

constexpr Output kOutputs[] = {
    {"mp3", "mp3"},   {"flac", "flac"}, {"oggflac", "oga"}, {"ogg", "ogg"},
    {"opus", "opus"}, {"speex", "spx"}, {"ape", "ape"},
};

class TagCarrying : public ::testing::TestWithParam<Format> {};

} // namespace

TEST_P(TagCarrying, EveryFieldReachesEveryOutputFormat)
{
    const QString folder = TestSupport::makeTemporaryFolder("carry");
    const QString source = make(GetParam(), folder);
    const QJsonObject expected = fields(source);
    // Guards the loop below, which walks the expected fields: if the reader found few or none, it
    // would pass with next to nothing compared.
    ASSERT_GE(expected.size(), 25) << QJsonDocument(expected).toJson().toStdString();

    for (const Output &output : kOutputs) {
        SCOPED_TRACE(output.spec);
        // A folder for each output keeps results apart that share the base name "seeded".
        const QString out = folder + "/out-" + output.spec;
        const TestSupport::ProcessResult result = TestSupport::run(
            TestSupport::cliPath(), {"convert", "-q", "-f", output.spec, "-o", out, "--overwrite", "replace", source});
        ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
        const QString converted = out + "/seeded." + output.extension;
        ASSERT_TRUE(QFileInfo::exists(converted)) << QDir(out).entryList().join(' ').toStdString();
        const QJsonObject actual = fields(converted);
        // A missing field reads as undefined and fails the comparison. Fields that the output has
        // beyond the source's are not looked at.
        for (auto it = expected.begin(); it != expected.end(); ++it)
            EXPECT_EQ(actual.value(it.key()), it.value())
                << it.key().toStdString() << ": " << QJsonDocument(actual).toJson().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, TagCarrying, ::testing::ValuesIn(kFormats), formatName);
