// SPDX-License-Identifier: GPL-3.0-or-later
// The naming expansion: a naming scheme and the record's texts from the
// input, expanded file-system safe and not, with each safety setting. A
// safe expansion never yields a "." or ".." component the scheme did not
// type itself.
#include "metadata/AudioMetadata.h"
#include "naming/NamingScheme.h"
#include "naming/OutputFormatFacts.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QString>
#include <QStringList>

#include <cstdlib>

namespace {

QString text(FuzzedDataProvider &input)
{
    return QString::fromUtf8(input.ConsumeRandomLengthString(64));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    NamingOptions options;
    options.useTwoDigitNumbers = input.ConsumeBool();
    options.safety.windowsSafe = input.ConsumeBool();
    options.safety.smbSafe = input.ConsumeBool();
    options.safety.replacement = text(input);
    const QString format = text(input);

    AudioMetadata record;
    record.setTrackTitle(text(input));
    record.setAlbumTitle(text(input));
    record.setTrackArtist(text(input));
    record.setAlbumArtist(text(input));
    record.setTrackComposer(text(input));
    record.setTrackGenre(text(input));
    record.setTrackComment(text(input));
    record.setGrouping(text(input));
    record.setTrackNumber(input.ConsumeIntegral<long long>());
    record.setTotalTracks(input.ConsumeIntegral<long long>());
    record.setDiscNumber(input.ConsumeIntegral<long long>());
    record.setDiscTotal(input.ConsumeIntegral<long long>());
    record.setTrackYear(input.ConsumeIntegral<long long>());
    OutputFormatFacts facts;
    facts.outputFormat = text(input);
    facts.encodingFormat = text(input);
    facts.bitrateMethod = text(input);
    facts.bitsPerSecond = input.ConsumeFloatingPoint<double>();
    facts.sampleRate = input.ConsumeIntegral<int64_t>();
    const QString source = "/music/" + text(input) + ".flac";

    for (bool safe : {false, true}) {
        const QString name = expandFormatSpecifiers(format, &record, &facts, source, safe, options);
        // Dots typed in the scheme itself are the user's own path.
        if (safe && !format.contains(u'.'))
            for (const QString &component : name.split(u'/'))
                if (component == QLatin1String(".") || component == QLatin1String(".."))
                    std::abort();
    }
    expandFormatSpecifiers(format, nullptr, nullptr, QString(), true, options);
    fileSystemSafeString(format, options.safety);
    return 0;
}
