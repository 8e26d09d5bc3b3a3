/*
 * Feeds sums of steady sines to HumRemoval and checks how far each frequency has changed in the
 * output, along with the drift, the meters and the spectra. Most comparisons go through
 * changeDb(), which sets the processed copy against the untouched input and allows for one block
 * of latency. The stretches it measures begin many blocks in, once the fit or the filter has
 * settled, and end before the buffer does. Settings that a test does not touch stay at the
 * engine's defaults.
 */
#include "effects/HumRemoval.h"

#include "SignalTestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    using namespace test;

    namespace
    {
        constexpr int block = HumRemoval::blockSize;

        // Level change of one frequency from input to output, the output taken from sample
        // `from` (input aligned by the engine's latency) over `length` samples.
        double changeDb (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, double frequency,
                         double rate, int from, int length)
        {
            // `from` must be at least one block, or the input pointer would start before the
            // buffer. Only channel 0 is measured.
            return toDb (toneAmplitude (out.getReadPointer (0, from), length, frequency, rate))
                 - toDb (toneAmplitude (in.getReadPointer (0, from - block), length, frequency, rate));
        }
    }

    TEST (HumRemoval, TakesThreeHarmonicsDownAndKeepsTheRest)
    {
        const double rate = 44100.0;
        const auto input = tones (2, 60 * block, rate, { { 60, 0.1 }, { 120, 0.1 }, { 180, 0.1 }, { 1000, 0.1 } });
        auto output = input;

        HumRemoval hum;
        hum.prepare (rate, 2);
        streamThrough (hum, output, 441);

        // The fit has filled its 20-block window and faded in by block 21.
        const int from = 22 * block, length = 36 * block;
        // -19 leaves 1 dB of room under the 20 dB depth that the tilt test below reads at the
        // default setting.
        for (double f : { 60.0, 120.0, 180.0 })
            EXPECT_LT (changeDb (input, output, f, rate, from, length), -19.0) << f;

        EXPECT_NEAR (changeDb (input, output, 1000.0, rate, from, length), 0.0, 0.1);
        // An amplitude of 0.1 is 20 log10 (0.1) = -20 dB.
        EXPECT_NEAR (hum.humLevelDb.load(), -20.0f, 0.2f);
        EXPECT_NEAR (hum.getDrift(), 0.0, 0.01);
    }

    TEST (HumRemoval, FollowsADriftingHumWithinOnePercent)
    {
        const double rate = 44100.0;
        const auto input = tones (1, 400 * block, rate, { { 60.3, 0.1 } });
        auto output = input;

        HumRemoval hum;
        hum.prepare (rate, 1);
        double furthest = 0.0;

        // Called block by block instead of through streamThrough(), so that the drift can be read
        // after each step and its furthest excursion caught.
        for (int start = 0; start < output.getNumSamples(); start += block)
        {
            hum.process (output, start, block);
            furthest = std::max (furthest, std::abs (hum.getDrift()));
        }

        // Against 60 Hz, a hum at 60.3 Hz is a drift of 0.3, and one percent is 0.6.
        EXPECT_NEAR (hum.getDrift(), 0.3, 0.03);
        EXPECT_LE (furthest, 0.6);
        EXPECT_LT (changeDb (input, output, 60.3, rate, 300 * block, 90 * block), -18.0);

        // A change within 2 % keeps the fit and what tracking found; a larger one starts again.
        auto more = tones (1, block, rate, { { 60.3, 0.1 } });
        // From 60 to 61 Hz is a change of 1.7 %, inside the limit. From 61 to 50 Hz is 18 %, so
        // the drift returns to exactly zero.
        hum.frequency = 61.0;
        hum.process (more, 0, block);
        EXPECT_NEAR (hum.getDrift(), 0.3, 0.05);
        hum.frequency = 50.0;
        hum.process (more, 0, block);
        EXPECT_EQ (hum.getDrift(), 0.0);
    }

    TEST (HumRemoval, SkipsHarmonicsAtOrAboveFortyFivePercentOfTheRate)
    {
        // A hum with every harmonic up to 3800 Hz, a little sharp so that the tracked
        // frequency stays at or above 200 Hz: harmonic 18 (3600 Hz) reaches 0.45 × 8 kHz.
        const double rate = 8000.0, f0 = 200.02;
        auto input = tones (1, 80 * block, rate, {});
        // The signal has 19 harmonics although the engine is asked for 20: the twentieth would lie
        // at 4000.4 Hz, above half the rate.
        for (int k = 1; k <= 19; ++k)
            input.addFrom (0, 0, tones (1, 80 * block, rate, { { f0 * k, 0.02 } }), 0, 0, 80 * block);
        auto output = input;

        HumRemoval hum;
        hum.frequency = 200.0;
        hum.harmonics = 20;
        hum.prepare (rate, 1);
        streamThrough (hum, output, block);
        // At a tracked 199.9 Hz, harmonic 18 would fall at 3598.2 Hz, under the limit, and be
        // removed. The checks below hold only if the drift is not negative, so the test stops here
        // otherwise.
        ASSERT_GE (hum.getDrift(), 0.0);

        const int from = 30 * block, length = 45 * block;
        for (int k : { 1, 9, 17 })
            EXPECT_LT (changeDb (input, output, f0 * k, rate, from, length), -19.0) << k;
        for (int k : { 18, 19 })
            EXPECT_NEAR (changeDb (input, output, f0 * k, rate, from, length), 0.0, 0.05) << k;

        // The arrays count from 0: index 16 is harmonic 17, near 3400 Hz, the last one treated.
        // Those after it must rest at -100 dB with no reduction.
        EXPECT_GT (hum.harmonicLevelsDb[16].load(), -100.0f);
        for (int h = 17; h < 20; ++h)
        {
            EXPECT_EQ (hum.harmonicLevelsDb[(size_t) h].load(), -100.0f) << h;
            EXPECT_EQ (hum.harmonicReductionsDb[(size_t) h].load(), 0.0f) << h;
        }
    }

    TEST (HumRemoval, TiltLowersTheDepthOfHigherHarmonics)
    {
        struct Case { double tilt; float depths[3]; };
        // The depths fit 20 × (1 - tilt × h / 3) for h = 0, 1, 2. At tilt 0.5 the third harmonic
        // gets 20 × (1 - 1/3) = 13.33 dB.
        const Case cases[] = { { 0.0, { 20.0f, 20.0f, 20.0f } },
                               { 0.5, { 20.0f, 16.6667f, 13.3333f } },
                               { 1.0, { 20.0f, 13.3333f, 6.6667f } } };

        for (const auto& c : cases)
        {
            const double rate = 48000.0;
            const auto input = tones (1, 40 * block, rate, { { 60, 0.1 }, { 120, 0.1 }, { 180, 0.1 } });
            auto output = input;

            HumRemoval hum;
            hum.tilt = c.tilt;
            hum.prepare (rate, 1);
            streamThrough (hum, output, block);

            for (int h = 0; h < 3; ++h)
                EXPECT_NEAR (hum.harmonicReductionsDb[(size_t) h].load(), c.depths[h], 1.0e-3) << c.tilt << " " << h;

            // The third harmonic is measured down by what the meter says.
            EXPECT_NEAR (changeDb (input, output, 180.0, rate, 25 * block, 14 * block), -c.depths[2], 0.3) << c.tilt;
        }
    }

    TEST (HumRemoval, RumbleFilterCutsBelowItsCutoffAndCrossfadesIn)
    {
        const double rate = 48000.0;
        const auto input = tones (1, 40 * block, rate, { { 30, 0.1 }, { 1000, 0.1 } });
        auto output = input;

        HumRemoval hum;
        // With no depth for the hum, a change at 30 Hz comes from the rumble filter alone.
        hum.depthDb = 0.0;
        hum.prepare (rate, 1);
        hum.rumble = true;
        hum.rumbleFrequency = 100.0;
        streamThrough (hum, output, block);

        // Two cookbook Butterworth sections: 10 log10 (1 + (100/30)^8) at 30 Hz.
        const double expected = -10.0 * std::log10 (1.0 + std::pow (100.0 / 30.0, 8.0));
        // The formula gives about -41.8 dB at 30 Hz. At 1000 Hz its power term is 0.1^8, which
        // leaves the level as it was.
        EXPECT_NEAR (changeDb (input, output, 30.0, rate, 10 * block, 28 * block), expected, 0.5);
        EXPECT_NEAR (changeDb (input, output, 1000.0, rate, 10 * block, 28 * block), 0.0, 0.01);

        // Switched on after reset, the first block crossfades rather than jumping in.
        const float* y = output.getReadPointer (0);
        float largestStep = 0.0f;
        // Starts after the block of latency. The 1000 Hz sine itself moves by up to 0.1 × 2π ×
        // 1000 / 48000 = 0.013 per sample, so the limit of 0.03 lets the signal through and
        // catches a larger jump.
        for (int i = block + 1; i < 3 * block; ++i)
            largestStep = std::max (largestStep, std::abs (y[i] - y[i - 1]));
        EXPECT_LT (largestStep, 0.03f);
    }

    TEST (HumRemoval, MetersAndSpectra)
    {
        HumRemoval hum;
        hum.prepare (48000.0, 2);

        std::vector<float> in, out;
        double binHz = 0.0;

        juce::AudioBuffer<float> silence (2, 20 * block);
        silence.clear();
        streamThrough (hum, silence, block);
        EXPECT_EQ (hum.humLevelDb.load(), -100.0f);
        EXPECT_EQ (hum.harmonicLevelsDb[0].load(), -100.0f);

        auto humming = tones (2, 40 * block, 48000.0, { { 60, 0.1 } });
        streamThrough (hum, humming, block);

        ASSERT_TRUE (hum.getSpectra (in, out, binHz));
        // A spectrum is handed out once: with no audio in between, the second call returns false.
        // The vectors are read after it, so it must leave them as they were.
        EXPECT_FALSE (hum.getSpectra (in, out, binHz));
        EXPECT_DOUBLE_EQ (binHz, 48000.0 / 8192.0);
        ASSERT_EQ (in.size(), 4097u);

        // 60 / 5.86 = 10.24, so bin 10 is read, whose centre is 58.6 Hz.
        const auto bin = (size_t) std::lround (60.0 / binHz);
        EXPECT_NEAR (in[bin], -20.0f, 1.5f);        // a sine of 0.1 reads near its level
        EXPECT_LT (out[bin], in[bin] - 18.0f);
    }
}
