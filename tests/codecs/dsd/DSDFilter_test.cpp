// SPDX-License-Identifier: GPL-3.0-or-later
// The table-driven DSD filter against the plain convolution of the full
// symmetric filter with the ±1 samples, for every decimation, both bit orders
// and interleaved sources, across several calls, from the first output on
// (the stream counts as idle before it starts).
#include "codecs/dsd/DSDFilter.h"
#include "codecs/dsd/DSDFilterCoefficients.h"

#include <gtest/gtest.h>

#include <random>

namespace {

std::span<const double> halfFilter(uint32_t decimation)
{
    switch (decimation) {
    case 32:
        return DSDFilterCoefficients::kDecimation32;
    case 16:
        return DSDFilterCoefficients::kDecimation16;
    default:
        return DSDFilterCoefficients::kDecimation8;
    }
}

// The ±1 samples of a byte stream in time order.
std::vector<int> samplesOf(const std::vector<uint8_t> &bytes, bool lsbFirst)
{
    std::vector<int> samples;
    for (uint8_t byte : bytes)
        for (int i = 0; i < 8; ++i)
            samples.push_back(((byte >> (lsbFirst ? i : 7 - i)) & 1) ? 1 : -1);
    return samples;
}

// Output j of the full filter: the window of 2N samples ending with the last
// sample of byte (j + 1) × D/8 − 1, after `idleBytes` of idle pattern.
std::vector<double> convolve(const std::vector<uint8_t> &bytes, uint32_t decimation, bool lsbFirst)
{
    const std::span<const double> h = halfFilter(decimation);
    const size_t n = h.size();
    const size_t idleBytes = 2 * n / 8;
    std::vector<uint8_t> stream(idleBytes, DSDFilter::kIdlePattern);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
    const std::vector<int> s = samplesOf(stream, lsbFirst);
    std::vector<double> outputs;
    const size_t bytesPerOutput = decimation / 8;
    for (size_t j = 0; (j + 1) * bytesPerOutput <= bytes.size(); ++j) {
        const size_t last = 8 * (idleBytes + (j + 1) * bytesPerOutput) - 1;
        double y = 0;
        for (size_t k = 0; k < 2 * n; ++k) {
            const double tap = k < n ? h[n - 1 - k] : h[k - n];
            y += tap * s[last - k];
        }
        outputs.push_back(y);
    }
    return outputs;
}

struct FilterCase {
    uint32_t decimation;
    bool lsbFirst;
    size_t stride;
};

void PrintTo(const FilterCase &c, std::ostream *os)
{
    *os << "D" << c.decimation << (c.lsbFirst ? " LSB" : " MSB") << " stride " << c.stride;
}

class DSDFilterOutput : public ::testing::TestWithParam<FilterCase> {};

} // namespace

TEST_P(DSDFilterOutput, equalsTheConvolution)
{
    const FilterCase &c = GetParam();
    std::mt19937 random(c.decimation * 7 + c.stride);
    const size_t bytesPerOutput = c.decimation / 8;
    const size_t outputs = 700;
    std::vector<uint8_t> bytes(outputs * bytesPerOutput);
    for (uint8_t &byte : bytes)
        byte = uint8_t(random());
    const std::vector<double> expected = convolve(bytes, c.decimation, c.lsbFirst);

    // The same bytes interleaved with others at the stride, filtered in
    // calls of varying size.
    std::vector<uint8_t> source(bytes.size() * c.stride, 0xFF);
    for (size_t i = 0; i < bytes.size(); ++i)
        source[i * c.stride] = bytes[i];
    std::unique_ptr<DSDFilter> filter = DSDFilter::createDSDFilter(c.decimation, c.lsbFirst);
    std::vector<float> out(outputs * 2, 0.0f);
    size_t done = 0;
    for (uint32_t call = 1; done < outputs; ++call) {
        const uint32_t count = uint32_t(std::min<size_t>(call * 37, outputs - done));
        filter->runDSDFilter(count, std::span<const uint8_t>(source).subspan(done * bytesPerOutput * c.stride),
                             c.stride, std::span<float>(out).subspan(done * 2), 2);
        done += count;
    }
    for (size_t j = 0; j < outputs; ++j) {
        ASSERT_NEAR(out[2 * j], expected[j], 2e-6) << "output " << j;
        ASSERT_EQ(out[2 * j + 1], 0.0f) << "output " << j << " wrote past its stride";
    }
}

INSTANTIATE_TEST_SUITE_P(Filters, DSDFilterOutput,
                         ::testing::Values(FilterCase{8, true, 1}, FilterCase{8, false, 2}, FilterCase{16, true, 1},
                                           FilterCase{16, false, 6}, FilterCase{32, true, 1}, FilterCase{32, false, 3}),
                         [](const ::testing::TestParamInfo<FilterCase> &info) {
                             return "D" + std::to_string(info.param.decimation) +
                                    (info.param.lsbFirst ? "_lsb_" : "_msb_") + "stride" +
                                    std::to_string(info.param.stride);
                         });

// A source or destination too short for the outputs asked for is a
// programming error, raised before anything is read or written.
TEST(DSDFilter, refusesBuffersTooShort)
{
    std::unique_ptr<DSDFilter> filter = DSDFilter::createDSDFilter(16, false);
    std::vector<uint8_t> source(2 * 10);
    std::vector<float> destination(10);
    EXPECT_ANY_THROW(filter->runDSDFilter(11, source, 1, destination, 1));
    EXPECT_ANY_THROW(filter->runDSDFilter(10, source, 1, std::span<float>(destination).first(9), 1));
    EXPECT_NO_THROW(filter->runDSDFilter(10, source, 1, destination, 1));
}
