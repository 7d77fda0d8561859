// SPDX-License-Identifier: GPL-3.0-or-later
#include "MonkeysAudioNNFilter.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Holds the state and the inner loop of an adaptive filter with 16-bit coefficients. adaptAndDot
// first moves the coefficients by the step values, up, down or not at all, and then returns their
// dot product with the inputs. Inputs and steps lie in two arrays of equal length that share
// position_, and roll brings the latest entries back to the front. The SSE2 and portable loops
// must give identical results, or the output would depend on the build.
MonkeysAudioNNFilter::MonkeysAudioNNFilter(uint32_t order, uint32_t shift)
    : order_(order), shift_(shift), coefficients_(order), inputs_(order + 1 + kWindow), steps_(order + 1 + kWindow)
{
    reset();
}

void MonkeysAudioNNFilter::reset()
{
    std::fill(coefficients_.begin(), coefficients_.end(), int16_t(0));
    std::fill(inputs_.begin(), inputs_.end(), int16_t(0));
    std::fill(steps_.begin(), steps_.end(), int16_t(0));
    // Leaves order + 1 zero entries before the position, so the first sample already has a full
    // window behind it.
    position_ = order_ + 1;
    average_ = 0;
    pendingSign_ = 0;
}

// With order 16 and position 500, entries 483 to 499 move to 0 to 16 and the position becomes 17.
// Both arrays must move together, as they share the position, which must be at least order + 1.
// The ranges may overlap, hence memmove.
void MonkeysAudioNNFilter::roll()
{
    // Keeps the window and the one step before it, which the held-back update
    // still reads.
    const uint32_t keep = order_ + 1;
    std::memmove(inputs_.data(), inputs_.data() + position_ - keep, keep * sizeof(int16_t));
    std::memmove(steps_.data(), steps_.data() + position_ - keep, keep * sizeof(int16_t));
    position_ = keep;
}

int32_t MonkeysAudioNNFilter::adaptAndDotPortable(int16_t *coefficients, const int16_t *steps, const int16_t *inputs,
                                                  uint32_t order, int32_t sign)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < order; ++i) {
        // The coefficient is updated before it is used in the product. The cast wraps instead of
        // saturating, so 32767 + 1 becomes -32768, as in the SSE2 addition.
        coefficients[i] = int16_t(coefficients[i] + sign * steps[i]);
        // Summed as unsigned, because overflow then wraps by definition, matching the 32-bit
        // vector additions.
        sum += uint32_t(int32_t(coefficients[i]) * int32_t(inputs[i]));
    }
    return int32_t(sum);
}

#if defined(__SSE2__)

namespace {

// The sign is a template parameter, so the loop has no branch on it; with 0 the coefficients are
// neither changed nor stored.
template <int Sign>
int32_t adaptAndDotSSE2(int16_t *coefficients, const int16_t *steps, const int16_t *inputs, uint32_t order)
{
    __m128i sum0 = _mm_setzero_si128();
    __m128i sum1 = _mm_setzero_si128();
    // Handles 16 values a round with no remainder loop, so order must be a multiple of 16, or the
    // loop would touch memory past the window.
    for (uint32_t i = 0; i < order; i += 16) {
        auto *c = reinterpret_cast<__m128i *>(coefficients + i);
        __m128i c0 = _mm_loadu_si128(c);
        __m128i c1 = _mm_loadu_si128(c + 1);
        if constexpr (Sign != 0) {
            const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(steps + i));
            const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(steps + i + 8));
            c0 = Sign > 0 ? _mm_add_epi16(c0, s0) : _mm_sub_epi16(c0, s0);
            c1 = Sign > 0 ? _mm_add_epi16(c1, s1) : _mm_sub_epi16(c1, s1);
            _mm_storeu_si128(c, c0);
            _mm_storeu_si128(c + 1, c1);
        }
        // The window can start at any element, so unaligned loads are required.
        const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(inputs + i));
        const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(inputs + i + 8));
        // Multiplies eight pairs and adds neighbouring products, which gives four 32-bit partial
        // sums.
        sum0 = _mm_add_epi32(sum0, _mm_madd_epi16(c0, x0));
        sum1 = _mm_add_epi32(sum1, _mm_madd_epi16(c1, x1));
    }
    __m128i sum = _mm_add_epi32(sum0, sum1);
    // Adds the two halves to each other, then the two neighbours: lanes 1, 2, 3, 4 become 4, 6, 4,
    // 6 and then 10 in each lane.
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(sum);
}

} // namespace

// Only the direction of sign counts here, while the portable loop multiplies by it; the two agree
// for -1, 0 and 1.
int32_t MonkeysAudioNNFilter::adaptAndDot(int16_t *coefficients, const int16_t *steps, const int16_t *inputs,
                                          uint32_t order, int32_t sign)
{
    if (sign > 0)
        return adaptAndDotSSE2<1>(coefficients, steps, inputs, order);
    if (sign < 0)
        return adaptAndDotSSE2<-1>(coefficients, steps, inputs, order);
    return adaptAndDotSSE2<0>(coefficients, steps, inputs, order);
}

#else

int32_t MonkeysAudioNNFilter::adaptAndDot(int16_t *coefficients, const int16_t *steps, const int16_t *inputs,
                                          uint32_t order, int32_t sign)
{
    return adaptAndDotPortable(coefficients, steps, inputs, order, sign);
}

#endif
