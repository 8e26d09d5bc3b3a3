#include "ProcessTestSupport.h"

#include "document/Document.h"
#include "processing/ChannelProcesses.h"
#include "processing/GainProcesses.h"
#include "processing/ProcessRegistry.h"

#include <cmath>

using namespace varn;
using namespace varn::test;

TEST (ApplyProcess, ReplacesTheRangeAsOneUndoableEdit)
{
    Scratch scratch;
    const auto input = noise (2, 1000);
    Document document (makeList (input), {});
    const auto before = document.getState();

    Invert invert;
    juce::String error;
    ASSERT_TRUE (applyProcess (document, invert, {}, { 100, 5000 }, scratch.space, {}, error)) << error;

    const auto after = readAll (document.getState()->audio);
    ASSERT_EQ (after.getNumSamples(), 1000);
    for (int i : { 0, 99 })
        EXPECT_EQ (after.getSample (1, i), input.getSample (1, i));
    for (int i : { 100, 500, 999 })
        EXPECT_EQ (after.getSample (1, i), -input.getSample (1, i));

    ASSERT_EQ (document.getHistory().size(), 1u);
    EXPECT_EQ (document.getHistory()[0].name, "Invert");

    Normalize normalize;
    ASSERT_TRUE (applyProcess (document, normalize, {}, { 0, 1000 }, scratch.space, {}, error)) << error;
    EXPECT_EQ (document.getHistory().back().name, "Normalize") << "the trailing dots go";

    document.goToHistoryPosition (0);
    EXPECT_EQ (document.getState(), before);
}

TEST (ApplyProcess, LeavesTheDocumentAloneWhenNothingRenders)
{
    Scratch scratch;
    Document document (makeList (noise (1, 100)), {});
    const auto before = document.getState();

    Invert invert;
    juce::String error;
    EXPECT_FALSE (applyProcess (document, invert, {}, { 200, 300 }, scratch.space, {}, error));
    EXPECT_EQ (error, "There is no audio to process.");

    EXPECT_FALSE (applyProcess (document, invert, {}, { 0, 100 }, scratch.space, [] (double) { return false; }, error));
    EXPECT_TRUE (error.isEmpty());

    EXPECT_EQ (document.getState(), before);
    EXPECT_TRUE (document.getHistory().empty());
}

namespace
{
    // A 1 kHz sine at -6 dBFS, 48 kHz: every 48 frames hold one whole period.
    juce::AudioBuffer<float> sine (int frames)
    {
        return makeBuffer (1, frames, [] (int, int i) { return 0.5 * std::sin (juce::MathConstants<double>::twoPi * i / 48.0); });
    }

    // The gain over the period that starts at the frame: the RMS ratio of output to input.
    double periodGain (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& in, int start)
    {
        return out.getRMSLevel (0, start, 48) / in.getRMSLevel (0, start, 48);
    }
}

TEST (ApplyProcess, LevelChangesKeepTheirRangeWithTheDefaultBlend)
{
    struct Case { const char* id; juce::int64 start; double firstGain, lastGain; };
    const Case cases[] = {
        { "FAIN", 0, 0.0, 1.0 },       // at the start of the file
        { "FAIN", 24000, 0.0, 1.0 },   // mid-file: from silence on the first selected frame
        { "FAOU", 24000, 1.0, 0.0 },
        { "GAEN", 24000, 0.0, 0.0 },   // the "Swell" curve: silence at both ends
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " at " + juce::String (c.start));
        Scratch scratch;
        const auto input = sine (96000);
        Document document (makeList (input), {});
        document.setAppContext (nullptr, &scratch.space);
        ASSERT_EQ (document.getActiveBlend()->lengthMs, 100.0);

        const auto registry = ProcessRegistry::createWithBuiltIns();
        auto process = registry.create (c.id);
        ASSERT_NE (process, nullptr);
        auto values = process->getInfo().getDefaultParams();
        for (auto& preset : process->getInfo().presets)
            if (preset.name == "Swell")
                values = preset.params;

        const juce::Range<juce::int64> range { c.start, c.start + 48000 };
        juce::String error;
        ASSERT_TRUE (applyProcess (document, *process, values, range, scratch.space, {}, error)) << error;
        const auto out = readAll (document.getState()->audio);
        ASSERT_EQ (out.getNumSamples(), 96000);

        const auto first = (int) range.getStart(), last = (int) range.getEnd() - 48;
        EXPECT_NEAR (periodGain (out, input, first), c.firstGain, 0.01);
        EXPECT_NEAR (periodGain (out, input, last), c.lastGain, 0.01);

        if (std::string (c.id) != "GAEN")
        {
            const int direction = c.lastGain > c.firstGain ? 1 : -1;
            for (int p = first; p + 48 <= last; p += 48)
                ASSERT_GE (direction * (periodGain (out, input, p + 48) - periodGain (out, input, p)), -1.0e-6) << "at " << p;
        }

        // A linear fade is 0 on its silent edge frame and rises by 1 / (n - 1) a frame, so 12
        // frames in (a crest of the sine) it stands at 12 / 47999: no crossfade reshapes it.
        const auto gainAt = [&] (int i) { return out.getSample (0, i) / input.getSample (0, i); };
        if (std::string (c.id) == "FAIN")
            EXPECT_NEAR (gainAt (first + 12), 12.0 / 47999.0, 1.0e-6);
        if (std::string (c.id) == "FAOU")
        {
            EXPECT_NEAR (gainAt ((int) range.getEnd() - 13), 12.0 / 47999.0, 1.0e-6);
            EXPECT_EQ (out.getSample (0, (int) range.getEnd() - 1), 0.0f);
        }

        // The fade is the shape the user asked for, with the audio beside it as it was.
        for (int i = 0; i < 96000; ++i)
            if (! range.contains (i))
                ASSERT_EQ (out.getSample (0, i), input.getSample (0, i)) << "at " << i;
    }
}
