// SPDX-License-Identifier: GPL-3.0-or-later
// Removes every chunk with the given identifier from a WAVE file, for
// bench/wave_chunk_removal.sh.
#include "metadata/ZNWAVFile.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE.wav CHUNK-ID\n", argv[0]);
        return 2;
    }
    return ZNWAVFile(QString::fromLocal8Bit(argv[1])).removeChunk(QByteArray(argv[2])) ? 0 : 1;
}
