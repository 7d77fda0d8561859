// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/FFmpegModule.h"
#include "platform/SharedModule.h"
#include "platform/ZNException.h"

#include <gtest/gtest.h>

// Looking up a symbol after a failed load must throw with the same text that `load` reported, so
// callers see one reason whichever way they meet the failure.
TEST(SharedModule, aMissingModuleFailsWithItsNameAndTheLoadersText)
{
    SharedModule module("zelvanto-no-such-module.so");
    QString reason;
    EXPECT_FALSE(module.load(&reason));
    EXPECT_TRUE(reason.contains("zelvanto-no-such-module.so")) << reason.toStdString();
    EXPECT_TRUE(reason.contains("not found in ")) << reason.toStdString();
    try {
        module.symbol("zelvanto_module_version");
        ADD_FAILURE() << "no exception";
    } catch (const ZNException &error) {
        EXPECT_EQ(error.reason(), reason);
    }
}

TEST(SharedModule, aModuleLinkedIntoTheProcessIsUsedAsItIs)
{
    // The tests link FFmpeg's module; the loader finds that copy by name.
    QString reason;
    // Stops here on failure, since the next check calls through a pointer taken from the module.
    ASSERT_TRUE(FFmpegModule::module().load(&reason)) << reason.toStdString();
    using Version = const char *();
    EXPECT_STREQ(FFmpegModule::module().function<Version>("zelvanto_module_version")(), ZELVANTO_VERSION);
    // A loaded module still throws for an entry it lacks.
    EXPECT_THROW(FFmpegModule::module().symbol("zelvanto_no_such_entry"), ZNException);
}
