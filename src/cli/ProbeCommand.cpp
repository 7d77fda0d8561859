// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProbeCommand.h"

#include "conversion/MetadataReader.h"
#include "conversion/ZNDecoder.h"
#include "metadata/AudioMetadata.h"
#include "metadata/MetadataDescription.h"
#include "metadata/MetadataJson.h"
#include "platform/TaggingThread.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Opens each path with a decoder and reports its PCM format, channel layout, length and metadata.
// run() prints a text block as soon as each file is done and hands --json to runJson(), which
// collects an array and prints it once at the end. Both read the metadata only after the decoder
// has opened; a file that fails gets an error entry, the remaining files are still handled, and
// the exit status stays at failure. Channel labels without a name of their own here read "Label",
// and the text form adds their number.
QString labelName(uint32_t label)
{
    switch (label) {
    case kAudioChannelLabel_Left:
        return "Left";
    case kAudioChannelLabel_Right:
        return "Right";
    case kAudioChannelLabel_Center:
        return "Center";
    case kAudioChannelLabel_LFEScreen:
        return "LFEScreen";
    case kAudioChannelLabel_LeftSurround:
        return "LeftSurround";
    case kAudioChannelLabel_RightSurround:
        return "RightSurround";
    case kAudioChannelLabel_CenterSurround:
        return "CenterSurround";
    case kAudioChannelLabel_RearSurroundLeft:
        return "RearSurroundLeft";
    case kAudioChannelLabel_RearSurroundRight:
        return "RearSurroundRight";
    default:
        return "Label";
    }
}

// Both values are filled in by one arg() call, so a file name that contains "%1" or "%2" is
// printed as it stands.
QString line(const char *key, const QString &value)
{
    return QString("%1: %2\n").arg(key, value);
}

} // namespace

const char *ProbeCommand::usage() const
{
    return "Usage: zelvanto-cli probe [--json] FILE...\n"
           "\n"
           "Opens each file with the decoder that a conversion would use and prints one\n"
           "block of \"key: value\" lines per file, blocks separated by an empty line:\n"
           "file, decoder, sampleRate, channelsPerFrame, bitsPerChannel, bytesPerFrame,\n"
           "channelLayoutTag, channelLabels, totalFrames, then one line per present\n"
           "field of the file's metadata record (docs/metadata-probe.md). A file that\n"
           "cannot be opened gets the lines file and error. Problems also go to\n"
           "standard error.\n"
           "With --json the same facts are printed as one JSON array with an object\n"
           "per file: \"file\", \"stream\" (the decoder's facts), \"record\" (every\n"
           "present field of the record, as `tag --json` prints it), or \"error\".\n"
           "Exit status 1 when some file cannot be opened.\n";
}

QString ProbeCommand::describeDecoder(ZNDecoder &decoder)
{
    const AudioStreamBasicDescription format = decoder.decodeFormat();
    const AudioChannelLayout *layout = decoder.channelLayout();

    QString layoutText = "none";
    QString labelsText = "none";
    // Without a layout both lines say "none"; a layout that yields no labels still shows its tag,
    // and only the labels line says "none".
    if (layout) {
        // The tag is padded to eight hexadecimal digits: 6619138 prints as 0x00650002.
        layoutText = QString("%1 (0x%2)")
                         .arg(channelLayoutTagName(layout->mChannelLayoutTag))
                         .arg(layout->mChannelLayoutTag, 8, 16, QChar('0'));
        QStringList labels;
        for (uint32_t label : channelLabelsForLayout(layout))
            labels << QString("%1 (%2)").arg(labelName(label)).arg(label);
        if (!labels.isEmpty())
            labelsText = labels.join(", ");
    }

    // Fifteen significant digits keep high rates out of exponent form: with the default of six,
    // 2822400 would print as 2.8224e+06.
    return line("decoder", decoder.decoderName()) + line("sampleRate", QString::number(format.mSampleRate, 'g', 15)) +
           line("channelsPerFrame", QString::number(format.mChannelsPerFrame)) +
           line("bitsPerChannel", QString::number(format.mBitsPerChannel)) +
           line("bytesPerFrame", QString::number(format.mBytesPerFrame)) + line("channelLayoutTag", layoutText) +
           line("channelLabels", labelsText) + line("totalFrames", QString::number(decoder.totalFrames()));
}

QJsonObject ProbeCommand::decoderJson(ZNDecoder &decoder)
{
    const AudioStreamBasicDescription format = decoder.decodeFormat();
    // The casts choose QJsonValue's 64-bit integer form, which holds the full range of the
    // unsigned 32-bit fields without turning large values negative.
    QJsonObject stream{{"decoder", decoder.decoderName()},
                       {"sampleRate", format.mSampleRate},
                       {"channelsPerFrame", qint64(format.mChannelsPerFrame)},
                       {"bitsPerChannel", qint64(format.mBitsPerChannel)},
                       {"bytesPerFrame", qint64(format.mBytesPerFrame)},
                       {"totalFrames", qint64(decoder.totalFrames())}};
    // With no layout the three layout keys are left out, where the text form prints "none", so a
    // reader of the JSON has to test for them.
    if (const AudioChannelLayout *layout = decoder.channelLayout()) {
        stream.insert("channelLayoutTag", qint64(layout->mChannelLayoutTag));
        stream.insert("channelLayout", channelLayoutTagName(layout->mChannelLayoutTag));
        QJsonArray labels;
        for (uint32_t label : channelLabelsForLayout(layout))
            labels.append(labelName(label));
        stream.insert("channelLabels", labels);
    }
    return stream;
}

int ProbeCommand::runJson(const QStringList &paths)
{
    int status = kCliSuccess;
    QJsonArray files;
    for (const QString &path : paths) {
        QJsonObject entry{{"file", path}};
        QString failure;
        if (std::unique_ptr<ZNDecoder> decoder = openDecoder(path, &failure)) {
            entry.insert("stream", decoderJson(*decoder));
            std::shared_ptr<AudioMetadata> metadata;
            // The lambda fills a local variable by reference and the next line dereferences it, so
            // this relies on perform() returning only after the lambda has run.
            TaggingThread::perform([&] { metadata = MetadataReader::metadataFromFile(path); });
            entry.insert("record", MetadataJson::toJson(*metadata));
        } else {
            entry.insert("error", failure);
            status = kCliSomeFilesFailed;
        }
        files.append(entry);
    }
    // The result is an array even for a single file, and nothing is printed before the last file
    // has been handled, so the output is one complete document.
    printOut(QString::fromUtf8(QJsonDocument(files).toJson(QJsonDocument::Indented)));
    return status;
}

int ProbeCommand::run(const QStringList &arguments)
{
    // The switch is recognised only as the first argument; from the second argument on, everything
    // is taken as a path, even with a leading dash.
    if (!arguments.isEmpty() && arguments[0] == QLatin1String("--json")) {
        if (arguments.size() < 2) {
            printError(usage());
            return kCliUsageError;
        }
        return runJson(arguments.mid(1));
    }
    if (arguments.isEmpty() || arguments[0].startsWith('-')) {
        printError(usage());
        return kCliUsageError;
    }

    int status = kCliSuccess;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &path = arguments[i];
        QString block = line("file", path);
        QString failure;
        if (std::unique_ptr<ZNDecoder> decoder = openDecoder(path, &failure)) {
            block += describeDecoder(*decoder);
            std::shared_ptr<AudioMetadata> metadata;
            TaggingThread::perform([&] { metadata = MetadataReader::metadataFromFile(path); });
            block += describeMetadata(*metadata);
        } else {
            // Line feeds in the message become spaces, so that the error stays on one "key: value"
            // line; the JSON form needs no such change because it escapes them.
            block += line("error", QString(failure).replace('\n', ' '));
            status = kCliSomeFilesFailed;
        }
        // The empty line goes between blocks only: three files give two of them, and the last
        // block has none after it.
        if (i + 1 < arguments.size())
            block += '\n';
        printOut(block);
    }
    return status;
}
