/*
 * Checks the Kelvane compressor in two ways: its static functions (ratio text, gain computer, gain
 * compensation, block length) against worked values, and whole engines by streaming noise or sines
 * through them. An engine test processes a buffer in place, then compares it with the input
 * delayed by three blocks, measures a tone in it, or reads the band meters. A block is 512 samples
 * at 44.1 and 48 kHz, hence the 1536 that recurs. Several tests keep the signal below the
 * thresholds, which leaves only gains that are known beforehand.
 */
#include "effects/Kelvane.h"

#include "SignalTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace varn
{
    namespace
    {
        using namespace test;

        juce::AudioBuffer<float> noise (int channels, int frames, double levelDb)  { return whiteNoise (channels, frames, levelDb, 3); }
        juce::AudioBuffer<float> sine (double frequency, double rate, float amplitude, int frames, int channels = 1)
        {
            return tones (channels, frames, rate, { { frequency, amplitude } });
        }

        // In host-sized blocks that do not line up with the engine's own.
        void run (Kelvane& engine, juce::AudioBuffer<float>& buffer)  { streamThrough (engine, buffer, 300); }

        // How far the output strays from the input times a gain, delayed: silence first, then the input.
        float delayedError (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int delay,
                            float gain = 1.0f)
        {
            // Scaling the input first lets one comparison cover gain and delay together: an error
            // in either shows up as a difference.
            auto scaled = input;
            scaled.applyGain (gain);
            return std::max (output.getMagnitude (0, delay), maxDelayedDifference (output, scaled, delay));
        }

        Kelvane::Settings threeBands (double g1, double g2, double g3)
        {
            // The default thresholds are 0 dB, so for quiet signals these make-up gains are all
            // that the bands apply.
            auto s = Kelvane::Settings::getDefault (3);
            s.bands[0].gain = g1;
            s.bands[1].gain = g2;
            s.bands[2].gain = g3;
            return s;
        }
    }

    TEST (Kelvane, RatiosAreWrittenAndReadAsTheyAreShown)
    {
        struct Written { double ratio; const char* text; };
        // From 1 up a ratio is written x:1, below 1 as 1:y with y = 1 / ratio, so 0.05 reads 1:20.
        // Decimals shrink as the number grows: two for 1.05, one for 4.0, none for 20. Zero and
        // negative ratios read 1:1.
        const Written written[] = {
            { 4.0, "4.0:1" }, { 0.5, "1:2.0" }, { 20.0, "20:1" }, { 1.05, "1.05:1" }, { 0.0, "1:1" },
            { -3.0, "1:1" }, { 1.0, "1.00:1" }, { 0.05, "1:20" }, { 2.5, "2.5:1" },
        };
        for (const auto& w : written)
            EXPECT_EQ (Kelvane::formatRatio (w.ratio), w.text) << w.ratio;

        struct Read { const char* text; std::optional<double> ratio; };
        // Positive numbers are held between 0.05 and 50, so 100 becomes 50 and 0.01 becomes 0.05.
        // Zero, negative numbers, a zero after the colon and other text give no value at all
        // rather than the nearest limit.
        const Read read[] = {
            { "4:1", 4.0 }, { "  1 : 2  ", 0.5 }, { "100", 50.0 }, { "0.01", 0.05 }, { "2.5", 2.5 },
            { "+3", 3.0 }, { "-4", std::nullopt }, { "abc", std::nullopt }, { "4:0", std::nullopt },
            { "", std::nullopt }, { ":", std::nullopt }, { "4:x", std::nullopt }, { "0", std::nullopt },
        };
        for (const auto& r : read)
        {
            const auto parsed = Kelvane::parseRatio (r.text);
            // Stops the test on a mismatch, so both optionals hold a value wherever they are
            // compared below.
            ASSERT_EQ (parsed.has_value(), r.ratio.has_value()) << "'" << r.text << "'";
            // The braces keep the if and else inside the macro apart from this if.
            if (parsed)
            {
                EXPECT_DOUBLE_EQ (*parsed, *r.ratio) << r.text;
            }
        }
    }

    TEST (Kelvane, TheGainComputerFollowsItsKneeAndLimits)
    {
        // The values fill Band's members by position, so reordering those members can change this
        // test without a compile error. The threshold is -20 dB and the most compression 12 dB.
        const Kelvane::Band band { -20.0, 4.0, 12.0, 0.0, 30.0, 200.0, 0.5, false, false };
        struct Case { double ratio, level, expected; };
        // Above the knee the change is (level + 20) × (1 / ratio - 1): at -10 dB and ratio 4, 10 ×
        // -0.75 = -7.5 dB. At 0 dB that would be -15, held at -12. Ratio 0.5 makes the factor +1,
        // so -14 dB is lifted by 6 dB, and the 20 dB due at 0 dB is held at 12.
        const Case cases[] = {
            { 4.0, -21.0, 0.0 },
            { 4.0, -20.5, 0.0 },      // the knee's foot
            { 4.0, -20.0, -0.09375 }, // inside the knee: 0.5² × (1/4 − 1) / 2
            { 4.0, -19.5, -0.375 },   // the knee's top meets the line
            { 4.0, -10.0, -7.5 },
            { 4.0, 0.0, -12.0 },      // held at the maximum compression
            { 0.5, -14.0, 6.0 },      // below 1 the ratio expands upwards
            { 0.5, 0.0, 12.0 },
        };
        for (const auto& c : cases)
        {
            auto b = band;
            b.ratio = c.ratio;
            EXPECT_NEAR (Kelvane::getCompressionDb (b, c.level), c.expected, 1.0e-12) << c.ratio << " at " << c.level;
        }

        // Gain compensation: one band from its threshold and ratio; several from the levels.
        auto s = Kelvane::Settings::getDefault (1);
        s.bands[0] = band;
        // Half of the 20 × (1 - 1/4) = 15 dB that the line gives at 0 dB. The 12 dB limit plays no
        // part in it; with the limit the result would be 6.
        EXPECT_DOUBLE_EQ (Kelvane::getAutoGainDb (s, {}), 7.5);
        auto three = threeBands (0.0, 3.0, 0.0);
        for (auto& b : three.bands)
        {
            b.threshold = -20.0;
            b.ratio = 2.0;
        }
        // Band 1 at -30 dB (under its threshold), band 2 at -10 (made -15, plus 3 dB), band 3 at -50.
        const double in = std::pow (10.0, -3.0) + std::pow (10.0, -1.0) + std::pow (10.0, -5.0);
        // Powers are summed, not decibels. Band 2 leaves at -12 dB and the others as they came, so
        // the sums are 0.10101 and 0.06411, and the gain to give back is about 1.97 dB.
        const double out = std::pow (10.0, -3.0) + std::pow (10.0, -1.2) + std::pow (10.0, -5.0);
        EXPECT_NEAR (Kelvane::getAutoGainDb (three, { -30.0, -10.0, -50.0, 0.0, 0.0 }),
                     10.0 * std::log10 (in) - 10.0 * std::log10 (out), 1.0e-9);
    }

    TEST (Kelvane, BlocksAreAboutAnEightySeventhOfASecond)
    {
        // The lengths are powers of two: 44100 / 512 makes 86.1 blocks a second, and 48000 Hz
        // keeps the same length and so makes 93.75.
        const std::pair<double, int> cases[] = {
            { 22050.0, 256 }, { 44100.0, 512 }, { 48000.0, 512 }, { 88200.0, 1024 },
            { 96000.0, 1024 }, { 176400.0, 2048 }, { 192000.0, 2048 },
        };
        for (const auto& [rate, length] : cases)
            EXPECT_EQ (Kelvane::getBlockLength (rate), length) << rate;

        Kelvane engine;
        engine.prepare (44100.0, 2);
        // Three blocks, 3 × 512. Preparing the same engine again at 96 kHz must replace this with
        // 3 × 1024.
        EXPECT_EQ (engine.getLatencySamples(), 1536);
        engine.prepare (96000.0, 2);
        EXPECT_EQ (engine.getLatencySamples(), 3072);
    }

    TEST (Kelvane, CrossoversAreKeptInOrderAndBelowTheirLimits)
    {
        struct Case
        {
            int bands;
            std::array<double, 4> given, kept;
        };
        // At 44.1 kHz the last of several crossovers is held to 0.225 × 44100 = 9922.5 Hz and the
        // first of two to half that, 4961.25. One given below its neighbour moves up to 1.05 times
        // it, so 90 after 100 becomes 105. The lowest allowed is 20 Hz.
        const Case cases[] = {
            { 3, { 100.0, 90.0 }, { 100.0, 105.0 } },
            { 3, { 8000.0, 9000.0 }, { 4961.25, 9000.0 } },
            { 3, { 100.0, 12000.0 }, { 100.0, 9922.5 } },
            { 3, { 5.0, 3000.0 }, { 20.0, 3000.0 } },
            { 5, { 250.0, 1000.0, 4000.0, 10000.0 }, { 250.0, 1000.0, 4000.0, 9922.5 } },
            { 2, { 6000.0 }, { 6000.0 } },
        };
        for (const auto& c : cases)
        {
            Kelvane engine;
            engine.prepare (44100.0, 1);
            auto s = Kelvane::Settings::getDefault (c.bands);
            s.crossovers = c.given;
            engine.setSettings (s);
            // There is one crossover fewer than there are bands; entries past that are not
            // compared.
            for (int i = 0; i < c.bands - 1; ++i)
                EXPECT_DOUBLE_EQ (engine.getSettings().crossovers[(size_t) i], c.kept[(size_t) i]) << c.bands << " bands, " << i;
        }
    }

    TEST (Kelvane, AtUnityGainTheOutputIsTheInputThreeBlocksLate)
    {
        for (const int bands : { 1, 3, 5 })
        {
            Kelvane engine;
            engine.setSettings (Kelvane::Settings::getDefault (bands)); // thresholds 0 dB, far above the signal
            engine.prepare (44100.0, 2);
            const auto input = noise (2, 20000, -25.0);
            auto output = input;
            run (engine, output);
            // With three or five bands this holds only if the bands add up to the plain input
            // again.
            EXPECT_LT (delayedError (input, output, 1536), 1.0e-5f) << bands << " bands";
        }

        // Channels beyond those prepared pass unchanged and undelayed.
        Kelvane engine;
        engine.prepare (48000.0, 1);
        const auto input = noise (3, 5000, -25.0);
        auto output = input;
        run (engine, output);
        // Compared exactly, since these samples must not be touched. ASSERT stops at the first
        // difference instead of reporting thousands.
        for (int c = 1; c < 3; ++c)
            for (int i = 0; i < 5000; ++i)
                ASSERT_EQ (output.getSample (c, i), input.getSample (c, i));
    }

    TEST (Kelvane, GainCompensationOfOneBandLiftsByHalfTheCompressionAtZeroDecibels)
    {
        auto s = Kelvane::Settings::getDefault (1);
        s.bands[0].threshold = -20.0;
        s.bands[0].ratio = 4.0;
        s.autoGain = true;
        // The 7.5 dB of compensation less 1.5 dB leaves 6 dB, a factor of 1.995.
        s.outputGain = -1.5;

        Kelvane engine;
        engine.setSettings (s);
        engine.prepare (48000.0, 1);
        const auto input = noise (1, 12000, -45.0); // far below the threshold: no compression
        auto output = input;
        run (engine, output);
        EXPECT_LT (delayedError (input, output, 1536, (float) std::pow (10.0, 6.0 / 20.0)), 1.0e-5f);
    }

    TEST (Kelvane, ACompressedSineSettlesAtTheGainComputersChange)
    {
        constexpr double rate = 48000.0;
        auto s = Kelvane::Settings::getDefault (1);
        s.bands[0].threshold = -20.0;
        s.bands[0].ratio = 4.0;

        Kelvane engine;
        engine.setSettings (s);
        engine.prepare (rate, 1);

        // A sine's mean square is half its squared amplitude, which makes this about 0.317. The
        // level is 7 dB over the threshold, and 7 × (1/4 - 1) = -5.25 dB.
        const auto amplitude = (float) std::sqrt (2.0 * std::pow (10.0, -13.0 / 10.0)); // mean square -13 dB
        auto buffer = sine (1000.0, rate, amplitude, 96000);
        run (engine, buffer);

        EXPECT_NEAR (engine.bandGains[0].load(), -5.25, 0.3);
        EXPECT_NEAR (engine.bandLevels[0].load(), -13.0, 0.3);
        // The last half second of two is measured, 500 whole cycles, which leaves 1.5 s for the
        // gain to settle.
        const double outputDb = toDb (toneAmplitude (buffer.getReadPointer (0, 72000), 24000, 1000.0, rate) / amplitude);
        EXPECT_NEAR (outputDb, -5.25, 0.3);
    }

    TEST (Kelvane, TheFilterHeardIsTheResponseDrawn)
    {
        // Sines on the design's bins, far below the thresholds: the band gains are the make-ups.
        constexpr double rate = 44100.0;
        const auto s = threeBands (6.0, -6.0, 3.0);
        // getResponseDb() takes the band gains from its caller, so the make-ups are repeated here.
        // The last two entries stand for bands that three-band settings do not use.
        const std::array<double, 5> gains { 6.0, -6.0, 3.0, 0.0, 0.0 };

        for (const int bin : { 2, 8, 12, 20, 41, 60, 81, 100, 150, 300, 480 })
        {
            // At these frequencies 1024 samples hold a whole number of cycles; bin 12, for
            // example, is 516.8 Hz. The 20 × 512 samples measured below hold ten times as many, so
            // no partial cycle upsets the reading.
            const double frequency = bin * rate / 1024.0;
            // A new engine for each frequency, so that nothing of the previous sine is left in it.
            Kelvane engine;
            engine.setSettings (s);
            engine.prepare (rate, 1);
            auto buffer = sine (frequency, rate, 0.05f, 30 * 512);
            run (engine, buffer);

            // The first ten blocks are left out: three of latency, the rest for settling.
            const double measured = toDb (toneAmplitude (buffer.getReadPointer (0, 10 * 512), 20 * 512, frequency, rate) / 0.05);
            EXPECT_NEAR (measured, engine.getResponseDb (frequency, gains), 0.05) << frequency << " Hz";
        }

        // The cores hold the band gains; the crossover frequency lies halfway in the crossfade.
        Kelvane engine;
        engine.setSettings (s);
        engine.prepare (rate, 1);
        EXPECT_DOUBLE_EQ (engine.getResponseDb (0.0, gains), 6.0);
        EXPECT_DOUBLE_EQ (engine.getResponseDb (1750.0, gains), -6.0); // between 500 and 3000 Hz
        EXPECT_DOUBLE_EQ (engine.getResponseDb (15000.0, gains), 3.0);
        // Only bounded by the gains of the two bands that meet here, so the test does not fix the
        // exact shape of the crossfade.
        const double atCrossover = engine.getResponseDb (500.0, gains);
        EXPECT_GT (atCrossover, -6.0);
        EXPECT_LT (atCrossover, 6.0);
    }

    TEST (Kelvane, SoloingABandMutesTheOthers)
    {
        auto s = Kelvane::Settings::getDefault (3);
        s.bands[1].solo = true;
        s.bands[1].gain = 2.0;

        Kelvane engine;
        engine.setSettings (s);
        engine.prepare (44100.0, 2);
        auto buffer = noise (2, 4096, -30.0);
        run (engine, buffer);

        // A muted band reads -200 dB instead of minus infinity, and the same figure goes into
        // getResponseDb() below.
        EXPECT_EQ (engine.bandGains[0].load(), -200.0f);
        EXPECT_EQ (engine.bandGains[1].load(), 2.0f);
        EXPECT_EQ (engine.bandGains[2].load(), -200.0f);

        const std::array<double, 5> gains { -200.0, 2.0, -200.0, 0.0, 0.0 };
        EXPECT_EQ (engine.getResponseDb (20.0, gains), -200.0);
        EXPECT_EQ (engine.getResponseDb (1750.0, gains), 2.0);
        EXPECT_EQ (engine.getResponseDb (18000.0, gains), -200.0);

        // After a reset the meters read as at rest.
        engine.reset();
        EXPECT_EQ (engine.bandLevels[0].load(), -90.0f);
        EXPECT_EQ (engine.bandGains[2].load(), 0.0f);
    }

    TEST (Kelvane, SoftClipHoldsTheCeilingAndOffItPassesUnlimited)
    {
        constexpr double rate = 44100.0;
        for (const bool clip : { true, false })
        {
            auto s = Kelvane::Settings::getDefault (1);
            s.softClip = clip;
            s.ceiling = -6.0;

            Kelvane engine;
            engine.setSettings (s);
            engine.prepare (rate, 2);
            // A full-scale sine has a mean square of -3 dB, under the default threshold of 0 dB,
            // so the band does not compress and the clipper alone decides the peak.
            const auto input = sine (441.0, rate, 1.0f, 44100, 2);
            auto output = input;
            run (engine, output);

            const float peak = output.getMagnitude (0, 44100);
            if (clip)
            {
                // -6 dB is 10^(-6/20) = 0.50119. The lower bound below shows that peaks still come
                // close to the ceiling and are not simply turned down; its 4100 samples hold 41
                // cycles of 100.
                EXPECT_LE (peak, 0.5012f);
                EXPECT_GT (output.getMagnitude (0, 40000, 4100), 0.49f);
            }
            else
            {
                // The ceiling is still set to -6 dB here but must have no effect, so the
                // full-scale sine comes out whole.
                EXPECT_LT (delayedError (input, output, 1536), 1.0e-5f);
            }
        }
    }
}
