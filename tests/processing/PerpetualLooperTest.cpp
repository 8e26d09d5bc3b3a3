/*
 * Exercises the looper on synthetic tones whose partials, vibrato and loop seam are known in
 * advance. Parameters become settings through PerpetualLooperProcess::getSettings; these go either
 * to analyse, whose partials and resynthesis are compared with the tone, or to render, which
 * writes to a scratch workspace that is read back as audio. The loop tests share a fixture that
 * picks a loop with a loud seam and then measure how far the render reduces it. The remaining
 * tests cover refusals, cancelling and a full run through the process class.
 */
#include "document/WorkspaceWriter.h"
#include "processing/PerpetualLooper.h"
#include "processing/PerpetualLooperProcess.h"
#include "ProcessTestSupport.h"

#include <cmath>
#include <numbers>

namespace varn::test
{
    namespace
    {
        constexpr double rate = 48000.0;
        constexpr double twoPi = 2.0 * std::numbers::pi;

        struct Harmonic
        {
            // The ratio is a multiple of the fundamental, and the amplitude is a linear peak
            // value.
            double ratio, amplitude;
        };

        // A harmonic tone on f0 with a sinusoidal vibrato of depth Hz at 5 Hz.
        juce::AudioBuffer<float> tone (int frames, double f0, std::initializer_list<Harmonic> harmonics,
                                       double vibratoHz = 0.0, int channels = 1)
        {
            juce::AudioBuffer<float> buffer (channels, frames);
            // The phase is summed sample by sample, so the vibrato bends the frequency without
            // phase jumps. Each harmonic uses a multiple of this one phase and so stays locked to
            // the fundamental.
            double phase = 0.0;

            for (int i = 0; i < frames; ++i)
            {
                double x = 0.0;
                for (const auto& h : harmonics)
                    x += h.amplitude * std::sin (h.ratio * phase);

                // Channels after the first are at 0.8 of its level, so a mix-up of channels shows
                // in the comparison.
                for (int c = 0; c < channels; ++c)
                    buffer.setSample (c, i, (float) (x * (c == 0 ? 1.0 : 0.8)));

                phase += twoPi * (f0 + vibratoHz * std::sin (twoPi * 5.0 * i / rate)) / rate;
            }

            return buffer;
        }

        // The audio stays empty when the render fails; the written count is filled in either way.
        struct LoopResult
        {
            bool ok = false;
            juce::String error;
            juce::int64 written = 0;
            juce::AudioBuffer<float> audio;
        };

        LoopResult runLooper (const EditList& input, juce::Range<juce::int64> loop,
                              const PerpetualLooper::Settings& settings, const ProgressCallback& progress = {})
        {
            // The workspace belongs to this scratch space, so the result is read into a plain
            // buffer before the function returns.
            Scratch scratch;
            auto writer = scratch.space.createWriter (input.getNumChannels(), input.getSampleRate());
            LoopResult r;
            r.ok = PerpetualLooper::render (input, loop, settings, *writer, progress, r.error);
            // Taken before the writer is finished, and after a failure too, so tests can check
            // that a refused or cancelled render wrote no frames.
            r.written = writer->getFramesWritten();
            if (r.ok)
                if (auto ws = writer->finish())
                    r.audio = readAll (EditList::fromWorkspace (ws));
            return r;
        }

        // The largest sample step inside the range of a channel.
        float largestStep (const juce::AudioBuffer<float>& b, int channel, int from, int to)
        {
            // The range excludes its end, and the first comparison is between from and from + 1,
            // so no sample outside the range is read.
            float largest = 0.0f;
            for (int i = from + 1; i < to; ++i)
                largest = std::max (largest, std::abs (b.getSample (channel, i) - b.getSample (channel, i - 1)));
            return largest;
        }

        // Energy of the third difference in 32 samples around the join of a and b, played
        // one after the other: a click shows as a burst of high-frequency energy there.
        double clickEnergy (const float* before, const float* after)
        {
            // The first pointer marks the end of the audio played first, one past its last sample,
            // so 16 samples before it and 16 from the second pointer on must be readable. Passing
            // the same pointer twice measures an ordinary, unbroken spot.
            float joined[32];
            for (int i = 0; i < 16; ++i)
            {
                joined[i] = before[i - 16];
                joined[16 + i] = after[i];
            }

            double e = 0.0;
            // The third difference needs three earlier samples, hence the start at 3. It cancels
            // smooth, slowly bending audio, while a step of height h leaves h, -2h and h, an
            // energy of 6h²: a step of 0.1 gives 0.06.
            for (int i = 3; i < 32; ++i)
            {
                const double d = joined[i] - 3.0 * joined[i - 1] + 3.0 * joined[i - 2] - joined[i - 3];
                e += d * d;
            }
            return e;
        }
    }

    //==============================================================================
    TEST (PerpetualLooperProcess, SettingsClampAndScaleTheParameters)
    {
        struct Case { double pitch; float low, high; };
        // Pitch is an index into a list of search ranges. The values 7 and -2 lie outside the list
        // and must land on its last and first entry.
        for (const auto& c : { Case { 7, 1000, 3000 }, Case { -2, 30, 120 }, Case { 2, 500, 1200 } })
        {
            juce::NamedValueSet params;
            params.set ("pitch", c.pitch);
            const auto s = PerpetualLooperProcess::getSettings (params);
            EXPECT_EQ (s.pitchLow, c.low) << c.pitch;
            EXPECT_EQ (s.pitchHigh, c.high) << c.pitch;
        }

        juce::NamedValueSet params;
        // Output is an index and is clamped to 2. The other two are percentages scaled to
        // fractions; "freq" sets the steadiness of the pitch, not a frequency.
        params.set ("output", 5);
        params.set ("freq", 90);
        params.set ("noise", 25);
        const auto s = PerpetualLooperProcess::getSettings (params);
        EXPECT_EQ (s.output, 2);
        EXPECT_FLOAT_EQ (s.steadyPitch, 0.9f);
        EXPECT_FLOAT_EQ (s.noise, 0.25f);

        // With no parameters set, the defaults pass through the same scaling.
        const auto defaults = PerpetualLooperProcess::getSettings ({});
        EXPECT_EQ (defaults.pitchLow, 100.0f);
        EXPECT_FLOAT_EQ (defaults.steadyLevel, 0.5f);
        EXPECT_FLOAT_EQ (defaults.release, 0.2f);
        EXPECT_EQ (defaults.output, 0);

        EXPECT_EQ (PerpetualLooper::getLeadIn (44100.0), 4836);
    }

    TEST (PerpetualLooperProcess, DescribesItselfOutsideScripts)
    {
        // The description does not depend on the loop, so an empty one will do here.
        const PerpetualLooperProcess process ({ 0, 0 });
        const auto& info = process.getInfo();
        EXPECT_EQ (info.id, "PETL");
        EXPECT_EQ (info.category, "Loops & Regions");
        EXPECT_FALSE (info.inScripts);
        EXPECT_FALSE (info.changesLength);
        // The sizes are asserted before the elements are read, so a shorter list ends the test
        // instead of being indexed past its end.
        ASSERT_EQ (info.parameters.size(), 8u);
        EXPECT_EQ (info.parameters[0].choices[0], "Low (50 to 120 Hz)");
        ASSERT_EQ (info.presets.size(), 3u);
        EXPECT_EQ (info.presets[2].params["noise"], juce::var (50.0));
    }

    TEST (PerpetualLooperProcess, ProblemsComeInOrder)
    {
        const auto input = EditList::silence (1, rate, 20000);
        // An empty loop at 10 also has too little audio before it, yet the missing loop must be
        // the problem reported.
        EXPECT_TRUE (PerpetualLooperProcess ({ 10, 10 }).getProblem (input).contains ("needs a loop"));
        EXPECT_TRUE (PerpetualLooperProcess ({ 100, 9000 }).getProblem (input).contains ("before the loop and after it"));
        // The other cases test the room around the loop. A start at 100 leaves too little before
        // it, and an end at 19000 leaves only 1000 of the 20000 frames after it. An end at 18976
        // leaves 1024, which is just enough.
        EXPECT_TRUE (PerpetualLooperProcess ({ 6000, 19000 }).getProblem (input).contains ("before the loop and after it"));
        EXPECT_TRUE (PerpetualLooperProcess ({ 6000, 18976 }).getProblem (input).isEmpty());
    }

    //==============================================================================
    TEST (PerpetualLooperAnalysis, FindsTheFrequenciesAndAmplitudesOfKnownPartials)
    {
        // The fourth harmonic is left out on purpose, to see what the analysis reports for a gap.
        const std::initializer_list<Harmonic> partials = { { 1, 0.4 }, { 2, 0.2 }, { 3, 0.1 }, { 5, 0.05 } };
        const auto input = makeList (tone (24000, 220.0, partials));

        std::vector<std::vector<PerpetualLooper::Partial>> steps;
        juce::AudioBuffer<float> harmonic;
        ASSERT_TRUE (PerpetualLooper::analyse (input, PerpetualLooperProcess::getSettings ({}), steps, harmonic));
        // One step per 512 samples and three more: 24000 / 512 is 46, so 49 steps.
        ASSERT_EQ (steps.size(), (size_t) (24000 / 512 + 3));

        // These steps lie in the middle part of the 49, away from both ends of the tone.
        for (const int stepIndex : { 15, 23, 31 })
        {
            const auto& step = steps[(size_t) stepIndex];
            ASSERT_GE (step.size(), 5u) << stepIndex;
            for (const auto& h : partials)
            {
                // Partials are stored by harmonic number, with harmonic k at index k - 1. A weak
                // harmonic therefore has to keep its place, or the fifth would be found where the
                // fourth belongs.
                const auto& p = step[(size_t) h.ratio - 1];
                EXPECT_NEAR (p.frequency, 220.0 * h.ratio, 1.0) << "step " << stepIndex << " harmonic " << h.ratio;
                EXPECT_NEAR (p.amplitude, h.amplitude, 0.05 * h.amplitude) << "step " << stepIndex << " harmonic " << h.ratio;
            }
            // The fourth harmonic is absent from the tone: nothing of note is measured there.
            EXPECT_LT (step[3].amplitude, 0.005f);
        }
    }

    TEST (PerpetualLooperAnalysis, ResynthesisOfAHarmonicToneIsCloseToTheInput)
    {
        const auto buffer = tone (24000, 180.0, { { 1, 0.5 }, { 2, 0.25 }, { 3, 0.12 } }, 2.0, 2);
        const auto input = makeList (buffer);

        std::vector<std::vector<PerpetualLooper::Partial>> steps;
        juce::AudioBuffer<float> harmonic;
        ASSERT_TRUE (PerpetualLooper::analyse (input, PerpetualLooperProcess::getSettings ({}), steps, harmonic));
        ASSERT_EQ (harmonic.getNumChannels(), 2);

        for (int c = 0; c < 2; ++c)
        {
            double signal = 0.0, error = 0.0;
            // The first and last 3000 samples are left out, so the ends of the tone do not weigh
            // on the error.
            for (int i = 3000; i < 21000; ++i)
            {
                const double x = buffer.getSample (c, i), d = x - harmonic.getSample (c, i);
                signal += x * x;
                error += d * d;
            }
            // -30 dB means the energy of the difference is below a thousandth of the signal's
            // energy.
            EXPECT_LT (10.0 * std::log10 (error / signal), -30.0) << "channel " << c;
        }
    }

    TEST (PerpetualLooperAnalysis, SilenceGivesNoPartials)
    {
        std::vector<std::vector<PerpetualLooper::Partial>> steps;
        juce::AudioBuffer<float> harmonic;
        ASSERT_TRUE (PerpetualLooper::analyse (EditList::silence (1, rate, 8000), {}, steps, harmonic));
        // The steps are still there, but empty, unlike the gap in a sounding tone, which keeps an
        // entry with a small amplitude.
        for (const auto& step : steps)
            EXPECT_TRUE (step.empty());
        EXPECT_EQ (harmonic.getMagnitude (0, 0, 8000), 0.0f);
    }

    //==============================================================================
    struct VibratoLoop : ::testing::Test
    {
        // The order of these members matters: they are initialised from top to bottom, the input
        // list is made from the buffer, and findBadLoop reads the buffer to choose the loop.
        static constexpr int length = 120000;
        const juce::AudioBuffer<float> buffer = tone (length, 196.0, { { 1, 0.45 }, { 2, 0.2 }, { 3, 0.1 } }, 4.0);
        const EditList input = makeList (buffer);

        // A loop end where the input's phase is far from its start: a loud seam.
        juce::Range<juce::int64> loop = findBadLoop();

        juce::Range<juce::int64> findBadLoop() const
        {
            const int ls = 36000;
            int best = 84000;
            float worst = 0.0f;
            // One period at 196 Hz is about 245 samples, so 400 candidate ends cover more than a
            // full cycle and are sure to pass a point far from the start's level. The loop end is
            // exclusive, so the last sample played before the jump back is le - 1.
            for (int le = 84000; le < 84400; ++le)
                if (const float jump = std::abs (buffer.getSample (0, ls) - buffer.getSample (0, le - 1)); jump > worst)
                    worst = jump, best = le;
            return { ls, best };
        }
    };

    TEST_F (VibratoLoop, TheDesignedLoopJoinsWithoutAStepOrAClick)
    {
        const auto ls = (int) loop.getStart(), le = (int) loop.getEnd();
        const float inputSeam = std::abs (buffer.getSample (0, ls) - buffer.getSample (0, le - 1));
        // The comparison below means something only if the input really has a loud seam, so that
        // is checked first.
        ASSERT_GT (inputSeam, 0.3f);

        const float* x = buffer.getReadPointer (0);
        // Playback runs up to the loop end and goes on at the loop start, so these two pointers
        // describe the seam as it is heard.
        const double inputClick = clickEnergy (x + le, x + ls);

        struct Case { float steady, noise; };
        // One steadiness value drives both pitch and level, at half and at full. The third case
        // lets the whole residual through, which needs its own limit further down.
        for (const auto [steady, noise] : { Case { 0.5f, 0.0f }, Case { 1.0f, 0.0f }, Case { 0.5f, 1.0f } })
        {
            auto settings = PerpetualLooperProcess::getSettings ({});
            settings.steadyPitch = settings.steadyLevel = steady;
            settings.noise = noise;
            const auto result = runLooper (input, loop, settings);
            ASSERT_TRUE (result.ok) << result.error;
            const auto& out = result.audio;

            const float seam = std::abs (out.getSample (0, ls) - out.getSample (0, le - 1));
            // The largest step between neighbouring samples within the loop is the yardstick: the
            // seam may exceed it by half at most.
            const float normalStep = largestStep (out, 0, ls, le);
            EXPECT_LT (seam, inputSeam * 0.5f) << steady;
            EXPECT_LE (seam, normalStep * 1.5f) << steady;

            // The partials' join carries no more high-frequency energy than the audio inside
            // the loop does; the residual is not redesigned, yet its join is faint.
            const float* y = out.getReadPointer (0);
            const double atSeam = clickEnergy (y + le, y + ls);
            // The loudest ordinary spot serves as reference. Probes lie 1000 samples apart and
            // keep 2000 samples away from both loop points, so the seam cannot raise its own
            // limit.
            double inside = 0.0;
            for (int p = ls + 2000; p < le - 2000; p += 1000)
                inside = std::max (inside, clickEnergy (y + p, y + p));

            if (noise == 0.0f)
                EXPECT_LT (atSeam, 2.0 * inside) << steady;
            else
                EXPECT_LT (atSeam, 1.0e-4 * inputClick);
        }
    }

    TEST_F (VibratoLoop, AudioAwayFromTheLoopComesOutUnchanged)
    {
        // Loud enough for the soft limit to act if it reached this far.
        juce::AudioBuffer<float> loud (buffer);
        // The harmonics add up to 0.75 at most, so the gain allows peaks up to 1.575, beyond full
        // scale.
        loud.applyGain (2.1f);
        const auto settings = PerpetualLooperProcess::getSettings ({});
        const auto result = runLooper (makeList (loud), loop, settings);
        ASSERT_TRUE (result.ok) << result.error;

        // The render may change audio from one fade length before the loop, with 600 samples to
        // spare, until 22 steps of 512 samples after its end. Everything outside that span must
        // match the input.
        const int before = (int) loop.getStart() - (int) (rate * settings.fade) - 600;
        const int after = (int) loop.getEnd() + 22 * 512;
        // Makes sure that some audio is left behind the affected span; otherwise only the part
        // before the loop would be compared.
        ASSERT_LT (after, length);

        for (int i = 0; i < length; ++i)
            if (i < before || i >= after)
                ASSERT_NEAR (result.audio.getSample (0, i), loud.getSample (0, i), 1.0e-4f) << i;
    }

    TEST_F (VibratoLoop, HarmonicsAndNoiseAddUpToTheLoop)
    {
        auto settings = PerpetualLooperProcess::getSettings ({});
        settings.noise = 0.3f;

        juce::AudioBuffer<float> parts[3];
        // Output 0 is the full mix, 1 the harmonics and 2 the noise. The settings are otherwise
        // the same, so the last two must add up to the first sample by sample.
        for (int output = 0; output < 3; ++output)
        {
            settings.output = output;
            const auto result = runLooper (input, loop, settings);
            ASSERT_TRUE (result.ok) << result.error;
            parts[output] = result.audio;
        }

        for (int i = 0; i < length; i += 7)
            ASSERT_NEAR (parts[0].getSample (0, i), parts[1].getSample (0, i) + parts[2].getSample (0, i), 1.0e-4f) << i;

        // The noise is turned down inside the loop only.
        EXPECT_LT (parts[2].getRMSLevel (0, 50000, 20000), 0.4 * parts[2].getRMSLevel (0, 3000, 7000));
    }

    TEST_F (VibratoLoop, ACancelWritesNothing)
    {
        int calls = 0;
        // The callback agrees twice and declines on its third call. The empty error tells a cancel
        // from a refusal, and the zero count shows that no frames had been written by then.
        const auto result = runLooper (input, loop, {}, [&] (double) { return ++calls < 3; });
        EXPECT_FALSE (result.ok);
        EXPECT_TRUE (result.error.isEmpty());
        EXPECT_EQ (result.written, 0);
    }

    TEST (PerpetualLooperChecks, RefusalsCarryTheirMessages)
    {
        struct Case
        {
            double sampleRate;
            juce::int64 length, ls, le;
            const char* message; // empty: the render succeeds
        };

        // Each refusal sits just past its limit. 120001 samples at 1000 Hz are a millisecond over
        // two minutes, and the low rate keeps the input short. A start at 4991 misses the lead-in
        // by one sample, and an end at 28977 leaves 1023 samples after it. A loop of 2047 samples
        // is refused, while 2048 is accepted.
        for (const auto& c : {
                 Case { 1000.0, 120001, 5000, 9000, "up to two minutes" },
                 Case { rate, 30000, 4991, 12000, "0.10 s before it" }, // a lead-in of 4992 samples
                 Case { rate, 30000, 6000, 28977, "a little more audio" },
                 Case { rate, 30000, 6144, 6144 + 2047, "at least 2048 samples" },
                 Case { rate, 30000, 6144, 6144 + 2048, "" },
             })
        {
            const auto r = runLooper (EditList::silence (1, c.sampleRate, c.length), { c.ls, c.le }, {});
            if (juce::String (c.message).isEmpty())
            {
                EXPECT_TRUE (r.ok) << r.error;
                // An accepted render writes the whole input length, not just the loop.
                EXPECT_EQ (r.written, c.length);
            }
            else
            {
                EXPECT_FALSE (r.ok);
                EXPECT_EQ (r.written, 0);
                EXPECT_TRUE (r.error.contains (c.message)) << r.error;
            }
        }
    }

    TEST (PerpetualLooperProcess, RendersThroughTheProcessRun)
    {
        const auto buffer = tone (40000, 300.0, { { 1, 0.3 }, { 2, 0.1 } }, 0.0, 3);
        // Here the loop is given to the constructor and the render goes through the general
        // process run, with default parameters.
        PerpetualLooperProcess process ({ 10000, 25000 });
        const auto out = renderAll (process, makeList (buffer));
        ASSERT_EQ (out.getNumSamples(), 40000);
        ASSERT_EQ (out.getNumChannels(), 3);

        // A third channel is passed through as it is.
        for (int i = 0; i < 40000; i += 11)
            ASSERT_EQ (out.getSample (2, i), buffer.getSample (2, i));
    }
}
