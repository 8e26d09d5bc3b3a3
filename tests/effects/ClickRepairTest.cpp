/*
 * Damages sines at known places, repairs them and measures how close the result comes to the clean
 * signal. ClickRepair is used in two ways: repair reads an edit list and returns patches through a
 * scratch space, while repairInPlace changes a buffer directly. The patches are laid over the
 * original before measuring. Progress, cancelling and scratch failure are checked on repair alone.
 * The last two tests exercise the numeric model functions, the prediction filter estimate and the
 * linear solver.
 */
#include "document/ScratchSpace.h"
#include "effects/ClickRepair.h"
#include "effects/ClickRepairModel.h"
#include "RepairSignals.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using Click = ClickRepair::Click;
        using test::makeEditList;

        // The repaired audio of every patch, laid over the original.
        juce::AudioBuffer<float> applyPatches (const EditList& list, const std::vector<AudioPatch>& patches)
        {
            // Starts from the full list, so samples outside the patches keep their original values
            // and the result can be compared by absolute position.
            auto result = test::readAll (list);

            for (const auto& patch : patches)
            {
                EXPECT_EQ (patch.audio.getLength(), patch.range.getLength());
                // A patch carries the channels of the whole list, including those its click did
                // not flag, so they are all copied back.
                juce::AudioBuffer<float> audio (list.getNumChannels(), (int) patch.range.getLength());
                patch.audio.read (audio, 0, 0, audio.getNumSamples());

                for (int c = 0; c < list.getNumChannels(); ++c)
                    result.copyFrom (c, (int) patch.range.getStart(), audio, c, 0, audio.getNumSamples());
            }

            return result;
        }

        // Largest absolute difference in any channel of a over [from, to). The second buffer must
        // have at least as many channels and reach as far as to.
        float maxErrorOver (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from, int to)
        {
            float worst = 0.0f;
            for (int c = 0; c < a.getNumChannels(); ++c)
                for (int i = from; i < to; ++i)
                    worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
            return worst;
        }
    }

    TEST (ClickRepair, RestoresANoiseBurstInASine)
    {
        // -6 dBFS 440 Hz at 48 kHz with 20 samples of noise planted at 5000.
        const auto clean = test::makeSine (1, 12000, 48000.0, 440.0, 0.5f);
        auto damaged = clean;
        const auto burst = test::noiseBuffer (1, 20, 0.8f);
        // The noise replaces the sine here, so nothing of the original is left in the gap and the
        // repair has to rebuild it from the surroundings.
        damaged.copyFrom (0, 5000, burst, 0, 0, 20);
        const auto list = makeEditList (damaged);

        test::TempFolder folder;
        ScratchSpace scratch (folder.get());
        juce::String error;
        std::vector<double> reports;
        const auto patches = ClickRepair::repair (list, { { { 5000, 5020 }, { true } } }, scratch,
                                                  [&] (double p) { reports.push_back (p); return true; }, error);

        ASSERT_TRUE (patches.has_value()) << error;
        ASSERT_EQ (patches->size(), 1u);
        // The patch covers exactly the click. The samples used as context are not part of it.
        EXPECT_EQ ((*patches)[0].range, juce::Range<juce::int64> (5000, 5020));
        EXPECT_LT (maxErrorOver (applyPatches (list, *patches), clean, 5000, 5020), 0.005f);
        // One click gives one report, already at 1.
        EXPECT_EQ (reports, std::vector<double> { 1.0 });
    }

    TEST (ClickRepair, FillsAGapInDigitalSilenceWithZeros)
    {
        juce::AudioBuffer<float> buffer (2, 4000);
        buffer.clear();
        // The two channels are hit at different samples of the same click.
        buffer.setSample (0, 2000, 0.9f);
        buffer.setSample (1, 2001, -0.7f);

        // An empty flag list selects both channels. With only zeros around the gap the prediction
        // must give exact zeros, without dividing by the missing energy.
        ClickRepair::repairInPlace (buffer, 0, { { { 2000, 2002 }, {} } });
        EXPECT_EQ (buffer.getMagnitude (0, 4000), 0.0f);
    }

    TEST (ClickRepair, RepairsOnlyClicksWhoseContextFitsTheBuffer)
    {
        // max(512, 4 × length) samples either side: 512 for 100 samples, 800 for 200.
        struct Case { int gap; int before; int after; bool repaired; };

        // Four times 100 is 400, so the minimum of 512 applies, while four times 200 is 800. Each
        // length is tried with just enough context and with one sample too few on either side.
        for (const auto& c : { Case { 100, 512, 512, true }, Case { 100, 511, 512, false }, Case { 100, 512, 511, false },
                               Case { 200, 800, 800, true }, Case { 200, 799, 800, false }, Case { 200, 800, 799, false } })
        {
            auto buffer = test::makeSine (1, c.before + c.gap + c.after, 48000.0, 440.0, 0.5f);
            const auto clean = buffer;
            buffer.clear (0, c.before, c.gap);

            // The second argument is the position of the buffer's first sample, and clicks are
            // given in the same coordinates. With 512 samples before a gap of 100, the click is
            // 1512 to 1612 and lies at index 512.
            ClickRepair::repairInPlace (buffer, 1000, { { { 1000 + c.before, 1000 + c.before + c.gap }, { true } } });

            // A skipped gap keeps its zeros. At 109 samples per cycle, a gap of 100 or more passes
            // a peak of the 0.5 sine, so the error is far over 0.1, while a repair stays under
            // 0.01.
            const float error = maxErrorOver (buffer, clean, c.before, c.before + c.gap);
            if (c.repaired)
                EXPECT_LT (error, 0.01f) << c.gap << " " << c.before << " " << c.after;
            else
                EXPECT_GT (error, 0.1f) << c.gap << " " << c.before << " " << c.after;
        }
    }

    TEST (ClickRepair, ChannelFlagsChooseTheChannelsRepaired)
    {
        auto buffer = test::makeSine (3, 3000, 48000.0, 440.0, 0.5f);
        const auto clean = buffer;
        for (int c = 0; c < 3; ++c)
            buffer.setSample (c, 1500, 0.9f);

        // A flag vector shorter than the channels leaves the rest alone.
        ClickRepair::repairInPlace (buffer, 0, { { { 1500, 1501 }, { false, true } } });
        // The unselected channels must keep the spike exactly, so they are compared for equality
        // and only the repaired one with a tolerance.
        EXPECT_EQ (buffer.getSample (0, 1500), 0.9f);
        EXPECT_NEAR (buffer.getSample (1, 1500), clean.getSample (1, 1500), 1e-3f);
        EXPECT_EQ (buffer.getSample (2, 1500), 0.9f);
    }

    TEST (ClickRepair, AClickAtTheStartReadsSilenceBeforeIt)
    {
        const auto clean = test::makeSine (2, 6000, 48000.0, 440.0, 0.5f);
        auto damaged = clean;
        // Channel 0 is hit at both samples and channel 1 only at the second, yet both are flagged
        // and redrawn over the whole click.
        damaged.setSample (0, 0, 1.0f);
        damaged.setSample (0, 1, -1.0f);
        damaged.setSample (1, 1, 1.0f);
        const auto list = makeEditList (damaged);

        test::TempFolder folder;
        ScratchSpace scratch (folder.get());
        juce::String error;
        // The first click has no samples before it. repairInPlace would skip a click short of
        // context, but repair fills in silence and still returns a patch. The second click lies in
        // undamaged audio and flags channel 0 alone.
        const std::vector<Click> clicks { { { 0, 2 }, { true, true } }, { { 3000, 3001 }, { true, false } } };
        const auto patches = ClickRepair::repair (list, clicks, scratch, {}, error);

        ASSERT_TRUE (patches.has_value()) << error;
        ASSERT_EQ (patches->size(), 2u);
        EXPECT_EQ ((*patches)[1].range, juce::Range<juce::int64> (3000, 3001));
        // Silence before the click pulls the fit towards zero, but the spikes are gone.
        const auto repaired = applyPatches (list, *patches);
        EXPECT_LT (maxErrorOver (repaired, clean, 0, 2), 0.3f);
        EXPECT_LT (repaired.getMagnitude (0, 0, 2), 0.2f);
        // An unflagged channel of a patch keeps its samples.
        EXPECT_EQ (repaired.getSample (1, 3000), clean.getSample (1, 3000));
    }

    TEST (ClickRepair, NothingToRepairCancelAndScratchFailure)
    {
        const auto list = makeEditList (test::makeSine (1, 4000));
        test::TempFolder folder;
        juce::String error = "x";

        {
            ScratchSpace scratch (folder.get());
            // No clicks is a success with an empty list, not a failure, and it must not create a
            // scratch file.
            const auto none = ClickRepair::repair (list, {}, scratch, {}, error);
            ASSERT_TRUE (none.has_value());
            EXPECT_TRUE (none->empty());
            EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFiles), 0);

            const std::vector<Click> two { { { 1000, 1001 }, { true } }, { { 2000, 2001 }, { true } } };
            int calls = 0;
            // The callback refuses at its first call, so with two clicks a count of 1 shows that
            // the work stopped there.
            EXPECT_FALSE (ClickRepair::repair (list, two, scratch, [&] (double) { return ++calls < 1; }, error).has_value());
            // The "x" set at the start is gone. The empty text lets a caller tell a cancel from a
            // failure, which also returns no value.
            EXPECT_EQ (error, "");
            EXPECT_EQ (calls, 1);
        }

        const auto blocker = folder.file ("not a folder");
        ASSERT_TRUE (blocker.replaceWithText ("x"));
        // The parent of this folder is a plain file, so the folder cannot be created.
        ScratchSpace unusable (blocker.getChildFile ("scratch"));
        EXPECT_FALSE (ClickRepair::repair (list, { { { 10, 11 }, { true } } }, unusable, {}, error).has_value());
        EXPECT_EQ (error, "Varn couldn't create a scratch file. The scratch disk may be full.");
    }

    TEST (ClickRepairModel, LeastSquaresRecoversAnAutoregressiveProcess)
    {
        // x[n] = 1.6 x[n-1] - 0.9 x[n-2] + noise: the error filter is [1, -1.6, 0.9].
        std::vector<double> x (4000, 0.0);
        const auto drive = test::noiseBuffer (1, 4000, 0.01f);
        // The recursion is stable, with poles of radius √0.9, about 0.95, so x stays bounded for
        // the 4000 samples.
        for (size_t n = 2; n < x.size(); ++n)
            x[n] = 1.6 * x[n - 1] - 0.9 * x[n - 2] + drive.getSample (0, (int) n);

        // Split in two segments: the estimate is the same model from both.
        const auto a = clickmodel::leastSquaresCoefficients ({ { x.data(), 1500 }, { x.data() + 2500, 1500 } }, 2);
        ASSERT_EQ (a.size(), 3u);
        // The leading 1 stands for the current sample, so order 2 gives three coefficients, and
        // the others have the opposite sign to the recursion.
        EXPECT_EQ (a[0], 1.0);
        EXPECT_NEAR (a[1], -1.6, 0.02);
        EXPECT_NEAR (a[2], 0.9, 0.02);

        // This estimator is held to a wider tolerance, 0.05 instead of 0.02.
        const auto b = clickmodel::predictionCoefficients ({ { x.data(), 4000 } }, 2);
        EXPECT_NEAR (b[1], -1.6, 0.05);
        EXPECT_NEAR (b[2], 0.9, 0.05);

        // Silence gives the identity filter.
        const std::vector<double> zeros (100, 0.0);
        EXPECT_EQ (clickmodel::leastSquaresCoefficients ({ { zeros.data(), 100 } }, 4), (std::vector<double> { 1, 0, 0, 0, 0 }));
    }

    TEST (ClickRepairModel, SolveRefusesWhatIsNotPositiveDefinite)
    {
        std::vector<double> m { 4, 2, 2, 3 }, rhs { 2, 1 };
        // The solution replaces rhs: 4 × 0.5 + 2 × 0 = 2 and 2 × 0.5 + 3 × 0 = 1.
        ASSERT_TRUE (clickmodel::solve (m, rhs, 2));
        EXPECT_NEAR (rhs[0], 0.5, 1e-12);
        EXPECT_NEAR (rhs[1], 0.0, 1e-12);

        // The second row is twice the first, so the determinant 1 × 4 - 2 × 2 is 0. The solver has
        // to report that through its result.
        std::vector<double> singular { 1, 2, 2, 4 }, other { 1, 1 };
        EXPECT_FALSE (clickmodel::solve (singular, other, 2));
    }
}
