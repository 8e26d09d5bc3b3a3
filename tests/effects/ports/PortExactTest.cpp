/*
 * Feeds noise to a port under settings where each output sample can be worked out from the input,
 * then compares the two. One table drives the main test: a row gives the settings, the input level
 * and the relation expected, and a single loop makes the port, applies the settings, runs it and
 * checks the samples. A separate test covers a port that sounds on silence, whose output is known
 * only to repeat. Settings go in after makePort and before run.
 */
#include "PortTestSupport.h"

namespace varn::test
{
    namespace
    {
        struct Setting
        {
            const char* id;
            float value;
        };

        // Mean and twiceLeft hold for both channels, the latter being 2 x left even on the right.
        // With leftOnLeft only channel 0 is checked, so such a row says nothing about the right
        // output.
        enum class Expect { input, mean, zeros, swapped, leftOnLeft, twiceLeft };
        enum class Silent { none, right, left };

        struct Case
        {
            const char* name;
            std::vector<Setting> settings;
            float level;       // peak of the noise fed in
            Silent silent;     // an input channel held silent
            // False gives makePort a rate of 0 instead of 44100. BeatBox has a row for each: at
            // rate 0 it must return its input, while at 44100 a quiet input must give silence.
            bool prepared;
            Expect expect;
            float tolerance;   // 0: bit for bit
        };

        // Linear peaks for levels below full scale, the minus sign left out of the names:
        // 10^(-60/20) = 0.001, 10^(-50/20) = 0.0031623, 10^(-20/20) = 0.1.
        const float dB60 = 0.001f, dB50 = 0.0031623f, dB20 = 0.1f;
    }

    // Settings under which a port's output is known exactly from its input.
    TEST (PortExact, KnownOutputs)
    {
        // A tolerance is absolute, so it has to fit the level of its row: MultiBand's 0.001 x dB60
        // is 1e-6, a thousandth of the input's peak.
        const Case cases[] = {
            { "mda Ambience", { { "mix", 0.0f } }, 0.9f, Silent::none, true, Expect::input, 0.0f },
            { "mda Dynamics", { { "mix", 0.0f } }, 0.9f, Silent::none, true, Expect::input, 0.0f },
            { "mda BeatBox", {}, 0.9f, Silent::none, false, Expect::input, 0.0f },
            { "mda Overdrive", { { "drive", 0.0f }, { "muffle", 0.0f } }, 0.9f, Silent::none, true, Expect::input, 1e-7f },
            { "mda Transient", {}, 0.9f, Silent::none, true, Expect::input, 1e-6f },
            { "mda MultiBand",
              { { "width", 100.0f }, { "lowComp", 0.0f }, { "midComp", 0.0f }, { "highComp", 0.0f },
                { "lowOut", 0.0f }, { "midOut", 0.0f }, { "highOut", 0.0f } },
              dB60, Silent::none, true, Expect::input, 0.001f * dB60 },
            { "mda De-ess", { { "thresh", 0.0f } }, dB20, Silent::none, true, Expect::mean, 1e-6f },
            { "mda Envelope", { { "output", 0.0f } }, 0.9f, Silent::right, true, Expect::zeros, 0.0f },
            { "mda TestTone", {}, 0.9f, Silent::none, true, Expect::zeros, 0.0f },
            { "mda BeatBox", {}, dB50, Silent::none, true, Expect::zeros, 0.0f },
            { "mda Image", {}, 0.9f, Silent::none, true, Expect::input, 0.0f },
            { "mda Image", { { "sWidth", -100.0f } }, 0.9f, Silent::none, true, Expect::swapped, 0.0f },
            { "mda Stereo", { { "width", 0.5f }, { "balance", 0.0f }, { "output", 0.0f } }, 0.9f, Silent::none, true,
              Expect::mean, 0.0f },
            { "mda ThruZero", { { "mix", 0.0f } }, 0.9f, Silent::none, true, Expect::input, 0.0f },
            { "mda Delay", { { "mix", 0.0f } }, 0.9f, Silent::none, true, Expect::input, 0.0f },
            { "mda DubDelay", { { "mix", 0.0f } }, 0.9f, Silent::none, true, Expect::input, 0.0f },
            { "mda RePsycho!", { { "mix", 0.0f } }, 0.9f, Silent::none, true, Expect::input, 0.0f },
            { "mda SubSynth", { { "level", 0.0f } }, 0.9f, Silent::none, true, Expect::input, 0.0f },
            { "mda ThruZero", { { "depth", 0.0f }, { "feedback", 0.0f }, { "mix", 50.0f } }, 0.9f, Silent::none, true,
              Expect::zeros, 1e-7f },
            { "mda Tracker", {}, 0.9f, Silent::none, true, Expect::leftOnLeft, 0.0f },
            { "mda VocInput", {}, 0.9f, Silent::none, true, Expect::leftOnLeft, 0.0f },
            { "mda TalkBox", { { "wet", 0.0f }, { "dry", 200.0f } }, 0.9f, Silent::none, true, Expect::twiceLeft, 0.0f },
            { "mda TalkBox", {}, 0.9f, Silent::left, true, Expect::zeros, 0.0f },
            { "mda Looplex", {}, 0.9f, Silent::none, true, Expect::input, 0.0f },
        };

        for (auto& c : cases)
        {
            // The messages below name only channel and sample, so the trace is what ties a failure
            // to its port.
            SCOPED_TRACE (c.name);
            auto port = makePort (c.name, c.prepared ? 44100.0 : 0.0);
            for (auto& s : c.settings)
                setValue (*port, s.id, s.value);

            const int n = 44100;
            auto input = noise (2, n, c.level);
            if (c.silent != Silent::none)
                input.clear (c.silent == Silent::right ? 1 : 0, 0, n);
            // run works in place, so the input is kept apart to compute the expected samples from.
            auto output = input;
            run (*port, output, 512);

            for (int ch = 0; ch < (c.expect == Expect::leftOnLeft ? 1 : 2); ++ch)
                for (int i = 0; i < n; ++i)
                {
                    auto a = input.getSample (0, i), b = input.getSample (1, i);
                    float expected = 0.0f;
                    switch (c.expect)
                    {
                        case Expect::input: case Expect::leftOnLeft: expected = input.getSample (ch, i); break;
                        case Expect::mean: expected = 0.5f * (a + b); break;
                        case Expect::swapped: expected = input.getSample (1 - ch, i); break;
                        case Expect::twiceLeft: expected = 2.0f * a; break;
                        case Expect::zeros: break;
                    }
                    auto y = output.getSample (ch, i);
                    // ASSERT_EQ compares floats with ==, so -0 passes for 0. A failed ASSERT
                    // leaves the whole test, and the rows after it do not run.
                    if (c.tolerance == 0.0f)
                        ASSERT_EQ (y, expected) << "channel " << ch << " sample " << i;
                    else
                        ASSERT_NEAR (y, expected, c.tolerance) << "channel " << ch << " sample " << i;
                }
        }
    }

    TEST (PortExact, ShepardAtRateZeroRepeatsEvery511Samples)
    {
        auto port = makePort ("mda Shepard");
        setValue (*port, "rate", 0.0f);
        auto buffer = silence (2, 4000);
        run (*port, buffer, 64);
        // The bound keeps i + 511 inside the buffer, which leaves 3489 pairs, nearly seven
        // periods.
        for (int i = 0; i + 511 < 4000; ++i)
            ASSERT_EQ (buffer.getSample (0, i + 511), buffer.getSample (0, i)) << i;
        // A silent output would also repeat, so the port must be shown to sound.
        EXPECT_GT (buffer.getMagnitude (0, 0, 4000), 0.1f);
    }
}
