// SPDX-License-Identifier: GPL-3.0-or-later
// The include-layering check finds what it is there to find.
#include "TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Writes small source trees into fresh folders and runs the layering script on them, comparing its
// exit code and printed report with what each case expects. The paths in a case are relative to
// src/, whose parent is handed to the script as the root. The script is started with run, not
// runOrFail, because an exit code of 1 is the expected result for a forbidden include.
TestSupport::ProcessResult checkTree(const QList<QPair<QString, QString>> &files)
{
    const QString root = TestSupport::makeTemporaryFolder("layers");
    for (const auto &[path, text] : files) {
        QDir().mkpath(QFileInfo(root + "/src/" + path).absolutePath());
        TestSupport::writeFile(root + "/src/" + path, text.toUtf8());
    }
    return TestSupport::run("python3", {ZELVANTO_SOURCE_DIR "/scripts/check_layers.py", root});
}

} // namespace

TEST(LayerCheck, FindsUpwardIncludesAndCircles)
{
    const struct {
        const char *name;
        QList<QPair<QString, QString>> files;
        int exitCode;
        // Matched as a part of the output, so the empty text of the first case matches anything
        // and only its exit code counts. The circle case stops at "codecs/", which leaves open the
        // folder named first.
        const char *report;
    } cases[] = {
        {"downward", {{"conversion/A.h", "#include \"metadata/B.h\"\n"}, {"metadata/B.h", ""}}, 0, ""},
        {"upward",
         {{"metadata/A.h", "#include \"conversion/B.h\"\n"}, {"conversion/B.h", ""}},
         1,
         "metadata/A.h:1: metadata includes conversion/B.h from conversion, a layer above it"},
        {"front ends side by side",
         {{"cli/A.h", "#include \"gui/B.h\"\n"}, {"gui/B.h", ""}},
         1,
         "cli includes gui/B.h"},
        {"codec folders in a circle",
         {{"codecs/a/A.h", "#include \"codecs/b/B.h\"\n"}, {"codecs/b/B.h", "#include \"codecs/a/A.h\"\n"}},
         1,
         "include circle: codecs/"},
    };
    for (const auto &c : cases) {
        const TestSupport::ProcessResult result = checkTree(c.files);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name;
        EXPECT_TRUE(QString::fromUtf8(result.standardOutput).contains(c.report))
            << c.name << ": " << result.standardOutput.toStdString();
    }
}
