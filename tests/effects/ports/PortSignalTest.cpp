/*
 * Feeds impulses, sines, noise or silence to a port and measures what comes out: when an echo
 * arrives, how loud it is, whether samples repeat or stay finite, and where the spectrum peaks.
 * The small helpers turn a buffer into one such number. No port is shared between tests, but
 * within a test one may be run several times, and its state then carries over from run to run.
 * Where a port needs time to settle, the start of the output is left out of the measurement.
 */
#include "PortTestSupport.h"

namespace varn::test
{
    namespace
    {
        float db (float v) { return std::pow (10.0f, v / 20.0f); }

        // Takes a ratio of amplitudes, the inverse of db. A ratio of 0 gives minus infinity, which
        // still passes a "less than" check.
        double dbOf (double ratio) { return 20.0 * std::log10 (ratio); }

        /** The first sample whose magnitude exceeds a threshold, or -1. */
        int firstAbove (const float* x, int n, float threshold)
        {
            for (int i = 0; i < n; ++i)
                if (std::abs (x[i]) > threshold)
                    return i;
            return -1;
        }

        // Zero counts as below, so a cycle that lands exactly on it is counted once: in -0.1, 0,
        // 0.1 only the second step counts.
        int upwardCrossings (const float* x, int n)
        {
            int count = 0;
            for (int i = 1; i < n; ++i)
                if (x[i - 1] <= 0.0f && x[i] > 0.0f)
                    ++count;
            return count;
        }

        /** The level of a sine of `hz` in x (a single-bin DFT over a whole number of its cycles). */
        double toneLevel (const float* x, int n, double hz, double rate)
        {
            // Sums x against a cosine and a sine, so the tone's phase does not matter. The factor
            // 2 / n makes a sine of amplitude 0.5 read 0.5. Over 44100 samples at 44100 Hz every
            // whole number of hertz fits whole cycles, which keeps other such tones out of the
            // result.
            double re = 0.0, im = 0.0;
            for (int i = 0; i < n; ++i)
            {
                auto w = juce::MathConstants<double>::twoPi * hz * i / rate;
                re += x[i] * std::cos (w);
                im += x[i] * std::sin (w);
            }
            return 2.0 * std::sqrt (re * re + im * im) / n;
        }
    }

    TEST (PortSignal, DelayEchoesAfterEachChannelsTime)
    {
        auto port = makePort ("mda Delay");
        setValue (*port, "feedback", 0.0f);
        auto buffer = silence (2, 20000);
        buffer.setSample (0, 0, 1.0f);
        buffer.setSample (1, 0, 1.0f);
        run (*port, buffer);

        // The search starts at sample 1 to pass over the impulse itself, and the 1 added outside
        // restores the index. With no echo the result is -1 + 1 = 0, which fails. 11025 samples
        // are 250 ms, and the right's 11907 are 1.08 times that.
        EXPECT_EQ (firstAbove (buffer.getReadPointer (0) + 1, 19999, 1e-6f) + 1, 11025);
        EXPECT_EQ (firstAbove (buffer.getReadPointer (1) + 1, 19999, 1e-6f) + 1, 11907);

        // A time shorter than 4 samples uses 4.
        setValue (*port, "left", 0.1f);
        // Clears what the first run left behind, so the search sees only the new impulse.
        port->reset();
        auto shortEcho = silence (2, 64);
        shortEcho.setSample (0, 0, 1.0f);
        run (*port, shortEcho);
        EXPECT_EQ (firstAbove (shortEcho.getReadPointer (0) + 1, 63, 1e-6f) + 1, 4);
    }

    TEST (PortSignal, DitherOffQuantisesToTheWordLength)
    {
        auto port = makePort ("mda Dither");
        setValue (*port, "dither", 0.0f);
        auto input = noise (2, 10000, 0.9f);
        auto output = input;
        run (*port, output);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 10000; ++i)
            {
                auto y = (double) output.getSample (ch, i);
                // One step of the grid is 1/32768, as in 16-bit audio. Scaling a double by a power
                // of two is exact, so a sample on the grid gives a whole number with no tolerance.
                ASSERT_EQ (y * 32768.0, std::round (y * 32768.0)) << i;
                // Rounding to the nearest step is off by at most half a step, 1/65536.
                ASSERT_LE (std::abs (y - input.getSample (ch, i)), 1.0 / 65536.0 + 1e-9) << i;
            }

        // With dither the error grows, but the samples stay on the grid.
        auto dithered = makePort ("mda Dither");
        auto noisy = input;
        run (*dithered, noisy);
        // Rounding alone cannot exceed half a step, so a larger error shows that dither was added.
        EXPECT_GT (maxDifference (noisy.getReadPointer (0), input.getReadPointer (0), 10000), 1.0f / 65536.0f);
        for (int i = 0; i < 10000; ++i)
            ASSERT_EQ ((double) noisy.getSample (0, i) * 32768.0, std::round ((double) noisy.getSample (0, i) * 32768.0));
    }

    TEST (PortSignal, LoudnessLevels)
    {
        auto levelOf = [] (float loudness, bool link) {
            auto port = makePort ("mda Loudness");
            setValue (*port, "loudness", loudness);
            setValue (*port, "link", link ? 1.0f : 0.0f);
            auto buffer = sine (2, 44100, 1000.0, 44100.0, 0.5f);
            run (*port, buffer);
            // Measures the second half only, after the filters have settled, relative to the RMS
            // of the input sine, so 1 means unchanged.
            return rms (buffer.getReadPointer (0) + 22050, 22050) / (0.5 / std::sqrt (2.0));
        };

        EXPECT_NEAR (dbOf (levelOf (0.0f, false)), 0.0, 0.01);
        // Both levels use the same loudness, so its effect on the tone cancels and only the link's
        // remains: a cut by the loudness setting itself, db (-9.6) = 0.331.
        EXPECT_NEAR (levelOf (9.6f, true) / levelOf (9.6f, false), db (-9.6f), 1e-6);
    }

    // The modulator comes from the left at index 0 ("Right"): a silent left leaves nothing to vocode.
    TEST (PortSignal, VocoderFadesWithoutAModulator)
    {
        auto port = makePort ("mda Vocoder");
        auto buffer = noise (2, 44100, 0.5f);
        buffer.clear (0, 0, 44100);
        run (*port, buffer);
        // Only the last tenth of a second is checked, which gives the port 0.9 s to fade.
        EXPECT_LT (buffer.getMagnitude (0, 44100 - 4410, 4410), 1e-6f);

        // With a modulator the carrier comes through.
        auto voiced = makePort ("mda Vocoder");
        auto both = noise (2, 44100, 0.5f);
        run (*voiced, both);
        // Shows that the silence above comes from the missing modulator and not from a port that
        // is always silent.
        EXPECT_GT (rms (both.getReadPointer (0) + 22050, 22050), 1e-3);
    }

    TEST (PortSignal, RoundPanSendsNinetyDegreesRight)
    {
        auto port = makePort ("mda RoundPan");
        setValue (*port, "pan", 90.0f);
        setValue (*port, "auto", 0.5f);
        auto buffer = noise (2, 4096, 0.5f);
        run (*port, buffer);
        auto left = rms (buffer.getReadPointer (0), 4096), right = rms (buffer.getReadPointer (1), 4096);
        // Rules out a port that is silent on both sides. A left of exactly 0 is fine: its ratio is
        // minus infinity in decibels.
        EXPECT_GT (right, 0.1);
        EXPECT_LT (dbOf (left / right), -100.0);
    }

    TEST (PortSignal, LooplexRepeatsARecordedLoop)
    {
        auto port = makePort ("mda Looplex");
        setValue (*port, "record", 1.0f);
        // 441 Hz has 100 samples to a cycle, so the take holds 441 whole cycles and its end joins
        // its start without a jump.
        auto take = sine (2, 44100, 441.0, 44100.0, db (-6.0f));
        auto recorded = take;
        run (*port, recorded);

        setValue (*port, "record", 0.0f);
        // Three passes of the loop and one sample more, as the checks below start at sample 1.
        auto playback = silence (2, 3 * 44100 + 1);
        run (*port, playback);

        for (int ch = 0; ch < 2; ++ch)
        {
            auto* y = playback.getReadPointer (ch);
            // The loop is as long as the recording, 44100 samples. The index runs to 88200, so the
            // first pass is compared with the second and the second with the third.
            for (int i = 1; i + 44100 < playback.getNumSamples(); ++i)
                ASSERT_EQ (y[i + 44100], y[i]) << i;
            EXPECT_NEAR (dbOf (rms (y + 1, 44100) / rms (take.getReadPointer (ch), 44100)), 0.0, 0.05);
        }

        // A flip of "Reset" empties the loop.
        setValue (*port, "reset", 1.0f);
        auto afterReset = silence (2, 4096);
        run (*port, afterReset);
        EXPECT_EQ (afterReset.getMagnitude (0, 4096), 0.0f);
    }

    // The head whose position rounds to the buffer's length must not read past it.
    TEST (PortSignal, DetuneSettlesOnConstantInput)
    {
        auto port = makePort ("mda Detune", 44100.0, 4096);
        setValue (*port, "latency", 1.0f);
        setValue (*port, "detune", 0.2f);
        setValue (*port, "mix", 100.0f);

        juce::AudioBuffer<float> block (2, 4096);
        bool first = true;
        float expected[2] {};
        // 4096 blocks of 4096 samples, over six minutes, so that slowly moving heads pass through
        // many positions.
        for (int b = 0; b < (1 << 24) / 4096; ++b)
        {
            // Filled anew each time because run overwrites the block with the output.
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.5f, 4096);
            run (*port, block, 4096);
            // The first block holds the start-up, while the delay still fills. The first sample of
            // the second one becomes the reference for all that follow.
            if (b == 0)
                continue;
            for (int ch = 0; ch < 2; ++ch)
            {
                if (first)
                    expected[ch] = block.getSample (ch, 0);
                for (int i = 0; i < 4096; ++i)
                    ASSERT_NEAR (block.getSample (ch, i), expected[ch], 1e-6f) << "block " << b << " sample " << i;
            }
            first = false;
        }
    }

    TEST (PortSignal, RezFilterStaysFiniteAtItsExtremes)
    {
        auto port = makePort ("mda RezFilter");
        for (auto* p : port->getParameters())
            p->setValueNotifyingHost (1.0f);
        auto buffer = noise (2, 441000, 1.0f);
        run (*port, buffer);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (0, i))) << i;
    }

    // At a ratio of 1 the last playback sample's partner would lie past the recording.
    TEST (PortSignal, RePsychoHighQualityPlaysAHitToTheEnd)
    {
        auto port = makePort ("mda RePsycho!");
        setValue (*port, "quality", 1.0f);
        auto buffer = sine (2, 30000, 200.0, 44100.0, 0.1f); // below the threshold after the hit
        buffer.setSample (0, 0, 1.0f);
        buffer.setSample (1, 0, 1.0f);
        auto input = buffer;
        run (*port, buffer);
        // At tune 0 the hit plays back at the recorded pitch: the input, delayed by nothing.
        EXPECT_NEAR (buffer.getSample (0, 10000), input.getSample (0, 10000), 1e-5f);
        // Half a second is 22050 samples. From just after that the output must be silent although
        // the input goes on.
        EXPECT_EQ (buffer.getMagnitude (0, 22100, 7900), 0.0f);
    }

    //==============================================================================
    // Tones, by FFT.

    TEST (PortSignal, TrackerFollowsThePitchAtEveryRate)
    {
        for (auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
            for (auto transpose : { 0.0f, 12.0f })
            {
                auto port = makePort ("mda Tracker", rate, 4096);
                setValue (*port, "transpose", transpose);
                // One second to settle, then 2^18 samples for the spectrum. At 192 kHz a transform
                // of that length has bins 0.73 Hz apart, within the 1 Hz allowed.
                const auto n = (int) rate + (1 << 18);
                auto buffer = sine (2, n, 220.0, rate, 0.5f);
                run (*port, buffer, 4096);
                // The tracked tone is on the right channel. A transposition of 12 semitones
                // doubles 220 Hz to 440 Hz.
                EXPECT_NEAR (peakFrequency (buffer.getReadPointer (1) + (int) rate, rate), transpose > 0 ? 440.0 : 220.0, 1.0)
                    << rate;
            }

        // Quieter input leans on the 50 Hz pre-filter, whose coefficient cancelled in single
        // precision at high rates (440 Hz was tracked as 821 and 1110 Hz at 192 kHz).
        for (auto rate : { 44100.0, 96000.0, 192000.0 })
            for (auto levelDb : { -10.0f, -20.0f })
            {
                auto port = makePort ("mda Tracker", rate, 4096);
                const auto n = (int) rate + (1 << 18);
                auto buffer = sine (2, n, 440.0, rate, db (levelDb));
                run (*port, buffer, 4096);
                // 8.8 Hz is 2 % of 440 Hz.
                EXPECT_NEAR (peakFrequency (buffer.getReadPointer (1) + (int) rate, rate), 440.0, 8.8)
                    << rate << " Hz at " << levelDb << " dB";
            }

        // Before any detection the oscillator runs at 100 / rate radians per sample.
        auto idle = makePort ("mda Tracker");
        setValue (*idle, "dynamics", 0.0f);
        auto quiet = silence (2, 441000);
        run (*idle, quiet);
        // 100 radians per second is 15.9 Hz, so ten seconds hold 159 cycles. One more or less
        // allows for the starting phase.
        EXPECT_NEAR (upwardCrossings (quiet.getReadPointer (1), 441000), 159, 1);
    }

    TEST (PortSignal, RingModulatorSidebands)
    {
        auto port = makePort ("mda RingMod");
        auto buffer = sine (2, 44100, 300.0, 44100.0, 0.5f);
        run (*port, buffer);
        auto* y = buffer.getReadPointer (0);
        // The sidebands lie 300 Hz either side of 1000 Hz, so the port's default frequency is what
        // places them.
        auto upper = toneLevel (y, 44100, 1300.0, 44100.0), lower = toneLevel (y, 44100, 700.0, 44100.0);
        // Despite its name this is the input's own 300 Hz, which must all but vanish from the
        // output.
        auto carrier = toneLevel (y, 44100, 300.0, 44100.0);
        EXPECT_NEAR (upper, lower, 0.01 * upper);
        EXPECT_LT (dbOf (carrier / upper), -80.0);
    }

    TEST (PortSignal, DetuneShiftsEachSide)
    {
        auto port = makePort ("mda Detune", 44100.0, 4096);
        setValue (*port, "detune", 0.5f);
        setValue (*port, "mix", 100.0f);
        setValue (*port, "latency", 1.0f);
        auto buffer = sine (2, 1 << 18, 1000.0, 44100.0, 0.25f);
        run (*port, buffer, 4096);
        // The two sides move by the same ratio in opposite directions: 1000 / 1.0219 = 978.6.
        EXPECT_NEAR (peakFrequency (buffer.getReadPointer (0), 44100.0), 978.6, 2.0);
        EXPECT_NEAR (peakFrequency (buffer.getReadPointer (1), 44100.0), 1021.9, 2.0);
    }

    TEST (PortSignal, SubSynthPartials)
    {
        struct Case { float type; double hz; };
        for (auto c : { Case { 0.0f, 100.0 }, Case { 1.0f, 50.0 } })
        {
            auto port = makePort ("mda SubSynth");
            setValue (*port, "type", c.type);
            // Without this the 100 Hz input would reach the output and could hide the 50 Hz tone
            // an octave below it.
            setValue (*port, "dry", 0.0f);
            auto buffer = sine (2, (1 << 18) + 44100, 100.0, 44100.0, 0.5f);
            run (*port, buffer);
            EXPECT_NEAR (peakFrequency (buffer.getReadPointer (0) + 44100, 44100.0), c.hz, 1.0) << c.type;
        }
    }

    TEST (PortSignal, VocInputFixedPitchSaw)
    {
        for (auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        {
            auto port = makePort ("mda VocInput", rate, 4096);
            // With tracking at 0 the pitch must be 110 Hz whatever the rate, even on silence.
            setValue (*port, "tracking", 0.0f);
            setValue (*port, "breath", 0.0f);
            auto buffer = silence (2, 1 << 18);
            run (*port, buffer, 4096);
            EXPECT_NEAR (peakFrequency (buffer.getReadPointer (1), rate), 110.0, 0.2) << rate;
        }
    }

    TEST (PortSignal, TalkBoxGivesTheCarrierTheVoicesFormant)
    {
        for (auto rate : { 44100.0, 48000.0, 96000.0 })
        {
            auto port = makePort ("mda TalkBox", rate, 4096);
            const int n = (1 << 18) + (int) rate;
            juce::AudioBuffer<float> buffer (2, n);
            for (int i = 0; i < n; ++i)
            {
                // Time comes from the index in double precision, so no phase error builds up over
                // the long buffer.
                auto t = i / rate;
                buffer.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 800.0 * t));
                // The fraction of the cycle, 0 to 1, becomes a saw from -0.5 to 0.5.
                buffer.setSample (1, i, (float) (2.0 * std::fmod (110.0 * t, 1.0) - 1.0) * 0.5f);
            }
            run (*port, buffer, 4096);
            // The saw has tones only at multiples of 110 Hz. The nearest to the voice's 800 Hz is
            // the seventh, 770 Hz, ahead of the eighth at 880 Hz, so that one must stand out.
            EXPECT_NEAR (peakFrequency (buffer.getReadPointer (0) + (int) rate, rate), 770.0, 2.0) << rate;
        }
    }
}
