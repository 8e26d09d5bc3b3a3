/*
 * Checks Convolution against results that can be worked out by hand or by a plain double-precision
 * sum. The rendering tests wrap a short signal as an EditList and run it through a ScratchRender,
 * which returns the rendered buffer and holds the success flag, while a failure message lands in a
 * separate string. Settings are given by position: wet gain, dry gain, whether the tail is kept,
 * whether the impulse is normalised. The last two tests call shorten, delay and readImpulse
 * directly on impulses, without a render.
 */
#include "processing/Convolution.h"
#include "processing/Spaces.h"
#include "RenderFixtures.h"

#include <gtest/gtest.h>

namespace varn::test
{
    namespace
    {
        // One generator fills the channels in turn, so the second channel continues the sequence
        // instead of repeating the first. The same seed gives the same samples, and 2v - 1 maps
        // them to [-1, 1).
        juce::AudioBuffer<float> noise (int channels, int frames, juce::int64 seed)
        {
            juce::Random random (seed);
            juce::AudioBuffer<float> b (channels, frames);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < frames; ++i)
                    b.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
            return b;
        }

        // The output takes its channel count and rate from the input, whatever the impulse has.
        // The empty braces stand in for the progress callback, so a render started here cannot be
        // cancelled.
        juce::AudioBuffer<float> convolve (const EditList& input, const juce::AudioBuffer<float>& impulse,
                                           const Convolution::Settings& settings, ScratchRender& render, juce::String& error)
        {
            return render.run (input.getNumChannels(), input.getSampleRate(), [&] (WorkspaceWriter& w)
                               { return Convolution::render (input, impulse, settings, w, {}, error); });
        }
    }

    TEST (Convolution, UnitImpulseReproducesTheInput)
    {
        const auto source = noise (2, 7000, 1);
        // Normalising scales this impulse by 1 / sqrt (0.25 * 0.25) = 4. Its four trailing zeros
        // still count towards the length: 7000 + 5 - 1 = 7004 frames, the last four silent.
        juce::AudioBuffer<float> unit (1, 5);
        unit.clear();
        unit.setSample (0, 0, 0.25f); // normalised to 1

        ScratchRender render;
        juce::String error;
        const auto out = convolve (makeEditList (source), unit, { 1.0f, 0.0f, true, true }, render, error);
        ASSERT_TRUE (render.ok) << error;
        ASSERT_EQ (out.getNumSamples(), 7004);
        ASSERT_EQ (out.getNumChannels(), 2);
        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < 7000; ++i)
                ASSERT_NEAR (out.getSample (c, i), source.getSample (c, i), 1e-6) << c << ":" << i;
            for (int i = 7000; i < 7004; ++i)
                ASSERT_NEAR (out.getSample (c, i), 0.0f, 1e-6);
        }
    }

    TEST (Convolution, MatchesDirectConvolutionWithDryMix)
    {
        // Stereo input on a stereo impulse, wet and dry mixed; impulses of a few short partitions
        // and of a few long ones, with inputs that end inside a block.
        struct Case { int inputLength, impulseLength, step; };
        // The direct sum needs up to 30011 products for one output frame of the long case, so just
        // every 101st of its 70010 frames is compared.
        for (const auto& c : { Case { 5000, 4500, 7 }, Case { 30011, 40000, 101 } })
        {
            SCOPED_TRACE (c.impulseLength);
            const auto source = noise (2, c.inputLength, 2);
            auto impulse = noise (2, c.impulseLength, 3);
            // Summing thousands of full-scale noise products would give values far above 1. The
            // gain brings the output back to around unity, where an absolute tolerance of 1e-4
            // suits float samples.
            impulse.applyGain (0.02f);
            const Convolution::Settings settings { 0.7f, 0.3f, true, false };

            ScratchRender render;
            juce::String error;
            const auto out = convolve (makeEditList (source), impulse, settings, render, error);
            ASSERT_TRUE (render.ok) << error;
            ASSERT_EQ (out.getNumSamples(), c.inputLength + c.impulseLength - 1);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < out.getNumSamples(); i += c.step)
                {
                    double y = 0.0;
                    // The bounds keep both k and i - k inside their buffers. In the short case the
                    // last output frame is 9498, where k can only be 4499: the last impulse frame
                    // times the last input frame.
                    for (int k = juce::jmax (0, i - (c.inputLength - 1)); k <= juce::jmin (i, c.impulseLength - 1); ++k)
                        y += (double) impulse.getSample (ch, k) * source.getSample (ch, i - k);
                    y *= 0.7;
                    // The dry signal ends with the input; the tail frames after it are purely wet.
                    if (i < c.inputLength)
                        y += 0.3 * source.getSample (ch, i);
                    ASSERT_NEAR (out.getSample (ch, i), y, 1e-4) << ch << ":" << i;
                }
        }
    }

    TEST (Convolution, ImpulseChannelsAndGains)
    {
        const auto mono = noise (1, 3000, 4);
        const auto stereo = noise (2, 3000, 5);
        ScratchRender render;
        juce::String error;

        // A one-frame impulse never adds a tail: each frame is x * h * wet + x * dry.
        juce::AudioBuffer<float> single (1, 1);
        single.setSample (0, 0, 0.5f);
        // Here the factor is 0.5 * 0.8 + 0.1 = 0.5, and keeping the tail still gives 3000 + 1 - 1
        // = 3000 frames.
        auto out = convolve (makeEditList (stereo), single, { 0.8f, 0.1f, true, false }, render, error);
        ASSERT_EQ (out.getNumSamples(), 3000);
        for (int c = 0; c < 2; ++c) // the mono impulse serves both channels
            for (int i = 0; i < 3000; i += 11)
                ASSERT_NEAR (out.getSample (c, i), stereo.getSample (c, i) * (0.5f * 0.8f + 0.1f), 1e-5);

        // A stereo impulse on a mono input uses its first channel only.
        juce::AudioBuffer<float> twoChannels (2, 3);
        twoChannels.clear();
        // The first channel delays by one frame and the second by none, so the output shows which
        // one was used. Any share of the second channel would put mono's frame 0 at output frame
        // 0, where silence is expected.
        twoChannels.setSample (0, 1, 1.0f);
        twoChannels.setSample (1, 0, 1.0f);
        out = convolve (makeEditList (mono), twoChannels, { 1.0f, 0.0f, false, false }, render, error);
        ASSERT_EQ (out.getNumChannels(), 1);
        EXPECT_NEAR (out.getSample (0, 0), 0.0f, 1e-6);
        EXPECT_NEAR (out.getSample (0, 100), mono.getSample (0, 99), 1e-6);

        // Normalising a silent impulse channel keeps the plain wet gain (all silence, no NaNs).
        juce::AudioBuffer<float> silent (1, 10);
        // The energy is zero, so a normalising gain of 1 / sqrt (energy) would be infinite, and
        // infinity times zero is NaN. A NaN fails the comparison below, because ASSERT_NEAR is
        // false for it.
        silent.clear();
        out = convolve (makeEditList (mono), silent, { 1.0f, 0.5f, false, true }, render, error);
        ASSERT_TRUE (render.ok);
        for (int i = 0; i < 3000; i += 13)
            ASSERT_NEAR (out.getSample (0, i), 0.5f * mono.getSample (0, i), 1e-6);
    }

    TEST (Convolution, LengthsEmptyInputsAndFailures)
    {
        juce::AudioBuffer<float> impulse (1, 100);
        impulse.clear();
        impulse.setSample (0, 0, 1.0f);
        const Convolution::Settings tail { 1.0f, 0.0f, true, false }, noTail { 1.0f, 0.0f, false, false };

        // With the tail the length is input + impulse - 1, here 1000 + 100 - 1 = 1099; without it,
        // the input length.
        EXPECT_EQ (Convolution::getOutputLength (1000, 100, tail), 1099);
        EXPECT_EQ (Convolution::getOutputLength (1000, 100, noTail), 1000);
        EXPECT_EQ (Convolution::getOutputLength (1000, 1, tail), 1000);

        ScratchRender render;
        juce::String error;
        // An input of no frames follows the same length rule: 0 + 100 - 1 = 99 silent frames with
        // the tail, none without. Both count as success.
        const EditList empty (2, 48000.0);
        auto out = convolve (empty, impulse, tail, render, error);
        EXPECT_TRUE (render.ok);
        EXPECT_EQ (out.getNumSamples(), 99);
        EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);

        out = convolve (empty, impulse, noTail, render, error);
        EXPECT_TRUE (render.ok);
        EXPECT_EQ (out.getNumSamples(), 0);

        // An impulse without frames is an error with a message, unlike an input without frames.
        out = convolve (makeSineList (2, 5000), juce::AudioBuffer<float>(), tail, render, error);
        EXPECT_FALSE (render.ok);
        EXPECT_EQ (error, "There's no impulse to convolve with.");
        EXPECT_EQ (out.getNumSamples(), 0);

        // The callback returns true twice and false on the third call. The render must then stop
        // without calling it again, so the count stays at exactly 3.
        int calls = 0;
        const auto source = makeSineList (1, 20000);
        out = render.run (1, 48000.0, [&] (WorkspaceWriter& w)
                          { return Convolution::render (source, impulse, tail, w, [&] (double) { return ++calls < 3; }, error); });
        EXPECT_FALSE (render.ok);
        // Cancelling is reported as a failure without a message. The string still holds the text
        // of the failed render above, so Convolution::render has to clear it.
        EXPECT_TRUE (error.isEmpty());
        EXPECT_EQ (calls, 3);
    }

    TEST (Convolution, ConvolvingWithARoomSpreadsTheInputOverItsDecay)
    {
        const double rate = 16000.0;
        const auto& room = Spaces::getAll()[0];
        const auto ir = Spaces::make (room, rate);
        juce::AudioBuffer<float> click (2, 1);
        // A one-frame click of height 1 turns the output into the impulse response itself, scaled
        // by normalising. The length is 1 + N - 1 = N, and the sum of squares in either channel
        // must be 1.
        click.setSample (0, 0, 1.0f);
        click.setSample (1, 0, 1.0f);

        ScratchRender render;
        juce::String error;
        const auto out = convolve (makeEditList (click, rate), ir, { 1.0f, 0.0f, true, true }, render, error);
        ASSERT_EQ (out.getNumSamples(), ir.getNumSamples());
        for (int c = 0; c < 2; ++c)
        {
            double e = 0.0;
            for (int i = 0; i < out.getNumSamples(); ++i)
                e += (double) out.getSample (c, i) * out.getSample (c, i);
            EXPECT_NEAR (e, 1.0, 1e-3); // normalised: the click's energy is kept
        }
    }

    TEST (Convolution, ShortenAndDelay)
    {
        juce::AudioBuffer<float> b (2, 10);
        for (int i = 0; i < 10; ++i)
            b.setSample (0, i, 1.0f), b.setSample (1, i, 2.0f);

        // shorten and delay work in place, so each check starts from its own copy of b.
        auto half = b;
        Convolution::shorten (half, 0.5);
        ASSERT_EQ (half.getNumSamples(), 5);
        EXPECT_EQ (half.getSample (0, 3), 1.0f);
        EXPECT_EQ (half.getSample (1, 3), 2.0f);
        // The fade covers the last third of what is kept. Of 5 frames that is a single one, so
        // frame 3 is untouched and frame 4 is already zero.
        EXPECT_NEAR (half.getSample (0, 4), 0.0f, 1e-7);

        juce::AudioBuffer<float> long1000 (1, 1000);
        long1000.clear();
        // 0.005 of 1000 would be 5 frames, yet 10 are kept. This is a limit on the fraction, 0.01,
        // and not on the frame count, as the ten-frame buffer above went down to 5.
        Convolution::shorten (long1000, 0.005);
        EXPECT_EQ (long1000.getNumSamples(), 10);

        auto whole = b;
        // A fraction above 1 keeps everything and adds no fade: the last frame is still 1.
        Convolution::shorten (whole, 1.5);
        EXPECT_EQ (whole.getNumSamples(), 10);
        EXPECT_EQ (whole.getSample (0, 9), 1.0f);

        juce::AudioBuffer<float> ninety (1, 90);
        for (int i = 0; i < 90; ++i)
            ninety.setSample (0, i, 1.0f);
        Convolution::shorten (ninety, 0.5); // 45 frames, the last 15 fade along a raised cosine
        ASSERT_EQ (ninety.getNumSamples(), 45);
        EXPECT_EQ (ninety.getSample (0, 29), 1.0f);
        // Frame 30 is step 1 of the 15-step fade, so frame 37 is step 8 and frame 44 is step 15,
        // where the cosine is -1 and the gain 0.
        EXPECT_NEAR (ninety.getSample (0, 37), 0.5f * std::cos (8.0f * juce::MathConstants<float>::pi / 15.0f) + 0.5f, 1e-6);
        EXPECT_NEAR (ninety.getSample (0, 44), 0.0f, 1e-7);

        // A delay of zero or less leaves the buffer alone instead of cutting frames from its
        // start.
        for (int frames : { 0, -5 })
        {
            auto same = b;
            Convolution::delay (same, frames);
            EXPECT_EQ (same.getNumSamples(), 10);
        }
        // The delay goes in front as silence: 10 + 3 = 13 frames, with the old frame 0 now at
        // frame 3.
        auto later = b;
        Convolution::delay (later, 3);
        ASSERT_EQ (later.getNumSamples(), 13);
        EXPECT_EQ (later.getSample (1, 2), 0.0f);
        EXPECT_EQ (later.getSample (1, 3), 2.0f);
    }

    TEST (Convolution, ReadImpulseBringsTheSourceToTheRate)
    {
        const auto same = Convolution::readImpulse (makeSineList (2, 1000, 48000.0), 48000.0);
        EXPECT_EQ (same.getNumChannels(), 2);
        EXPECT_EQ (same.getNumSamples(), 1000);

        const auto converted = Convolution::readImpulse (makeSineList (1, 44100, 44100.0, 1000.0), 48000.0);
        ASSERT_EQ (converted.getNumSamples(), 48000);
        // If the samples were relabelled and not resampled, the tone would read 1000 * 48000 /
        // 44100, about 1088 Hz. The window skips the first 4000 frames, and its bins are 48000 /
        // 32768, about 1.5 Hz, apart.
        EXPECT_NEAR (peakFrequency (converted.getReadPointer (0, 4000), 32768, 48000.0), 1000.0, 2.0);

        // Longer than 30 seconds at another rate: 30 seconds of the target rate.
        const auto capped = Convolution::readImpulse (EditList::silence (1, 8000.0, 8000 * 31), 12000.0);
        EXPECT_EQ (capped.getNumSamples(), 12000 * 30);
        const auto cappedSame = Convolution::readImpulse (EditList::silence (1, 8000.0, 8000 * 31), 8000.0);
        EXPECT_EQ (cappedSame.getNumSamples(), 8000 * 30);

        EXPECT_EQ (Convolution::readImpulse (EditList (2, 44100.0), 44100.0).getNumSamples(), 0);
        // Converting an empty source gives one silent frame, while the same source at its own rate
        // gives none. A length of zero is therefore no sure sign of an empty source.
        const auto oneFrame = Convolution::readImpulse (EditList (2, 44100.0), 48000.0);
        EXPECT_EQ (oneFrame.getNumSamples(), 1);
        EXPECT_EQ (oneFrame.getSample (0, 0), 0.0f);
    }
}
