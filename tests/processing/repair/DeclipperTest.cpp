#include "processing/repair/Declipper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace varn
{
    namespace
    {
        std::vector<float> sine (int n, double frequency, double rate, float amplitude)
        {
            std::vector<float> x ((size_t) n);
            for (int i = 0; i < n; ++i)
                x[(size_t) i] = amplitude * (float) std::sin (2.0 * std::numbers::pi * frequency * i / rate);
            return x;
        }

        double rmsError (const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to)
        {
            double sum = 0;
            for (size_t i = from; i < to; ++i)
                sum += (a[i] - b[i]) * (a[i] - b[i]);
            return std::sqrt (sum / double (to - from));
        }

        float peak (const std::vector<float>& x, size_t from, size_t to)
        {
            float p = 0;
            for (size_t i = from; i < to; ++i)
                p = std::max (p, std::abs (x[i]));
            return p;
        }
    }

    TEST (Declipper, RebuildsAClippedSine)
    {
        const double rate = 48000.0;

        for (double frequency : { 200.0, 441.0, 1000.0 })
        {
            const auto clean = sine (9600, frequency, rate, 0.9f);
            auto clipped = clean;
            for (auto& v : clipped)
                v = std::clamp (v, -0.5f, 0.5f);

            auto repaired = clipped;
            const int runs = Declipper::repairChannel (repaired, rate, {});
            EXPECT_GT (runs, 0);

            // Judge away from the edges, where a run has no context to build on.
            EXPECT_GT (peak (repaired, 500, 9000), 0.7f) << frequency;
            EXPECT_LT (rmsError (repaired, clean, 500, 9000), rmsError (clipped, clean, 500, 9000)) << frequency;
        }
    }

    TEST (Declipper, LeavesUnclippedAudioAlone)
    {
        // Noise-like audio has no histogram spike and never reaches full scale.
        std::vector<float> x (20000);
        juce::Random random (3);
        for (auto& v : x)
            v = (random.nextFloat() * 2.0f - 1.0f) * 0.3f * (random.nextFloat() + random.nextFloat());

        auto y = x;
        EXPECT_EQ (Declipper::repairChannel (y, 44100.0, {}), 0);
        EXPECT_EQ (x, y);
    }

    TEST (Declipper, FullScaleRunsAreRepairedWithoutDetectionAndEdgesAreSkipped)
    {
        // A run at exactly +1 counts as clipped from the start (the initial level is +1).
        const double rate = 44100.0;  // margin 44
        std::vector<float> x (4000, 0.0f);
        juce::Random random (5);
        for (auto& v : x)
            v = (random.nextFloat() * 2.0f - 1.0f) * 0.2f * (random.nextFloat() + random.nextFloat());
        for (int i = 1000; i < 1010; ++i)
            x[(size_t) i] = 1.0f;
        x[20] = 1.0f;    // no room before it
        x[3980] = 1.0f;  // no room after it

        auto y = x;
        EXPECT_EQ (Declipper::repairChannel (y, rate, {}), 1);
        EXPECT_EQ (y[20], 1.0f);
        EXPECT_EQ (y[3980], 1.0f);
        EXPECT_LT (y[1005], 1.0f);
    }

    TEST (Declipper, LongRunsArePiecewise)
    {
        const double rate = 8000.0;  // max run 200 samples
        std::vector<float> x (2000, 0.1f);
        for (int i = 500; i < 1000; ++i)
            x[(size_t) i] = 1.0f;
        EXPECT_EQ (Declipper::repairChannel (x, rate, {}), 3);
    }

    TEST (SoftClipper, KeepsEveryBlockUnderTheCeilingAndTheLength)
    {
        for (int length : { 1, 700, 1024, 5000 })
        {
            juce::AudioBuffer<float> in (2, length);
            for (int i = 0; i < length; ++i)
            {
                in.setSample (0, i, i == length / 2 ? 2.0f : 0.5f);
                in.setSample (1, i, -0.25f);
            }

            juce::AudioBuffer<float> out (2, length);
            int written = 0;
            SoftClipper clipper (2, 1.0f, [&] (const juce::AudioBuffer<float>& b, int n)
            {
                for (int c = 0; c < 2; ++c)
                    out.copyFrom (c, written, b, c, 0, n);
                written += n;
                return true;
            });

            // Pieces of odd sizes cross the clipper's blocks.
            for (int p = 0; p < length; p += 333)
                ASSERT_TRUE (clipper.push (in, p, std::min (333, length - p)));
            ASSERT_TRUE (clipper.flush());

            EXPECT_EQ (written, length);
            EXPECT_LE (out.getMagnitude (0, length), 0.9999f + 1e-6f) << length;
        }

        SoftClipper failing (1, 1.0f, [] (const juce::AudioBuffer<float>&, int) { return false; });
        juce::AudioBuffer<float> block (1, 2048);
        block.clear();
        EXPECT_FALSE (failing.push (block, 0, 2048));
    }
}

#include "document/EditList.h"
#include "document/ScratchSpace.h"
#include "document/Workspace.h"
#include "document/WorkspaceWriter.h"
#include "TestSupport.h"

namespace varn
{
    namespace
    {
        juce::AudioBuffer<float> renderDeclipped (const juce::AudioBuffer<float>& input, double rate,
                                                  const Declipper::Settings& settings, bool& ok,
                                                  ProgressCallback progress = {})
        {
            test::TempFolder folder;
            ScratchSpace scratch (folder.get());
            auto writer = scratch.createWriter (input.getNumChannels(), rate);
            const auto list = EditList::fromWorkspace (std::make_shared<MemoryWorkspace> (input, rate));
            ok = Declipper::render (list, settings, *writer, progress);
            if (! ok)
                return {};
            auto ws = writer->finish();
            juce::AudioBuffer<float> out (ws->getNumChannels(), (int) ws->getLength());
            ws->read (out, 0, 0, out.getNumSamples());
            return out;
        }
    }

    TEST (Declipper, RenderMatchesTheChannelRepairAcrossBlocks)
    {
        // 300000 frames: two render blocks, with clipped runs on both sides of the boundary.
        const double rate = 48000.0;
        const int length = 300000;
        juce::AudioBuffer<float> input (2, length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                input.setSample (c, i, std::clamp (0.9f * (float) std::sin (2.0 * std::numbers::pi * (300 + 50 * c) * i / rate),
                                                   -0.5f, 0.5f));

        bool ok = false;
        const auto out = renderDeclipped (input, rate, {}, ok);
        ASSERT_TRUE (ok);
        ASSERT_EQ (out.getNumSamples(), length);

        for (int c = 0; c < 2; ++c)
        {
            std::vector<float> channel (input.getReadPointer (c), input.getReadPointer (c) + length);
            Declipper::repairChannel (channel, rate, {});
            // At the very ends the render has silence as context where the channel repair has
            // none; at the block boundary a repair may touch context that was already written.
            for (int i = 1000; i < length - 1000; ++i)
                ASSERT_NEAR (out.getSample (c, i), channel[(size_t) i], std::abs (i - 262144) < 2000 ? 1e-3f : 1e-5f)
                    << c << " " << i;
        }
    }

    TEST (Declipper, MakeupCeilingLengthAndCancel)
    {
        const double rate = 44100.0;
        juce::AudioBuffer<float> input (1, 3000);
        for (int i = 0; i < 3000; ++i)
            input.setSample (0, i, 0.3f * (float) std::sin (i * 0.05));

        bool ok = false;
        Declipper::Settings louder;
        louder.makeup = 20.0f;
        louder.softClip = true;
        const auto limited = renderDeclipped (input, rate, louder, ok);
        ASSERT_TRUE (ok);
        EXPECT_EQ (limited.getNumSamples(), 3000);
        EXPECT_LE (limited.getMagnitude (0, 0, 3000), 0.9999f + 1e-6f);

        Declipper::Settings silenced;
        silenced.makeup = -100.0f;
        EXPECT_EQ (renderDeclipped (input, rate, silenced, ok).getMagnitude (0, 0, 3000), 0.0f);

        renderDeclipped (input, rate, {}, ok, [] (double) { return false; });
        EXPECT_FALSE (ok);
    }
}
