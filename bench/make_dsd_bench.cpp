// SPDX-License-Identifier: GPL-3.0-or-later
// Makes the input of bench/decode_dsd.sh: a DSF (or, with a .dff name, DSDIFF)
// file of stereo DSD64 from the tests' sigma-delta modulator, holding two
// tones and a slow sweep at about −9 dBFS, so that the filters see a busy
// stream rather than the idle pattern.
#include "../tests/codecs/dsd/DSDFileWriter.h"

#include <QCoreApplication>
#include <QString>

#include <cmath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_dsd_bench OUTPUT.dsf|OUTPUT.dff SECONDS\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    DSDFileShape shape;
    shape.container = path.endsWith(".dff") ? DSDContainer::DSDIFF : DSDContainer::DSF;
    shape.samplesPerChannel = int64_t(std::atof(argv[2]) * shape.sampleRate);
    const auto signal = [](uint32_t channel, double t) {
        const double sweep = 100.0 * std::pow(100.0, std::fmod(t, 10.0) / 10.0); // 100 Hz … 10 kHz
        return 0.15 * std::sin(2 * M_PI * (channel ? 440.0 : 1000.0) * t) + 0.1 * std::sin(2 * M_PI * 3000.0 * t) +
               0.1 * std::sin(2 * M_PI * sweep * t);
    };
    if (!DSDFileWriter::write(path, shape, signal)) {
        std::fprintf(stderr, "make_dsd_bench: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
