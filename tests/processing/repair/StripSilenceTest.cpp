#include "document/EditList.h"
#include "document/Workspace.h"
#include "processing/repair/StripSilence.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using Ranges = std::vector<juce::Range<juce::int64>>;

        // 1 kHz rate: windows of 10 frames. Loud everywhere except the given stretches.
        EditList withSilences (int length, std::initializer_list<std::pair<int, int>> silences, int channels = 2)
        {
            juce::AudioBuffer<float> b (channels, length);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < length; ++i)
                    b.setSample (c, i, (i % 2) ? 0.5f : -0.5f);

            for (auto [s, e] : silences)
                for (int c = 0; c < channels; ++c)
                    b.clear (c, s, e - s);

            return EditList::fromWorkspace (std::make_shared<MemoryWorkspace> (std::move (b), 1000.0));
        }
    }

    TEST (StripSilence, FindsLongSilencesNarrowedByThePadding)
    {
        const auto audio = withSilences (3000, { { 500, 1200 }, { 1500, 1600 }, { 2500, 3000 } });
        // Shortest 500 ms, keep 100 ms: the 100-frame gap is too short.
        EXPECT_EQ (StripSilence::find (audio, { 0, 3000 }, { -50.0f, 500.0, 100.0 }, {}),
                   (Ranges { { 600, 1100 }, { 2600, 2900 } }));

        // The range clips the stretches; a range outside the audio finds nothing.
        EXPECT_EQ (StripSilence::find (audio, { 700, 2800 }, { -50.0f, 300.0, 0.0 }, {}),
                   (Ranges { { 700, 1200 }, { 2500, 2800 } }));
        EXPECT_TRUE (StripSilence::find (audio, { 4000, 5000 }, {}, {}).empty());
    }

    TEST (StripSilence, PaddingLimitsAndThreshold)
    {
        // A silence exactly twice the padding is kept; one window longer strips one window.
        const auto audio = withSilences (1000, { { 300, 500 } });
        EXPECT_TRUE (StripSilence::find (audio, { 0, 1000 }, { -50.0f, 0.0, 100.0 }, {}).empty());
        EXPECT_EQ (StripSilence::find (audio, { 0, 1000 }, { -50.0f, 0.0, 95.0 }, {}), (Ranges { { 395, 405 } }));

        // -100 dB and below: nothing is quieter than no level.
        EXPECT_TRUE (StripSilence::find (audio, { 0, 1000 }, { -100.0f, 0.0, 0.0 }, {}).empty());
        // One loud channel keeps a window from being silent.
        juce::AudioBuffer<float> b (2, 1000);
        b.clear();
        b.setSample (1, 350, 1.0f);
        const auto oneSided = EditList::fromWorkspace (std::make_shared<MemoryWorkspace> (std::move (b), 1000.0));
        EXPECT_EQ (StripSilence::find (oneSided, { 0, 1000 }, { -50.0f, 100.0, 0.0 }, {}),
                   (Ranges { { 0, 350 }, { 360, 1000 } }));
    }

    TEST (StripSilence, ProgressAndCancel)
    {
        const auto audio = EditList::silence (1, 1000.0, 25000);  // 2500 windows
        std::vector<double> reports;
        const auto found = StripSilence::find (audio, { 0, 25000 }, { -50.0f, 0.0, 0.0 }, [&] (double p)
        {
            reports.push_back (p);
            return true;
        });
        EXPECT_EQ (found, (Ranges { { 0, 25000 } }));
        EXPECT_EQ (reports, (std::vector<double> { 0.0, 0.4, 0.8 }));

        EXPECT_TRUE (StripSilence::find (audio, { 0, 25000 }, {}, [] (double) { return false; }).empty());
    }
}
