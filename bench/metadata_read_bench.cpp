// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the metadata of every file named on the command line and prints how
// many records had a title, so that the work cannot be optimised away.
#include "conversion/MetadataReader.h"
#include "metadata/AudioMetadata.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    int titled = 0;
    const QStringList files = application.arguments().mid(1);
    for (const QString &file : files)
        if (MetadataReader::metadataFromFile(file)->trackTitle())
            ++titled;
    std::printf("%d of %lld files titled\n", titled, static_cast<long long>(files.size()));
    return 0;
}
