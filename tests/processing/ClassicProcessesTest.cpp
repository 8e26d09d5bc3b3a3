/*
 * Checks the registry's list of built-in processes, then renders synthetic signals through
 * Rappify, Modulate, ReverseBoomerang, Panner, RMSNormalize, DeclipperProcess, HarmonicRotate and
 * AmplitudeFit. Inputs such as constant ones, palindromes and steady sines are chosen so that the
 * right output follows from simple arithmetic. Parameters left out of a params call take the
 * process's defaults, so several tests pin those defaults too. Processes that read the clipboard
 * get it through setImpulse, which has to come before the render.
 */
#include "processing/repair/Declipper.h"
#include "processing/ClassicProcesses.h"
#include "processing/ProcessRegistry.h"
#include "ProcessTestSupport.h"

#include <cmath>
#include <numbers>

namespace varn
{
    namespace
    {
        using test::params;

        // With the default tolerance of zero the samples must be equal in value. A failing ASSERT
        // ends this helper only, and the calling test carries on.
        void expectEqual (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, float tolerance = 0.0f)
        {
            ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
            ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
            for (int c = 0; c < a.getNumChannels(); ++c)
                for (int i = 0; i < a.getNumSamples(); ++i)
                    ASSERT_NEAR (a.getSample (c, i), b.getSample (c, i), tolerance) << c << " " << i;
        }
    }

    TEST (ClassicProcesses, RegistryHoldsEveryProcessInMenuOrder)
    {
        const auto registry = ProcessRegistry::createWithBuiltIns();
        const auto& all = registry.getDescriptions();
        // The order matters as well as the presence: entry i of the registry must carry ids[i].
        // Inserting a process among these 21 shifts the later ones and fails the test, while
        // adding one after them does not.
        const char* ids[] = { "GAIN", "GAEN", "NORM", "FAIN", "FAOU", "INVT", "SWAP", "REVS", "RDCO",
                              "EQUA", "COMP", "VERB", "LUFS",
                              "RAPY", "HROT", "MODU", "AMPF", "DCLP", "NRMS", "BOOM", "PANR" };
        // This has to be an ASSERT, because the loop below indexes the descriptions up to the size
        // of ids.
        ASSERT_GE (all.size(), std::size (ids));
        for (size_t i = 0; i < std::size (ids); ++i)
        {
            EXPECT_EQ (all[i].id, ids[i]) << i;
            EXPECT_TRUE (all[i].inScripts) << ids[i];
            EXPECT_FALSE (all[i].changesLength) << ids[i];
        }

        EXPECT_EQ (registry.create ("DCLP")->getInfo().presets.size(), 3u);
        EXPECT_EQ (registry.create ("MODU")->getInfo().presets[1].name, "Ring modulator (440 Hz)");
        EXPECT_EQ (registry.create ("AMPF")->getInfo().category, "Gain");
    }

    TEST (Rappify, AmountMixesTheProductWithThePreviousSample)
    {
        // 20000 frames cross the 8192-frame blocks: the previous sample carries.
        const auto input = test::noise (2, 20000, 4);
        // An amount of zero must pass the input through without any rounding, hence the comparison
        // without a tolerance.
        Rappify none;
        expectEqual (test::renderAll (none, test::makeList (input), params ({ { "amount", 0 } })), input);

        Rappify full;
        const auto out = test::renderAll (full, test::makeList (input), params ({ { "amount", 100 } }));
        for (int c = 0; c < 2; ++c)
        {
            // The first frame has no predecessor and is multiplied by zero.
            EXPECT_EQ (out.getSample (c, 0), 0.0f);
            // Frame 8192 opens the second block and needs frame 8191 from the first. If the
            // previous sample were reset per block, this frame would come out as zero.
            for (int i : { 1, 8191, 8192, 8193, 19999 })
                EXPECT_FLOAT_EQ (out.getSample (c, i), input.getSample (c, i) * input.getSample (c, i - 1));
        }
    }

    TEST (Modulate, ToneAndClipboardModulators)
    {
        const double rate = 48000.0;
        // With an input of constant ones, the output is the modulating gain itself.
        const auto ones = test::makeBuffer (2, 10000, [] (int, int) { return 1.0; });

        Modulate tremolo;
        const auto t = test::renderAll (tremolo, test::makeList (ones, rate), params ({ { "source", 1 }, { "frequency", 6 }, { "amount", 50 } }));
        // At 50 % the gain is half dry and half sine. Frame 1000 is 6 * 1000 / 48000 = 0.125 of a
        // cycle, so the expected value is 0.5 + 0.5 * 0.7071, about 0.854.
        for (int i : { 0, 1000, 9999 })
            EXPECT_NEAR (t.getSample (1, i), 0.5 + 0.5 * std::sin (2.0 * std::numbers::pi * 6.0 * i / rate), 1e-6);

        // The clipboard chosen but empty: the sine is used.
        Modulate fallback;
        // The amount is left out here, so equality with the first render also holds the default
        // amount to 50.
        expectEqual (test::renderAll (fallback, test::makeList (ones, rate), params ({ { "source", 0 }, { "frequency", 6 } })), t);

        // A 100-frame stereo clipboard over 250 frames of 4 channels repeats and reuses its last channel.
        const auto clip = test::makeBuffer (2, 100, [] (int c, int i) { return (c + 1) * 0.001 * i; });
        const auto four = test::makeBuffer (4, 250, [] (int, int) { return 1.0; });
        Modulate ring;
        ring.setImpulse (test::makeList (clip, rate));
        const auto r = test::renderAll (ring, test::makeList (four, rate), params ({ { "source", 0 }, { "amount", 100 } }));
        // Frame 100 wraps to clipboard frame 0 and frame 249 to frame 49. Channels 2 and 3 both
        // take clipboard channel 1, so frame 249 reads 0.049 on channel 0 and 0.098 on the others.
        for (int c = 0; c < 4; ++c)
            for (int i : { 0, 99, 100, 249 })
                EXPECT_FLOAT_EQ (r.getSample (c, i), clip.getSample (std::min (c, 1), i % 100)) << c << " " << i;
    }

    TEST (ReverseBoomerang, MixesTheSelectionBackwards)
    {
        const auto input = test::noise (1, 70000, 9);  // two blocks
        ReverseBoomerang full;
        const auto reversed = test::renderAll (full, test::makeList (input), params ({ { "amount", 100 } }));
        // Output frame i comes from input frame 69999 - i. Output 4463 reads input 65536, the
        // first frame of the input's second block, while 65535 and 65536 lie on either side of the
        // output's own block edge.
        for (int i : { 0, 1, 4463, 65535, 65536, 69999 })
            EXPECT_EQ (reversed.getSample (0, i), input.getSample (0, 69999 - i));

        // Frame i equals frame 1000 - i, so forward and backward copies are identical and a mix
        // whose weights add up to one must return the input. The render uses the default amount.
        const auto palindrome = test::makeBuffer (1, 1001, [] (int, int i) { return std::abs (i - 500) * 0.001; });
        ReverseBoomerang half;
        expectEqual (test::renderAll (half, test::makeList (palindrome)), palindrome, 1e-7f);
    }

    TEST (Panner, PositionsAndStereoOnly)
    {
        const auto ones = test::makeBuffer (2, 1001, [] (int, int) { return 1.0; });
        Panner sweep;
        // The defaults sweep from left to right. With 1001 frames, frame 500 is exactly the
        // middle, where both gains are 1. At the ends one side reaches the square root of 2 and
        // the other falls to zero, so the sum of the squared gains is 2 at these three points.
        const auto s = test::renderAll (sweep, test::makeList (ones));
        EXPECT_NEAR (s.getSample (0, 0), std::sqrt (2.0), 1e-6);
        EXPECT_NEAR (s.getSample (1, 0), 0.0, 1e-6);
        EXPECT_NEAR (s.getSample (0, 500), 1.0, 1e-6);
        EXPECT_NEAR (s.getSample (1, 500), 1.0, 1e-6);
        EXPECT_NEAR (s.getSample (0, 1000), 0.0, 1e-6);
        EXPECT_NEAR (s.getSample (1, 1000), std::sqrt (2.0), 1e-6);

        // A centred position must leave the level alone under either setting of constant.
        for (double mode : { 0.0, 1.0 })
        {
            Panner centre;
            expectEqual (test::renderAll (centre, test::makeList (ones), params ({ { "from", 0 }, { "to", 0 }, { "constant", mode } })),
                         ones, 1e-6f);
        }

        Panner balance;
        // In this mode a position of 50 only lowers the opposite side: left falls to 0.5 while
        // right stays at 1, rather than rising above it.
        const auto b = test::renderAll (balance, test::makeList (ones), params ({ { "from", 50 }, { "to", 50 }, { "constant", 1 } }));
        EXPECT_FLOAT_EQ (b.getSample (0, 10), 0.5f);
        EXPECT_FLOAT_EQ (b.getSample (1, 10), 1.0f);

        Panner mono;
        // A non-empty text means the process refuses the source: one and six channels are refused,
        // two are accepted.
        EXPECT_FALSE (mono.getProblem (test::makeList (test::noise (1, 10))).isEmpty());
        EXPECT_FALSE (mono.getProblem (test::makeList (test::noise (6, 10))).isEmpty());
        EXPECT_TRUE (mono.getProblem (test::makeList (ones)).isEmpty());
    }

    TEST (RMSNormalize, SetsTheLevelAndHoldsPeaksAtTheCeiling)
    {
        const double rate = 48000.0;
        // A full-scale sine (-3.01 dB RMS) to -18 dB is scaled by the RMS difference, unlimited.
        const auto sine = test::makeBuffer (1, 48000, [] (int, int i) { return std::sin (2.0 * std::numbers::pi * 100.0 * i / 48000.0); });
        RMSNormalize nrms;
        const auto out = test::renderAll (nrms, test::makeList (sine, rate));
        const double rmsDb = 20.0 * std::log10 (sine.getRMSLevel (0, 0, 48000));
        // The default target is -18 dB. From -3.01 dB that is a change of about -14.99 dB, a gain
        // of roughly 0.178. Frame 120 is a quarter of the 480-frame period, so the crest is among
        // the checked points.
        const float gain = (float) std::pow (10.0, (-18.0 - rmsDb) / 20.0);
        for (int i : { 0, 120, 4000, 47999 })
            EXPECT_NEAR (out.getSample (0, i), sine.getSample (0, i) * gain, 1e-6);

        // A click in quiet noise, raised a lot: held at the ceiling, reached exactly at the click.
        auto quiet = test::makeBuffer (1, 48000, [] (int, int i) { return 0.001 * std::sin (i * 0.3); });
        // This one sample dominates the level: 1 / 48000 of mean square against 0.0000005 from the
        // sine, about -46.7 dB together. Reaching -20 dB takes a gain of about 21.6, which would
        // push the click far above the ceiling of 0.891.
        quiet.setSample (0, 20000, 1.0f);
        RMSNormalize limited;
        const auto held = test::renderAll (limited, test::makeList (quiet, rate), params ({ { "rms", -20 }, { "ceiling", -1 } }));
        const float ceiling = std::pow (10.0f, -1.0f / 20.0f);
        EXPECT_NEAR (held.getMagnitude (0, 0, 48000), ceiling, 1e-4f);
        EXPECT_NEAR (std::abs (held.getSample (0, 20000)), ceiling, 1e-4f);

        RMSNormalize silent;
        // Silence has no finite level in decibels, so a gain can't be derived from it. The output
        // has to stay at zero.
        const auto silence = test::renderAll (silent, EditList::silence (2, rate, 1000));
        EXPECT_EQ (silence.getMagnitude (0, 1000), 0.0f);
    }

    TEST (DeclipperProcess, RepairsAClippedSine)
    {
        const double rate = 48000.0;
        const auto clean = test::makeBuffer (1, 48000, [] (int, int i) { return 0.9 * std::sin (2.0 * std::numbers::pi * 441.0 * i / 48000.0); });
        auto clipped = clean;
        // The sine peaks at 0.9, so flattening it at 0.5 loses a good part of each crest.
        for (int i = 0; i < 48000; ++i)
            clipped.setSample (0, i, juce::jlimit (-0.5f, 0.5f, clean.getSample (0, i)));

        DeclipperProcess declip;
        const auto out = test::renderAll (declip, test::makeList (clipped, rate));
        // The clipped input doesn't exceed 0.5, so a peak above 0.7 shows that crests were
        // rebuilt. The first and last 1000 frames are left out, here and in the error sums below.
        EXPECT_GT (out.getMagnitude (0, 1000, 46000), 0.7f);

        // Squared error against the unclipped sine. The peak check alone would accept any louder
        // signal; this requires the repair to be nearer the original than the clipped input was.
        double before = 0, after = 0;
        for (int i = 1000; i < 47000; ++i)
        {
            before += std::pow (clipped.getSample (0, i) - clean.getSample (0, i), 2.0);
            after += std::pow (out.getSample (0, i) - clean.getSample (0, i), 2.0);
        }
        EXPECT_LT (after, before);
        EXPECT_LE (out.getMagnitude (0, 0, 48000), 0.9999f);  // the 0 dB ceiling
    }

    TEST (HarmonicRotate, NoShiftGivesTheInputBackAtEveryWindow)
    {
        const auto input = test::noise (2, 5000, 2);
        // Without a shift, taking the signal apart and putting it together again must cancel out
        // for the nine pairs of window and parts. The tolerance leaves room for float rounding.
        for (double window : { 0.0, 1.0, 2.0 })
            for (double parts : { 0.0, 1.0, 2.0 })
            {
                HarmonicRotate rotate;
                expectEqual (test::renderAll (rotate, test::makeList (input),
                                              params ({ { "amount", 0 }, { "parts", parts }, { "window", window } })),
                             input, 2e-5f);
            }

        HarmonicRotate one;
        // A single sample is far shorter than an analysis frame and must still come back as one
        // sample.
        EXPECT_EQ (test::renderAll (one, test::makeList (test::noise (1, 1))).getNumSamples(), 1);
    }

    TEST (HarmonicRotate, ShiftMovesASineDown)
    {
        // 512-point frames: bin width 93.75 Hz at 48 kHz. A shift of 10 % is 26 bins.
        const double rate = 48000.0;
        // The tone sits exactly on bin 40, 3750 Hz. Moving down by 26 bins puts it on bin 14, at
        // 1312.5 Hz.
        const double f = 93.75 * 40;
        const auto sine = test::makeBuffer (1, 9600, [&] (int, int i) { return 0.5 * std::sin (2.0 * std::numbers::pi * f * i / rate); });
        HarmonicRotate rotate;
        const auto out = test::renderAll (rotate, test::makeList (sine, rate), params ({ { "amount", 10 } }));
        ASSERT_EQ (out.getNumSamples(), 9600);

        // Correlates the output with a cosine and a sine at one frequency, so the phase of the
        // tone doesn't matter. Dividing by 3000, half of the 6000 frames summed, makes a steady
        // tone of amplitude 0.5 read about 0.5. The frames near both ends are left out.
        const auto energyAt = [&] (double frequency)
        {
            double re = 0, im = 0;
            for (int i = 2000; i < 8000; ++i)
            {
                re += out.getSample (0, i) * std::cos (2.0 * std::numbers::pi * frequency * i / rate);
                im += out.getSample (0, i) * std::sin (2.0 * std::numbers::pi * frequency * i / rate);
            }
            return std::hypot (re, im) / 3000.0;
        };
        EXPECT_GT (energyAt (93.75 * 14), 10.0 * energyAt (f));
    }

    TEST (AmplitudeFit, LevelsSmoothingAndSteadyFit)
    {
        // A radius of 1 averages a value with its neighbours, and at the ends only with those that
        // exist: (0 + 3) / 2 = 1.5, (0 + 3 + 6) / 3 = 3, and (6 + 9) / 2 = 7.5.
        EXPECT_EQ (AmplitudeFit::smooth ({ 0, 3, 6, 9 }, 1), (std::vector<float> { 1.5f, 3, 6, 7.5f }));
        EXPECT_TRUE (AmplitudeFit::smooth ({}, 3).empty());

        const auto halfLevels = AmplitudeFit::levels (EditList::silence (1, 8000.0, 40), 16, {}, 0.0);
        // 40 frames in steps of 16 give two full blocks and one of 8 frames, which gets a level
        // too. Silence reads as -120 dB rather than minus infinity.
        EXPECT_EQ (halfLevels.size(), 3u);
        EXPECT_NEAR (halfLevels[0], -120.0f, 1e-3f);

        // A sine at -10 dB RMS fitted to -20 dB: cut by 10 dB away from the edges.
        const double rate = 8000.0;
        const auto loud = test::makeBuffer (1, 16000, [] (int, int i) { return std::sqrt (2.0) * 0.316227766 * std::sin (i * 0.7); });
        AmplitudeFit fit;
        const auto out = test::renderAll (fit, test::makeList (loud, rate));
        // Compares levels over the middle 8000 frames, so the behaviour at the edges doesn't enter
        // the result. The default target is the -20 dB expected here.
        EXPECT_NEAR (20.0 * std::log10 (out.getRMSLevel (0, 4000, 8000) / loud.getRMSLevel (0, 4000, 8000)), -10.0, 0.1);

        // A pause at -70 dB is left alone (below the -50 dB floor, never boosted).
        const auto pause = test::makeBuffer (1, 16000, [] (int, int i) { return std::sqrt (2.0) * 0.000316227766 * std::sin (i * 0.7); });
        AmplitudeFit floorFit;
        // The peaks are about 0.00045, so with this tolerance even a gain change of 0.0001 dB
        // would fail.
        expectEqual (test::renderAll (floorFit, test::makeList (pause, rate)), pause, 1e-9f);

        // Following the clipboard with nothing on it fails without writing.
        AmplitudeFit follow;
        test::Scratch scratch;
        juce::String error;
        EXPECT_FALSE (renderProcess (follow, params ({ { "target", 1 } }), test::makeList (loud, rate), { 0, 16000 },
                                     scratch.space, {}, error).has_value());
    }

    TEST (AmplitudeFit, FollowingIgnoresTheClipboardsOverallLevel)
    {
        const double rate = 8000.0;
        const auto input = test::noise (1, 16000, 3);
        // The level steps up fourfold, about 12 dB, halfway through. That shape is what both
        // renders should follow, whatever the overall loudness.
        const auto contour = test::makeBuffer (1, 8000, [] (int, int i) { return (i < 4000 ? 0.1 : 0.4) * std::sin (i * 0.9); });
        auto louder = contour;
        louder.applyGain (2.0f);

        AmplitudeFit a, b;
        a.setImpulse (test::makeList (contour, rate));
        b.setImpulse (test::makeList (louder, rate));
        const auto p = params ({ { "target", 1 }, { "window", 50 }, { "boost", 24 }, { "cut", 40 } });
        // The two clipboards differ by 6 dB throughout. If their absolute level mattered, the
        // outputs would differ by far more than this tolerance.
        expectEqual (test::renderAll (a, test::makeList (input, rate), p), test::renderAll (b, test::makeList (input, rate), p), 1e-5f);
    }
}
