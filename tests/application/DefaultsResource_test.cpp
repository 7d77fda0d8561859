// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/EncoderSettings.h"
#include "conversion/OutputFormatOptions.h"
#include "platform/UserDefaults.h"

#include "TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Checks the JSON of default preferences that is built in as a Qt resource, first as raw JSON and
// then through the code that consumes it. The first three tests parse it afresh through
// `resource()` and share no state. The last one registers it in the process-wide `UserDefaults`
// store and reads it back through the typed getters. `Kind` names the JSON shapes that
// `preferenceKeys` asks for and `hasKind` tests, so covering another preference takes one more
// table row.
enum class Kind { Bool, Integer, Number, String, Dictionary, ArrayOfDictionaries };

// Uses EXPECT because GoogleTest's fatal assertions need a function returning void. A resource
// that fails to open or parse is therefore reported, but an empty object still goes back to the
// caller, whose own checks then fail as well.
QJsonObject resource()
{
    QFile file(":/Zelvanto-Defaults.json");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << qPrintable(error.errorString());
    return doc.object();
}

bool hasKind(const QJsonValue &value, Kind kind)
{
    switch (kind) {
    case Kind::Bool:
        return value.isBool();
    case Kind::Integer:
        // JSON has a single number type, so an integer is a number that `toInteger` gives back
        // unchanged. 8 and 8.0 pass; for 6.5 `toInteger` falls back to 0, which differs from 6.5,
        // so it fails.
        return value.isDouble() && value.toDouble() == double(value.toInteger());
    case Kind::Number:
        return value.isDouble();
    case Kind::String:
        return value.isString();
    case Kind::Dictionary:
        return value.isObject();
    case Kind::ArrayOfDictionaries: {
        // An empty array passes, since there is no entry to reject. That `encoderSettings` holds
        // exactly one entry is checked in a test further down.
        if (!value.isArray())
            return false;
        for (const QJsonValue &entry : value.toArray())
            if (!entry.isObject())
                return false;
        return true;
    }
    }
    // Reached only by a value outside the enumeration. The switch has no default case, which lets
    // the compiler warn when a new `Kind` is not handled.
    return false;
}

// Every key of the preferences that takes its fallback from the resource.
const struct {
    const char *key;
    Kind kind;
} preferenceKeys[] = {
    {"encoderSettings", Kind::ArrayOfDictionaries},
    {"defaultEncoderSetting", Kind::Dictionary},
    {"firstRun", Kind::Bool},
    {"outputSameAsSource", Kind::Bool},
    {"preserveInputFileDirectoryStructure", Kind::Bool},
    {"useCustomNamingScheme", Kind::Bool},
    {"customNamingScheme", Kind::String},
    {"useTwoDigitNumbers", Kind::Bool},
    {"renameAfterUpdatingMetadata", Kind::Bool},
    {"overwriteOutputFiles", Kind::Bool},
    {"promptBeforeOverwriting", Kind::Bool},
    {"deleteOriginal", Kind::Bool},
    {"verifyLosslessOutputs", Kind::Bool},
    {"verifyBeforeDeletingOriginal", Kind::Bool},
    {"skipFilesOfSameType", Kind::Bool},
    {"keepFilesInQueueAfterEncoding", Kind::Bool},
    {"keepFilesInQueueAfterWritingMetadata", Kind::Bool},
    {"openOutputDirectoryWhenFinished", Kind::Bool},
    {"showLogOnError", Kind::Bool},
    {"createWindowsSafeFilenames", Kind::Bool},
    {"createSMBSafeFilenames", Kind::Bool},
    {"replaceInvalidCharactersWith", Kind::String},
    {"writeMetadata", Kind::Bool},
    {"writeEncodedByMetadataTag", Kind::Bool},
    {"writeFormatStringToComments", Kind::Bool},
    {"commentsFormatString", Kind::String},
    {"writeMP3ID3v1Tag", Kind::Bool},
    {"writeMP3ID3v2Tag", Kind::Bool},
    {"writeMP3ApeTag", Kind::Bool},
    {"WriteMP3ID3v2TagVersion", Kind::Integer},
    {"preserveBroadcastWavData", Kind::Bool},
    {"saveAlbumArtworkToFile", Kind::Bool},
    {"albumArtworkFileName", Kind::String},
    {"readAlbumArtworkFromFile", Kind::Bool},
    {"readAlbumArtworkFileName", Kind::String},
    {"addToiTunesLibrary", Kind::Bool},
    {"addToiTunesPlaylist", Kind::Bool},
    {"iTunesPlaylistName", Kind::String},
    {"dsd_decimation", Kind::Integer},
    {"dsd_gain", Kind::Number},
};

TEST(DefaultsResource, EveryPreferenceWithAFallbackIsPresentWithItsType)
{
    QJsonObject defaults = resource();
    for (const auto &k : preferenceKeys) {
        // A missing key ends the test here, before the remaining rows and the list of excluded
        // keys are looked at. A wrong type is only recorded and the loop goes on.
        ASSERT_TRUE(defaults.contains(k.key)) << k.key;
        EXPECT_TRUE(hasKind(defaults.value(k.key), k.kind)) << k.key;
    }
    // Supplied by the program, never by the resource.
    for (const char *key :
         {"numProcesses", "destinationDirectory", "destinationDirectoryBookmark", "previousMP3Settings",
          "previousCoreAudioSettings", "previousFLACSettings", "previousVorbisSettings", "previousMonkeysAudioSettings",
          "previousTrueAudioSettings", "previousSpeexSettings", "previousOpusSettings"})
        EXPECT_FALSE(defaults.contains(key)) << key;
}

TEST(DefaultsResource, FirstRunValues)
{
    QJsonObject d = resource();
    const struct {
        const char *key;
        QJsonValue value;
    } expected[] = {
        {"firstRun", true},
        {"outputSameAsSource", false},
        {"overwriteOutputFiles", true},
        {"promptBeforeOverwriting", true},
        {"deleteOriginal", false},
        {"verifyLosslessOutputs", false},
        {"verifyBeforeDeletingOriginal", true}, // a source is trashed only after its lossless outputs decode back
        {"writeMetadata", true},
        {"writeEncodedByMetadataTag", true},
        {"customNamingScheme", "{sourceFilename}"},
        {"writeMP3ID3v2Tag", true},
        {"writeMP3ID3v1Tag", false},
        {"writeMP3ApeTag", false},
        {"WriteMP3ID3v2TagVersion", 2}, // ID3v2.3 in UTF-16: readable everywhere, no text lost
        {"dsd_decimation", 8},
        {"dsd_gain", 6},
    };
    // The comparison covers type as well as value, so the string "true" would not match true. A
    // missing key reads as undefined, which equals none of the expected values and fails too.
    for (const auto &e : expected)
        EXPECT_EQ(d.value(e.key), e.value) << e.key;
    int decimation = d.value("dsd_decimation").toInt();
    // The ranges stand apart from the exact values in the table: if a default is changed there,
    // the decimation must still be 8, 16 or 32 and the gain must lie between 0 and 6, both ends
    // included.
    EXPECT_TRUE(decimation == 8 || decimation == 16 || decimation == 32);
    double gain = d.value("dsd_gain").toDouble();
    EXPECT_GE(gain, 0.0);
    EXPECT_LE(gain, 6.0);
}

TEST(DefaultsResource, TheOutputFormatsAreOneEnabledMP3V2AndRepairLeavesThemAlone)
{
    QJsonObject d = resource();
    QJsonArray formats = d.value("encoderSettings").toArray();
    // Fatal, because `formats[0]` is read next and needs an entry to exist.
    ASSERT_EQ(formats.size(), 1);
    // The list's single entry and `defaultEncoderSetting` pass through the same checks, so a
    // change to one in the resource usually has to be made to the other.
    for (const QJsonValue &value : QList<QJsonValue>{formats[0], d.value("defaultEncoderSetting")}) {
        QVariantMap dictionary = value.toObject().toVariantMap();
        // Counts the entries stored in the resource, before `EncoderSettings` sees them. Adding or
        // dropping one there means changing this number.
        EXPECT_EQ(dictionary.size(), 22);
        EncoderSettings settings(dictionary);
        EXPECT_TRUE(settings.enabled());
        EXPECT_EQ(settings.encoderType(), CodecId::MP3);
        EXPECT_EQ(settings.extension(), "mp3");
        EXPECT_EQ(settings.bitrateMethod(), EncoderSettings::VariableBitrate);
        EXPECT_EQ(settings.vbrQuality(), 8);
        EXPECT_EQ(settings.encoderAction(), EncoderSettings::Encode);
        EXPECT_EQ(settings.completeDescription(), "MP3 - VBR Quality 8");
        // `repair` works on `settings` in place, so the dictionary is taken beforehand. Comparing
        // it whole catches a change to any entry, including those not checked one by one above.
        QVariantMap before = settings.settingsDictionary();
        OutputFormatOptions::repair(settings);
        EXPECT_EQ(settings.settingsDictionary(), before);
    }
}

TEST(DefaultsResource, RegisteredDefaultsAnswerThroughTheStore)
{
    // This is the one store of the process, so the registration outlasts this test. Values the
    // user set take precedence over registered ones: a stored `firstRun` of false would fail the
    // first check, so the store must hold no values for these keys.
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.registerDefaultsFromResource();
    EXPECT_TRUE(defaults.boolForKey("firstRun"));
    EXPECT_EQ(defaults.stringForKey("customNamingScheme"), "{sourceFilename}");
    EXPECT_EQ(defaults.integerForKey("dsd_decimation"), 8);
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("dsd_gain"), 6.0);
    EXPECT_EQ(defaults.arrayForKey("encoderSettings").size(), 1);
    EXPECT_EQ(defaults.dictionaryForKey("defaultEncoderSetting").value("extension"), "mp3");
    // Registering must not make a default look like a user's choice, although `boolForKey` answers
    // true for the same key.
    EXPECT_FALSE(defaults.hasPersistentValue("firstRun"));
}

} // namespace
