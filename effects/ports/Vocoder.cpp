/*
 * Imposes the spectrum of one input channel on the other and writes the mono result to both
 * outputs. process() sends the second differences of carrier and modulator through stepBands() on
 * alternate samples, sums the bands and adds a high band that runs at the full rate. update()
 * computes the coefficients in records and copies them into the bank, the copy that stepBands()
 * reads. The filter states, the held sum and the sample parity carry over from block to block, so
 * splitting the audio differently doesn't shift the alternation.
 */
#include "effects/ports/MdaPlugin.h"

#if defined (__SSE__)
 #include <xmmintrin.h>
#endif

namespace varn
{
    namespace
    {
        /** A channel vocoder of 8 or 16 bands: the modulator's band envelopes shape the same
            bands of the carrier; a high band adds the voice's and the carrier's highs. */
        class Vocoder final : public MdaPlugin
        {
        public:
            Vocoder() : MdaPlugin ("mda Vocoder", "Vocals", createLayout(), {}) {}

            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
            {
                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                layout.add (choice ("modIn", "Modulator In", { "Right", "Left" }, 0));
                layout.add (number ("output", "Output", -20.0f, 20.0f, 0.0f, "dB", 1));
                layout.add (number ("hiThru", "Hi Thru", 0.0f, 100.0f, 40.0f, "%", 0));
                layout.add (number ("hiBand", "Hi Band", 0.0f, 100.0f, 40.0f, "%", 0));
                // Below 0.05 the text says Freeze, the same limit at which update() sets the
                // envelope rates to 0. Above it 0.16 reads 10^1.48 = 30.2 ms.
                layout.add (shown (
                    "envelope", "Envelope", 0.16f, "ms",
                    [] (float x) { return x < 0.05f ? juce::String ("Freeze") : juce::String (std::pow (10.0f, 1.0f + 3.0f * x), 1); },
                    [] (const juce::String& text) { return (std::log10 (std::max (text.getFloatValue(), 1.0f)) - 1.0f) / 3.0f; }));
                layout.add (number ("q", "Filter Q", 0.0f, 100.0f, 55.0f, "%", 0));
                layout.add (shown (
                    "midFreq", "Mid Frequency", 0.6667f, "Hz",
                    [] (float x) { return juce::String ((int) (800.0f * std::pow (2.0f, 3.0f * x - 2.0f))); },
                    [] (const juce::String& text) { return (std::log2 (std::max (text.getFloatValue(), 1.0f) / 800.0f) + 2.0f) / 3.0f; }));
                layout.add (choice ("quality", "Quality", { "8 Band", "16 Band" }, 0));
                return layout;
            }

        private:
            enum { modIn, output, hiThruSetting, hiBandSetting, envelope, filterQ, midFreq, quality };
            using Record = float[13];

            void clearState() noexcept
            {
                // Clears entries 3 to 11, the high band's signal history and envelope. Entry 12,
                // its envelope rate, belongs to update() and has to survive.
                std::fill (records[0] + 3, records[0] + 12, 0.0f);
                for (int j = 0; j < 16; ++j)
                    clearBand (j);
                heldSum = 0.0f;
                phase = 0;
            }

            void clearBand (int j) noexcept
            {
                for (auto& state : bank.state)
                    state[j] = 0.0f;
                bank.envelope[j] = 0.0f;
            }

            void update() override
            {
                auto rate = getSampleRate();
                // The fallback is 2 pi / 44100, which avoids a division by zero before a sample
                // rate is set.
                auto tpofs = rate > 0.0 ? juce::MathConstants<double>::twoPi / rate : 0.00014247585730565955;
                swap = index (modIn) == 0;

                auto b = (raw (output) + 20.0f) / 40.0f;
                auto c = raw (filterQ) / 100.0f;
                // Narrower resonators ring louder, so the gain falls by 60 dB as Q goes from 0 to
                // 100%. At 0 dB output and 55% it is 10^(1 - 1.65 - 2) = 0.0022.
                gain = std::pow (10.0f, 2.0f * b - 3.0f * c - 2.0f);
                auto t = std::pow (10.0f, 2.0f * b + 0.5f);
                // The cube gives fine control at low settings: 40% becomes 0.064.
                auto cube = [] (float p) { return (p / 100.0f) * (p / 100.0f) * (p / 100.0f); };
                thru = t * cube (raw (hiThruSetting));
                high = t * cube (raw (hiBandSetting));

                auto count = index (quality) == 1 ? 16 : 8;
                // A new band count makes the old states meaningless. bands starts at 0, so the
                // first update() clears them too.
                if (count != bands)
                {
                    bands = count;
                    clearState();
                }

                auto e = raw (envelope);
                if (e < 0.05f)
                {
                    // With a rate of 0 the followers keep the value they have, the high band's
                    // included.
                    for (int j = 0; j < bands; ++j)
                        records[j][12] = 0.0f; // freeze
                }
                else
                {
                    auto r = std::pow (10.0f, -1.7f - 2.7f * e);
                    // Bands run from high to low, and the cap slows the low ones, whose envelopes
                    // would otherwise ripple. With 8 bands and a setting of 0.16, r is 0.0074 and
                    // band 7 is held to 0.00575.
                    for (int j = 1; j < bands; ++j)
                        records[j][12] = std::min (0.025f - (0.022f / (float) bands) * (float) j, r);
                    // The high band's envelope moves on each sample and the others on alternate
                    // ones, so half the rate gives it a like speed.
                    records[0][12] = 0.5f * r;
                }

                // In falling order for bands 1 upwards, hence table[j - 1]: 7 entries serve 8
                // bands and 15 serve 16, as band 0 needs none.
                static constexpr double eight[] = { 3000, 2200, 1500, 1080, 700, 390, 190 };
                static constexpr double sixteen[] = { 5000, 4000, 3250, 2750, 2300, 2000, 1750, 1500,
                                                      1250, 1000, 750, 540, 350, 195, 95 };
                auto* table = bands == 16 ? sixteen : eight;
                auto rr = std::pow (10.0, -1.0 - 1.2 * c);
                // The bank sees alternate samples, so an angle computed for f at the full rate
                // sounds at f / 2. The default 0.6667 makes sh 2, which puts the bands at the
                // frequencies in the table.
                auto sh = std::pow (2.0, 3.0 * raw (midFreq) - 1.0);
                auto radius = 1.0 - rr;
                auto coefficient = [&] (double f) {
                    // Moves the pole angle a little so that the peak of the response, and not the
                    // pole, lies at f. The factor 2 r / (1 + r * r) doesn't exceed 1, so the
                    // argument stays valid for acos.
                    auto theta = std::acos (2.0 * radius * std::cos (tpofs * f) / (1.0 + radius * radius));
                    return (float) (2.0 * radius * std::cos (theta));
                };
                for (int j = 1; j < bands; ++j)
                {
                    auto f = sh * table[j - 1];
                    records[j][0] = coefficient (f);
                    records[j][1] = (float) (-radius * radius);
                    // The second resonator is tuned 4% lower, which widens the band's peak.
                    records[j][2] = coefficient (f * 0.96);
                }

                // The bands' coefficients as the vector loop reads them; band 0 (the high band,
                // which has a path of its own) stays a silent lane.
                for (int j = 1; j < 16; ++j)
                {
                    bank.a0[j] = records[j][0];
                    bank.a1[j] = records[j][1];
                    bank.a2[j] = records[j][2];
                    bank.rate[j] = records[j][12];
                }
            }

            void resetState() override
            {
                clearState();
            }

            /** One step of every band: two resonators in series on the carrier and two on the
                modulator, the modulator's envelope, and the band's output in product[]. The
                bands are independent, so they run four at a time; each lane does what a band
                did alone, in the same order. */
            void stepBands (float t, float o) noexcept
            {
                auto& b = bank;
               #if defined (__SSE__)
                const auto tv = _mm_set1_ps (t), ov = _mm_set1_ps (o);
                // A float of -0.0 has just its sign bit set; andnot with it clears the sign and so
                // takes the absolute value.
                const auto signBit = _mm_set1_ps (-0.0f);
                // bands is 8 or 16, so the steps of four come out even and the aligned loads stay
                // on 16-byte bounds. Lane 0 has an envelope rate of 0, so its envelope and product
                // remain 0.
                for (int j = 0; j < bands; j += 4)
                {
                    const auto a0 = _mm_load_ps (b.a0 + j), a1 = _mm_load_ps (b.a1 + j), a2 = _mm_load_ps (b.a2 + j);
                    // a1 holds the negative squared radius, so both feedback terms are added. The
                    // last output has to move to before ahead of being overwritten.
                    auto resonate = [&] (__m128 x, __m128 c0, float* last, float* before)
                    {
                        const auto l = _mm_load_ps (last + j);
                        const auto y = _mm_add_ps (_mm_add_ps (x, _mm_mul_ps (c0, l)), _mm_mul_ps (a1, _mm_load_ps (before + j)));
                        _mm_store_ps (before + j, l);
                        _mm_store_ps (last + j, y);
                        return y;
                    };
                    const auto y2 = resonate (resonate (tv, a0, b.state[0], b.state[1]), a2, b.state[2], b.state[3]);
                    const auto z2 = resonate (resonate (ov, a0, b.state[4], b.state[5]), a2, b.state[6], b.state[7]);
                    auto envelope = _mm_load_ps (b.envelope + j);
                    envelope = _mm_sub_ps (envelope, _mm_mul_ps (_mm_load_ps (b.rate + j), _mm_sub_ps (envelope, _mm_andnot_ps (signBit, z2))));
                    _mm_store_ps (b.envelope + j, envelope);
                    _mm_store_ps (b.product + j, _mm_mul_ps (y2, envelope));
                }
               #else
                for (int j = 1; j < bands; ++j)
                {
                    auto resonate = [&] (float x, float c0, float* last, float* before)
                    {
                        const auto y = x + c0 * last[j] + b.a1[j] * before[j];
                        before[j] = last[j];
                        last[j] = y;
                        return y;
                    };
                    const auto y2 = resonate (resonate (t, b.a0[j], b.state[0], b.state[1]), b.a2[j], b.state[2], b.state[3]);
                    const auto z2 = resonate (resonate (o, b.a0[j], b.state[4], b.state[5]), b.a2[j], b.state[6], b.state[7]);
                    b.envelope[j] -= b.rate[j] * (b.envelope[j] - std::abs (z2));
                    b.product[j] = y2 * b.envelope[j];
                }
               #endif
            }

            void process (float* left, float* right, int n) override
            {
                auto* hb = records[0];
                // If the block starts on a sample that the bank skips, the sum from the previous
                // block fills it.
                auto sum = heldSum;
                auto out = 0.0f;

                for (int i = 0; i < n; ++i)
                {
                    auto car = swap ? right[i] : left[i];
                    auto mod = swap ? left[i] : right[i];

                    // The first difference removes the lows of the modulator; what is left drives
                    // both the high band's envelope and the bank.
                    auto h = mod - hb[7];
                    hb[7] = mod;
                    hb[11] -= hb[12] * (hb[11] - std::abs (h));
                    auto cPrev = hb[3];
                    hb[3] = car;

                    // The band bank runs on every second sample.
                    if (((phase + i) & 1) == 0)
                    {
                        // The second difference over the samples the bank sees, which cancels a
                        // steady value: 0.5 + 0.5 - 2 * 0.5 = 0. It has to be taken before the
                        // history moves on.
                        auto o = h + hb[9] - 2.0f * hb[8];
                        hb[9] = hb[8];
                        hb[8] = h;
                        auto t = car + hb[5] - 2.0f * hb[4];
                        hb[5] = hb[4];
                        hb[4] = car;

                        stepBands (t, o);
                        sum = 0.0f;
                        for (int j = 1; j < bands; ++j)
                            sum += bank.product[j];
                    }

                    out = gain * sum + hb[11] * (thru * h + high * (car - cPrev));
                    // Both channels are overwritten, which is why car and mod are read at the top
                    // of the loop.
                    left[i] = right[i] = out;
                }

                heldSum = sum;
                // Keeps the alternation across blocks of odd length: after 5 samples phase is 1,
                // and the bank next runs on the second sample of the new block.
                phase = (phase + n) % 2;
                if (std::abs (hb[11]) < 1.0e-10f)
                    hb[11] = 0.0f;
                // Clears a band once the first resonator of its carrier or its modulator has all
                // but died out, before the values become slow denormal numbers. The band's
                // envelope goes with it.
                for (int j = 1; j < bands; ++j)
                    if (std::abs (bank.state[0][j]) < 1.0e-10f || std::abs (bank.state[4][j]) < 1.0e-10f)
                        clearBand (j);

                // An unstable state recovers by starting afresh.
                if (! (std::abs (out) <= 10.0f))
                    clearState();
            }

            // Band 0 is the high band; records[j] for the others hold their coefficients
            // (0 to 2, and the envelope's rate at 12), which update() copies into the bank.
            Record records[16] {};

            /** Every band's coefficients and state, one array per quantity (lane j, band j). */
            struct Bank
            {
                // The 16-byte alignment is a precondition of _mm_load_ps and _mm_store_ps, which
                // fault on other addresses.
                alignas (16) float a0[16] {}, a1[16] {}, a2[16] {}, rate[16] {}, envelope[16] {}, product[16] {};
                // The resonators' last and second-last outputs: carrier 1, carrier 2, modulator 1, modulator 2.
                alignas (16) float state[8][16] {};
            } bank;
            bool swap = true;
            int bands = 0, phase = 0;
            float heldSum = 0.0f, gain = 0.0f, thru = 0.0f, high = 0.0f;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaVocoder()
    {
        return std::make_unique<Vocoder>();
    }
}
