/*
 * Checks a six-band equaliser with an input and an output gain by running noise, sines and
 * constant signals through it. Settings go into the engine, prepare fixes the rate and the channel
 * count, and audio then streams through in blocks of 512 frames. Results are compared with filters
 * from makeFilter, with getResponseDb or with plain arithmetic, often bit for bit, so the order of
 * the float operations counts. Settings given before prepare apply from the first sample, while a
 * gain changed after it moves gradually.
 */
#include "effects/Brimtone.h"

#include "SignalTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace varn
{
    namespace
    {
        using Shape = Brimtone::Shape;
        using namespace test;

        juce::AudioBuffer<float> noise (int channels, int frames)  { return whiteNoise (channels, frames, -20.0, 7); }
        juce::AudioBuffer<float> sine (double frequency, double rate, float amplitude, int frames)
        {
            return tones (1, frames, rate, { { frequency, amplitude } });
        }

        Brimtone::Settings allOff()
        {
            auto s = Brimtone::Settings::getDefault();
            for (auto& band : s.bands)
                band.shape = Shape::off;
            return s;
        }

        // In 512-frame blocks, as a host would call it.
        void run (Brimtone& engine, juce::AudioBuffer<float>& buffer)  { streamThrough (engine, buffer, 512); }

        // Compares the bytes, so even 0.0 and -0.0 differ, which the usual comparison would call
        // equal. Both buffers must have the same length.
        bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel)
        {
            return std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel),
                                sizeof (float) * (size_t) a.getNumSamples()) == 0;
        }

        bool sameCoefficients (const Biquad& a, const Biquad& b)
        {
            return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
        }

        // The numbers of a band are frequency, gain in dB and Q, followed by the bypass flag. The
        // cuts have a gain of 0 because they take none.
        Brimtone::Settings sixActiveBands()
        {
            auto s = Brimtone::Settings::getDefault();
            s.bands = { { { Shape::lowCut, 30.0, 0.0, 0.7, false },
                          { Shape::lowShelf, 120.0, 4.0, 0.9, false },
                          { Shape::bell, 500.0, -6.0, 1.5, false },
                          { Shape::bell, 2000.0, 3.0, 4.0, false },
                          { Shape::highShelf, 6000.0, -4.0, 0.9, false },
                          { Shape::highCut, 16000.0, 0.0, 0.8, false } } };
            s.inputGain = 2.0;
            s.outputGain = -1.0;
            return s;
        }
    }

    TEST (Brimtone, DefaultsSpreadBellsEvenlyInLogFrequency)
    {
        const auto s = Brimtone::Settings::getDefault();
        // Six points that divide 20 Hz to 20 kHz into seven equal steps on a log scale. Each step
        // multiplies by 1000^(1/7), about 2.683: 20 * 2.683 gives 53.65, and the next gives 143.9.
        const double expected[] = { 53.6539, 143.937, 386.140, 1035.89, 2778.99, 7455.19 };
        for (size_t b = 0; b < 6; ++b)
        {
            EXPECT_EQ (s.bands[b].shape, Shape::bell);
            EXPECT_NEAR (s.bands[b].frequency, expected[b], 0.005);
            EXPECT_EQ (s.bands[b].q, 2.0);
        }
        EXPECT_EQ (Brimtone::getShapeNames(), juce::StringArray ({ "Off", "Bell", "Low Shelf", "High Shelf", "High Cut", "Low Cut" }));
    }

    TEST (Brimtone, BandsOffOrBypassedLeaveTheSignalBitIdentical)
    {
        for (const bool bypassed : { false, true })
        {
            auto s = Brimtone::Settings::getDefault();
            for (auto& band : s.bands)
            {
                // A clear gain, so that a band that ran in spite of being off or bypassed would
                // change the signal.
                band.gain = 9.0;
                if (bypassed)
                    band.bypass = true;
                else
                    band.shape = Shape::off;
            }

            Brimtone engine;
            engine.setSettings (s);
            engine.prepare (48000.0, 2);
            const auto input = noise (2, 48000);
            auto output = input;
            run (engine, output);
            EXPECT_TRUE (bitIdentical (output, input, 0) && bitIdentical (output, input, 1)) << "bypassed " << bypassed;

            // The drawing agrees: only the gains remain.
            s.inputGain = 1.5;
            s.outputGain = -4.0;
            EXPECT_DOUBLE_EQ (Brimtone::getResponseDb (s, 1000.0, 96000.0), -2.5);
        }
    }

    TEST (Brimtone, ABellLiftsASineByItsGain)
    {
        auto s = allOff();
        s.bands[0] = { Shape::bell, 1000.0, 6.0, 2.0, false };

        Brimtone engine;
        engine.setSettings (s);
        engine.prepare (48000.0, 1);
        // The sine starts at -12 dB, so the 6 dB of the bell at its own centre frequency must
        // bring it to -6 dB.
        const float amplitude = std::pow (10.0f, -12.0f / 20.0f);
        auto buffer = sine (1000.0, 48000.0, amplitude, 48000);
        run (engine, buffer);

        // Once the filter has settled: the peak level of the second half.
        const float peak = buffer.getMagnitude (0, 24000, 24000);
        EXPECT_NEAR (20.0 * std::log10 (peak), -6.0, 0.05);
    }

    TEST (Brimtone, TheResponseDrawnIsTheResponseHeard)
    {
        constexpr double rate = 48000.0;
        const auto s = sixActiveBands();

        for (const double frequency : { 25.0, 60.0, 150.0, 400.0, 800.0, 2000.0, 3000.0, 7000.0, 12000.0, 18000.0 })
        {
            // A new engine for each tone, so that no filter state carries over from the one
            // before.
            Brimtone engine;
            engine.setSettings (s);
            engine.prepare (rate, 1);
            auto buffer = sine (frequency, rate, 0.25f, 72000);
            run (engine, buffer);

            // The first 24000 frames are left out while the filters settle. The 48000 that remain
            // are exactly one second, so each of these whole-number frequencies completes whole
            // cycles in it. Dividing by the input amplitude 0.25 leaves the gain alone.
            const double measuredDb = toDb (toneAmplitude (buffer.getReadPointer (0, 24000), 48000, frequency, rate) / 0.25);
            EXPECT_NEAR (measuredDb, Brimtone::getResponseDb (s, frequency, rate), 0.05) << frequency << " Hz";
        }
    }

    TEST (Brimtone, FiltersAreDesignedWithinTheirShapesLimits)
    {
        struct Case
        {
            Brimtone::Band band;
            double rate;
            Biquad::Type type;
            double frequency, q, gain; // as designed
        };
        // The band and rate come first, then the filter type and the values it must be designed
        // with. The Q is held to 0.05 to 1.41 for shelves and cuts, and to 0.05 to 30 for bells.
        // The frequency stays below half the rate: 20000 Hz at a rate of 32000 becomes 15200,
        // which is 0.95 * 16000.
        const Case cases[] = {
            { { Shape::lowShelf, 200.0, 6.0, 20.0, false }, 48000.0, Biquad::Type::lowShelf, 200.0, 1.41, 6.0 },
            { { Shape::highShelf, 5000.0, -3.0, 0.01, false }, 48000.0, Biquad::Type::highShelf, 5000.0, 0.05, -3.0 },
            { { Shape::bell, 1000.0, 4.0, 0.01, false }, 48000.0, Biquad::Type::peaking, 1000.0, 0.05, 4.0 },
            { { Shape::bell, 1000.0, 4.0, 45.0, false }, 48000.0, Biquad::Type::peaking, 1000.0, 30.0, 4.0 },
            { { Shape::bell, 20000.0, 6.0, 2.0, false }, 32000.0, Biquad::Type::peaking, 15200.0, 2.0, 6.0 },
            // The cuts take no gain.
            { { Shape::highCut, 8000.0, 12.0, 5.0, false }, 44100.0, Biquad::Type::lowPass, 8000.0, 1.41, 0.0 },
            { { Shape::lowCut, 80.0, -12.0, 0.8, false }, 44100.0, Biquad::Type::highPass, 80.0, 0.8, 0.0 },
        };

        for (const auto& c : cases)
        {
            Biquad expected;
            expected.setParameters (c.type, c.rate, c.frequency, c.q, c.gain);
            EXPECT_TRUE (sameCoefficients (Brimtone::makeFilter (c.band, c.rate), expected))
                << Brimtone::getShapeNames()[(int) c.band.shape] << " at " << c.band.frequency << " Hz, Q " << c.band.q;
        }

        // A band that is off gives the coefficients of a default Biquad, whatever its other values
        // are.
        const auto off = Brimtone::makeFilter ({ Shape::off, 1000.0, 12.0, 2.0, false }, 48000.0);
        EXPECT_TRUE (sameCoefficients (off, Biquad {}));
        EXPECT_EQ (Brimtone::getQRange (Shape::lowCut), std::make_pair (0.05, 1.41));
        EXPECT_EQ (Brimtone::getDefaultQ (Shape::highShelf), 0.9);
        EXPECT_EQ (Brimtone::getDefaultQ (Shape::highCut), 0.8);
    }

    TEST (Brimtone, ABandTurnedOnStartsFromSilenceAndASweptBandKeepsItsState)
    {
        constexpr double rate = 48000.0;
        auto s = allOff();
        s.bands[2] = { Shape::bell, 1000.0, 12.0, 4.0, false };

        const auto input = noise (1, 3 * 4096);
        // Returns a copy of the n-th stretch of 4096 frames, as processing overwrites the buffer
        // and the same input is needed again.
        auto block = [&input] (int n)
        {
            juce::AudioBuffer<float> b (1, 4096);
            b.copyFrom (0, 0, input, 0, n * 4096, 4096);
            return b;
        };

        // On, bypassed (its state frozen mid-signal), on again: the third block is what a fresh
        // engine makes of it.
        Brimtone engine;
        engine.setSettings (s);
        engine.prepare (rate, 1);
        auto first = block (0);
        run (engine, first);
        s.bands[2].bypass = true;
        engine.setSettings (s);
        auto second = block (1);
        run (engine, second);
        s.bands[2].bypass = false;
        engine.setSettings (s);
        auto third = block (2);
        run (engine, third);

        // This engine gets the third block as its first, with empty filter state. The outputs can
        // match to the bit just because the other engine dropped the old state when the band came
        // back on.
        Brimtone fresh;
        fresh.setSettings (s);
        fresh.prepare (rate, 1);
        auto expected = block (2);
        run (fresh, expected);
        EXPECT_TRUE (bitIdentical (third, expected, 0));

        // Sweeping 1000 Hz to 1200 Hz between blocks swaps the coefficients under the running state.
        Brimtone swept;
        swept.setSettings (s);
        swept.prepare (rate, 1);
        auto a = block (0);
        run (swept, a);
        s.bands[2].frequency = 1200.0;
        swept.setSettings (s);
        auto b = block (1);
        run (swept, b);

        auto reference = Brimtone::makeFilter ({ Shape::bell, 1000.0, 12.0, 4.0, false }, rate);
        auto r = block (0);
        reference.process (r.getWritePointer (0), 4096);
        const auto moved = Brimtone::makeFilter (s.bands[2], rate);
        // Copies the coefficients one by one, as assigning the whole filter would also replace the
        // state built up by the first block, which the swept band is expected to keep.
        reference.b0 = moved.b0; reference.b1 = moved.b1; reference.b2 = moved.b2; reference.a1 = moved.a1; reference.a2 = moved.a2;
        r = block (1);
        reference.process (r.getWritePointer (0), 4096);
        EXPECT_TRUE (bitIdentical (b, r, 0));
    }

    TEST (Brimtone, ChannelsBeyondThePreparedOnesGetTheGainsButNotTheBands)
    {
        auto s = sixActiveBands();
        s.inputGain = 6.0;
        s.outputGain = -3.0;

        Brimtone engine;
        engine.setSettings (s);
        engine.prepare (48000.0, 2);
        const auto input = noise (4, 4096);
        auto output = input;
        run (engine, output);

        // The gains are converted to float here and applied below as input times gin times gout.
        // Another order could round differently and fail the exact comparison.
        const auto gin = (float) std::pow (10.0, 6.0 / 20.0), gout = (float) std::pow (10.0, -3.0 / 20.0);
        for (int c = 2; c < 4; ++c)
            for (int i = 0; i < 4096; ++i)
                ASSERT_EQ (output.getSample (c, i), input.getSample (c, i) * gin * gout) << c << ", " << i;

        // The prepared channels run all six bands between the gains.
        std::array<Biquad, 6> filters;
        for (size_t b = 0; b < 6; ++b)
            filters[b] = Brimtone::makeFilter (s.bands[b], 48000.0);
        juce::AudioBuffer<float> expected (1, 4096);
        expected.copyFrom (0, 0, input, 1, 0, 4096);
        for (int i = 0; i < 4096; i += 512)
        {
            auto* x = expected.getWritePointer (0, i);
            juce::FloatVectorOperations::multiply (x, gin, 512);
            // The bands run in series, each on the output of the one before, and each filter keeps
            // its state from block to block.
            for (auto& f : filters)
                f.process (x, 512);
            juce::FloatVectorOperations::multiply (x, gout, 512);
        }
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ (output.getSample (1, i), expected.getSample (0, i)) << i;
    }

    TEST (Brimtone, AMovedGainRampsOverTwentyMilliseconds)
    {
        // Prepared at 0 dB, the engine gets the new output gain afterwards, which is what starts
        // the ramp.
        auto s = allOff();

        Brimtone engine;
        engine.setSettings (s);
        engine.prepare (48000.0, 1);
        s.outputGain = -6.0;
        engine.setSettings (s);

        juce::AudioBuffer<float> ones (1, 2048);
        juce::FloatVectorOperations::fill (ones.getWritePointer (0), 1.0f, 2048);
        run (engine, ones);

        const auto target = (float) std::pow (10.0, -6.0 / 20.0);
        // 20 ms at 48000 Hz are 960 frames. The ramp is linear in amplitude and moves with the
        // first sample: i = 479 is halfway, about 0.75 on the way from 1 to 0.501, and i = 959
        // reaches the target. It runs on across the border between blocks at 512.
        for (int i = 0; i < 960; ++i)
            ASSERT_NEAR (ones.getSample (0, i), 1.0f + (target - 1.0f) * (float) (i + 1) / 960.0f, 1.0e-4f) << i;
        // From here on the gain must be exactly the target, with no rounding left over from the
        // ramp.
        for (int i = 960; i < 2048; ++i)
            ASSERT_EQ (ones.getSample (0, i), target) << i;
    }
}
