// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Format.h"
#include "platform/FourCC.h"
#include "platform/MainThread.h"
#include "platform/TaggingThread.h"
#include "platform/UserDefaults.h"
#include "platform/ZNException.h"

#include "TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// Tests the basic platform services: text formatting, exceptions, four-character codes, user
// defaults and the two thread dispatchers. The defaults tests share one process-wide object and
// its store on disk, calling reload to prove that values really come back from the file. The
// thread tests start workers that hand work to the main or the tagging thread, and check where it
// ran, that it was finished on return, and that jobs did not overlap.
TEST(FormatString, FillsLikeC)
{
    // Missing arguments are filled with nothing and surplus ones are ignored. In the third case
    // %.8x pads 0x1234 to "00001234", and the run of X after it is copied through unchanged.
    const struct {
        const char *format;
        std::initializer_list<FormatArgument> arguments;
        const char *expected;
    } cases[] = {
        {"Failed To Encode %ld of %ld Files.", {2, 20}, "Failed To Encode 2 of 20 Files."},
        {"File: %@.  Error:%@", {QString("a b.flac"), "bad"}, "File: a b.flac.  Error:bad"},
        {"%@/%@-%.8x-XXXXXXXX", {"/tmp", "Zelvanto", 0x1234u}, "/tmp/Zelvanto-00001234-XXXXXXXX"},
        {"%@ %lu", {"song", 2u}, "song 2"},
        {"%d%%", {50}, "50%"},
        {"%.1f kHz", {44.1}, "44.1 kHz"},
        {"%s and %@", {"only one"}, "only one and "},
        {"%@", {-5}, "-5"},
        {"no conversions", {1, 2}, "no conversions"},
        {"%lld", {int64_t(1) << 40}, "1099511627776"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatString(c.format, c.arguments), c.expected) << c.format;
}

TEST(ZNException, PreconditionAndAllocationTexts)
{
    try {
        ZNRequire(false, "0 < frameCount");
        // Reached only if ZNRequire returns, so a missing exception cannot pass unnoticed.
        FAIL();
    } catch (const ZNException &e) {
        EXPECT_EQ(e.name(), "NSInternalInconsistencyException");
        EXPECT_EQ(e.reason(), "Invalid parameter not satisfying: 0 < frameCount");
        EXPECT_STREQ(e.what(), "Invalid parameter not satisfying: 0 < frameCount");
    }
    EXPECT_EQ(ZNException::allocationFailure(ENOMEM).reason(), "Unable to allocate memory: Cannot allocate memory");
}

TEST(FourCC, RoundTripsAndShowsStatuses)
{
    // The first character goes into the highest byte: 'l' is 0x6C. As a static_assert, this also
    // requires fourCC to work at compile time.
    static_assert(fourCC("lpcm") == 0x6C70636D);
    EXPECT_EQ(fourCCToString(0x6C70636D), "lpcm");
    // A shorter code is padded with a space on the right.
    EXPECT_EQ(fourCCFromString("fmt"), fourCC("fmt "));
    EXPECT_EQ(statusToString(int32_t(fourCC("!dat"))), "!dat");
    // The bytes of -50 are 0xFFFFFFCE, which is no readable code, so the number is shown in
    // decimal.
    EXPECT_EQ(statusToString(-50), "-50");
}

TEST(UserDefaults, PersistentValuesOverRegisteredDefaultsSurviveAReload)
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // Registered values are a fallback layer: they can be read, but do not count as persistent.
    defaults.registerDefaults({{"numProcesses", 4}, {"outputSameAsSource", false}});
    EXPECT_EQ(defaults.integerForKey("numProcesses"), 4);
    EXPECT_FALSE(defaults.hasPersistentValue("numProcesses"));

    defaults.setObject("numProcesses", 2);
    defaults.setObject("destinationDirectory", "/music/out");
    defaults.setObject("encoderSettings", QVariantList{QVariantMap{{"encoderType", 2}}});
    EXPECT_TRUE(QFile::exists(defaults.storePath()));
    EXPECT_TRUE(defaults.storePath().startsWith(TestSupport::isolatedRoot()));

    // Drops what is in memory for what the file holds, so the checks below test the stored form,
    // nested lists and maps included.
    defaults.reload();
    EXPECT_EQ(defaults.integerForKey("numProcesses"), 2);
    EXPECT_EQ(defaults.stringForKey("destinationDirectory"), "/music/out");
    EXPECT_EQ(defaults.arrayForKey("encoderSettings").value(0).toMap().value("encoderType").toInt(), 2);

    defaults.removeObjectForKey("numProcesses");
    // Removing the user's 2 uncovers the registered 4 again.
    EXPECT_EQ(defaults.integerForKey("numProcesses"), 4);
    // The store holds only what the user set.
    QJsonDocument stored = QJsonDocument::fromJson(TestSupport::readFile(defaults.storePath()));
    EXPECT_FALSE(stored.object().contains("numProcesses"));
    EXPECT_FALSE(stored.object().contains("outputSameAsSource"));
}

TEST(UserDefaults, ArgumentValuesOverrideButAreNeverStored)
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.setObject("overwriteOutputFiles", false);
    defaults.setArgumentValue("overwriteOutputFiles", true);
    EXPECT_TRUE(defaults.boolForKey("overwriteOutputFiles"));
    // Changing an unrelated key while the override is active makes the store be written again,
    // which is when the argument value could leak into the file.
    defaults.setObject("somethingElse", 1);
    defaults.reload();
    EXPECT_TRUE(defaults.boolForKey("overwriteOutputFiles"));
    QJsonDocument stored = QJsonDocument::fromJson(TestSupport::readFile(defaults.storePath()));
    EXPECT_FALSE(stored.object().value("overwriteOutputFiles").toBool());
    // An invalid QVariant takes the override away, and the stored false shows through.
    defaults.setArgumentValue("overwriteOutputFiles", QVariant());
    EXPECT_FALSE(defaults.boolForKey("overwriteOutputFiles"));
}

TEST(UserDefaults, WritesFromManyThreadsAllLand)
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    std::vector<std::thread> threads;
    // The 80 keys are all different, so a missing one can only come from writes that lost each
    // other, not from a plain overwrite.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &defaults] {
            for (int i = 0; i < 10; ++i)
                defaults.setObject(QString("thread%1.%2").arg(t).arg(i), i);
        });
    for (auto &thread : threads)
        thread.join();
    defaults.reload();
    // Samples the last key each thread wrote: "thread3.9", for instance, must hold 9.
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(defaults.integerForKey(QString("thread%1.9").arg(t)), 9);
}

TEST(UserDefaults, RegistersTheDefaultsResource)
{
    // Passes as long as the call throws nothing; the values loaded are not checked.
    UserDefaults::standardUserDefaults().registerDefaultsFromResource();
    SUCCEED();
}

TEST(Threads, MainThreadPerformRunsThereAndWaits)
{
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        MainThread::perform([&] { ranOnMain = MainThread::isCurrent(); });
        finished = true;
    });
    // Must come before join: the worker waits in perform until the main thread runs its function,
    // so joining first would leave both waiting for each other.
    EXPECT_TRUE(TestSupport::spinUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnMain);

    int posted = 0;
    MainThread::post([&] { ++posted; });
    // post only queues the function, even when called on the main thread, so it has not run yet.
    EXPECT_EQ(posted, 0);
    EXPECT_TRUE(TestSupport::spinUntil([&] { return posted == 1; }));
}

TEST(Threads, TaggingThreadSerialisesWorkAndCarriesExceptions)
{
    TaggingThread::start();
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    std::atomic<int> notOnTaggingThread{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i)
                TaggingThread::perform([&] {
                    if (!TaggingThread::isCurrent())
                        ++notOnTaggingThread;
                    // The count exceeds 1 only if two jobs are inside at the same time.
                    int now = ++inside;
                    maxInside = std::max(maxInside.load(), now);
                    // Keeps each job inside for a moment, which gives an overlap a real chance to
                    // show.
                    QThread::usleep(100);
                    --inside;
                });
        });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(maxInside, 1);
    EXPECT_EQ(notOnTaggingThread, 0);

    // The exception is thrown on the tagging thread but has to arrive here, in the caller that
    // waits for the job.
    EXPECT_THROW(TaggingThread::perform([] { throw ZNException(ZNException::IO, "disk gone"); }), ZNException);
    // Nested use on the tagging thread runs at once instead of deadlocking.
    bool nested = false;
    TaggingThread::perform([&] { TaggingThread::perform([&] { nested = true; }); });
    EXPECT_TRUE(nested);
}
