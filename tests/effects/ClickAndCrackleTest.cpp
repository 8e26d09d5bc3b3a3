#include "effects/ClickAndCrackle.h"

#include "document/ScratchSpace.h"

#include "SignalTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    using namespace test;

    namespace
    {
        constexpr double rate = 48000.0;
        constexpr int latency = ClickAndCrackle::latency;

        // Two incommensurate sines: steady, and nowhere mirror-symmetric, so a mirrored patch
        // changes every sample it touches. They fade out, since audio that stops dead is
        // crackle to the predictor.
        juce::AudioBuffer<float> music (int channels, int frames)
        {
            auto audio = tones (channels, frames, rate, { { 441.0, 0.05 }, { 1234.5, 0.03 } });
            audio.applyGainRamp (frames - 2000, 2000, 1.0f, 0.0f);
            return audio;
        }

        struct Repair
        {
            TempFolder folder;
            ScratchSpace scratch { folder.get() };
            juce::String error;

            std::vector<AudioPatch> run (const juce::AudioBuffer<float>& audio, float amount,
                                         const std::vector<bool>& channels = {})
            {
                const auto list = listOf (audio, rate);
                auto patches = ClickAndCrackle::repair (list, { 0, list.getLength() }, amount, channels, scratch, {}, error);
                EXPECT_TRUE (patches.has_value()) << error;
                return patches.value_or (std::vector<AudioPatch> {});
            }
        };
    }

    TEST (ClickAndCrackle, AtAmountZeroTheOutputIsTheInputDelayed)
    {
        auto audio = music (2, 3 * latency);
        audio.addSample (0, 10000, 0.8f);   // a click that amount 0 must leave
        const auto input = audio;

        ClickAndCrackle engine;
        engine.prepare (rate, 2);
        engine.amount = 0.0f;
        streamThrough (engine, audio, 300);

        EXPECT_EQ (maxDelayedDifference (audio, input, latency), 0.0f);
        EXPECT_FALSE (engine.activity.load());

        Repair repair;
        EXPECT_TRUE (repair.run (input, 0.0f).empty());
    }

    TEST (ClickAndCrackle, RemovesASpikeInOnePatchAroundIt)
    {
        const int spike = 30000;
        const auto clean = music (1, 60000);
        auto clicked = clean;
        clicked.setSample (0, spike, 0.8f);   // 20 dB over the tone's peak

        Repair repair;
        const auto patches = repair.run (clicked, 0.5f);
        ASSERT_EQ (patches.size(), 1u);

        // The crossfades change 131 samples before the click and 132 after it (the first
        // sample of the fade in keeps its own value).
        const auto& p = patches[0];
        EXPECT_EQ (p.range, juce::Range<juce::int64> (spike - 131, spike + 133));
        ASSERT_EQ (p.audio.getLength(), p.range.getLength());
        const auto patched = readAll (p.audio);
        EXPECT_LT (patched.getMagnitude (0, 0, patched.getNumSamples()), 0.09f);
    }

    TEST (ClickAndCrackle, ChangesUpToSixtyFourSamplesApartMerge)
    {
        // A spike changes 131 samples before it and 132 after: two spikes 264 + gap apart
        // leave `gap` unchanged samples between their changes.
        struct Case { int gap; size_t patches; };
        for (const auto& c : { Case { 64, 1 }, Case { 65, 2 } })
        {
            auto audio = music (1, 60000);
            audio.setSample (0, 30000, 0.8f);
            audio.setSample (0, 30000 + 264 + c.gap, 0.8f);

            Repair repair;
            const auto patches = repair.run (audio, 0.5f);
            ASSERT_EQ (patches.size(), c.patches) << c.gap;
            EXPECT_EQ (patches.front().range.getStart(), 30000 - 131);
            EXPECT_EQ (patches.back().range.getEnd(), 30000 + 264 + c.gap + 133);
        }
    }

    TEST (ClickAndCrackle, PatchesCarryUnselectedChannelsUnchanged)
    {
        auto audio = music (2, 60000);
        audio.setSample (0, 20000, 0.8f);   // not selected: found in no patch
        audio.setSample (1, 40000, 0.8f);

        Repair repair;
        const auto patches = repair.run (audio, 0.5f, { false, true });
        ASSERT_EQ (patches.size(), 1u);
        EXPECT_TRUE (patches[0].range.contains (40000));
        ASSERT_EQ (patches[0].audio.getNumChannels(), 2);

        const auto patched = readAll (patches[0].audio);
        const auto start = (int) patches[0].range.getStart();
        for (int i = 0; i < patched.getNumSamples(); ++i)
            ASSERT_EQ (patched.getSample (0, i), audio.getSample (0, start + i)) << i;
        EXPECT_LT (patched.getMagnitude (1, 0, patched.getNumSamples()), 0.09f);
    }

    TEST (ClickAndCrackle, RedrawsCrackleAndKeepsTheMusic)
    {
        const int frames = 96000;
        auto clean = music (1, frames);
        clean.addFrom (0, 0, whiteNoise (1, frames, -70.0, 3), 0, 0, frames);

        // Small pops, far under the click threshold, every 997 samples after the warm-up.
        auto crackly = clean;
        for (int i = 5000; i < frames; i += 997)
            crackly.addSample (0, i, (i / 997) % 2 ? 0.03f : -0.03f);

        auto output = crackly;
        ClickAndCrackle engine;
        engine.prepare (rate, 1);
        engine.amount = 0.5f;
        streamThrough (engine, output, 512);
        EXPECT_TRUE (engine.activity.exchange (false));

        // Error against the clean audio, over the stretch the engine has handed back.
        double before = 0.0, after = 0.0;
        int untouched = 0, outside = 0;
        for (int i = 6000; i < frames - latency; ++i)
        {
            const float cleanSample = clean.getSample (0, i);
            before += std::pow (crackly.getSample (0, i) - cleanSample, 2.0);
            after += std::pow (output.getSample (0, i + latency) - cleanSample, 2.0);

            if ((i - 5000) % 997 > 40 && (i - 5000) % 997 < 997 - 40)
            {
                ++outside;
                untouched += output.getSample (0, i + latency) == crackly.getSample (0, i) ? 1 : 0;
            }
        }

        EXPECT_LT (10.0 * std::log10 (after / before), -15.0);
        EXPECT_GT (untouched, outside * 99 / 100);   // away from the pops the audio is kept
    }

    TEST (ClickAndCrackle, RepairHandlesRangesAndScratchFailures)
    {
        auto audio = music (1, 20000);
        audio.setSample (0, 15000, 0.8f);
        const auto list = listOf (audio, rate);

        Repair repair;
        juce::String error = "stale";

        // A range that starts past the click finds nothing; one running past the end stops there.
        auto none = ClickAndCrackle::repair (list, { 16000, 19000 }, 0.5f, {}, repair.scratch, {}, error);
        ASSERT_TRUE (none.has_value());
        EXPECT_TRUE (none->empty());
        EXPECT_TRUE (error.isEmpty());

        auto beyond = ClickAndCrackle::repair (list, { 10000, 1000000 }, 0.5f, {}, repair.scratch, {}, error);
        ASSERT_TRUE (beyond.has_value() && beyond->size() == 1);
        EXPECT_LE (beyond->front().range.getEnd(), 20000);

        // A cancel gives no value and no error text.
        auto cancelled = ClickAndCrackle::repair (list, { 0, 20000 }, 0.5f, {}, repair.scratch,
                                                  [] (double) { return false; }, error);
        EXPECT_FALSE (cancelled.has_value());
        EXPECT_TRUE (error.isEmpty());

        // A scratch folder that cannot be made (its parent is a file) gives the scratch sentence.
        TempFolder folder;
        const auto plainFile = folder.file ("plain");
        ASSERT_TRUE (plainFile.replaceWithText ("x"));
        ScratchSpace unusable (plainFile.getChildFile ("scratch"));
        auto failed = ClickAndCrackle::repair (list, { 0, 20000 }, 0.5f, {}, unusable, {}, error);
        EXPECT_FALSE (failed.has_value());
        EXPECT_EQ (error, "Varn couldn't create a scratch file. The scratch disk may be full.");
    }

    TEST (ClickAndCrackle, RepairSelectedTriesThreeAmounts)
    {
        Repair repair;
        const auto list = listOf (music (1, 20000), rate);
        int calls = 0;
        double lastProgress = 1.0;

        const auto patches = ClickAndCrackle::repairSelected (list, { 0, list.getLength() }, {}, repair.scratch,
                                                              [&] (double p)
                                                              {
                                                                  calls += p < lastProgress ? 1 : 0;
                                                                  lastProgress = p;
                                                                  return true;
                                                              },
                                                              repair.error);
        ASSERT_TRUE (patches.has_value());
        EXPECT_TRUE (patches->empty());
        EXPECT_EQ (calls, 3);   // each repair's progress starts again from 0
    }

    TEST (ClickAndCrackle, ExtraBufferChannelsPassUndelayed)
    {
        auto audio = music (3, 8000);
        const auto input = audio;

        ClickAndCrackle engine;
        engine.prepare (rate, 2);
        streamThrough (engine, audio, 512);

        for (int i = 0; i < 8000; ++i)
            ASSERT_EQ (audio.getSample (2, i), input.getSample (2, i));
        EXPECT_EQ (audio.getSample (0, 100), 0.0f);   // the handled ones are still in the delay
    }
}
