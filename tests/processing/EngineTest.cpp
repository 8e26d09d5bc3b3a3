/*
 * Checks the three signal processors below the effects: Biquad, Compressor and Reverb. Expected
 * values come from outside the code under test, such as analogue filter formulas, a measured sine
 * or levels worked out in dB. Other tests compare two runs of the same processor that must agree
 * to the last bit, for example one block against two. Parameters or settings are applied before
 * processing, and the filters and reverbs then carry state from sample to sample, so copies meant
 * for comparison are taken while that state is still fresh.
 */
#include "processing/Biquad.h"
#include "processing/Compressor.h"
#include "processing/Reverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <tuple>
#include <numbers>
#include <vector>

namespace varn
{
    namespace
    {
        using Type = Biquad::Type;
        constexpr double fs = 48000.0;

        // Steady-state gain of a sine through the section, measured by correlation.
        double measuredGainDb (Biquad b, double frequency)
        {
            const int n = 48000;
            std::vector<float> x ((size_t) n);

            for (int i = 0; i < n; ++i)
                x[(size_t) i] = (float) std::sin (2.0 * std::numbers::pi * frequency * i / fs);

            auto y = x;
            b.process (y.data(), n);

            // Skip the transient; integrate over the second half.
            double re = 0, im = 0;

            for (int i = n / 2; i < n; ++i)
            {
                re += y[(size_t) i] * std::sin (2.0 * std::numbers::pi * frequency * i / fs);
                im += y[(size_t) i] * std::cos (2.0 * std::numbers::pi * frequency * i / fs);
            }

            // A unit sine passed unchanged sums to 12000 over 24000 samples, and 2 * 12000 / 24000
            // = 1 gives 0 dB. Using both sums makes the result independent of the filter's phase
            // shift.
            const double amplitude = 2.0 * std::hypot (re, im) / (n / 2);
            return 20.0 * std::log10 (amplitude);
        }

        // Analytic RBJ magnitudes, independent of the coefficient code.
        double analyticDb (Type type, double f0, double q, double gainDb, double f)
        {
            // A is the square root of the linear gain. At the centre s = j, so s * s + 1 vanishes
            // and the peaking formula leaves (A / q) / (1 / (A * q)) = A * A. For 6 dB, A is 1.413
            // and A * A is 1.995.
            const double A = std::pow (10.0, gainDb / 40.0);
            const double w0 = 2 * std::numbers::pi * f0 / fs, w = 2 * std::numbers::pi * f / fs;
            // Use the bilinear-warped analogue prototype: s = j tan(w/2) / tan(w0/2).
            const std::complex<double> s (0.0, std::tan (w / 2) / std::tan (w0 / 2));
            std::complex<double> h;

            switch (type)
            {
                case Type::peaking:   h = (s * s + s * (A / q) + 1.0) / (s * s + s / (A * q) + 1.0); break;
                case Type::lowPass:   h = 1.0 / (s * s + s / q + 1.0); break;
                case Type::highPass:  h = s * s / (s * s + s / q + 1.0); break;
                case Type::bandPass:  h = (s / q) / (s * s + s / q + 1.0); break;
                case Type::notch:     h = (s * s + 1.0) / (s * s + s / q + 1.0); break;
                // Shelves have no formula here and would come out as 0 dB, so they cannot be added
                // to the table of cases as it stands.
                default:              h = 1.0; break;
            }

            // The floor of 1e-12, or -240 dB, avoids the logarithm of zero at a notch centre.
            return 20.0 * std::log10 (std::max (std::abs (h), 1e-12));
        }
    }

    TEST (Biquad, MagnitudeMatchesAnalyticResponseAndMeasurement)
    {
        struct Case { Type type; double f0, q, gain; };
        const Case cases[] = {
            { Type::peaking, 1000, 1.0, 6.0 },  { Type::peaking, 500, 4.0, -12.0 },
            { Type::lowPass, 2000, 0.7071, 0 }, { Type::highPass, 200, 0.7071, 0 },
            { Type::bandPass, 3000, 2.0, 0 },   { Type::notch, 1000, 1.0, 0 },
        };

        for (const auto& c : cases)
        {
            Biquad b;
            b.setParameters (c.type, fs, c.f0, c.q, c.gain);

            for (double f : { 50.0, 300.0, 1000.0, 2500.0, 9000.0 })
            {
                // At its centre the ideal notch is zero, so both sides would be rounding residue
                // with no meaningful difference. NotchCentreAndShelfPlateau checks that point
                // against an upper bound.
                if (c.type == Type::notch && f == c.f0)
                    continue;

                const double expected = analyticDb (c.type, c.f0, c.q, c.gain, f);
                EXPECT_NEAR (b.getMagnitudeDb (f, fs), expected, 1e-6) << (int) c.type << " at " << f;

                if (expected > -60.0)
                {
                    // The loop can measure b again and again because each call filters with its
                    // own copy, starting from cleared state.
                    EXPECT_NEAR (measuredGainDb (b, f), expected, 0.05) << (int) c.type << " at " << f;
                }
            }
        }
    }

    TEST (Biquad, PeakingAtZeroGainIsIdentity)
    {
        for (double q : { 0.1, 1.0, 10.0 })
        {
            Biquad b;
            b.setParameters (Type::peaking, fs, 1234.0, q, 0.0);
            // At 0 dB the numerator and denominator are the same polynomial, so the response is 1
            // at every frequency whatever the Q. The recursion still runs and cancels up to
            // rounding, which is why the samples are compared with a tolerance.
            EXPECT_NEAR (b.b0, 1.0, 1e-15);
            EXPECT_NEAR (b.b1, b.a1, 1e-15);
            EXPECT_NEAR (b.b2, b.a2, 1e-15);

            std::vector<float> x { 1.0f, -0.5f, 0.25f, 0.0f, 0.75f, -1.0f };
            auto y = x;
            b.process (y.data(), (int) y.size());

            for (size_t i = 0; i < x.size(); ++i)
                EXPECT_NEAR (y[i], x[i], 1e-6f);
        }
    }

    TEST (Biquad, NotchCentreAndShelfPlateau)
    {
        Biquad notch;
        notch.setParameters (Type::notch, fs, 1000.0, 1.0, 0.0);
        EXPECT_LT (notch.getMagnitudeDb (1000.0, fs), -100.0);
        EXPECT_LT (measuredGainDb (notch, 1000.0), -100.0);

        Biquad shelf;
        shelf.setParameters (Type::lowShelf, fs, 100.0, 1.0, 6.0);
        // 10 Hz is a decade below the corner and stands for the plateau; 10 kHz is two decades
        // above it, where the shelf must have no effect.
        EXPECT_NEAR (shelf.getMagnitudeDb (10.0, fs), 6.0, 0.1);
        EXPECT_NEAR (shelf.getMagnitudeDb (100.0, fs), 3.0, 0.05);  // half the gain at f0
        EXPECT_NEAR (shelf.getMagnitudeDb (10000.0, fs), 0.0, 0.05);

        Biquad high;
        high.setParameters (Type::highShelf, fs, 8000.0, 1.0, -9.0);
        EXPECT_NEAR (high.getMagnitudeDb (20.0, fs), 0.0, 0.05);
        // The high shelf follows the same rule: half of -9 dB at its corner frequency.
        EXPECT_NEAR (high.getMagnitudeDb (8000.0, fs), -4.5, 0.05);
        EXPECT_NEAR (high.getMagnitudeDb (22000.0, fs), -9.0, 0.6);
    }

    TEST (Biquad, BadArgumentsGiveIdentityAndFrequencyIsLimited)
    {
        // One argument is bad in each row: rate, frequency, Q, the type none, and a value outside
        // the enum.
        for (auto [rate, f, q, type] : { std::tuple { 0.0, 1000.0, 1.0, Type::lowPass },
                                         std::tuple { fs, 0.0, 1.0, Type::lowPass },
                                         std::tuple { fs, 1000.0, 0.0, Type::lowPass },
                                         std::tuple { fs, 1000.0, 1.0, Type::none },
                                         std::tuple { fs, 1000.0, 1.0, (Type) 8 } })
        {
            Biquad b;
            // The wrong b0 set beforehand shows that setParameters really writes the identity.
            // Returning early without touching the coefficients would leave 3.0.
            b.b0 = 3.0;
            b.setParameters (type, rate, f, q, 6.0);
            EXPECT_EQ (b.b0, 1.0);
            EXPECT_EQ (b.a1, 0.0);
        }

        Biquad limited, atLimit;
        // 30 kHz lies above the Nyquist frequency of 24 kHz. It must give the same coefficients as
        // the limit itself, 0.475 * 48000 = 22800 Hz.
        limited.setParameters (Type::lowPass, fs, 30000.0, 0.7071, 0);
        atLimit.setParameters (Type::lowPass, fs, 0.475 * fs, 0.7071, 0);
        EXPECT_EQ (limited.b0, atLimit.b0);
        EXPECT_EQ (limited.a2, atLimit.a2);
    }

    TEST (Biquad, StateCarriesAcrossBlocksAndTailsFlushToZero)
    {
        Biquad whole, split;
        whole.setParameters (Type::lowPass, fs, 500.0, 2.0, 0);
        // The copy is made before any processing, so both filters start with the same coefficients
        // and cleared state.
        split = whole;

        std::vector<float> x (1000);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = (float) std::sin (0.01 * (double) i) + ((i % 7) == 0 ? 0.3f : 0.0f);

        auto a = x, b = x;
        whole.process (a.data(), 1000);
        // The second call must pick up s1 and s2 where the first left them. Resetting them at a
        // block boundary would change the samples from index 333 on.
        split.process (b.data(), 333);
        split.process (b.data() + 333, 667);

        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ (a[i], b[i]);

        // After a second of silence the state must be exactly zero. A decaying filter can
        // otherwise linger in subnormal numbers, which many processors handle slowly.
        std::vector<float> silence (48000, 0.0f);
        whole.process (silence.data(), (int) silence.size());
        EXPECT_EQ (whole.s1, 0.0);
        EXPECT_EQ (whole.s2, 0.0);
    }


    TEST (Biquad, ACascadeInOnePassEqualsTheSectionsInTurn)
    {
        std::vector<float> x (2000);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = (float) std::sin (0.03 * (double) i) + ((i % 11) == 0 ? 0.5f : 0.0f);

        // Up to six sections take the one-pass path; seven fall back to the sections in turn.
        for (const int count : { 1, 3, 6, 7 })
        {
            std::vector<Biquad> together ((size_t) count), apart;
            // Neighbouring sections differ in type and frequency, so skipping or repeating one
            // would show in the output.
            for (int k = 0; k < count; ++k)
                together[(size_t) k].setParameters (k % 2 == 0 ? Type::peaking : Type::highShelf, fs,
                                                    200.0 * (k + 1), 1.5, k % 3 == 0 ? 6.0 : -4.0);
            // Copied before processing, so both sets start from the same state.
            apart = together;
            // The pointers refer to elements of together, which must not be resized while they are
            // in use.
            std::vector<Biquad*> pointers;
            for (auto& b : together)
                pointers.push_back (&b);

            auto a = x, b = x;
            // Two blocks of 700 and 1300 samples also show that the one-pass path hands its state
            // on between calls.
            Biquad::processCascade (pointers.data(), count, a.data(), 700);
            Biquad::processCascade (pointers.data(), count, a.data() + 700, 1300);
            // Run in turn, the sections exchange float samples through the buffer. To match bit
            // for bit, the one-pass path must round to float between sections as well; keeping
            // doubles there could change the last bits.
            for (auto& section : apart)
                section.process (b.data(), 2000);

            for (size_t i = 0; i < x.size(); ++i)
                ASSERT_EQ (a[i], b[i]) << count << " sections, sample " << i;
            // Equal output is not enough: the state left behind decides how the next block starts,
            // whichever path handles it.
            for (int k = 0; k < count; ++k)
            {
                EXPECT_EQ (together[(size_t) k].s1, apart[(size_t) k].s1);
                EXPECT_EQ (together[(size_t) k].s2, apart[(size_t) k].s2);
            }
        }
    }
    //==============================================================================
    TEST (Compressor, StaticCurveHardAndSoftKnee)
    {
        Compressor hard;
        // The values are threshold, ratio, attack, a second time constant, soft knee, knee width,
        // makeup and automatic makeup. Makeup is off here, so the curve alone is measured.
        hard.prepare ({ -20.0f, 4.0f, 10.0f, 100.0f, false, 4.0f, 0.0f, false }, fs, 1);

        // Above the threshold the output level rises by 1/ratio dB per dB.
        for (float inDb : { -30.0f, -20.0f, -10.0f, 0.0f })
        {
            const float level = std::pow (10.0f, inDb / 20.0f);
            const float outDb = inDb + 20.0f * std::log10 (hard.getGainForLevel (level));
            // For an input of 0 dB this gives -20 + 20 / 4 = -15 dB, and for -10 dB it gives -17.5
            // dB.
            const float expected = inDb <= -20.0f ? inDb : -20.0f + (inDb + 20.0f) / 4.0f;
            EXPECT_NEAR (outDb, expected, 1e-3f) << inDb;
        }

        Compressor soft;
        // The knee width counts on both sides of the threshold, so 4 dB makes the knee run from
        // -24 to -16 dB.
        soft.prepare ({ -20.0f, 4.0f, 10.0f, 100.0f, true, 4.0f, 0.0f, false }, fs, 1);
        const auto gainAt = [&] (float db) { return soft.getGainForLevel (std::pow (10.0f, db / 20.0f)); };

        EXPECT_EQ (gainAt (-24.5f), 1.0f);
        // Above the knee the soft curve joins the hard one: -10 dB becomes -17.5 dB, a gain of
        // -7.5 dB.
        EXPECT_NEAR (20.0f * std::log10 (gainAt (-10.0f)), -7.5f, 1e-3f);
        // Continuous at the knee's edges, monotonic through it.
        EXPECT_NEAR (gainAt (-23.999f), 1.0f, 1e-3f);
        EXPECT_NEAR (gainAt (-16.0001f), gainAt (-15.9999f), 1e-4f);
        float previous = 1.0f;
        // Steps of 0.5 dB are exact in binary, so the loop does reach the upper edge at -16 dB.
        for (float db = -24.0f; db <= -16.0f; db += 0.5f)
        {
            EXPECT_LE (gainAt (db), previous + 1e-6f);
            previous = gainAt (db);
        }
    }

    TEST (Compressor, MakeupRatioOneAndLinkedChannels)
    {
        Compressor c;
        c.prepare ({ -20.0f, 4.0f, 10.0f, 150.0f, true, 4.0f, 0.0f, true }, fs, 2);
        // Full scale is 20 dB over the threshold and is reduced by 20 * (1 - 1/4) = 15 dB;
        // automatic makeup gives back half of that.
        EXPECT_FLOAT_EQ (c.getMakeupDb(), 7.5f);

        Compressor unity;
        // At a ratio of 1 the reduction is 30 * (1 - 1/1) = 0 dB, so there is no makeup either,
        // and a signal far above the threshold must pass unchanged.
        unity.prepare ({ -30.0f, 1.0f, 0.0f, 10.0f, false, 4.0f, 0.0f, true }, fs, 1);
        EXPECT_FLOAT_EQ (unity.getMakeupDb(), 0.0f);
        juce::AudioBuffer<float> loud (1, 64);
        for (int i = 0; i < 64; ++i)
            loud.setSample (0, i, (i % 2) ? 0.9f : -0.9f);
        unity.process (loud, 64);
        for (int i = 0; i < 64; ++i)
            EXPECT_FLOAT_EQ (std::abs (loud.getSample (0, i)), 0.9f);

        // Instant attack on the loud left channel: both channels get the same gain.
        Compressor linked;
        linked.prepare ({ -20.0f, 4.0f, 0.0f, 150.0f, false, 4.0f, 0.0f, false }, fs, 2);
        juce::AudioBuffer<float> stereo (2, 16);
        for (int i = 0; i < 16; ++i)
        {
            stereo.setSample (0, i, 1.0f);
            // 0.01 is -40 dB, well below the threshold. On its own this channel would not be
            // compressed, so its lower level can only come from the link.
            stereo.setSample (1, i, 0.01f);
        }
        linked.process (stereo, 16);
        // The gain is 10^(-0.75), about 0.178. With an attack of 0 it applies from the very first
        // sample.
        const float expectedGain = std::pow (10.0f, -15.0f / 20.0f);  // 20 dB over, 4:1
        EXPECT_NEAR (stereo.getSample (0, 0), expectedGain, 1e-4f);
        EXPECT_NEAR (stereo.getSample (1, 0), 0.01f * expectedGain, 1e-6f);
    }

    TEST (Compressor, AttackTimeSetsTheEnvelopeRise)
    {
        // The coefficient 1 - 2^(-2/n) makes the envelope reach 75 % of a step in n samples.
        Compressor c;
        // 10 ms at 1000 Hz makes n = 10. The coefficient is then 1 - 2^(-0.2), about 0.129, and
        // after 10 samples 2^(-2) = 0.25 of the step is missing.
        c.prepare ({ -60.0f, 2.0f, 10.0f, 100.0f, false, 4.0f, 0.0f, false }, 1000.0, 1);
        juce::AudioBuffer<float> step (1, 10);
        step.clear();
        for (int i = 0; i < 10; ++i)
            step.setSample (0, i, 1.0f);
        c.process (step, 10);
        // After 10 samples the envelope is 0.75; the gain is (0.75 / 0.001)^(-1/2).
        EXPECT_NEAR (step.getSample (0, 9), std::pow (0.75f / 0.001f, -0.5f), 1e-4f);
    }

    //==============================================================================
    TEST (Reverb, CombLengthsFollowTheRate)
    {
        Reverb r;
        r.prepare ({}, 48000.0, 2);
        ASSERT_EQ (r.getTanks().size(), 2u);
        // The first comb has 1116 samples at 44.1 kHz, and 1116 * 48000 / 44100 = 1214.7 rounds to
        // 1215. The second tank's comb is 23 longer, 1139, which becomes 1240.
        EXPECT_EQ (r.getTanks()[0].combs[0].buffer.size(), 1215u);
        EXPECT_EQ (r.getTanks()[1].combs[0].buffer.size(), 1240u);
        EXPECT_EQ (r.getTanks()[0].allpasses[3].buffer.size(), 245u);

        Reverb cd;
        cd.prepare ({}, 44100.0, 1);
        EXPECT_EQ (cd.getTanks()[0].combs[7].buffer.size(), 1617u);
    }

    TEST (Reverb, DryOnlyIsIdentityAndWetOnlyIsDelayed)
    {
        juce::AudioBuffer<float> impulse (2, 4096);
        impulse.clear();
        impulse.setSample (0, 0, 1.0f);
        impulse.setSample (1, 0, 1.0f);

        auto dry = impulse;
        Reverb r;
        // The last three values are wet, dry and width. With no wet signal the output must match
        // to the last bit.
        r.prepare ({ 0.5f, 0.5f, 0.0f, 1.0f, 1.0f }, 44100.0, 2);
        r.process (dry, 4096);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 4096; ++i)
                ASSERT_EQ (dry.getSample (c, i), impulse.getSample (c, i));

        auto wet = impulse;
        // The same object is prepared again, so anything the first run left in the delay lines
        // must be cleared. A leftover echo would sound in the 1116 frames expected to be silent
        // below.
        r.prepare ({ 0.5f, 0.5f, 1.0f, 0.0f, 1.0f }, 44100.0, 2);
        r.process (wet, 4096);
        // Nothing comes out before the shortest comb has delayed the input.
        EXPECT_EQ (wet.getMagnitude (0, 0, 1116), 0.0f);
        EXPECT_GT (wet.getMagnitude (0, 1116, 4096 - 1116), 0.001f);
        // Full width: the tanks are detuned, so the channels differ.
        EXPECT_NE (wet.getSample (0, 1139), wet.getSample (1, 1139));
    }

    TEST (Reverb, WidthMixesTheOppositeTankOnlyInStereo)
    {
        // At zero width both channels hear both tanks equally.
        juce::AudioBuffer<float> x (2, 3000);
        x.clear();
        x.setSample (0, 0, 1.0f);
        Reverb r;
        // The dry gain has to be zero here, because the impulse is in the left channel alone and
        // any dry share would make frame 0 differ.
        r.prepare ({ 0.5f, 0.5f, 1.0f, 0.0f, 0.0f }, 44100.0, 2);
        r.process (x, 3000);
        for (int i = 0; i < 3000; ++i)
            ASSERT_FLOAT_EQ (x.getSample (0, i), x.getSample (1, i));

        // Mono ignores width entirely.
        juce::AudioBuffer<float> a (1, 3000), b (1, 3000);
        a.clear();
        a.setSample (0, 0, 1.0f);
        b.makeCopyOf (a);
        Reverb ra, rb;
        ra.prepare ({ 0.5f, 0.5f, 0.3f, 1.0f, 0.0f }, 44100.0, 1);
        rb.prepare ({ 0.5f, 0.5f, 0.3f, 1.0f, 1.0f }, 44100.0, 1);
        ra.process (a, 3000);
        rb.process (b, 3000);
        // The widths are 0 and 1, yet the output must match exactly. Mono has no opposite tank, so
        // scaling the wet signal by the width would merely change its level.
        for (int i = 0; i < 3000; ++i)
            ASSERT_EQ (a.getSample (0, i), b.getSample (0, i));
    }
}
