/*
 * Checks operations that commit straight to a Document: a ducking curve, a track made from a file,
 * and a repair given an empty list. Each test starts from a document without history and counts
 * the steps, so an extra or missing one shows.
 */
#include "processing/ProcessTestSupport.h"

#include "document/Document.h"
#include "operations/DocumentOperations.h"
#include "processing/VoiceoverDucking.h"

using namespace varn;
using namespace varn::test;

TEST (DocumentOperations, DuckingAddsToTheTargetsVolumeAsOneStep)
{
    Document document (makeList (noise (2, 48000)), {});
    const Envelope first ({ { 0, 0.0f }, { 24000, -12.0f } });
    // The same curve goes in twice, the second time without a script line. Both must leave a step,
    // and the second must join the first instead of replacing it.
    Operations::commitDucking (document, 0, first, "Duck Under Right", "duck track 1 under channel 2");
    Operations::commitDucking (document, 0, first, "Duck Under Right", "");

    ASSERT_EQ (document.getHistory().size(), 2u);
    EXPECT_EQ (document.getHistory()[0].name, "Duck Under Right");
    EXPECT_EQ (document.getHistory()[0].scriptLine, "duck track 1 under channel 2");
    const auto* volume = document.getState()->automation.find (0, volumeParam);
    ASSERT_NE (volume, nullptr);
    EXPECT_EQ (*volume, VoiceoverDucking::combine (first, first));
}

TEST (DocumentOperations, TracksFromFilesAndFixesWithNothingToDo)
{
    struct Case { const char* path; const char* line; };
    // A path containing quotes cannot be put inside the quoted script argument, so its line is
    // empty.
    const Case cases[] {
        { "/tmp/take 3.wav", "add track from \"/tmp/take 3.wav\"" },
        { "/tmp/a \"quoted\" take.wav", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Operations::trackFromFileLine (juce::File (c.path)), c.line) << c.path;

    Scratch scratch;
    Document document (makeList (noise (1, 4800)), {});
    document.setSelection ({ 100, 100 });
    // The audio is passed in, so the path supplies just the name: its file name without the
    // extension.
    const auto id = Operations::commitTrackFromFile (document, juce::File ("/tmp/take 3.wav"), makeList (noise (1, 480)),
                                                     "add track from \"/tmp/take 3.wav\"");
    ASSERT_EQ (document.getHistory().size(), 1u);
    const auto* track = document.getState()->findTrack (id);
    ASSERT_NE (track, nullptr);
    EXPECT_EQ (track->name, "take 3");
    EXPECT_EQ (document.getHistory()[0].scriptLine, "add track from \"/tmp/take 3.wav\"");

    juce::String error;
    EXPECT_TRUE (Operations::fixProblems (document, {}, {}, scratch.space, "Fix All Problems", "fix all problems", {}, error)) << error;
    // The one step is the track added above.
    EXPECT_EQ (document.getHistory().size(), 1u) << "nothing to fix makes no step";
}
