/*
 * Renders selections through TimeStretch::render and checks length, pitch, timing, formants,
 * refusals and cancelling. An EditList and a Settings value go in through the stretch helper,
 * ScratchRender supplies the WorkspaceWriter to fill, and the audio comes back as a buffer, with
 * render.ok and error saying how it went. getOutputLength gives the length without rendering, and
 * the tests hold it and the rendered audio to the same number of frames.
 */
#include "processing/TimeStretch.h"
#include "RenderFixtures.h"

#include <gtest/gtest.h>

namespace varn::test
{
    namespace
    {
        // Gives the output the source's own channel count and rate. The progress callback is left
        // empty, so a test that cancels has to call render.run itself.
        juce::AudioBuffer<float> stretch (const EditList& source, const TimeStretch::Settings& settings,
                                          ScratchRender& render, juce::String& error)
        {
            return render.run (source.getNumChannels(), source.getSampleRate(), [&] (WorkspaceWriter& w)
                               { return TimeStretch::render (source, settings, w, {}, error); });
        }

        TimeStretch::Settings constant (double ratio, double semitones, bool formants = false)
        {
            // lengthRatio is new length over old, the inverse of a speed: 2.0 makes the audio
            // twice as long.
            TimeStretch::Settings s;
            s.lengthRatio = ratio;
            s.pitchSemitones = semitones;
            s.keepFormants = formants;
            return s;
        }

        int firstAbove (const juce::AudioBuffer<float>& b, float level)
        {
            for (int i = 0; i < b.getNumSamples(); ++i)
                if (std::abs (b.getSample (0, i)) > level)
                    return i;
            return -1;
        }
    }

    TEST (TimeStretch, ConstantChangesGiveTheirLengthAndPitch)
    {
        struct Case { double ratio; double semitones; juce::int64 frames; double hz; };
        // Length follows the ratio alone and pitch the semitones alone: 7 semitones give about 659
        // Hz at an unchanged 48000 frames.
        const std::vector<Case> cases {
            { 2.0,  0.0,  96000, 440.0 },
            { 0.5,  0.0,  24000, 440.0 },
            { 1.0,  12.0, 48000, 880.0 },
            { 1.0, -12.0, 48000, 220.0 },
            { 2.0, -12.0, 96000, 220.0 },
            { 1.0,  7.0,  48000, 440.0 * std::pow (2.0, 7.0 / 12.0) },
        };

        const auto source = makeSineList (2, 48000);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.ratio) + " x, " + juce::String (c.semitones) + " st");
            ScratchRender render;
            juce::String error;
            const auto settings = constant (c.ratio, c.semitones);
            EXPECT_EQ (TimeStretch::getOutputLength (48000, settings), c.frames);

            const auto out = stretch (source, settings, render, error);
            ASSERT_TRUE (render.ok) << error;
            ASSERT_EQ (out.getNumSamples(), c.frames);
            ASSERT_EQ (out.getNumChannels(), 2);
            // Centres the 16384-frame window, away from the edges. The shortest output still holds
            // it: 24000 / 2 - 8192 = 3808, ending at 20192.
            const int middle = (int) c.frames / 2 - 8192;
            EXPECT_NEAR (peakFrequency (out.getReadPointer (0, middle), 16384, 48000.0), c.hz, 5.0);
            // A sine with a peak of 0.5 has an RMS of about 0.354. Channel 1 is read here because
            // the pitch check covers channel 0.
            EXPECT_NEAR (rms (out.getReadPointer (1, middle), 16384), 0.5 / std::sqrt (2.0), 0.08);
        }
    }

    TEST (TimeStretch, OutputStartsWhereTheInputStarts)
    {
        // Silence, then a tone from frame 24000: the tone must come out at 24000 x ratio.
        auto buffer = makeSine (1, 72000);
        buffer.clear (0, 0, 24000);
        const auto source = makeEditList (buffer);

        struct Case { double ratio, semitones; };
        for (const auto& c : { Case { 1.0, 12.0 }, Case { 2.0, 0.0 }, Case { 0.5, 0.0 }, Case { 2.0, 7.0 },
                               Case { 1.0, -12.0 }, Case { 0.5, 7.0 } })
        {
            SCOPED_TRACE (juce::String (c.ratio) + " x, " + juce::String (c.semitones) + " st");
            ScratchRender render;
            juce::String error;
            const auto out = stretch (source, constant (c.ratio, c.semitones), render, error);
            ASSERT_TRUE (render.ok) << error;
            // A pitch change must not move the onset: at ratio 0.5 it is expected at 12000 with or
            // without the 7 semitones, within 250 frames or about 5 ms.
            EXPECT_NEAR (firstAbove (out, 0.05f), 24000 * c.ratio, 250);
        }
    }

    TEST (TimeStretch, LengthCurveFollowsTheMap)
    {
        TimeStretch::Settings s;
        s.lengthCurve = [] (double t) { return 1.0 + t; };
        const juce::int64 n = 48000;

        // Takes the curve at the middle of 512-frame blocks, the last one being 384 frames; the
        // first gives 512 x (1 + 256 / 48000) = 514.73. On a straight line such midpoints add up
        // to the exact integral, 72000.
        double expected = 0.0;
        for (juce::int64 off = 0; off < n; off += 512)
        {
            const auto b = std::min<juce::int64> (512, n - off);
            expected += b * (1.0 + (double) (off + b / 2) / n);
        }
        EXPECT_EQ (TimeStretch::getOutputLength (n, s), std::llround (expected));
        EXPECT_NEAR ((double) TimeStretch::getOutputLength (n, s), 1.5 * n, 100.0);

        ScratchRender render;
        juce::String error;
        const auto out = stretch (makeSineList (1, (int) n), s, render, error);
        ASSERT_TRUE (render.ok) << error;
        EXPECT_EQ (out.getNumSamples(), std::llround (expected));
        EXPECT_NEAR (peakFrequency (out.getReadPointer (0, 20000), 16384, 48000.0), 440.0, 5.0);

        // Clamped curve values: a ratio of 100 acts as 20.
        TimeStretch::Settings huge;
        huge.lengthCurve = [] (double) { return 100.0; };
        // The limit applies to the curve's value, before it is multiplied: 1024 x 20 = 20480.
        EXPECT_EQ (TimeStretch::getOutputLength (1024, huge), 20480);
    }

    TEST (TimeStretch, PitchCurveBendsOverTheSelection)
    {
        TimeStretch::Settings s;
        s.pitchCurve = [] (double t) { return 12.0 * t; };
        ScratchRender render;
        juce::String error;
        const auto out = stretch (makeSineList (1, 96000), s, render, error);
        ASSERT_TRUE (render.ok) << error;
        ASSERT_EQ (out.getNumSamples(), 96000);

        // Around a quarter and three quarters of the way: 3 and 9 semitones up.
        EXPECT_NEAR (peakFrequency (out.getReadPointer (0, 24000 - 2048), 4096, 48000.0), 440.0 * std::pow (2.0, 3.0 / 12.0), 25.0);
        // The pitch slides about half a semitone within the window (12 x 4096 / 96000). That is
        // more Hz the higher the tone, hence a wider tolerance here than at a quarter.
        EXPECT_NEAR (peakFrequency (out.getReadPointer (0, 72000 - 2048), 4096, 48000.0), 440.0 * std::pow (2.0, 9.0 / 12.0), 35.0);
    }

    TEST (TimeStretch, KeepingFormantsHoldsTheSpectralEnvelope)
    {
        // A 200 Hz pulse train through a resonance at 1500 Hz: the resonance stays put when
        // formants are kept, and moves up an octave with the harmonics when they are not.
        const double rate = 48000.0;
        juce::AudioBuffer<float> voice (1, 48000);
        double y1 = 0.0, y2 = 0.0;
        // A two-pole resonator: w sets its frequency, and r has to stay below 1 for the ringing to
        // die away.
        const double r = 0.995, w = juce::MathConstants<double>::twoPi * 1500.0 / rate;
        for (int i = 0; i < voice.getNumSamples(); ++i)
        {
            const double x = (i % 240 == 0) ? 1.0 : 0.0;
            const double y = x + 2.0 * r * std::cos (w) * y1 - r * r * y2;
            // y2 must take the old y1 before y1 is replaced.
            y2 = y1;
            y1 = y;
            voice.setSample (0, i, (float) (y * 0.02));
        }

        auto centroid = [&] (const juce::AudioBuffer<float>& b)
        {
            // The mean frequency, weighted by power, of frames 16000 to 32383. The transform needs
            // twice its 2^14 size as work space. Bin k lies at k x 2.93 Hz, and bin 0 is skipped
            // so that a constant offset has no say.
            juce::dsp::FFT fft (14);
            std::vector<float> work (2 * 16384, 0.0f);
            for (int i = 0; i < 16384; ++i)
                work[(size_t) i] = b.getSample (0, 16000 + i);
            fft.performFrequencyOnlyForwardTransform (work.data(), true);
            double sum = 0.0, weighted = 0.0;
            for (int k = 1; k < 8192; ++k)
            {
                const double p = (double) work[(size_t) k] * work[(size_t) k];
                sum += p;
                weighted += p * k * rate / 16384.0;
            }
            return weighted / sum;
        };

        ScratchRender render;
        juce::String error;
        const auto source = makeEditList (voice);
        const double original = centroid (voice);
        const double kept = centroid (stretch (source, constant (1.0, 12.0, true), render, error));
        const double moved = centroid (stretch (source, constant (1.0, 12.0, false), render, error));
        // Twelve semitones double the harmonics, so without kept formants the centroid heads for
        // twice the original and has to pass 1.6; with them it may stray by a quarter.
        EXPECT_NEAR (kept / original, 1.0, 0.25);
        EXPECT_GT (moved / original, 1.6);
    }

    TEST (TimeStretch, RefusesShortSelectionsAndStopsOnCancel)
    {
        // A quarter of a second at the given rate. Below, 12000 frames are accepted and 11999
        // refused, so the limit itself is long enough.
        EXPECT_EQ (TimeStretch::getMinimumLength (48000.0), 12000);
        EXPECT_EQ (TimeStretch::getMinimumLength (44100.0), 11025);

        ScratchRender render;
        juce::String error;
        auto out = stretch (makeSineList (1, 12000), constant (1.5, 0.0), render, error);
        EXPECT_TRUE (render.ok) << error;
        EXPECT_EQ (out.getNumSamples(), 18000);

        out = stretch (makeSineList (1, 11999), constant (1.5, 0.0), render, error);
        EXPECT_FALSE (render.ok);
        EXPECT_EQ (error, "The selection is too short to change its pitch or duration: select at least a quarter of a second.");

        // A constant ratio of 0 is refused with a message, not clamped as the curve's 100 is.
        out = stretch (makeSineList (1, 48000), constant (0.0, 0.0), render, error);
        EXPECT_FALSE (render.ok);
        EXPECT_FALSE (error.isEmpty());

        const auto source = makeSineList (1, 48000);
        int calls = 0;
        // The callback allows its first call and stops the render at its second, after which it
        // must not be called again. An empty error tells cancelling from failure, so the message
        // left by the refusal above has to be cleared.
        out = render.run (1, 48000.0, [&] (WorkspaceWriter& w)
                          { return TimeStretch::render (source, constant (2.0, 0.0), w, [&] (double) { return ++calls < 2; }, error); });
        EXPECT_FALSE (render.ok);
        EXPECT_TRUE (error.isEmpty());
        EXPECT_EQ (calls, 2);
    }
}
