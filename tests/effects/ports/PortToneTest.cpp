/*
 * Measures what several ports actually output: tone frequencies, impulse timing, channel routing,
 * mixing with the input, offset removal and retriggering. Each test sets plain values on a
 * prepared port, runs a buffer through it and inspects the samples. Exact comparisons are used
 * where the output must be silent or a full-scale impulse, and tolerances where filtering or
 * rounding takes part.
 */
#include "PortTestSupport.h"

namespace varn::test
{
    TEST (PortTone, TestToneFrequenciesAtEveryRate)
    {
        struct Case { int mode; float f1, f2; double hz; };
        // The second row is 50 cents above the first: 440 * 2^(50/1200) is 452.9. In mode 5, full
        // f2 raises 1000 Hz by a factor of 10^0.05, which gives 1122.
        const Case cases[] = {
            { 0, 69.5f / 128.0f, 0.5f, 440.0 },
            { 0, 69.5f / 128.0f, 1.0f, 452.9 },
            { 5, 0.57f, 0.5f, 1000.0 },
            { 5, 0.57f, 1.0f, 1122.0 },
        };

        for (auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
            for (auto& c : cases)
            {
                auto port = makePort ("mda TestTone", rate, 4096);
                setValue (*port, "mode", (float) c.mode);
                setValue (*port, "f1", c.f1);
                setValue (*port, "f2", c.f2);
                // peakFrequency reads exactly this many samples, 2^18, so the length must not be
                // reduced.
                auto buffer = silence (2, 1 << 18);
                run (*port, buffer, 4096);
                EXPECT_NEAR (peakFrequency (buffer.getReadPointer (0), rate), c.hz, 0.2)
                    << "mode " << c.mode << " f2 " << c.f2 << " at " << rate;
            }
    }

    TEST (PortTone, TestToneImpulsesComeAfterEachFullPeriod)
    {
        auto port = makePort ("mda TestTone");
        setValue (*port, "mode", 1.0f);
        setValue (*port, "level", 0.0f);
        setValue (*port, "sweep", 1000.0f);
        auto buffer = silence (2, 100000);
        // Blocks of 333 put both impulses inside a block (44100 is 144 frames into its own), so
        // the count must carry over from block to block.
        run (*port, buffer, 333);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_EQ (buffer.getSample (ch, i), (i == 44100 || i == 88201) ? 1.0f : 0.0f) << i;
    }

    TEST (PortTone, TestToneChannelAndThru)
    {
        auto port = makePort ("mda TestTone");
        setValue (*port, "mode", 5.0f);
        setValue (*port, "channel", 0.0f);
        setValue (*port, "thru", 0.5f); // -20 dB
        auto input = noise (2, 4096, 0.5f);
        // The port overwrites its buffer, so the input is kept apart for the comparison.
        auto buffer = input;
        run (*port, buffer);

        // The right channel must hold only the input at -20 dB, a gain of 0.1, with no trace of
        // the tone.
        for (int i = 0; i < 4096; ++i)
            ASSERT_FLOAT_EQ (buffer.getSample (1, i), 0.1f * input.getSample (1, i));
        // A -16 dB sine peaks near 0.16, while the noise at a gain of 0.1 stays within 0.05 and
        // could not pass this alone.
        EXPECT_GT (buffer.getMagnitude (0, 0, 4096), 0.1f); // the -16 dB sine is on the left
    }

    TEST (PortTone, ShepardModesWithTheInput)
    {
        auto input = noise (2, 4096, 0.5f);
        auto render = [&] (int mode, bool withInput) {
            // Each render starts from a new port, so the tones are at the same phase in both and
            // can be compared sample by sample.
            auto port = makePort ("mda Shepard");
            setValue (*port, "mode", (float) mode);
            auto buffer = withInput ? input : silence (2, 4096);
            run (*port, buffer);
            return buffer;
        };

        auto tones = render (0, false);
        auto added = render (2, true);
        auto ringOnSilence = render (1, false);
        for (int i = 0; i < 4096; ++i)
        {
            // Mode 2 is expected to add the average of both input channels to the tones.
            auto in = 0.5f * (input.getSample (0, i) + input.getSample (1, i));
            ASSERT_NEAR (added.getSample (0, i), tones.getSample (0, i) + in, 1e-6f);
            ASSERT_EQ (added.getSample (1, i), added.getSample (0, i));
            ASSERT_EQ (ringOnSilence.getSample (0, i), 0.0f);
        }
        // Without this, the checks above would also pass if the tones were silent.
        EXPECT_GT (tones.getMagnitude (0, 0, 4096), 0.1f);
    }

    // From 88.2 kHz up a single-precision 25 Hz high-pass would pass the bias offset.
    TEST (PortTone, ComboRemovesTheBiasOffsetAtHighRates)
    {
        for (auto rate : { 44100.0, 96000.0, 192000.0 })
        {
            auto port = makePort ("mda Combo", rate, 512);
            setValue (*port, "model", 0.0f);
            setValue (*port, "bias", 100.0f);
            // The input is silent, so an offset in the output can come only from the port.
            auto buffer = silence (2, (int) (2 * rate));
            run (*port, buffer);

            // The first second is left for the filter to settle, and the mean is taken over the
            // second one.
            auto second = (int) rate;
            double mean = 0.0;
            for (int i = second; i < 2 * second; ++i)
                mean += buffer.getSample (0, i);
            EXPECT_LT (std::abs (mean / second), 1e-3) << rate;
        }
    }

    // A 240 ms hat rate at 192 kHz is longer than the fixed hat sample; each click still starts it.
    TEST (PortTone, BeatBoxHatRetriggersAtTheLongestRateAt192k)
    {
        const double rate = 192000.0;
        auto port = makePort ("mda BeatBox", rate, 512);
        setValue (*port, "hatRate", 240.0f);
        setValue (*port, "kickThresh", 0.0f);
        setValue (*port, "snareThresh", 0.0f);

        // 0.3 s is 57600 samples, longer than the 46080 samples of a 240 ms hat rate, so each
        // click arrives after that time has passed.
        const int spacing = (int) (0.3 * rate);
        auto buffer = silence (2, spacing * 5 + 10000);
        // The offset of 100 leaves room for the 50 samples checked before the first click.
        for (int k = 0; k < 5; ++k)
            buffer.setSample (0, k * spacing + 100, 1.0f);
        run (*port, buffer);

        for (int k = 0; k < 5; ++k)
        {
            auto start = k * spacing + 100;
            EXPECT_GT (buffer.getMagnitude (0, start, 2000), 1.0e-3f) << "click " << k;
            // Exact silence just before a click shows that the previous hat has ended, so the
            // sound after the click is a new one.
            EXPECT_EQ (buffer.getMagnitude (0, start - 50, 50), 0.0f) << "before click " << k;
        }
    }
}
