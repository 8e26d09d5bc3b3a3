/*
 * Counts the heap allocations made inside processBlock for several built-in effects and expects
 * none. Each effect is created by identifier, given a stereo or 5.1 layout, prepared for 512
 * frames and run for 120 blocks while the parameters in its table sweep. A fresh counter is made
 * just before each processBlock call, so allocations made by moving parameters or filling the
 * block stay out of the sum.
 */
#include "effects/builtins/BrimtonePlugin.h"

#include "../SignalTestSupport.h"
#include "AllocationCounter.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        struct Move
        {
            const char* id;
            float from, to; // swept back and forth, one step per block
        };
    }

    // Once prepared, processBlock allocates nothing: with parameters moving every block, at
    // host block sizes below the prepared one, on stereo and on 5.1.
    TEST (BuiltInEffects, ProcessBlockNeverAllocates)
    {
        if (! test::ScopedAllocationCount::isAvailable())
            GTEST_SKIP() << "allocations cannot be counted in this build";

        {
            // The counter itself sees an allocation.
            const test::ScopedAllocationCount counter;
            // The vector object and its hundred floats both come from the heap. A counter stuck at
            // zero would let the checks below pass without measuring anything.
            auto made = std::make_unique<std::vector<float>> (100);
            ASSERT_GT (counter.get(), 0);
        }

        struct Case
        {
            const char* identifier;
            std::vector<Move> moves;
        };
        // A sweep may run downwards, as x2Freq does. In that case x1Freq rises to meet it at a
        // phase of about 0.72, so from step 14 of 19 the two are set in crossed order.
        const Case cases[] = {
            { "Brimtone-6", { { "b1Freq", 100.0f, 4000.0f }, { "b2Shape", 0.0f, 5.0f }, { "b3Bypass", 0.0f, 1.0f },
                              { "b4Q", 0.1f, 20.0f }, { "input", -12.0f, 6.0f }, { "output", 3.0f, -9.0f } } },
            { "Kelvane-1", { { "b1Threshold", -40.0f, 0.0f }, { "b1Ratio", 1.0f, 20.0f }, { "levelIn", -6.0f, 6.0f },
                             { "softClip", 0.0f, 1.0f }, { "ceiling", -6.0f, 0.0f }, { "autoGain", 0.0f, 1.0f } } },
            { "Kelvane-3", { { "x1Freq", 100.0f, 8000.0f }, { "x2Freq", 20000.0f, 200.0f }, { "b2Solo", 0.0f, 1.0f },
                             { "b3Attack", 0.0f, 200.0f }, { "b1Gain", -12.0f, 12.0f }, { "autoGain", 0.0f, 1.0f } } },
        };
        const juce::AudioChannelSet layouts[] = { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::create5point1() };

        for (const auto& c : cases)
        {
            for (const auto& layout : layouts)
            {
                SCOPED_TRACE (juce::String (c.identifier) + " on " + layout.getDescription());
                auto effect = BuiltInPlugin::create (c.identifier);
                ASSERT_NE (effect, nullptr);
                ASSERT_TRUE (effect->setBusesLayout ({ { layout }, { layout } }));
                effect->prepareToPlay (48000.0, 512);
                if (auto* brimtone = dynamic_cast<BrimtonePlugin*> (effect.get()))
                    brimtone->spectrumWanted = true;

                const auto source = test::whiteNoise (layout.size(), 512, -12.0, 5);
                juce::AudioBuffer<float> block (layout.size(), 512);
                juce::MidiBuffer midi;
                long allocations = 0;

                for (int b = 0; b < 120; ++b)
                {
                    // The host moves the parameters on its own thread, outside the count.
                    const float phase = (float) (b % 20) / 19.0f;
                    for (const auto& m : c.moves)
                        effect->set (m.id, m.from + (m.to - m.from) * (b % 40 < 20 ? phase : 1.0f - phase));

                    // Every third block has the full 512 frames; the others run from 101 (b = 1)
                    // to 219 (b = 119), so the length changes at each step.
                    const int n = b % 3 == 0 ? 512 : 100 + b;
                    block.setSize (layout.size(), n, false, false, true);
                    for (int ch = 0; ch < layout.size(); ++ch)
                        block.copyFrom (ch, 0, source, ch, 0, n);

                    const test::ScopedAllocationCount counter;
                    effect->processBlock (block, midi);
                    allocations += counter.get();
                }

                EXPECT_EQ (allocations, 0);
            }
        }
    }
}
