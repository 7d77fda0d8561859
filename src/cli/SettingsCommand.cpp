// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsCommand.h"

#include "conversion/EncoderSettings.h"
#include "platform/UserDefaults.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace {

// Lists the saved settings, or removes them on "reset". run() reads the persistent values from the
// shared UserDefaults as one map and prints a line per key, except that encoderSettings gets a
// count and a line per format. Other values pass through valueText(), which prints strings without
// quotes, arrays and objects as compact JSON, and anything else by wrapping it in an array and
// cutting off the brackets, so [true] becomes true.
QString valueText(const QVariant &value)
{
    const QJsonValue json = QJsonValue::fromVariant(value);
    if (json.isString())
        return json.toString();
    if (json.isArray() || json.isObject())
        return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(QJsonDocument(QJsonArray{json}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

} // namespace

const char *SettingsCommand::usage() const
{
    return "Usage: zelvanto-cli settings [reset]\n"
           "\n"
           "Without an argument: prints the file the saved settings live in and every\n"
           "saved setting (what 'convert --save' and the desktop application stored),\n"
           "the output formats by their descriptions. 'reset' removes the saved\n"
           "settings; the defaults hold again.\n";
}

int SettingsCommand::run(const QStringList &arguments)
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    if (arguments == QStringList{"reset"}) {
        // Whether the file exists is asked before the reset, because the message tells what was
        // there beforehand. Both cases return success, so a repeated reset is no error.
        const bool existed = QFileInfo::exists(defaults.storePath());
        defaults.resetPersistentValues();
        printOut(existed ? QString("Removed the saved settings (%1); the defaults hold.\n").arg(defaults.storePath())
                         : QString("No saved settings (%1); the defaults hold.\n").arg(defaults.storePath()));
        return kCliSuccess;
    }
    if (!arguments.isEmpty()) {
        printError(QString("zelvanto-cli settings: unknown argument '%1'\n\n").arg(arguments.first()) + usage());
        return kCliUsageError;
    }
    printOut(QString("Settings file: %1%2\n")
                 .arg(defaults.storePath(), QFileInfo::exists(defaults.storePath()) ? "" : " (not written yet)"));
    const QVariantMap saved = defaults.persistentValues();
    if (saved.isEmpty()) {
        printOut("No saved settings; the defaults hold.\n");
        return kCliSuccess;
    }
    // A QVariantMap iterates in key order, so the same settings are listed in the same order each
    // time.
    for (auto it = saved.begin(); it != saved.end(); ++it) {
        if (it.key() == "encoderSettings") {
            const QVariantList formats = it.value().toList();
            printOut(QString("encoderSettings: %1 output format%2\n")
                         .arg(formats.size())
                         .arg(formats.size() == 1 ? "" : "s"));
            for (const QVariant &entry : formats) {
                // Each stored map is turned back into an EncoderSettings record, whose own methods
                // supply the descriptions shown.
                const auto settings = EncoderSettings::settingsWithDictionary(entry.toMap());
                const QString encoding = settings->encodingDescription();
                // "on " carries a trailing space to match the width of "off", and an empty
                // encoding description leaves out the parentheses as well.
                printOut(QString("  %1 %2%3\n")
                             .arg(settings->enabled() ? "on " : "off", settings->outputFormatDescription(),
                                  encoding.isEmpty() ? QString() : " (" + encoding + ")"));
            }
            continue;
        }
        printOut(QString("%1: %2\n").arg(it.key(), valueText(it.value())));
    }
    return kCliSuccess;
}
