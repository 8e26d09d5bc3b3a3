/*
 * Checks tone rendering, channel and length conversion and the AudioTools operations on signals
 * whose results can be worked out by hand. Sources are built as buffers, wrapped as edit lists and
 * passed in, with scratch space for the functions that write audio. Results come back as
 * optionals, empty on refusal or cancelling, and rendered audio is read sample by sample through
 * readAll. Where a function takes an error string its message is compared too, so a change of
 * wording has to be made here as well.
 */
#include "processing/AudioTools.h"
#include "processing/ToneSpec.h"
#include "ProcessTestSupport.h"

#include <cmath>
#include <numbers>

namespace varn
{
    TEST (ToneSpec, DescribesTheSignal)
    {
        // 1000 and 1500 Hz are written in kHz, the lower ones in Hz. The two noises leave the
        // frequency out, even when one is given, as for pink noise here.
        struct Case { int wave; double frequency, level; const char* text; };
        for (auto c : { Case { ToneSpec::sine, 1000, -20, "1 kHz sine tone at -20 dB" },
                        Case { ToneSpec::square, 1500, -6, "1.50 kHz square tone at -6 dB" },
                        Case { ToneSpec::triangle, 440, -18, "440 Hz triangle tone at -18 dB" },
                        Case { ToneSpec::sawtooth, 27.5, -3.5, "27.5 Hz sawtooth tone at -3.5 dB" },
                        Case { ToneSpec::pinkNoise, 1000, -12.5, "Pink Noise at -12.5 dB" },
                        Case { ToneSpec::whiteNoise, 0, -20, "White Noise at -20 dB" } })
            EXPECT_EQ ((ToneSpec { c.wave, c.frequency, c.level }.describe()), c.text);

        // Fixes the order of the list as well as the names.
        EXPECT_EQ (ToneSpec::getWaveNames().joinIntoString (","), "Sine,Square,Sawtooth,Triangle,White Noise,Pink Noise");
    }

    TEST (RenderTone, WavesLevelsAndEdges)
    {
        test::Scratch scratch;
        const double rate = 48000.0;

        // A 1 kHz sine at -6 dB: the level, the frequency and the 5 ms (240-frame) fades.
        const auto sine = renderTone ({ ToneSpec::sine, 1000.0, -6.0 }, 2, rate, 4800, scratch.space);
        ASSERT_TRUE (sine.has_value());
        const auto s = test::readAll (*sine);
        const float amplitude = std::pow (10.0f, -6.0f / 20.0f);
        EXPECT_EQ (s.getSample (0, 0), 0.0f);
        // These frames lie between the fades, the second of which starts at about 4560. A period
        // is 48 frames, so frame 300 is 6.25 periods in and sits on the peak, about 0.501.
        for (int i : { 240, 300, 1000, 4000 })
        {
            EXPECT_NEAR (s.getSample (0, i), amplitude * std::sin (2.0 * std::numbers::pi * i / 48.0), 1e-5) << i;
            EXPECT_EQ (s.getSample (1, i), s.getSample (0, i));
        }
        EXPECT_LT (std::abs (s.getSample (0, 4799)), 1e-3f);

        // Four frames: a 2-frame ramp gives gains 0, 0.5, 0.5, 0.
        const auto tiny = test::readAll (*renderTone ({ ToneSpec::square, 10.0, 0.0 }, 1, rate, 4, scratch.space));
        // Half a period at 10 Hz is 2400 frames, so the square stays at 1 and the samples show the
        // fade gains themselves. The usual 240 frames shrink to half the length.
        EXPECT_EQ (tiny.getSample (0, 0), 0.0f);
        EXPECT_FLOAT_EQ (tiny.getSample (0, 1), 0.5f);
        EXPECT_FLOAT_EQ (tiny.getSample (0, 2), 0.5f);
        EXPECT_EQ (tiny.getSample (0, 3), 0.0f);

        // Above 0 dB is 0 dB; -110 dB is silence; the frequency is limited to 0.49 x the rate.
        const auto loud = test::readAll (*renderTone ({ ToneSpec::square, 100.0, 6.0 }, 1, rate, 2000, scratch.space));
        EXPECT_FLOAT_EQ (loud.getMagnitude (0, 0, 2000), 1.0f);
        EXPECT_EQ (test::readAll (*renderTone ({ ToneSpec::sine, 100.0, -110.0 }, 1, rate, 2000, scratch.space)).getMagnitude (0, 0, 2000), 0.0f);
        const auto high = test::readAll (*renderTone ({ ToneSpec::sawtooth, 30000.0, 0.0 }, 1, 44100.0, 1000, scratch.space));
        // 30000 Hz becomes 0.49 x 44100 = 21609 Hz. Frame 501 is then 245.49 periods in, which
        // gives 2 x 0.49 - 1 = -0.02, and it lies clear of both fades.
        EXPECT_NEAR (high.getSample (0, 501), 2.0 * std::fmod (501 * 0.49, 1.0) - 1.0, 1e-4);

        EXPECT_FALSE (renderTone ({}, 0, rate, 100, scratch.space).has_value());
        EXPECT_FALSE (renderTone ({}, 1, rate, 0, scratch.space).has_value());
        EXPECT_FALSE (renderTone ({}, 1, 0.0, 100, scratch.space).has_value());
    }

    TEST (RenderTone, NoiseIsReproducibleAndDiffersPerChannel)
    {
        test::Scratch scratch;
        for (int wave : { (int) ToneSpec::whiteNoise, (int) ToneSpec::pinkNoise })
        {
            // Two renders of the same spec must match sample for sample, so the noise may not
            // depend on a clock or on what was rendered before.
            const auto a = test::readAll (*renderTone ({ wave, 0, -10.0 }, 2, 44100.0, 70000, scratch.space));
            const auto b = test::readAll (*renderTone ({ wave, 0, -10.0 }, 2, 44100.0, 70000, scratch.space));
            int differing = 0;
            for (int i = 0; i < 70000; ++i)
            {
                ASSERT_EQ (a.getSample (0, i), b.getSample (0, i));
                ASSERT_EQ (a.getSample (1, i), b.getSample (1, i));
                // Adds 1 for a frame whose channels differ. Up to 999 equal frames are let
                // through, since two channels can meet by chance or where a fade is at zero.
                differing += a.getSample (0, i) != a.getSample (1, i);
            }
            EXPECT_GT (differing, 69000);
            // 10^(-0.5), about 0.316, is -10 dB: the level bounds the peaks of the noise, not its
            // RMS. The RMS check below keeps silence from passing.
            EXPECT_LE (a.getMagnitude (0, 70000), std::pow (10.0f, -0.5f));
            EXPECT_GT (a.getRMSLevel (0, 0, 70000), 0.02f);
        }
    }

    //==============================================================================
    TEST (AudioTools, FindPeak)
    {
        auto b = test::makeBuffer (2, 70000, [] (int c, int i) { return c == 0 ? 0.1 * std::sin (i * 0.01) : 0.0; });
        b.setSample (0, 66000, -0.8f);
        b.setSample (1, 30, 0.8f);   // same magnitude, earlier, in channel 1
        const auto list = test::makeList (b);

        // The range reaches past both ends and is cut to the audio, 0 to 70000. Peaks compare by
        // magnitude, and the tie goes to the earlier frame although it is in the later channel.
        const auto peak = AudioTools::findPeak (list, { -10, 100000 }, {});
        ASSERT_TRUE (peak.has_value());
        EXPECT_EQ (peak->samplePosition, 30);
        EXPECT_EQ (peak->channel, 1);
        EXPECT_EQ (peak->sampleValue, 0.8f);

        // Starting at 40000 leaves frame 30 out, and the peak comes back with its sign.
        const auto negative = AudioTools::findPeak (list, { 40000, 70000 }, {});
        EXPECT_EQ (negative->sampleValue, -0.8f);
        EXPECT_EQ (negative->channel, 0);

        // In silence the answer is the first frame of the range in channel 0, and the RMS stops at
        // -144 dB, where a plain logarithm of zero would be minus infinity.
        const auto silent = AudioTools::findPeak (EditList::silence (2, 48000.0, 500), { 100, 400 }, {});
        EXPECT_EQ (silent->samplePosition, 100);
        EXPECT_EQ (silent->channel, 0);
        EXPECT_EQ (silent->sampleValue, 0.0f);
        EXPECT_EQ (silent->rmsDecibels, -144.0f);

        // A full-scale square has an RMS of 0 dB.
        const auto square = test::makeList (test::makeBuffer (1, 100, [] (int, int i) { return i % 2 ? 1.0 : -1.0; }));
        EXPECT_NEAR (AudioTools::findPeak (square, { 0, 100 }, {})->rmsDecibels, 0.0f, 1e-5f);

        // An empty range and a progress callback that returns false both give no result.
        EXPECT_FALSE (AudioTools::findPeak (list, { 500, 500 }, {}).has_value());
        EXPECT_FALSE (AudioTools::findPeak (list, { 0, 70000 }, [] (double) { return false; }).has_value());
    }

    TEST (AudioTools, CrossfadeLoop)
    {
        test::Scratch scratch;
        juce::String error;
        // At a rate of 1000 one millisecond is one frame, so the crossfade lengths below read as
        // frames. The step at 5000 puts +1 around the loop's start and -1 around its end, which
        // makes the weights of a blend visible.
        const auto audio = test::makeList (test::makeBuffer (1, 10000, [] (int, int i) { return i < 5000 ? 1.0 : -1.0; }), 1000.0);

        using LC = AudioTools::LoopCrossfade;
        struct Failure { juce::Range<juce::int64> loop; LC settings; const char* message; };
        // The settings are the length in ms, fade the end, fade the start, equal power. 0.4 ms
        // rounds to no frames. A fade of 150 lacks 50 where 100 frames lie before the start, or
        // after the end at 9900 of 10000. Two fades of 600 need 1200 frames of a 1000-frame loop.
        for (const auto& f : { Failure { { 2000, 6000 }, { 0.4, true, false, false }, "The crossfade has no length." },
                               Failure { { 2000, 2100 }, { 200.0, true, false, false }, "Varn can't make a crossfade longer than the loop itself." },
                               Failure { { 100, 3000 }, { 150.0, true, false, false },
                                         "There isn't enough audio before the loop's start for the crossfade: 50 more samples are needed." },
                               Failure { { 2000, 9900 }, { 150.0, false, true, false },
                                         "There isn't enough audio after the loop's end for the crossfade: 50 more samples are needed." },
                               Failure { { 2000, 3000 }, { 600.0, true, true, false }, "The loop is too short for crossfades at both ends this long." },
                               Failure { { 2000, 3000 }, { 100.0, false, false, false }, "Choose which end of the loop to crossfade." } })
        {
            // Emptied so that a message left by the case before cannot pass for this one.
            error = {};
            EXPECT_FALSE (AudioTools::crossfadeLoop (audio, f.loop, f.settings, scratch.space, error).has_value());
            EXPECT_EQ (error, f.message);
        }

        // Each alone is accepted where both at once are not.
        EXPECT_TRUE (AudioTools::crossfadeLoop (audio, { 2000, 3000 }, { 600.0, true, false, false }, scratch.space, error).has_value());

        // End into start over 100 frames: the loop's end fades from itself (-1) to what is
        // before its start (+1); start from end: the start fades from what is after the end
        // (-1) to itself (+1).
        const auto patches = AudioTools::crossfadeLoop (audio, { 2000, 8000 }, { 100.0, true, true, false }, scratch.space, error);
        ASSERT_TRUE (patches.has_value());
        ASSERT_EQ (patches->size(), 2u);
        // The end's patch comes first and the start's second, and the checks below rely on that
        // order.
        EXPECT_EQ ((*patches)[0].range, (juce::Range<juce::int64> { 7900, 8000 }));
        EXPECT_EQ ((*patches)[1].range, (juce::Range<juce::int64> { 2000, 2100 }));
        const auto endPatch = test::readAll ((*patches)[0].audio);
        const auto startPatch = test::readAll ((*patches)[1].audio);
        // Weights are taken at the middle of a frame, (i + 0.5) / 100. Frame 0 has 0.005, so -1 x
        // 0.995 + 1 x 0.005 = -0.99, and frame 99 mirrors it at 0.99.
        EXPECT_NEAR (endPatch.getSample (0, 0), -1.0 + 2.0 * 0.005, 1e-6);
        EXPECT_NEAR (endPatch.getSample (0, 99), 1.0 - 2.0 * 0.005, 1e-6);
        EXPECT_NEAR (startPatch.getSample (0, 0), -1.0 + 2.0 * 0.005, 1e-6);
        EXPECT_NEAR (startPatch.getSample (0, 99), 1.0 - 2.0 * 0.005, 1e-6);

        // Equal power: the gains' squares add to one.
        const auto power = AudioTools::crossfadeLoop (audio, { 2000, 8000 }, { 100.0, true, false, true }, scratch.space, error);
        const auto p = test::readAll ((*power)[0].audio);
        // Frame 50 is just past the middle, h = 0.505, where the sine and cosine gains almost
        // cancel on +1 and -1: about 0.011. A linear fade would give 0.01, hence the tight
        // tolerance.
        const double h = 50.5 / 100.0;
        EXPECT_NEAR (p.getSample (0, 50), -std::cos (h * std::numbers::pi / 2) + std::sin (h * std::numbers::pi / 2), 1e-5);
    }
}

#include "processing/ChannelConversion.h"

namespace varn
{
    TEST (ConvertChannels, MapsEveryChannelCount)
    {
        test::Scratch scratch;
        const auto stereo = test::makeList (test::makeBuffer (2, 1000, [] (int c, int i) { return c == 0 ? 0.5 : -0.25 + 0.0 * i; }));

        const auto mono = test::readAll (*convertChannels (stereo, 1, scratch.space, {}, {}));
        // Mono is the mean of the channels, (0.5 - 0.25) / 2 = 0.125; a plain sum would be 0.25.
        EXPECT_FLOAT_EQ (mono.getSample (0, 10), 0.125f);

        const auto four = test::readAll (*convertChannels (stereo, 4, scratch.space, {}, {}));
        EXPECT_EQ (four.getSample (0, 5), 0.5f);
        EXPECT_EQ (four.getSample (1, 5), -0.25f);
        // Stereo made wider leaves the added channels silent, whereas mono is copied to all three
        // in the next case.
        EXPECT_EQ (four.getMagnitude (2, 0, 1000) + four.getMagnitude (3, 0, 1000), 0.0f);

        const auto duplicated = test::readAll (*convertChannels (test::makeList (test::noise (1, 300)), 3, scratch.space, {}, {}));
        for (int c = 1; c < 3; ++c)
            EXPECT_EQ (duplicated.getSample (c, 123), duplicated.getSample (0, 123));

        const auto same = convertChannels (stereo, 2, scratch.space, {}, {});
        EXPECT_TRUE (*same == stereo);

        // An empty list still gets the channel count asked for, and its rate of 0 is replaced by
        // 44100.
        const auto empty = convertChannels (EditList (2, 0.0), 1, scratch.space, {}, {});
        EXPECT_EQ (empty->getNumChannels(), 1);
        EXPECT_EQ (empty->getSampleRate(), 44100.0);
        EXPECT_FALSE (convertChannels (stereo, 1, scratch.space, [] (double) { return false; }, {}).has_value());
    }

    TEST (AudioTools, MixTheClipboardIn)
    {
        test::Scratch scratch;
        juce::String error;
        const auto audio = test::makeList (test::makeBuffer (2, 1000, [] (int, int) { return 0.5; }));
        const auto clip = test::makeList (test::makeBuffer (1, 300, [] (int, int) { return -1.0; }));

        // Level 0.25 halfway: 0.5 x 0.75 - 1 x 0.25 on both channels (the mono clipboard spread).
        const auto patch = AudioTools::mix (audio, 200, clip, 0.25f, scratch.space, error);
        ASSERT_TRUE (patch.has_value()) << error;
        EXPECT_EQ (patch->range, (juce::Range<juce::int64> { 200, 500 }));
        const auto mixed = test::readAll (patch->audio);
        EXPECT_FLOAT_EQ (mixed.getSample (1, 100), 0.125f);

        // Past the end only the part up to the end is mixed; level 0 still writes a patch.
        const auto tail = AudioTools::mix (audio, 900, clip, 0.0f, scratch.space, error);
        EXPECT_EQ (tail->range, (juce::Range<juce::int64> { 900, 1000 }));
        // Frame 50 of the patch is frame 950 of the audio; at level 0 it keeps its 0.5.
        EXPECT_EQ (test::readAll (tail->audio).getSample (0, 50), 0.5f);

        struct Failure { EditList clipboard; juce::int64 position; const char* message; };
        // The first two fail on the clipboard, which is empty or at another rate. Position 1000 is
        // the end of the audio, so the third has nothing left to mix into.
        for (const auto& f : { Failure { EditList (2, 48000.0), 0, "Mix mixes the clipboard into the audio. Copy some audio first." },
                               Failure { test::makeList (test::noise (1, 10), 44100.0), 0,
                                         "The clipboard's audio is at a different sample rate (44.1 kHz) from this document's, so it can't be mixed in." },
                               Failure { clip, 1000, "There's no audio here to mix the clipboard into." } })
        {
            error = {};
            EXPECT_FALSE (AudioTools::mix (audio, f.position, f.clipboard, 0.5f, scratch.space, error).has_value());
            EXPECT_EQ (error, f.message);
        }

        // With the rates swapped the message has to name the clipboard's 48 kHz, not the 44.1 kHz
        // of the audio.
        const auto at44 = test::makeList (test::noise (1, 10), 44100.0);
        EXPECT_FALSE (AudioTools::mix (at44, 0, test::makeList (test::noise (1, 10), 48000.0), 0.5f, scratch.space, error));
        EXPECT_TRUE (error.contains ("(48.0 kHz)"));
    }

    TEST (FitToLength, LoopsCutsAndFadesEverySeam)
    {
        test::Scratch scratch;
        const double rate = 48000.0;
        const auto source = test::makeList (test::makeBuffer (2, 48000, [] (int, int) { return 1.0; }), rate);

        // 1 s of stereo to 2.5 s of mono: two full passes and a half, each faded over 240 frames.
        const auto fitted = fitToLength (source, 1, rate, 120000, scratch.space);
        ASSERT_TRUE (fitted.has_value());
        ASSERT_EQ (fitted->getLength(), 120000);
        ASSERT_EQ (fitted->getNumChannels(), 1);
        const auto f = test::readAll (*fitted);
        // The source is a constant 1, so the samples are the fade gains: 0 where a pass starts,
        // about 120 / 240 = 0.5 halfway up, and 1 from frame 240 on.
        for (int pass : { 0, 48000, 96000 })
        {
            EXPECT_EQ (f.getSample (0, pass), 0.0f) << pass;
            EXPECT_NEAR (f.getSample (0, pass + 120), 0.5f, 0.01f);
            EXPECT_EQ (f.getSample (0, pass + 240), 1.0f);
        }
        // The last frame of a pass is zero as well, so both sides of a seam meet in silence. The
        // third pass is cut to 24000 frames and still fades out at its own end.
        EXPECT_EQ (f.getSample (0, 47999), 0.0f);
        EXPECT_EQ (f.getSample (0, 119999), 0.0f);
        EXPECT_EQ (f.getSample (0, 110000), 1.0f);

        // Another rate: resampled first, so one pass lasts 1 s at the new rate.
        const auto resampled = fitToLength (source, 2, 44100.0, 44100, scratch.space);
        ASSERT_TRUE (resampled.has_value());
        EXPECT_EQ (resampled->getLength(), 44100);
        // Frame 22050 is the middle of the single pass, far from its fades. The tolerance leaves
        // room for small deviations from resampling a constant.
        EXPECT_NEAR (test::readAll (*resampled).getSample (1, 22050), 1.0f, 1e-3f);

        // Neither an empty source nor a length of zero can be fitted.
        EXPECT_FALSE (fitToLength (EditList (2, rate), 2, rate, 100, scratch.space).has_value());
        EXPECT_FALSE (fitToLength (source, 2, rate, 0, scratch.space).has_value());
    }
}
