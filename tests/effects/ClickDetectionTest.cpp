/*
 * Plants spikes and noise bursts of known place, size and length in silence or synthetic music and
 * checks which clicks ClickRepair reports. Each buffer is wrapped in an edit list, because the
 * detectors take a list and a half-open sample range. They return clicks that carry a range and
 * channel flags. The single detectors are tried on their own, and findObvious as the search that
 * must report a click once and leave musical events alone. Limits on range, position, sensitivity
 * and burst length are tried with values on both sides.
 */
#include "effects/ClickRepair.h"
#include "RepairSignals.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using Click = ClickRepair::Click;
        using Range = juce::Range<juce::int64>;
        using test::makeEditList;

        constexpr double rate = 48000.0;

        // Ten one-sample clicks, 0.1 to 0.3 in size, spread over two seconds of stereo.
        std::vector<int> plantClicks (juce::AudioBuffer<float>& buffer)
        {
            std::vector<int> positions;
            for (int k = 0; k < 10; ++k)
            {
                // Positions run from 6000 to 87333 (k = 9: 6000 + 81000 + 333), so the buffer
                // needs two channels and more than 87333 samples. They ascend, which lets the
                // caller pair them with the results by index.
                const int p = 6000 + k * 9000 + (k * 37) % 500;
                const int channel = k % 2;
                // The spike is added to the music, downwards when k divides by 3: k = 0 gives
                // -0.1, k = 1 gives +0.12 and k = 9 gives -0.28.
                buffer.setSample (channel, p, buffer.getSample (channel, p) + (k % 3 == 0 ? -1.0f : 1.0f) * (0.1f + 0.02f * k));
                positions.push_back (p);
            }
            return positions;
        }

        bool covers (const Click& click, int position)
        {
            return click.range.contains (position);
        }
    }

    TEST (ClickDetection, FindObviousFindsPlantedClicksAndNothingInCleanMusic)
    {
        const auto clean = test::musicLike (2, 96000);
        auto damaged = clean;
        const auto planted = plantClicks (damaged);

        // The same music without spikes must give nothing, so the hits below come from the planted
        // clicks.
        EXPECT_TRUE (ClickRepair::findObvious (makeEditList (clean), { 0, 96000 }, {}).empty());

        const auto found = ClickRepair::findObvious (makeEditList (damaged), { 0, 96000 }, {});
        // Stops the test on a wrong count, since the loop indexes found by the planted clicks.
        ASSERT_EQ (found.size(), planted.size());

        for (size_t k = 0; k < planted.size(); ++k)
        {
            EXPECT_TRUE (covers (found[k], planted[k])) << k;
            // Covering the position is not enough, as a range over the whole buffer would do that
            // too.
            EXPECT_LE (found[k].range.getLength(), 100) << k;
            // Only the channel that holds the click is flagged.
            EXPECT_EQ (found[k].channels, (std::vector<bool> { k % 2 == 0, k % 2 == 1 })) << k;
        }
    }

    TEST (ClickDetection, AClickFoundByBothDetectorsIsReportedOnce)
    {
        auto buffer = test::musicLike (1, 24000);
        buffer.setSample (0, 12000, buffer.getSample (0, 12000) + 0.3f);
        const auto list = makeEditList (buffer);

        // Each detector is first shown to see the click by itself with these settings, so the
        // single result of findObvious is a merged one and not a miss by one of them.
        const auto general = ClickRepair::find (list, { 0, 24000 }, { 5.0f, 1.0 }, {});
        const auto crackle = ClickRepair::findCrackle (list, { 0, 24000 }, 25.0f, {});
        ASSERT_EQ (general.size(), 1u);
        ASSERT_EQ (crackle.size(), 1u);
        EXPECT_TRUE (covers (general[0], 12000));
        EXPECT_TRUE (covers (crackle[0], 12000));

        const auto found = ClickRepair::findObvious (list, { 0, 24000 }, {});
        ASSERT_EQ (found.size(), 1u);
        EXPECT_TRUE (covers (found[0], 12000));
    }

    TEST (ClickDetection, FindObviousLeavesOnsetsAndCutsToSilence)
    {
        // A tone that jumps 12 dB with a sharp attack at 20000.
        auto onset = test::musicLike (1, 48000);
        // A factor of 4 is about 12 dB, and it holds to the end of the buffer. The lasting rise is
        // what sets an onset apart from a click, after which the level falls back.
        for (int i = 20000; i < 48000; ++i)
            onset.setSample (0, i, onset.getSample (0, i) * 4.0f);
        // One sample far above its neighbours, which would pass for a click if the level did not
        // stay up after it.
        onset.setSample (0, 20000, 0.9f);
        const auto onsetList = makeEditList (onset);
        EXPECT_TRUE (ClickRepair::isOnset (onsetList, { 20000, 20001 }));
        // Here the music is equally loud before and after.
        EXPECT_FALSE (ClickRepair::isOnset (onsetList, { 10000, 10001 }));
        EXPECT_TRUE (ClickRepair::findObvious (onsetList, { 0, 48000 }, {}).empty());

        // An edit straight from music into digital silence.
        auto cut = test::musicLike (2, 48000);
        // Clears both channels from 24000 to the end, so the music never returns.
        cut.clear (24000, 24000);
        const auto cutList = makeEditList (cut);
        EXPECT_TRUE (ClickRepair::isCutToSilence (cutList, { 24000, 24001 }, {}));
        EXPECT_FALSE (ClickRepair::isCutToSilence (cutList, { 12000, 12001 }, {}));
        EXPECT_FALSE (ClickRepair::isCutToSilence (cutList, { 30000, 30001 }, { true, false })) << "both sides silent";
        EXPECT_TRUE (ClickRepair::findObvious (cutList, { 0, 48000 }, {}).empty());
    }

    // The first two cases differ by one sample of range, 127 against 128, with the spike well
    // inside both. The last two keep the range long and move the spike from 20 to 40, either side
    // of 32.
    TEST (ClickDetection, FindNeedsARangeOf128AndAPositionOf32)
    {
        struct Case { int spike; Range range; bool found; };

        for (const auto& c : { Case { 100, { 40, 167 }, false }, Case { 100, { 40, 168 }, true },
                               Case { 20, { 0, 4000 }, false }, Case { 40, { 0, 4000 }, true } })
        {
            juce::AudioBuffer<float> buffer (1, 4000);
            buffer.clear();
            buffer.setSample (0, c.spike, 0.5f);

            const auto found = ClickRepair::find (makeEditList (buffer), c.range, { 5.0f, 1.0 }, {});
            EXPECT_EQ (found.size(), c.found ? 1u : 0u) << c.spike << " in " << c.range.getStart() << "-" << c.range.getEnd();
            // The count above is only an EXPECT, so the test goes on after a miss and must not
            // index an empty result.
            if (c.found && ! found.empty())
            {
                EXPECT_TRUE (covers (found[0], c.spike));
            }
        }
    }

    TEST (ClickDetection, SensitivityIsClampedAndLongBurstsAreNoClicks)
    {
        // Spikes of many sizes in a tone: the most sensitive setting finds more of them.
        auto buffer = test::musicLike (1, 48000);
        // The spikes grow from 0.0004 to 0.008 and lie 2300 samples apart, so the threshold
        // decides how many are found.
        for (int k = 0; k < 20; ++k)
            buffer.setSample (0, 1000 + 2300 * k, buffer.getSample (0, 1000 + 2300 * k) + 0.0004f * (float) (k + 1));
        const auto list = makeEditList (buffer);
        const auto at = [&] (float sensitivity) { return ClickRepair::find (list, { 0, 48000 }, { sensitivity, 1.0 }, {}); };

        EXPECT_LT (at (1.0f).size(), at (10.0f).size());
        // Settings outside 1 to 10 act like the nearer limit. Whole click lists are compared, not
        // just their sizes.
        EXPECT_EQ (at (0.0f), at (1.0f));
        EXPECT_EQ (at (20.0f), at (10.0f));

        // 1 ms at 48 kHz: flagged runs over 64 samples are not clicks.
        struct Case { int length; size_t found; };
        for (const auto& c : { Case { 30, 1 }, Case { 120, 0 } })
        {
            auto burst = test::musicLike (1, 24000);
            const auto noise = test::noiseBuffer (1, c.length, 0.5f);
            burst.addFrom (0, 12000, noise, 0, 0, c.length);
            EXPECT_EQ (ClickRepair::find (makeEditList (burst), { 0, 24000 }, { 5.0f, 1.0 }, {}).size(), c.found) << c.length;
        }
    }

    TEST (ClickDetection, FindCrackleDropsBurstsOverTwoMilliseconds)
    {
        // In silence every sample of a burst is a hit at -40 dB: the burst's length decides.
        struct Case { int length; bool found; };

        // Two milliseconds are 96 samples at 48 kHz: 48 and 90 stay below that, 144 is over.
        for (const auto& c : { Case { 48, true }, Case { 90, true }, Case { 144, false } })
        {
            juce::AudioBuffer<float> buffer (1, 8000);
            buffer.clear();
            // Each noise sample is pushed 0.3 further from zero on its own side, so no quiet
            // sample inside the burst can split it into shorter runs.
            const auto noise = test::noiseBuffer (1, c.length, 0.2f);
            for (int i = 0; i < c.length; ++i)
                buffer.setSample (0, 4000 + i, noise.getSample (0, i) >= 0.0f ? 0.3f + noise.getSample (0, i)
                                                                                : -0.3f + noise.getSample (0, i));

            const auto found = ClickRepair::findCrackle (makeEditList (buffer), { 0, 8000 }, -40.0f, {});
            // Other hits may be reported as well, so the burst is looked up by its first sample.
            const auto burst = std::find_if (found.begin(), found.end(), [] (const Click& click) { return covers (click, 4000); });
            ASSERT_EQ (burst != found.end(), c.found) << c.length;

            if (c.found)
            {
                EXPECT_TRUE (burst->range.contains (Range (4000, 4000 + c.length))) << c.length;
            }

            // What is left of a long burst is no more than its ringing tail.
            for (const auto& click : found)
                EXPECT_LE (click.range.getLength(), 96 + 4) << c.length;
        }
    }

    TEST (ClickDetection, ProgressAndCancel)
    {
        auto buffer = test::musicLike (1, 48000);
        buffer.setSample (0, 24000, 0.5f);
        const auto list = makeEditList (buffer);

        std::vector<double> reports;
        EXPECT_EQ (ClickRepair::findObvious (list, { 0, 48000 }, [&] (double p) { reports.push_back (p); return true; }).size(), 1u);
        ASSERT_FALSE (reports.empty());
        EXPECT_TRUE (std::is_sorted (reports.begin(), reports.end()));
        // A search that runs to its end makes its last report at 0.9, not 1.
        EXPECT_DOUBLE_EQ (reports.back(), 0.9);

        // A cancel in any stage gives nothing.
        for (const double stopAt : { 0.0, 0.75, 0.9 })
        {
            // The callback refuses from stopAt onwards: 0.0 cancels at the first report, 0.9 only
            // at the last one. Even then the click already found is dropped.
            const auto found = ClickRepair::findObvious (list, { 0, 48000 }, [&] (double p) { return p < stopAt; });
            EXPECT_TRUE (found.empty()) << stopAt;
        }
    }
}
