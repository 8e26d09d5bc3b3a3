/*
 * Checks the phase vocoder's output length, pitch, level and failure paths on sine tones. The
 * helper vocode renders a source through a scratch render, which supplies the writer, keeps the
 * success flag and returns the audio. Frequency and level are measured in the middle of the
 * output, away from its ends. The cancel test calls the scratch render directly, because the
 * helper passes an empty progress callback.
 */
#include "processing/PhaseVocoder.h"
#include "RenderFixtures.h"

#include <gtest/gtest.h>

namespace varn::test
{
    namespace
    {
        PhaseVocoder::Settings settings (double ratio, double semitones, int window = 8192, int fft = 1024)
        {
            return { ratio, semitones, window, fft };
        }

        juce::AudioBuffer<float> vocode (const EditList& source, const PhaseVocoder::Settings& s, ScratchRender& render, juce::String& error)
        {
            // The lambda's result ends up in render.ok, which callers check before they use the
            // returned buffer.
            return render.run (source.getNumChannels(), source.getSampleRate(), [&] (WorkspaceWriter& w)
                               { return PhaseVocoder::render (source, s, w, {}, error); });
        }
    }

    TEST (PhaseVocoder, OutputLengths)
    {
        struct Case { PhaseVocoder::Settings s; juce::int64 in, out; };
        // The stretch is made of whole hops, so the real ratio can differ from the one asked for.
        // With a frame of 256 the hop is 32 samples; 32 * 1.37 = 43.84 is rounded to 44, and 1000
        // frames become 1375, not 1370.
        const std::vector<Case> cases {
            { settings (1.0, 0.0, 1024, 1024), 48000, 48000 },
            { settings (2.0, 0.0), 48000, 96000 },
            { settings (0.5, 0.0), 48000, 24000 },
            { settings (100.0, 0.0), 1000, 20000 },   // ratio clamped to 20
            { settings (1.37, 0.0, 8192, 256), 1000, (juce::int64) std::llround (1000.0 * 44 / 32) },
        };
        for (const auto& c : cases)
            EXPECT_EQ (PhaseVocoder::getOutputLength (c.in, c.s), c.out);
    }

    TEST (PhaseVocoder, KeepsPitchAndLevelWhileStretching)
    {
        struct Case { double ratio; int window, fft; };
        const std::vector<Case> cases {
            { 1.0, 1024, 1024 },   // window no longer than the frame
            { 1.0, 8192, 1024 },   // the default: frames folded eight times
            { 2.0, 8192, 1024 },
            { 0.5, 4096, 2048 },
            { 1.5, 100, 512 },     // window raised to half the frame
        };

        const auto source = makeSineList (2, 48000);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.ratio) + " x, window " + juce::String (c.window) + ", fft " + juce::String (c.fft));
            ScratchRender render;
            juce::String error;
            const auto s = settings (c.ratio, 0.0, c.window, c.fft);
            const auto out = vocode (source, s, render, error);
            ASSERT_TRUE (render.ok) << error;
            ASSERT_EQ (out.getNumSamples(), PhaseVocoder::getOutputLength (48000, s));
            ASSERT_EQ (out.getNumChannels(), 2);

            // Centres the 8192 measured samples. Even the shortest output, 24000 frames at half
            // length, leaves 7904 frames before them.
            const int middle = out.getNumSamples() / 2 - 4096;
            // Bins of an 8192-point spectrum at 48 kHz are 5.9 Hz apart, so the tolerance is about
            // half a bin.
            EXPECT_NEAR (peakFrequency (out.getReadPointer (0, middle), 8192, 48000.0), 440.0, 3.0);
            // A sine with a peak of 0.5 has an RMS of 0.354. The level is read from the second
            // channel and the pitch from the first, so both are covered.
            EXPECT_NEAR (rms (out.getReadPointer (1, middle), 8192), 0.5 / std::sqrt (2.0), 0.1);
        }
    }

    TEST (PhaseVocoder, PitchShiftMovesTheFrequency)
    {
        struct Case { double semitones; int fft; double ratio; };
        const auto source = makeSineList (1, 48000);
        // Starting from 440 Hz, 12 semitones up give 880 Hz, 12 down give 220 Hz and 7 up give
        // 659.3 Hz. The third case stretches as well, to show that both changes work together.
        for (const auto& c : { Case { 12.0, 1024, 1.0 }, Case { -12.0, 1024, 1.0 }, Case { 7.0, 2048, 2.0 }, Case { 12.0, 512, 1.0 } })
        {
            SCOPED_TRACE (c.semitones);
            ScratchRender render;
            juce::String error;
            const auto out = vocode (source, settings (c.ratio, c.semitones, 8192, c.fft), render, error);
            ASSERT_TRUE (render.ok) << error;
            // Only the ratio sets the length; a pitch shift leaves it alone.
            EXPECT_EQ (out.getNumSamples(), (int) (48000 * c.ratio));
            const int middle = out.getNumSamples() / 2 - 4096;
            EXPECT_NEAR (peakFrequency (out.getReadPointer (0, middle), 8192, 48000.0), 440.0 * std::pow (2.0, c.semitones / 12.0), 5.0);
            EXPECT_NEAR (rms (out.getReadPointer (0, middle), 8192), 0.5 / std::sqrt (2.0), 0.1);
        }
    }

    TEST (PhaseVocoder, OctaveUpLeavesNothingAboveNyquist)
    {
        // A tone at 15 kHz would land above 24 kHz an octave up: its bin has no oscillator.
        const auto source = makeSineList (1, 24000, 48000.0, 15000.0);
        ScratchRender render;
        juce::String error;
        const auto out = vocode (source, settings (1.0, 12.0), render, error);
        ASSERT_TRUE (render.ok) << error;
        // A partial folded back from 30 kHz would appear at 18 kHz at a clear level. Near silence
        // over the middle 16000 samples rules that out.
        EXPECT_LT (rms (out.getReadPointer (0, 4000), 16000), 0.01);
    }

    TEST (PhaseVocoder, RefusesNothingAndStopsOnCancel)
    {
        ScratchRender render;
        juce::String error;
        // A list without audio fails with a message for the user, unlike a cancel, which leaves
        // the message empty.
        vocode (EditList (1, 48000.0), settings (1.0, 0.0), render, error);
        EXPECT_FALSE (render.ok);
        EXPECT_EQ (error, "Select some audio for the Phase Vocoder.");

        const auto source = makeSineList (1, 96000);
        int calls = 0;
        // The callback agrees once and then declines. The error still holds the text of the
        // refusal above, so the render has to clear it for the last check to pass.
        render.run (1, 48000.0, [&] (WorkspaceWriter& w)
                    { return PhaseVocoder::render (source, settings (1.0, 0.0), w, [&] (double) { return ++calls < 2; }, error); });
        EXPECT_FALSE (render.ok);
        EXPECT_TRUE (error.isEmpty());
    }
}
