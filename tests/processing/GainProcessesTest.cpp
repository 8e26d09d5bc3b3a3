/*
 * Renders gain, envelope, normalize and fade processes over small made-up buffers and compares the
 * samples with values worked out by hand. Each render goes the same way: a buffer becomes an edit
 * list, renderAll runs a fresh process over it with a set of named parameters, and the returned
 * buffer is read back. Inputs of constant 1.0 make an output sample equal to the gain applied at
 * that frame. Some inputs run past 65536 frames, so that a process has to carry its state from one
 * block to the next.
 */
#include "ProcessTestSupport.h"

#include "processing/Fade.h"
#include "processing/GainProcesses.h"

using namespace varn;
using namespace varn::test;

namespace
{
    juce::NamedValueSet set (std::initializer_list<std::pair<const char*, juce::var>> values)
    {
        juce::NamedValueSet params;
        for (const auto& [key, value] : values)
            params.set (key, value);
        return params;
    }

    juce::AudioBuffer<float> ones (int channels, int frames)
    {
        return makeBuffer (channels, frames, [] (int, int) { return 1.0; });
    }

    juce::AudioBuffer<float> sine (int channels, int frames, double amplitude)
    {
        // The channel number shifts the phase by one radian, so the channels differ. One cycle
        // takes about 628 frames (2 pi / 0.01), so a long buffer holds many peaks close to the
        // full amplitude.
        return makeBuffer (channels, frames, [=] (int c, int i) { return amplitude * std::sin (0.01 * i + c); });
    }
}

TEST (ChangeGain, ScalesByDecibels)
{
    // The factor is 10^(gain / 20): -6 dB gives 10^-0.3 and 24 dB gives 10^1.2. At -1000 dB the
    // result would be 10^-50, too small for a float, so exact zero is expected. The gain is a var
    // because text such as "-3 dB" must be read as well as a number.
    struct Case { juce::var gain; float factor; };

    for (const auto& c : { Case { -6.0, std::pow (10.0f, -0.3f) }, Case { 24.0, std::pow (10.0f, 1.2f) },
                           Case { 0.0, 1.0f }, Case { -1000.0, 0.0f }, Case { "-3 dB", std::pow (10.0f, -0.15f) } })
    {
        ChangeGain process;
        const auto input = noise (2, 300);
        const auto output = renderAll (process, makeList (input), set ({ { "gain", c.gain } }));

        // The comparison is exact, with no tolerance, so the process has to arrive at the same
        // float factor and the same rounding as this single multiplication.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 300; ++i)
                ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i) * c.factor) << c.gain.toString();
    }

    ChangeGain unset;
    const auto input = noise (1, 10);
    EXPECT_EQ (renderAll (unset, makeList (input)).getSample (0, 3), input.getSample (0, 3)) << "a missing gain is 0 dB";
}

TEST (GainEnvelope, FollowsTheCurveInDecibels)
{
    // Positions on the curve are frame / n. With 101 frames no frame falls exactly on the middle
    // point at 0.5, which lies at frame 50.5.
    const int n = 101;

    {
        GainEnvelope process;
        const auto output = renderAll (process, makeList (ones (2, n)), set ({ { "gain", -6.0 } }));
        EXPECT_FLOAT_EQ (output.getSample (1, 50), (float) std::pow (10.0, -6.0 / 20.0)) << "a number is a flat curve";
    }

    {
        GainEnvelope process;
        // Frame 25 is 25 / 50.5 = 0.495 of the way along the first segment, so its gain is -60 *
        // (1 - 0.495) = -30.3 dB. Interpolating linear gains instead of decibels would give a
        // value near 0.5 and fail.
        const auto output = renderAll (process, makeList (ones (1, n)), set ({ { "gain", "0:-60;0.5:0;1:-20" } }));
        EXPECT_EQ (output.getSample (0, 0), 0.0f) << "-60 dB is silence";
        EXPECT_FLOAT_EQ (output.getSample (0, 25), (float) std::pow (10.0, -60.0 * (1.0 - 25.0 / 50.5) / 20.0));
        // The last frame is evaluated at (n - 1) / n, not at 1.
        const auto lastDb = -20.0 * ((100.0 / 101.0) - 0.5) / 0.5;
        // That puts the last frame at about -19.6 dB, slightly short of the curve's final -20 dB.
        EXPECT_FLOAT_EQ (output.getSample (0, n - 1), (float) std::pow (10.0, lastDb / 20.0));
    }

    {
        GainEnvelope process;
        const auto output = renderAll (process, makeList (ones (1, 10)));
        EXPECT_EQ (output.getSample (0, 9), 1.0f) << "a missing gain is a flat 0 dB";
    }
}

TEST (Normalize, BringsThePeakToTheTarget)
{
    // The input peaks well below full scale, so reaching a target of 1.0 needs a real boost of
    // about 2.
    const auto sixDown = std::pow (10.0, -6.0 / 20.0);

    struct Case { juce::NamedValueSet params; double target; };

    // Unit 0, also the default, takes the target from the level in dB; unit 1 takes it from the
    // percentage. The value that belongs to the other unit is ignored, which is why 50 percent
    // with unit 0 still gives 1.0. A missing level counts as 0 dB and a missing percentage as 100.
    const Case cases[] = {
        { {}, 1.0 },
        { set ({ { "level", 0.0 } }), 1.0 },
        { set ({ { "level", -3.0 } }), std::pow (10.0, -3.0 / 20.0) },
        { set ({ { "unit", 1 }, { "percent", 50.0 } }), 0.5 },
        { set ({ { "unit", 1 } }), 1.0 },
        { set ({ { "unit", 0 }, { "percent", 50.0 } }), 1.0 },
    };

    for (const auto& c : cases)
    {
        Normalize process;
        const auto output = renderAll (process, makeList (sine (2, 100000, sixDown)), c.params);
        // The target applies to the louder of the two channels, so the peak is taken over both.
        EXPECT_NEAR (std::max (output.getMagnitude (0, 0, 100000), output.getMagnitude (1, 0, 100000)), c.target, 0.001);
    }
}

TEST (Normalize, KeepsTheBalanceAndLeavesSilenceAlone)
{
    // The channels share one waveform at 0.25 and 0.125. One common gain of about 4, taken from
    // the louder channel, brings them to 1.0 and 0.5; separate gains would lift both to 1.0 and
    // lose the balance.
    auto input = makeBuffer (2, 1000, [] (int c, int i) { return (c == 0 ? 0.25 : 0.125) * std::sin (i * 0.1); });
    Normalize process;
    const auto output = renderAll (process, makeList (input));
    EXPECT_NEAR (output.getMagnitude (0, 0, 1000), 1.0, 1e-6);
    EXPECT_NEAR (output.getMagnitude (1, 0, 1000), 0.5, 1e-6);

    // Silence has a peak of zero, so target / peak has no usable value. The output must keep its
    // length and stay at zero for both units.
    for (const auto& params : { juce::NamedValueSet(), set ({ { "unit", 1 }, { "percent", 50.0 } }) })
    {
        Normalize silent;
        const auto quiet = renderAll (silent, EditList::silence (2, 48000.0, 70000), params);
        ASSERT_EQ (quiet.getNumSamples(), 70000);
        EXPECT_EQ (quiet.getMagnitude (0, 70000), 0.0f);
    }
}

TEST (Fade, ShapesAndEndGains)
{
    // Frame i of n lies at i / (n - 1), so a fade reaches its end value on the last frame. At the
    // midpoint the shapes give 0.5, sin (pi / 4) = 0.707, 0.25 and 0.5 for 0 to 3. A single frame
    // has no such position, as n - 1 is zero, and a fade-in is expected to give it 0.
    struct Case { bool in; int shape; int frames; std::vector<float> gains; };

    const auto half = (float) std::sin (juce::MathConstants<double>::pi / 4);
    const Case cases[] = {
        { true, 0, 2, { 0, 1 } },
        { true, 0, 1, { 0 } },
        { true, 0, 3, { 0, 0.5f, 1 } },
        { true, 1, 3, { 0, half, 1 } },
        { true, 2, 3, { 0, 0.25f, 1 } },
        { true, 3, 3, { 0, 0.5f, 1 } },
        { false, 3, 3, { 1, 0.5f, 0 } },
        { false, 0, 5, { 1, 0.75f, 0.5f, 0.25f, 0 } },
        { false, 2, 3, { 1, 0.25f, 0 } },
        { true, 9, 3, { 0, 0.5f, 1 } }, // out of range shapes are clamped
        { true, -2, 3, { 0, 0.5f, 1 } },
    };

    for (const auto& c : cases)
    {
        // The direction is a template argument, so the two fades are separate types and the choice
        // at run time goes through the base class.
        std::unique_ptr<AudioProcess> process;
        if (c.in)
            process = std::make_unique<Fade<true>>();
        else
            process = std::make_unique<Fade<false>>();

        const auto output = renderAll (*process, makeList (ones (2, c.frames)), set ({ { "shape", c.shape } }));

        for (int i = 0; i < c.frames; ++i)
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_NEAR (output.getSample (ch, i), c.gains[(size_t) i], 1e-6) << c.in << " shape " << c.shape << " frame " << i;
    }
}

TEST (Fade, RunsAcrossBlocksToTheLastFrame)
{
    // Two full blocks and ten frames more. A fade that started over in each block would give 0 at
    // frame 65536, where 65536 / 131081 = 0.49997 is expected.
    const int n = 65536 * 2 + 10;
    Fade<true> process;
    const auto output = renderAll (process, makeList (ones (1, n)));
    EXPECT_EQ (output.getSample (0, 0), 0.0f);
    EXPECT_EQ (output.getSample (0, n - 1), 1.0f);
    EXPECT_NEAR (output.getSample (0, 65536), 65536.0 / (n - 1), 1e-6);
}

TEST (ChangeGain, ASilentBlockDoesNotSilenceTheNext)
{
    // A wholly silent block marks the shared block buffer cleared; the next block must still be processed.
    auto list = EditList::silence (2, 48000.0, 65536);
    const auto audio = noise (2, 1000);
    // The silence is exactly 65536 frames long, so the noise begins at the start of the following
    // block, and frame 65536 + 10 of the output answers to frame 10 of the noise.
    list.append (makeList (audio));

    ChangeGain process;
    const auto output = renderAll (process, list, set ({ { "gain", -6.0 } }));
    ASSERT_EQ (output.getNumSamples(), 65536 + 1000);
    EXPECT_EQ (output.getMagnitude (0, 65536), 0.0f);
    EXPECT_EQ (output.getSample (1, 65536 + 10), audio.getSample (1, 10) * std::pow (10.0f, -0.3f));
}
