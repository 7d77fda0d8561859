// SPDX-License-Identifier: GPL-3.0-or-later
#include "DecodeCommand.h"

#include "WaveFileWriter.h"

#include "conversion/ZNDecoder.h"
#include "platform/ErrorLog.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/ZNException.h"

#include <QFileInfo>

#include <vector>

namespace {

// Frames asked for in one read, not bytes; the byte size of a chunk depends on the decoder's
// format.
constexpr uint32_t kChunkFrames = 4096;
// A decoder that keeps delivering nothing without reaching its end is stuck.
constexpr int kMaximumEmptyReads = 1000;

} // namespace

const char *DecodeCommand::usage() const
{
    return "Usage: zelvanto-cli decode FILE OUT.wav\n"
           "\n"
           "Decodes FILE with the decoder that a conversion would use and writes the PCM\n"
           "it delivers, unchanged, as a WAVE file (8-bit samples in WAVE's unsigned\n"
           "form). OUT.wav is written only when the whole file decoded; an existing\n"
           "OUT.wav is then replaced. Exit status 1 when FILE cannot be decoded.\n";
}

int DecodeCommand::run(const QStringList &arguments)
{
    // Any leading dash is refused, so a file whose name starts with one has to be written as
    // "./-name.wav".
    if (arguments.size() != 2 || arguments[0].startsWith('-') || arguments[1].startsWith('-')) {
        printError(usage());
        return kCliUsageError;
    }
    const QString &inputPath = arguments[0];
    const QString &outputPath = arguments[1];
    const QFileInfo input(inputPath);
    const QFileInfo output(outputPath);
    // Canonical paths see through symbolic links and "..". Both files must exist for the
    // comparison, because the canonical path of a missing file is empty and two empty ones would
    // look equal.
    if (output.exists() && input.exists() && input.canonicalFilePath() == output.canonicalFilePath()) {
        printError("zelvanto-cli decode: the output file must not be the input file\n");
        return kCliUsageError;
    }

    QString failure;
    std::unique_ptr<ZNDecoder> decoder = openDecoder(inputPath, &failure);
    // Nothing to print here: openDecoder() has already logged the reason.
    if (!decoder)
        return kCliSomeFilesFailed;

    // Errors come in two ways: the writer returns false and keeps its message, while exceptions
    // end in the handlers below. Every failure leaves before finish() succeeds.
    try {
        const AudioStreamBasicDescription format = decoder->decodeFormat();
        WaveFileWriter writer(outputPath, format, decoder->channelLayout());
        if (!writer.open()) {
            logFailure(inputPath, writer.errorString());
            return kCliSomeFilesFailed;
        }

        const ZNDecoder::ReadEnd end =
            decoder->readToEnd(kChunkFrames, kMaximumEmptyReads, [&](std::span<uint8_t> bytes, uint32_t) {
                // Returning false stops the reading, so a write error ends the decoding at once.
                // The writer is given the length in bytes; the frame count isn't needed.
                return writer.writeFrames(bytes.data(), uint32_t(bytes.size()));
            });
        // Thrown so that it is logged by the handler below like a decoder's own error.
        if (end == ZNDecoder::ReadEnd::Stalled)
            throw ZNException::internalInconsistency(
                localizedString("The Decoder Delivers No Audio And Does Not Reach The End Of The File."));
        // Only the callback can stop the reading, so the message is the writer's.
        if (end == ZNDecoder::ReadEnd::Stopped) {
            logFailure(inputPath, writer.errorString());
            return kCliSomeFilesFailed;
        }
        // Completing the file can still fail after all the audio was written, so success is
        // reported only past this point.
        if (!writer.finish()) {
            logFailure(inputPath, writer.errorString());
            return kCliSomeFilesFailed;
        }
    } catch (const ZNException &exception) {
        logFailure(inputPath, exception.reason());
        return kCliSomeFilesFailed;
    } catch (const std::exception &exception) {
        logFailure(inputPath, QString::fromLocal8Bit(exception.what()));
        return kCliSomeFilesFailed;
    }
    return kCliSuccess;
}
