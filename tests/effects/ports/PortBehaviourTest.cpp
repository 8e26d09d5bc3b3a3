#include "PortTestSupport.h"

#include "effects/ports/Crossover.h"

namespace varn::test
{
    namespace
    {
        struct Setting
        {
            const char* id;
            float value;
        };

        juce::AudioBuffer<float> constant (int n, float left, float right)
        {
            juce::AudioBuffer<float> buffer (2, n);
            juce::FloatVectorOperations::fill (buffer.getWritePointer (0), left, n);
            juce::FloatVectorOperations::fill (buffer.getWritePointer (1), right, n);
            return buffer;
        }

        std::unique_ptr<MdaPlugin> portWith (const char* name, const std::vector<Setting>& settings, double rate = 44100.0)
        {
            auto port = makePort (name, rate);
            for (auto& s : settings)
                setValue (*port, s.id, s.value);
            return port;
        }

        float db (float v) { return std::pow (10.0f, v / 20.0f); }
    }

    // Constant inputs settle where each port's gain law puts them.
    TEST (PortBehaviour, SteadyLevelsOnConstantInput)
    {
        const auto thr = db (-16.0f), trim = db (4.0f);

        struct Case { const char* name; std::vector<Setting> settings; float left, right, outLeft, outRight, tolerance; };
        const Case cases[] = {
            // Compression at ratio 2 (rat 0.5): trim / (1 + 0.5 (env / thr - 1)).
            { "mda Dynamics", {}, 0.5f, -0.2f,
              0.5f * trim / (1.0f + 0.5f * (0.5f / thr - 1.0f)), -0.2f * trim / (1.0f + 0.5f * (0.5f / thr - 1.0f)), 1e-4f },
            // At the limiting ratio the output sits at trim x thr.
            { "mda Dynamics", { { "ratio", 0.6f } }, 0.5f, 0.5f, trim * thr, trim * thr, 1e-4f },
            // Below the threshold only the make-up gain acts; mix 50 % adds half the dry signal.
            { "mda Dynamics", { { "mix", 50.0f } }, 0.1f, 0.1f, 0.1f * (0.5f * trim + 0.5f), 0.1f * (0.5f * trim + 0.5f), 1e-5f },
            // Hard knee: the gain sits where half the summed level meets the threshold.
            { "mda Limiter", {}, 0.5f, 0.5f, 2.0f * thr * 0.5f * trim, 2.0f * thr * 0.5f * trim, 0.01f },
            // The envelope follower's modes: the sum's envelope on the right, the sum or the
            // sum flattened by it on the left (x 100 below an envelope of 0.01).
            { "mda Envelope", { { "output", 1.0f } }, 0.25f, 0.25f, 0.25f, 0.25f, 1e-4f },
            { "mda Envelope", { { "output", 2.0f } }, 0.25f, 0.25f, 0.5f, 0.25f, 1e-4f },
            { "mda Envelope", { { "output", 2.0f } }, 0.001f, 0.001f, 0.1f, 0.001f, 1e-5f },
            { "mda Envelope", { { "output", 0.0f }, { "gain", 6.0f } }, 0.1f, -0.5f, 0.1f * 2.0f * db (6.0f) * 0.5f,
              0.1f * 2.0f * db (6.0f) * 0.5f, 1e-4f },
            // Overdrive at full drive is the signed square root; Degrade quantises, bends and clips.
            { "mda Overdrive", { { "drive", 100.0f } }, 0.25f, -0.25f, 0.5f, -0.5f, 1e-5f },
            { "mda Degrade", { { "bits", 16.0f }, { "nonLinearity", 0.0f }, { "headroom", 0.0f } }, 0.1f, 0.1f,
              0.1f, 0.1f, 1e-4f },
            { "mda Degrade", { { "bits", 4.0f }, { "nonLinearity", 0.0f }, { "headroom", 0.0f } }, 0.1f, 0.1f,
              3.0f / 32.0f, 3.0f / 32.0f, 1e-4f },
            { "mda Degrade", { { "bits", 16.0f }, { "nonLinearity", 0.0f }, { "headroom", -20.0f } }, 0.3f, 0.3f,
              0.1f, 0.1f, 1e-4f },
            { "mda Degrade", { { "bits", 16.0f }, { "nonLinearity", 100.0f }, { "headroom", 0.0f } }, -0.1f, -0.1f,
              -std::pow (0.1f, std::pow (10.0f, -0.15f)), -std::pow (0.1f, std::pow (10.0f, -0.15f)), 1e-3f },
            { "mda Degrade", { { "bits", 16.0f }, { "nonLinearity", 100.0f }, { "headroom", 0.0f } }, 0.1f, 0.1f,
              0.1f, 0.1f, 1e-3f }, // "Odd" bends the negative side only
        };

        for (auto& c : cases)
        {
            auto port = portWith (c.name, c.settings);
            auto buffer = constant (44100, c.left, c.right);
            run (*port, buffer);
            auto last = buffer.getNumSamples() - 1;
            EXPECT_NEAR (buffer.getSample (0, last), c.outLeft, c.tolerance) << c.name;
            EXPECT_NEAR (buffer.getSample (1, last), c.outRight, c.tolerance) << c.name;
        }
    }

    TEST (PortBehaviour, CrossoverBandsAddUpToTheInput)
    {
        juce::Random random (3);
        for (int trial = 0; trial < 20; ++trial)
        {
            portmath::Crossover crossover;
            crossover.setCoefficients (random.nextFloat(), random.nextFloat());
            for (int i = 0; i < 1000; ++i)
            {
                auto u = 2.0f * random.nextFloat() - 1.0f;
                float low, mid, high;
                crossover.split (u, low, mid, high);
                ASSERT_NEAR (low + mid + high, u, 1e-6f);
            }
        }
    }

    // Gain through each port of sines in and out of the band it works on.
    TEST (PortBehaviour, BandsAndFilters)
    {
        struct Case { const char* name; std::vector<Setting> settings; double hz; float amplitude; double lowGain, highGain; };
        const Case cases[] = {
            // De-ess: a high sine over the threshold is pulled down, a low one passes.
            { "mda De-ess", { { "thresh", -30.0f } }, 200.0, 0.5f, 0.95, 1.05 },
            { "mda De-ess", { { "thresh", -30.0f } }, 10000.0, 0.5f, 0.0, 0.8 },
            // MultiBand listening to the low band: 50 Hz stays, 10 kHz goes.
            { "mda MultiBand", { { "listen", 0.0f }, { "lowComp", 0.0f }, { "lowOut", 0.0f } }, 20.0, 0.01f, 0.85, 1.05 },
            { "mda MultiBand", { { "listen", 0.0f }, { "lowComp", 0.0f }, { "lowOut", 0.0f } }, 10000.0, 0.01f, 0.0, 0.05 },
            // Overdrive's muffle is a low-pass: little loss at 100 Hz, much at 10 kHz.
            { "mda Overdrive", { { "muffle", 100.0f } }, 20.0, 0.5f, 0.9, 1.01 },
            { "mda Overdrive", { { "muffle", 100.0f } }, 10000.0, 0.5f, 0.0, 0.2 },
            // Degrade's post filter (8 poles at 2 kHz, no rate reduction).
            { "mda Degrade", { { "rate", 0.0f }, { "filter", 2000.0f }, { "bits", 16.0f }, { "nonLinearity", 0.0f } },
              200.0, 0.25f, 0.9, 1.1 },
            { "mda Degrade", { { "rate", 0.0f }, { "filter", 2000.0f }, { "bits", 16.0f }, { "nonLinearity", 0.0f } },
              10000.0, 0.25f, 0.0, 0.01 },
        };

        for (auto& c : cases)
        {
            auto port = portWith (c.name, c.settings);
            auto buffer = sine (2, 44100, c.hz, 44100.0, c.amplitude);
            run (*port, buffer);
            auto gain = rms (buffer.getReadPointer (0) + 22050, 22050) / (c.amplitude / std::sqrt (2.0));
            EXPECT_GE (gain, c.lowGain) << c.name << " at " << c.hz;
            EXPECT_LE (gain, c.highGain) << c.name << " at " << c.hz;
        }
    }

    TEST (PortBehaviour, StereoDifferenceAndListening)
    {
        // Bandisto carries the difference at half gain unless a band is listened to.
        auto side = constant (4096, 0.2f, -0.2f);
        for (auto listen : { 3.0f, 1.0f })
        {
            auto port = portWith ("mda Bandisto", { { "listen", listen } });
            auto buffer = side;
            run (*port, buffer);
            EXPECT_NEAR (buffer.getSample (0, 4000), listen == 3.0f ? 0.2f : 0.0f, 1e-3f) << listen;
            EXPECT_NEAR (buffer.getSample (1, 4000), listen == 3.0f ? -0.2f : 0.0f, 1e-3f) << listen;
        }

        // MultiBand in side mode scales the sum by the width and compresses the difference.
        auto port = portWith ("mda MultiBand", { { "process", 1.0f }, { "width", 100.0f } });
        auto buffer = constant (4096, 0.001f, 0.001f);
        run (*port, buffer);
        EXPECT_NEAR (buffer.getSample (0, 4000), 0.001f, 1e-6f);
        EXPECT_NEAR (buffer.getSample (1, 4000), 0.001f, 1e-6f);
    }

    TEST (PortBehaviour, TransientBoostsOrCutsOnsets)
    {
        // The level of the first 10 ms of a burst against the burst's own.
        auto onsetGain = [] (float attack) {
            auto port = portWith ("mda Transient", { { "attack", attack } });
            auto buffer = silence (2, 8192);
            auto burst = sine (2, 4096, 1000.0, 44100.0, 0.25f);
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 4096, burst, ch, 0, 4096);
            run (*port, buffer);
            return rms (buffer.getReadPointer (0) + 4096, 441) / rms (burst.getReadPointer (0), 441);
        };

        EXPECT_GT (onsetGain (100.0f), 1.2);
        EXPECT_LT (onsetGain (-100.0f), 0.8);
        EXPECT_NEAR (onsetGain (0.0f), 1.0, 1e-3);
    }

    TEST (PortBehaviour, AmbienceEchoesAndSizeChanges)
    {
        // Mix 100 %: no dry signal; an impulse's first echo leaves stage 1 after trunc(s x 107) samples.
        auto port = portWith ("mda Ambience", { { "mix", 100.0f }, { "size", 0.0f }, { "damp", 0.0f } });
        auto buffer = silence (2, 2048);
        buffer.setSample (0, 0, 1.0f);
        run (*port, buffer, 2048);
        EXPECT_GT (buffer.getMagnitude (0, 0, 2048), 1e-3f);

        // A new size clears the lines at the next block: the tail stops at once.
        auto tailAfter = [] (bool resize) {
            auto reverb = portWith ("mda Ambience", { { "mix", 100.0f } });
            auto impulse = silence (2, 2048);
            impulse.setSample (0, 0, 1.0f);
            run (*reverb, impulse, 2048);
            if (resize)
                setValue (*reverb, "size", 5.0f);
            auto after = silence (2, 1024);
            run (*reverb, after);
            return after.getMagnitude (0, 1024);
        };
        EXPECT_GT (tailAfter (false), 1e-3f);
        EXPECT_LT (tailAfter (true), 1e-20f); // only the damping filter's last trace
    }

    TEST (PortBehaviour, BeatBoxHitStartsItsDrum)
    {
        auto port = portWith ("mda BeatBox", { { "kickThresh", 0.0f }, { "snareThresh", 0.0f } });
        auto buffer = silence (2, 8000);
        buffer.setSample (0, 0, 0.5f); // a hit on the very first sample after the reset
        run (*port, buffer);
        EXPECT_GT (buffer.getMagnitude (0, 0, 100), 1e-3f);
        EXPECT_EQ (buffer.getMagnitude (0, 5100, 2900), 0.0f); // the hat sample is 5000 long

        // Moving a trigger frequency plays only that detector's resonator, the same on both
        // channels, for two seconds; the input is too quiet to start any drum.
        setValue (*port, "kickTrigger", 0.3f);
        auto monitored = noise (2, 44100, 0.005f);
        run (*port, monitored);
        EXPECT_GT (monitored.getMagnitude (0, 0, 44100), 1e-4f);
        EXPECT_EQ (maxDifference (monitored.getReadPointer (0), monitored.getReadPointer (1), 44100), 0.0f);

        auto later = noise (2, 2 * 44100, 0.005f);
        run (*port, later);
        EXPECT_GT (later.getMagnitude (0, 0, 44100 - 512), 1e-4f);
        EXPECT_EQ (later.getMagnitude (0, 44100 + 512, 44100 - 512), 0.0f);
    }
}
