/*
 * Runs script steps through an AssistantTurn and checks what reaches the document. The turn is
 * made from the document, runSteps works on a copy, and finish then puts the results back or
 * refuses. The document must therefore stay unchanged between making the turn and finishing it.
 * The tests compare samples, history, selection and the lines reported, for a full run, a document
 * edited meanwhile and a step that fails.
 */
#include "processing/ProcessTestSupport.h"
#include "script/RunnerFixture.h"

#include "assistant/AssistantTurn.h"

using namespace varn;
using namespace varn::test;

namespace
{
    // Serves as both the sample rate and the length in frames, so the document lasts one second.
    constexpr int rate = 48000;

    std::unique_ptr<Document> makeNoiseDocument()
    {
        auto audio = noise (1, rate, 4);
        audio.applyGain (0.25f);
        auto document = std::make_unique<Document> (makeList (audio), MarkerList());
        // Blending at the edges of edits would alter samples near them; with it off, the samples
        // can be compared with the original.
        document->blendSettings.enabled = false;
        return document;
    }

    std::vector<ScriptStep> parse (const juce::String& text, const ProcessRegistry& registry)
    {
        auto parsed = Script::parse (text, registry);
        EXPECT_TRUE (parsed.errors.empty()) << text;
        return parsed.steps;
    }
}

// A turn needs no editor: the steps run on the worker copy and go back in as one undo step each,
// only while the document is as the turn found it.
TEST (AssistantTurn, RunsOnAWorkerAndPutsEachStepBackUnlessEditedMeanwhile)
{
    RunnerFixture fixture;
    // Only the first half second is inverted, so the sign of a sample tells which steps reached
    // it. The 0 dB gain changes no sample but must still make an undo step.
    const auto steps = parse ("select the first 0.5 s\ninvert\nselect all\ngain 0 dB\nfade in", fixture.registry);
    ASSERT_EQ (steps.size(), 5u);

    auto document = makeNoiseDocument();
    // Read before the turn, as finish changes the document.
    const auto original = readAll (document->getState()->audio);
    AssistantTurn turn (*document);
    turn.runSteps (fixture.runner, steps, {}, {});
    EXPECT_TRUE (turn.getMessage().isEmpty()) << turn.getMessage();
    EXPECT_TRUE (document->getHistory().empty()) << "the worker is a copy";
    EXPECT_EQ (document->getState()->audio.getLength(), rate);

    const auto finished = turn.finish (*document, nullptr);
    ASSERT_TRUE (finished.applied);
    EXPECT_EQ (finished.lines.joinIntoString ("|"), "select the first 0.5 s|invert|select all|gain 0 dB|fade in");
    juce::StringArray names, lines;
    for (const auto& entry : document->getHistory())
    {
        names.add (entry.name);
        lines.add (entry.scriptLine);
    }
    EXPECT_EQ (names.joinIntoString ("|"), "invert|gain 0 dB|fade in") << "selecting makes no step";
    EXPECT_EQ (lines.joinIntoString ("|"), "invert|gain 0 dB|fade in");
    const auto after = readAll (document->getState()->audio);
    EXPECT_EQ (after.getSample (0, 0), 0.0f) << "faded in from silence";
    // A quarter of the way in, the sample is inverted and faded to about a quarter. The wide
    // tolerance leaves room for the curve of the fade.
    EXPECT_NEAR (after.getSample (0, rate / 4), -original.getSample (0, rate / 4) * 0.25f, 0.05f);
    // The last sample lies outside the inverted half and at the full level of the fade, so it
    // keeps its value and sign.
    EXPECT_NEAR (after.getSample (0, rate - 1), original.getSample (0, rate - 1), 1.0e-3f);
    EXPECT_EQ (document->getSelection(), (juce::Range<juce::int64> { 0, rate }));

    // The same turn over a document edited while it ran changes nothing.
    auto edited = makeNoiseDocument();
    AssistantTurn late (*edited);
    late.runSteps (fixture.runner, steps, {}, {});
    // The edit falls after the steps have run and before finish, which is where it has to be
    // noticed. Its marker is the one history entry expected below.
    edited->addMarker (100, "meanwhile");
    const auto kept = edited->getState();
    const auto refused = late.finish (*edited, nullptr);
    EXPECT_FALSE (refused.applied);
    EXPECT_EQ (refused.refusal, "The document changed while it was being processed, so the result was not applied.");
    EXPECT_EQ (edited->getState(), kept);
    EXPECT_EQ (edited->getHistory().size(), 1u);
}

// A failing step stops the turn there: the steps before it go in, the answer says what was not done.
TEST (AssistantTurn, AFailingStepKeepsTheStepsBeforeItAndSaysWhy)
{
    RunnerFixture fixture;
    auto document = makeNoiseDocument();
    AssistantTurn turn (*document);
    // The second step fails because the document has no loop. The third must not run, or the
    // history would hold two entries.
    turn.runSteps (fixture.runner, parse ("invert\ncrossfade loop 50 ms, end into start, straight\ninvert", fixture.registry), {}, {});
    EXPECT_EQ (turn.getFailure(), "There's no loop to crossfade.");
    const auto finished = turn.finish (*document, nullptr);
    ASSERT_TRUE (finished.applied);
    // The failed step and its reason form one entry, with a line break between them. The turn
    // still counts as applied, since the first invert went in.
    EXPECT_EQ (finished.lines.joinIntoString ("|"),
               "invert|Not done: crossfade loop 50 ms, end into start, straight\nThere's no loop to crossfade.");
    // An ASSERT, because the next line reads the first entry.
    ASSERT_EQ (document->getHistory().size(), 1u);
    EXPECT_EQ (document->getHistory()[0].name, "invert");
}
