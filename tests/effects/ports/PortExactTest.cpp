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

        enum class Expect { input, mean, zeros };

        struct Case
        {
            const char* name;
            std::vector<Setting> settings;
            float level;       // peak of the noise fed in, both channels
            bool silentRight;  // the right input silent
            bool prepared;
            Expect expect;
            float tolerance;   // 0: bit for bit
        };

        const float dB60 = 0.001f, dB50 = 0.0031623f, dB20 = 0.1f;
    }

    // Settings under which a port's output is known exactly from its input.
    TEST (PortExact, KnownOutputs)
    {
        const Case cases[] = {
            { "mda Ambience", { { "mix", 0.0f } }, 0.9f, false, true, Expect::input, 0.0f },
            { "mda Dynamics", { { "mix", 0.0f } }, 0.9f, false, true, Expect::input, 0.0f },
            { "mda BeatBox", {}, 0.9f, false, false, Expect::input, 0.0f },
            { "mda Overdrive", { { "drive", 0.0f }, { "muffle", 0.0f } }, 0.9f, false, true, Expect::input, 1e-7f },
            { "mda Transient", {}, 0.9f, false, true, Expect::input, 1e-6f },
            { "mda MultiBand",
              { { "width", 100.0f }, { "lowComp", 0.0f }, { "midComp", 0.0f }, { "highComp", 0.0f },
                { "lowOut", 0.0f }, { "midOut", 0.0f }, { "highOut", 0.0f } },
              dB60, false, true, Expect::input, 0.001f * dB60 },
            { "mda De-ess", { { "thresh", 0.0f } }, dB20, false, true, Expect::mean, 1e-6f },
            { "mda Envelope", { { "output", 0.0f } }, 0.9f, true, true, Expect::zeros, 0.0f },
            { "mda TestTone", {}, 0.9f, false, true, Expect::zeros, 0.0f },
            { "mda BeatBox", {}, dB50, false, true, Expect::zeros, 0.0f },
        };

        for (auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            auto port = makePort (c.name, c.prepared ? 44100.0 : 0.0);
            for (auto& s : c.settings)
                setValue (*port, s.id, s.value);

            const int n = 44100;
            auto input = noise (2, n, c.level);
            if (c.silentRight)
                input.clear (1, 0, n);
            auto output = input;
            run (*port, output, 512);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    auto a = input.getSample (0, i), b = input.getSample (1, i);
                    auto expected = c.expect == Expect::input ? input.getSample (ch, i)
                                  : c.expect == Expect::mean  ? 0.5f * (a + b)
                                                              : 0.0f;
                    auto y = output.getSample (ch, i);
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
        for (int i = 0; i + 511 < 4000; ++i)
            ASSERT_EQ (buffer.getSample (0, i + 511), buffer.getSample (0, i)) << i;
        EXPECT_GT (buffer.getMagnitude (0, 0, 4000), 0.1f);
    }
}
