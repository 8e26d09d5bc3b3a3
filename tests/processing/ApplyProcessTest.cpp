#include "ProcessTestSupport.h"

#include "document/Document.h"
#include "processing/ChannelProcesses.h"
#include "processing/GainProcesses.h"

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
