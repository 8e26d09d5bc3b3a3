/*
 * Converts the rate of streamed audio by weighting the input frames around each output's position
 * with a windowed sinc. process finds that position, pulls blocks into the history until the last
 * tap is covered, sums, and lets compact drop frames that later outputs don't need. For
 * whole-number rates the weights normally come from a per-phase cache filled by the constructor;
 * otherwise they are interpolated from a shared table for each output. Frame numbers count from
 * the start of the stream, and historyStart ties them to the history vectors.
 */
#include "processing/SincResampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#if defined (__x86_64__) || defined (__i386__)
 #include <immintrin.h>
#endif

namespace varn
{
    namespace
    {
        // Unreachable history is discarded only in large steps, to spread the copying thin.
        constexpr juce::int64 compactionThreshold = 65536;
        // Counted in doubles, so the cached filters of one converter take at most 8 MiB.
        constexpr juce::int64 maximumCachedCoefficients = 1 << 20;

        // Modified Bessel function of order zero from its power series: each term is the last
        // times (z / 2 / k) squared. For z = 2 that is 1 + 1 + 0.25 + 0.028 and so on, near 2.28.
        // For 10, the window's largest argument, terms shrink from k = 6 on and are negligible
        // well before k = 49.
        double besselI0 (double z)
        {
            double sum = 1.0, term = 1.0;
            const double half = z / 2.0;

            for (int k = 1; k <= 49; ++k)
            {
                const double ratio = half / k;
                term *= ratio * ratio;
                sum += term;
            }

            return sum;
        }

        // Four partial sums let the compiler keep several multiply-adds in flight.
        double dotProduct (const float* samples, const double* coefficients, int count) noexcept
        {
            double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
            int k = 0;

            for (; k + 4 <= count; k += 4)
            {
                s0 += (double) samples[k] * coefficients[k];
                s1 += (double) samples[k + 1] * coefficients[k + 1];
                s2 += (double) samples[k + 2] * coefficients[k + 2];
                s3 += (double) samples[k + 3] * coefficients[k + 3];
            }

            // The remainder goes to the first sum only: with 10 taps, samples 8 and 9 join s0. The
            // grouped routines must do the same, since another order of additions could round
            // differently.
            for (; k < count; ++k)
                s0 += (double) samples[k] * coefficients[k];

            return (s0 + s1) + (s2 + s3);
        }

        // Two outputs' products side by side, each summed exactly as dotProduct sums it (lane
        // pairs {0, 1} and {2, 3} of its four partial sums): the two outputs' chains of
        // additions overlap.
        void dotProducts (const float* a, const double* ca, const float* b, const double* cb, int count,
                          double& outA, double& outB) noexcept
        {
            double sa[4], sb[4];
            int k = 0;
           #if defined (__SSE2__)
            // Reads exactly eight bytes, two floats, so the last pair does not touch memory past
            // the taps.
            const auto twoFloats = [] (const float* x) { return _mm_cvtps_pd (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (x)))); };
            auto a01 = _mm_setzero_pd(), a23 = a01, b01 = a01, b23 = a01;
            for (; k + 4 <= count; k += 4)
            {
                a01 = _mm_add_pd (a01, _mm_mul_pd (twoFloats (a + k), _mm_loadu_pd (ca + k)));
                a23 = _mm_add_pd (a23, _mm_mul_pd (twoFloats (a + k + 2), _mm_loadu_pd (ca + k + 2)));
                b01 = _mm_add_pd (b01, _mm_mul_pd (twoFloats (b + k), _mm_loadu_pd (cb + k)));
                b23 = _mm_add_pd (b23, _mm_mul_pd (twoFloats (b + k + 2), _mm_loadu_pd (cb + k + 2)));
            }
            _mm_storeu_pd (sa, a01);
            _mm_storeu_pd (sa + 2, a23);
            _mm_storeu_pd (sb, b01);
            _mm_storeu_pd (sb + 2, b23);
           #else
            std::fill (sa, sa + 4, 0.0);
            std::fill (sb, sb + 4, 0.0);
            for (; k + 4 <= count; k += 4)
                for (int j = 0; j < 4; ++j)
                {
                    sa[j] += (double) a[k + j] * ca[k + j];
                    sb[j] += (double) b[k + j] * cb[k + j];
                }
           #endif

            for (; k < count; ++k)
            {
                sa[0] += (double) a[k] * ca[k];
                sb[0] += (double) b[k] * cb[k];
            }

            outA = (sa[0] + sa[1]) + (sa[2] + sa[3]);
            outB = (sb[0] + sb[1]) + (sb[2] + sb[3]);
        }

       #if defined (__x86_64__) || defined (__i386__)
        // Four outputs in one pass, each in an AVX register whose lanes are its four partial
        // sums: the same steps as dotProduct's (no fused multiply-add is allowed here).
        __attribute__ ((target ("avx"))) void dotProducts4 (const float* const* x, const double* const* c, int count, double* out) noexcept
        {
            // Call this only where hasAvx is true: the target attribute produces AVX instructions
            // whatever the build's own settings are.
            auto s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
            int k = 0;
            if (c[0] == c[1] && c[0] == c[2] && c[0] == c[3])
            {
                // One output phase (a whole-number ratio such as 6:1): one filter for all four.
                for (; k + 4 <= count; k += 4)
                {
                    const auto filter = _mm256_loadu_pd (c[0] + k);
                    s0 = _mm256_add_pd (s0, _mm256_mul_pd (_mm256_cvtps_pd (_mm_loadu_ps (x[0] + k)), filter));
                    s1 = _mm256_add_pd (s1, _mm256_mul_pd (_mm256_cvtps_pd (_mm_loadu_ps (x[1] + k)), filter));
                    s2 = _mm256_add_pd (s2, _mm256_mul_pd (_mm256_cvtps_pd (_mm_loadu_ps (x[2] + k)), filter));
                    s3 = _mm256_add_pd (s3, _mm256_mul_pd (_mm256_cvtps_pd (_mm_loadu_ps (x[3] + k)), filter));
                }
            }
            // Carries on from k, so nothing is left for it after the shared-filter loop.
            for (; k + 4 <= count; k += 4)
            {
                s0 = _mm256_add_pd (s0, _mm256_mul_pd (_mm256_cvtps_pd (_mm_loadu_ps (x[0] + k)), _mm256_loadu_pd (c[0] + k)));
                s1 = _mm256_add_pd (s1, _mm256_mul_pd (_mm256_cvtps_pd (_mm_loadu_ps (x[1] + k)), _mm256_loadu_pd (c[1] + k)));
                s2 = _mm256_add_pd (s2, _mm256_mul_pd (_mm256_cvtps_pd (_mm_loadu_ps (x[2] + k)), _mm256_loadu_pd (c[2] + k)));
                s3 = _mm256_add_pd (s3, _mm256_mul_pd (_mm256_cvtps_pd (_mm_loadu_ps (x[3] + k)), _mm256_loadu_pd (c[3] + k)));
            }
            double sums[4][4];
            _mm256_storeu_pd (sums[0], s0);
            _mm256_storeu_pd (sums[1], s1);
            _mm256_storeu_pd (sums[2], s2);
            _mm256_storeu_pd (sums[3], s3);
            for (int o = 0; o < 4; ++o)
            {
                for (int j = k; j < count; ++j)
                    sums[o][0] += (double) x[o][j] * c[o][j];
                out[o] = (sums[o][0] + sums[o][1]) + (sums[o][2] + sums[o][3]);
            }
        }

        // Eight outputs of one filter (one output phase), offset apart from x: eight chains of
        // additions in flight, each sample converted to double once (into scratch, span long)
        // rather than once for every output that reads it. The same steps as dotProduct's.
        __attribute__ ((target ("avx"))) void dotProducts8 (const float* x, int span, double* scratch, const int* offset,
                                                             const double* c, int count, double* out) noexcept
        {
            // At 6:1 the offsets are 0, 6 and so on up to 42, and one converted run of 42 + count
            // samples serves all eight outputs. scratch must have room for span doubles.
            int i = 0;
            for (; i + 4 <= span; i += 4)
                _mm256_storeu_pd (scratch + i, _mm256_cvtps_pd (_mm_loadu_ps (x + i)));
            for (; i < span; ++i)
                scratch[i] = (double) x[i];

            const double* p[8];
            for (int o = 0; o < 8; ++o)
                p[o] = scratch + offset[o];
            auto s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
            int k = 0;
            for (; k + 4 <= count; k += 4)
            {
                const auto filter = _mm256_loadu_pd (c + k);
                s0 = _mm256_add_pd (s0, _mm256_mul_pd (_mm256_loadu_pd (p[0] + k), filter));
                s1 = _mm256_add_pd (s1, _mm256_mul_pd (_mm256_loadu_pd (p[1] + k), filter));
                s2 = _mm256_add_pd (s2, _mm256_mul_pd (_mm256_loadu_pd (p[2] + k), filter));
                s3 = _mm256_add_pd (s3, _mm256_mul_pd (_mm256_loadu_pd (p[3] + k), filter));
                s4 = _mm256_add_pd (s4, _mm256_mul_pd (_mm256_loadu_pd (p[4] + k), filter));
                s5 = _mm256_add_pd (s5, _mm256_mul_pd (_mm256_loadu_pd (p[5] + k), filter));
                s6 = _mm256_add_pd (s6, _mm256_mul_pd (_mm256_loadu_pd (p[6] + k), filter));
                s7 = _mm256_add_pd (s7, _mm256_mul_pd (_mm256_loadu_pd (p[7] + k), filter));
            }
            double sums[8][4];
            _mm256_storeu_pd (sums[0], s0);
            _mm256_storeu_pd (sums[1], s1);
            _mm256_storeu_pd (sums[2], s2);
            _mm256_storeu_pd (sums[3], s3);
            _mm256_storeu_pd (sums[4], s4);
            _mm256_storeu_pd (sums[5], s5);
            _mm256_storeu_pd (sums[6], s6);
            _mm256_storeu_pd (sums[7], s7);
            for (int o = 0; o < 8; ++o)
            {
                for (int j = k; j < count; ++j)
                    sums[o][0] += p[o][j] * c[j];
                out[o] = (sums[o][0] + sums[o][1]) + (sums[o][2] + sums[o][3]);
            }
        }

        // Asked of the running processor, so one build can serve machines with and without AVX.
        const bool hasAvx = __builtin_cpu_supports ("avx");
       #else
        constexpr bool hasAvx = false;
        // Not reached, since hasAvx is false here and process then forms pairs at most; they only
        // let the calls compile.
        void dotProducts4 (const float* const*, const double* const*, int, double*) noexcept {}
        void dotProducts8 (const float*, int, double*, const int*, const double*, int, double*) noexcept {}
       #endif

        std::vector<double> buildTable()
        {
            constexpr double beta = 10.0;
            // Entries run from the centre of the sinc to its last zero crossing; the filter is
            // symmetric, so one side is enough. The two extra entries keep table[m + 1] in
            // computeCoefficients inside the vector for distances below zeroCrossings.
            const int size = SincResampler::zeroCrossings * SincResampler::tableResolution + 2;
            const double i0Beta = besselI0 (beta);

            std::vector<double> table ((size_t) size);

            for (int i = 0; i < size; ++i)
            {
                const double x = (double) i / SincResampler::tableResolution;
                const double a = x / SincResampler::zeroCrossings;
                // A Kaiser window: 1 at the centre, falling towards the edge. The test keeps a
                // negative number out of the square root in the last entry, where a is above 1.
                const double window = a < 1.0 ? besselI0 (beta * std::sqrt (1.0 - a * a)) / i0Beta : 0.0;
                const double sinc = i == 0 ? 1.0 : std::sin (juce::MathConstants<double>::pi * x)
                                                     / (juce::MathConstants<double>::pi * x);
                table[(size_t) i] = window * sinc;
            }

            return table;
        }
    }

    const std::vector<double>& SincResampler::getTable()
    {
        // Built on the first call and shared by all converters; C++ lets only one thread run the
        // initialisation while others wait.
        static const std::vector<double> table = buildTable();
        return table;
    }

    SincResampler::SincResampler (int channels, double fromRate, double toRate, InputCallback inputToUse)
        : numChannels (juce::jmax (0, channels)), input (std::move (inputToUse))
    {
        // A refused converter carries only an error text, which process checks before it uses the
        // members that are not set up here.
        if (channels < 1)
        {
            error = "A converter needs at least one channel.";
            return;
        }

        if (! areRatesUsable (fromRate, toRate))
        {
            error = "Unsupported sample rates: " + juce::String (fromRate) + " Hz to "
                  + juce::String (toRate) + " Hz.";
            return;
        }

        // step is the input frames per output frame. cutoff is a fraction of the input's half
        // rate, lowered with the output rate to hold back what would alias: 48000 to 44100 Hz
        // gives 0.91875 * 0.97, about 0.891. A lower cutoff stretches the sinc, so halfWidth grows
        // to reach the same number of zero crossings.
        step = fromRate / toRate;
        cutoff = juce::jmin (toRate / fromRate, 1.0) * 0.97;
        halfWidth = (int) std::ceil (zeroCrossings / cutoff);

        history.resize ((size_t) numChannels);
        inputStorage.calloc ((size_t) numChannels * inputBlockSize);
        for (int c = 0; c < numChannels; ++c)
            inputChannels.push_back (inputStorage.get() + (size_t) c * inputBlockSize);

        // Whole-number rates repeat the same output phases every cycle: their filters are
        // worked out once, with exact positions, unless the cycle is too long to be worth it.
        const int taps = 2 * halfWidth;
        if (fromRate == std::floor (fromRate) && toRate == std::floor (toRate))
        {
            const auto from = (juce::int64) fromRate, to = (juce::int64) toRate;
            // 44100 and 48000 Hz share 300, so 147 inputs and 160 outputs make one cycle and 160
            // filters cover the whole stream. 44101 and 48000 share nothing: 48000 filters pass
            // the limit from 22 taps on.
            const auto divisor = std::gcd (from, to);

            if (to / divisor * taps <= maximumCachedCoefficients)
            {
                inputsPerCycle = from / divisor;
                outputsPerCycle = to / divisor;
                // Neighbouring outputs start inputsPerCycle frames apart, so eight of them span
                // seven gaps and one filter. A non-empty vector is also the sign by which process
                // picks groups of eight.
                if (outputsPerCycle == 1 && hasAvx)
                    spanOfEight.resize ((size_t) (taps + 7 * inputsPerCycle));
                coefficients.resize ((size_t) (outputsPerCycle * taps));

                // Integer remainders give the exact fractions: at 147 to 160, phase 1 lies 147 /
                // 160 = 0.91875 past its base frame, and phase 2 has 294 % 160 = 134, or 0.8375.
                for (juce::int64 phase = 0; phase < outputsPerCycle; ++phase)
                    computeCoefficients ((double) ((phase * inputsPerCycle) % outputsPerCycle) / (double) outputsPerCycle,
                                         coefficients.data() + phase * taps);
                return;
            }
        }

        // Room for one filter, worked out again for every output; the constructor sets
        // outputsPerCycle, which process tests, only on the cached route.
        coefficients.resize ((size_t) taps);
    }

    // Splits an output number into the input frame at or before its position (base) and the filter
    // to use, in whole numbers so that long streams do not drift. With 147 inputs to 160 outputs,
    // output 161 is phase 1 of the second cycle, and base is 147 + 147 / 160 = 147.
    // outputsPerCycle must be above 0 here.
    juce::int64 SincResampler::phaseOf (juce::int64 output, juce::int64& base) const noexcept
    {
        // One output phase needs no division.
        if (outputsPerCycle == 1)
        {
            base = output * inputsPerCycle;
            return 0;
        }
        const juce::int64 phase = output % outputsPerCycle;
        base = (output / outputsPerCycle) * inputsPerCycle + (phase * inputsPerCycle) / outputsPerCycle;
        return phase;
    }

    // The stream number just past the newest held frame. The channels have equal lengths, so the
    // first speaks for all; there must be at least one.
    juce::int64 SincResampler::heldEnd() const noexcept
    {
        return historyStart + (juce::int64) history.front().size();
    }

    bool SincResampler::pullInput()
    {
        const int got = input ? input (inputChannels.data(), inputBlockSize) : 0;

        if (got < 1)
        {
            // Nothing clears this again, and process pulls only while it is false, so the callback
            // is not asked after its end.
            ended = true;
            return false;
        }

        // A callback that claims more than the block holds must not make the insert read past
        // inputChannels.
        const int count = juce::jmin (got, inputBlockSize);
        for (int c = 0; c < numChannels; ++c)
            history[(size_t) c].insert (history[(size_t) c].end(), inputChannels[(size_t) c],
                                        inputChannels[(size_t) c] + count);
        return true;
    }

    // Fills the 2 * halfWidth weights for an output lying fraction (from 0 to below 1) past its
    // base frame. Tap halfWidth - 1 reads the base frame itself, so with fraction 0 it gets the
    // table's centre value, 1. process later multiplies the sum by cutoff, since a stretched sinc
    // adds up to more and would raise the level.
    void SincResampler::computeCoefficients (double fraction, double* out) const noexcept
    {
        const auto& table = getTable();

        // Tap k reads input sample base + 1 - halfWidth + k; its distance from the output
        // position is measured from the fraction so that it stays exact however long the
        // stream runs.
        for (int k = 0; k < 2 * halfWidth; ++k)
        {
            const double d = std::abs ((double) (k + 1 - halfWidth) - fraction) * cutoff;

            // halfWidth was rounded up, so the outermost taps can fall past the end of the table;
            // they weigh nothing.
            if (d < zeroCrossings)
            {
                // Linear interpolation between entries: t = 12.25 takes entry 12 plus a quarter of
                // the way to entry 13.
                const double t = d * tableResolution;
                const auto m = (size_t) t;
                out[k] = table[m] + (table[m + 1] - table[m]) * (t - (double) m);
            }
            else
            {
                out[k] = 0.0;
            }
        }
    }

    int SincResampler::process (float* const* destination, int numFrames)
    {
        if (error.isNotEmpty())
            return 0;

        const int taps = 2 * halfWidth;

        for (int i = 0; i < numFrames; ++i)
        {
            juce::int64 base;
            const double* coefficientsNow;

            if (outputsPerCycle > 0)
            {
                const auto phase = phaseOf (outputCount, base);
                coefficientsNow = coefficients.data() + phase * taps;
            }
            else
            {
                // Multiplied out from the count rather than summed step by step, so rounding
                // errors do not pile up.
                const double position = step * (double) outputCount;
                base = (juce::int64) std::floor (position);
                computeCoefficients (position - (double) base, coefficients.data());
                coefficientsNow = coefficients.data();
            }

            // The last tap reads frame base + halfWidth. A callback may deliver only a few frames
            // at a time, hence the loop.
            while (! ended && heldEnd() <= base + halfWidth)
                pullInput();

            // With whole-number rates, two outputs (four with AVX, eight with one output phase)
            // whose taps all lie in the history are worked out together: the same sums, each in
            // its own order.
            if (outputsPerCycle > 0 && i + 1 < numFrames)
            {
                // Limited by the frames still wanted as well as by the processor: with AVX,
                // several phases and enough history, a request for ten goes as 4, 4 and 2.
                const int group = ! spanOfEight.empty() && i + 8 <= numFrames ? 8 : (hasAvx && i + 4 <= numFrames ? 4 : 2);
                juce::int64 bases[8] { base };
                const double* filters[8] { coefficientsNow };
                for (int g = 1; g < group; ++g)
                    filters[g] = coefficients.data() + phaseOf (outputCount + g, bases[g]) * taps;
                // Bases do not decrease within a group, so input that covers the last output
                // covers them all.
                while (! ended && heldEnd() <= bases[group - 1] + halfWidth)
                    pullInput();

                // At the start of the stream the first taps lie before frame 0, and after the
                // input's end the last ones lie past the history. Such outputs fall through to the
                // single path below, which can leave taps out.
                if (bases[0] + 1 - halfWidth - historyStart >= 0
                    && bases[group - 1] + 1 - halfWidth - historyStart + taps <= (juce::int64) history.front().size())
                {
                    for (int c = 0; c < numChannels; ++c)
                    {
                        const float* inputs[8];
                        for (int g = 0; g < group; ++g)
                            inputs[g] = history[(size_t) c].data() + (bases[g] + 1 - halfWidth - historyStart);
                        double sums[8];
                        if (group == 8)
                        {
                            // One output phase: one filter, the outputs inputsPerCycle apart.
                            int offsets[8];
                            for (int g = 0; g < 8; ++g)
                                offsets[g] = (int) (bases[g] - bases[0]);
                            const auto span = offsets[7] + taps;
                            jassert ((size_t) span <= spanOfEight.size());
                            dotProducts8 (inputs[0], span, spanOfEight.data(), offsets, filters[0], taps, sums);
                        }
                        else if (group == 4)
                            dotProducts4 (inputs, filters, taps, sums);
                        else
                            dotProducts (inputs[0], filters[0], inputs[1], filters[1], taps, sums[0], sums[1]);
                        for (int g = 0; g < group; ++g)
                            destination[c][i + g] = (float) (sums[g] * cutoff);
                    }
                    outputCount += group;
                    // The loop's own ++i counts the last output of the group.
                    i += group - 1;
                    compact (bases[group - 1]);
                    continue;
                }
            }

            // The input is used up and even the first tap lies past it. outputCount stays put, so
            // later calls return 0 as well.
            if (ended && base - halfWidth >= heldEnd())
                return i;

            // Taps outside the held history read silence.
            const juce::int64 offset = base + 1 - halfWidth - historyStart;
            const auto held = (juce::int64) history.front().size();
            // With halfWidth 40 at base 0, offset is -39 and the sum starts at tap 39, which reads
            // frame 0. If the input held just 10 frames, kEnd is 49 and taps 39 to 48 are summed.
            // When nothing overlaps, both limits meet and the sum is empty.
            const int kStart = (int) juce::jlimit ((juce::int64) 0, (juce::int64) taps, -offset);
            const int kEnd = (int) juce::jlimit ((juce::int64) 0, (juce::int64) taps, held - offset);

            for (int c = 0; c < numChannels; ++c)
                destination[c][i] = (float) (dotProduct (history[(size_t) c].data() + offset + kStart,
                                                         coefficientsNow + kStart, kEnd - kStart) * cutoff);

            ++outputCount;
            compact (base);
        }

        return numFrames;
    }

    void SincResampler::compact (juce::int64 base)
    {
        // Keeps frames from base - halfWidth on; bases do not go back, and the next first tap is
        // at base + 1 - halfWidth or later. With halfWidth 40, base 70000 and a history from 0,
        // 69960 frames go and historyStart becomes 69960. process stops before base - halfWidth
        // reaches heldEnd, so drop does not exceed what is held.
        const juce::int64 drop = base - historyStart - halfWidth;
        if (drop >= compactionThreshold)
        {
            for (auto& h : history)
                h.erase (h.begin(), h.begin() + (std::ptrdiff_t) drop);
            // Must move by the same amount as the erase, or frame numbers would point at the wrong
            // samples.
            historyStart += drop;
        }
    }
}
