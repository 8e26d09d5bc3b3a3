/*
 * Renders edit lists to new rates through the static functions of Resampler and checks the list
 * that comes back, the progress values, the error text and how many "ws-*" files are left. Sources
 * are memory-backed lists filled from a formula, so the ideal output at another rate comes from
 * the same formula. Results are read back in full and compared frame by frame or by magnitude. The
 * fixture gives each test its own temporary and scratch folders, so file counts start from
 * nothing.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "document/Localization.h"
#include "document/ScratchSpace.h"
#include "processing/Resampler.h"

#include <cmath>
#include <vector>

namespace
{
    using varn::EditList;
    using varn::Resampler;
    using Range = juce::Range<juce::int64>;
    constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

    // Channel 0 carries 1 kHz and any other channel 3 kHz, so swapped or mixed channels show up as
    // large errors. It is a function of time, not of a frame index, so it serves both as source
    // and as ideal output at any rate.
    double tone (int channel, double t) { return 0.5 * std::sin (twoPi * (channel == 0 ? 1000.0 : 3000.0) * t + 0.2); }

    /** A list over a memory buffer of one tone a channel. */
    EditList toneList (int channels, double rate, int length)
    {
        juce::AudioBuffer<float> buffer (channels, length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                buffer.setSample (c, i, (float) tone (c, i / rate));
        return EditList::fromWorkspace (std::make_shared<varn::MemoryWorkspace> (std::move (buffer), rate));
    }

    juce::AudioBuffer<float> readAll (const EditList& list)
    {
        // The length is cast to int, so this suits only lists whose frame count fits one.
        juce::AudioBuffer<float> buffer (list.getNumChannels(), (int) list.getLength());
        list.read (buffer, 0, 0, (int) list.getLength());
        return buffer;
    }

    int scratchFiles (const juce::File& folder)
    {
        return folder.getNumberOfChildFiles (juce::File::findFiles, "ws-*");
    }

    struct RenderFixture : public ::testing::Test
    {
        varn::test::TempFolder temp;
        // Uses temp in its initialiser, so it must stay declared after it; it is then also
        // destroyed before the folder goes.
        varn::ScratchSpace scratch { temp.file ("scratch") };
        // Starts non-empty so that a test expecting an empty text proves the render cleared it.
        juce::String error { "stale" };
    };
}

TEST_F (RenderFixture, ConformsASecondToExactlyTheNewRate)
{
    const auto source = toneList (2, 44100, 44100);
    const auto length = Resampler::convertLength (44100, 44100, 48000);
    ASSERT_EQ (length, 48000);

    std::vector<double> seen;
    const auto result = Resampler::render (source, { 0, 44100 }, 48000, length, scratch,
                                           [&] (double f) { seen.push_back (f); return true; }, error);
    ASSERT_TRUE (result.has_value()) << error;
    EXPECT_TRUE (error.isEmpty());
    EXPECT_EQ (result->getLength(), 48000);
    EXPECT_EQ (result->getNumChannels(), 2);
    EXPECT_EQ (result->getSampleRate(), 48000.0);
    EXPECT_EQ (scratchFiles (scratch.getFolder()), 1);
    // 48000 frames fit in a single 65536-frame block, so progress is reported once, as 1.0.
    EXPECT_EQ (seen, std::vector<double> { 1.0 }); // one block

    const auto audio = readAll (*result);
    double worst = 0;
    // The first and last 500 frames are left out, because there the filter reaches past the source
    // into silence and the ideal tone does not apply.
    for (int c = 0; c < 2; ++c)
        for (int i = 500; i < 47500; ++i)
            worst = std::max (worst, std::abs (audio.getSample (c, i) - tone (c, i / 48000.0)));
    // Relative to the peak of 0.5, -100 dB allows an error of 5e-6 at most.
    EXPECT_LT (20 * std::log10 (worst / 0.5), -100.0);
}

TEST_F (RenderFixture, ReportsProgressPerBlockAndPadsPastTheRange)
{
    // 2 s at 48 kHz from a range that runs 0.5 s past the source's end: the part past the
    // end, and what the converter does not give, is silence; progress comes after each of
    // the 65536-frame blocks.
    const auto source = toneList (1, 24000, 36000);
    // The range is 48000 source frames, 2 s at 24 kHz. The source ends at 36000, so the first
    // 24000 of them carry the tone, which therefore stops at output frame 48000.
    const Range range { 12000, 60000 };
    const juce::int64 length = 96000 + 10; // a little more than the converter gives

    std::vector<double> seen;
    const auto result = Resampler::render (source, range, 48000, length, scratch,
                                           [&] (double f) { seen.push_back (f); return true; }, error);
    ASSERT_TRUE (result.has_value()) << error;
    ASSERT_EQ (result->getLength(), length);
    // The first block gives 65536 / 96010, about 0.68, and the second, shorter one ends at 1.0.
    EXPECT_EQ (seen, (std::vector<double> { 65536.0 / length, 1.0 }));

    const auto audio = readAll (*result);
    // Output frame 10000 at 48 kHz lies 5000 source frames after the start of the range, at source
    // frame 17000.
    EXPECT_NEAR (audio.getSample (0, 10000), tone (0, (12000 + 5000) / 24000.0), 1.0e-4);
    EXPECT_LT (audio.getMagnitude (0, 48000 + 2000, 96000 - 50000), 1.0e-6f); // the filter rings out
    EXPECT_EQ (audio.getMagnitude (0, 96000, 10), 0.0f);                      // padding
}

TEST_F (RenderFixture, CancelGivesNothingAndLeavesNoFile)
{
    const auto source = toneList (1, 44100, 100000);
    // The converted length is 108844 frames, more than one block, so refusing at the first
    // progress call stops the render with work still to do. The empty error text is what tells a
    // cancel from a failure.
    const auto result = Resampler::render (source, { 0, 100000 }, 48000, Resampler::convertLength (100000, 44100, 48000),
                                           scratch, [] (double) { return false; }, error);
    EXPECT_FALSE (result.has_value());
    EXPECT_TRUE (error.isEmpty());
    EXPECT_EQ (scratchFiles (scratch.getFolder()), 0);
}

TEST_F (RenderFixture, FailuresGiveAnErrorText)
{
    const auto source = toneList (1, 44100, 1000);

    // The scratch folder cannot be made inside a plain file.
    const auto blocker = temp.file ("file");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    varn::ScratchSpace broken (blocker.getChildFile ("scratch"));
    auto result = Resampler::render (source, { 0, 1000 }, 48000, 1088, broken, {}, error);
    EXPECT_FALSE (result.has_value());
    EXPECT_EQ (error, "Varn couldn't write to the scratch disk.");

    // The texts are shown to the user, so they are translated.
    varn::Localization::setTranslation ("pseudo", {});
    // The text from the call above is still in error, so the check below also depends on this call
    // writing it anew.
    result = Resampler::render (source, { 0, 1000 }, 48000, 1088, broken, {}, error);
    // The translation is set through a static function and would stay in force for later tests
    // that expect the English text.
    varn::Localization::setTranslation ({}, {});
    EXPECT_EQ (error, varn::Localization::pseudoTranslate ("Varn couldn't write to the scratch disk."));

    // NaN is tried as well because it compares false with everything, so a test such as rate <= 0
    // would let it through.
    for (double rate : { 0.0, -48000.0, std::nan ("") })
    {
        error = {};
        result = Resampler::render (source, { 0, 1000 }, rate, 1000, scratch, {}, error);
        EXPECT_FALSE (result.has_value());
        EXPECT_TRUE (error.isNotEmpty()) << rate;
    }
    EXPECT_EQ (scratchFiles (scratch.getFolder()), 0);
}

TEST_F (RenderFixture, AConverterFailureIsAnErrorNotSilence)
{
    // Gives two blocks' worth of frames, then fails.
    struct Failing final : Resampler
    {
        int calls = 0;
        int process (float* const* destination, int n) override
        {
            // From the third call on it gives 0 frames, which without an error text would look
            // like a converter that has run out and would be padded with silence.
            if (++calls > 2)
                return 0;
            juce::FloatVectorOperations::fill (destination[0], 0.25f, n);
            return n;
        }
        juce::String getError() const override { return calls > 2 ? "device lost" : ""; }
    } failing;

    // 300000 frames take five blocks of 65536, so the failure comes while frames are still due.
    const auto result = Resampler::writeToScratch (failing, 1, 48000, 300000, scratch, {}, error);
    EXPECT_FALSE (result.has_value());
    EXPECT_TRUE (error.contains ("device lost")) << error;
    EXPECT_EQ (scratchFiles (scratch.getFolder()), 0);
}

TEST_F (RenderFixture, EdgeLengthsAndEqualRates)
{
    const auto source = toneList (2, 48000, 5000);

    // Nothing asked for: an empty list at the new rate, no file.
    auto result = Resampler::render (source, { 0, 5000 }, 44100, 0, scratch, {}, error);
    ASSERT_TRUE (result.has_value());
    EXPECT_TRUE (result->isEmpty());
    EXPECT_EQ (result->getSampleRate(), 44100.0);

    // An empty range still gives the asked length, of silence.
    const auto silent = Resampler::render (source, { 100, 100 }, 44100, 300, scratch, {}, error);
    ASSERT_TRUE (silent.has_value()) << error;
    EXPECT_EQ (silent->getLength(), 300);
    EXPECT_EQ (readAll (*silent).getMagnitude (0, 300), 0.0f);

    // Equal rates copy the frames bit for bit, with silence outside the source.
    result = Resampler::render (source, { -100, 5100 }, 48000, 5200, scratch, {}, error);
    // The range starts 100 frames before the 5000-frame source and ends 100 after it, so source
    // frame i lands at output frame i + 100.
    ASSERT_TRUE (result.has_value()) << error;
    ASSERT_EQ (result->getLength(), 5200);
    const auto copied = readAll (*result), original = readAll (source);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (copied.getMagnitude (c, 0, 100), 0.0f);
        EXPECT_EQ (copied.getMagnitude (c, 5100, 100), 0.0f);
        for (int i = 0; i < 5000; ++i)
            ASSERT_EQ (copied.getSample (c, i + 100), original.getSample (c, i));
    }
    EXPECT_EQ (scratchFiles (scratch.getFolder()), 1); // only the silent render wrote a file
}
