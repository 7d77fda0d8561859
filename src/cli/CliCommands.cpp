// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliCommand.h"
#include "ConvertCommand.h"
#include "DecodeCommand.h"
#include "FormatsCommand.h"
#include "ProbeCommand.h"
#include "TagCommand.h"

#include "conversion/ZNDecoder.h"
#include "platform/ErrorLog.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/ZNException.h"

#include <QString>

#include <cstdio>

std::vector<std::unique_ptr<CliCommand>> cliCommands()
{
    std::vector<std::unique_ptr<CliCommand>> commands;
    commands.push_back(std::make_unique<ConvertCommand>());
    commands.push_back(std::make_unique<FormatsCommand>());
    commands.push_back(std::make_unique<ProbeCommand>());
    commands.push_back(std::make_unique<TagCommand>());
    commands.push_back(std::make_unique<DecodeCommand>());
    return commands;
}

void printOut(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

void printError(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

QString logFailure(const QString &path, const QString &reason)
{
    QString message = formatString(localizedString("Failed To Decode File: %@.  Error: %@"), {path, reason});
    ErrorLog::logMessage(message);
    return message;
}

std::unique_ptr<ZNDecoder> openDecoder(const QString &path, QString *failure)
{
    ErrorLog::Capture capture;
    try {
        if (std::unique_ptr<ZNDecoder> decoder = ZNDecoder::decoderWithFilename(path))
            return decoder;
    } catch (const ZNException &exception) {
        *failure = logFailure(path, exception.reason());
        return nullptr;
    } catch (const std::exception &exception) {
        *failure = logFailure(path, QString::fromLocal8Bit(exception.what()));
        return nullptr;
    }
    *failure = capture.lastMessage(formatString(localizedString("Unable To Open File: %@"), {path}));
    return nullptr;
}
