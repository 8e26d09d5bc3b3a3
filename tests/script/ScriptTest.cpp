/*
 * Checks that script text and its meaning agree in both directions, and that a step run on a
 * document lands as a single undoable edit. Times and lengths go from samples to text and back,
 * lines go through the parser to their canonical spelling, and bad input must give nothing or a
 * message. The last test runs parsed steps on a short in-memory document; each builds on the state
 * the one before left, so their order matters.
 */
#include "document/Document.h"
#include "document/Workspace.h"
#include "processing/ProcessRegistry.h"
#include "script/Script.h"
#include "script/ScriptRunner.h"
#include "RunnerFixture.h"

#include <gtest/gtest.h>

namespace varn
{
    TEST (ScriptTimes, FormatAndParse)
    {
        struct Case { juce::int64 samples; double rate; const char* time; const char* length; };
        const Case cases[] {
            { 0, 44100.0, "0:00", "0 s" },
            { 242550, 44100.0, "0:05.5", "5.5 s" },
            { 44100 * 3723 + 11025, 44100.0, "1:02:03.25", "3723.25 s" },
            { 1001, 48000.0, "0:00.020854", "1001 samples" },
            { 48000 * 754, 48000.0, "12:34", "754 s" },
        };
        for (const auto& c : cases)
        {
            EXPECT_EQ (Script::formatTime (c.samples, c.rate), c.time);
            // 1001 samples at 48 kHz last 0.0208541666... s, which no finite decimal holds, so the
            // length is given in samples while the time above is rounded to six places.
            EXPECT_EQ (Script::formatLength (c.samples, c.rate), c.length);
            EXPECT_EQ (Script::parseTime (Script::formatLength (c.samples, c.rate), c.rate, {}), c.samples);
        }

        // A seconds field above 59 is added up, not refused: 60 + 75 = 135 s, or 135000 samples at
        // 1000 Hz.
        EXPECT_EQ (Script::parseTime ("1:75", 1000.0, {}), 135000);
        EXPECT_EQ (Script::parseTime ("250 ms", 48000.0, {}), 12000);
        EXPECT_EQ (Script::parseTime ("2 min", 10.0, {}), 1200);
        // The last argument is the length the percentage is taken of. Half of 1001 is 500.5, which
        // rounds up.
        EXPECT_EQ (Script::parseTime ("50% of length", 48000.0, juce::int64 (1001)), 501);
        EXPECT_EQ (Script::parseTime ("12", 48000.0, {}), std::nullopt);          // a bare number is no time
        EXPECT_EQ (Script::parseTime ("1.5 samples", 48000.0, {}), std::nullopt);
        EXPECT_EQ (Script::parseTime ("-1 s", 48000.0, {}), std::nullopt);
        EXPECT_EQ (Script::parseTime ("1::2", 48000.0, {}), std::nullopt);
        EXPECT_EQ (scriptdetail::formatNumber (0.0004), "0");
        // A tiny negative number rounds to zero without keeping its minus sign.
        EXPECT_EQ (scriptdetail::formatNumber (-0.0001), "0");
        EXPECT_EQ (scriptdetail::formatNumber (1.5), "1.5");
        EXPECT_EQ (scriptdetail::formatNumber (1.0e7), "10000000");
    }

    TEST (ScriptLines, TheEditorsLinesReadBack)
    {
        const ProcessRegistry registry;
        for (const auto* line : { "cut", "delete", "silence", "crop", "paste", "loop", "region", "delete except audio",
                                  "regions from markers", "marker at 0:05.5", "loop 0:01 to 0:02.5",
                                  "insert silence 1 s", "insert silence 1001 samples", "fix plosives", "fix sibilance",
                                  "fix all problems", "remove hum", "silence damaged audio" })
            EXPECT_EQ (Script::canonicalLine (line, registry), line);

        EXPECT_EQ (Script::canonicalLine ("Delete Except Audio", registry), "delete except audio");
        juce::String error;
        // "until" is understood on reading but printed as "to", so both spellings share one
        // canonical line.
        EXPECT_EQ (Script::canonicalLine ("loop 0:01 until 0:02", registry), "loop 0:01 to 0:02");
        EXPECT_FALSE (Script::parseLine ("loop 0:01 sometime", registry, error));
        EXPECT_TRUE (error.isNotEmpty());
        EXPECT_FALSE (Script::parseLine ("frobnicate", registry, error));
        EXPECT_TRUE (error.contains ("frobnicate"));
    }

    TEST (ScriptRunner, MarkerStepsCommitOneUndoStepWithTheirLine)
    {
        // At 1000 Hz one sample is one millisecond, so 0:00.2 below is sample 200.
        auto workspace = std::make_shared<MemoryWorkspace> (juce::AudioBuffer<float> (1, 1000), 1000.0);
        MarkerList markers;
        markers.addMarker (100, "Verse", false);
        markers.addMarker (400, {}, false);
        markers.addMarker (1000, {}, false);
        auto document = std::make_unique<Document> (EditList::fromWorkspace (workspace), markers);
        test::RunnerFixture fixture;
        const auto& registry = fixture.registry;

        juce::String error;
        ASSERT_TRUE (fixture.runner.run (document, *Script::parseLine ("regions from markers", registry, error), {}, error)) << error;
        // Held in a local because regions refers into this state.
        const auto regionsState = document->getState();
        const auto& regions = regionsState->markers.regions;
        ASSERT_EQ (regions.size(), 2u);     // the marker at the end makes no region
        EXPECT_EQ (regions[0].name, "Verse");
        EXPECT_EQ (regions[0].range, juce::Range<juce::int64> (100, 400));
        // The marker at 400 has no name, so its region, which runs to 1000, is named by its
        // number.
        EXPECT_EQ (regions[1].name, "Region 2");
        EXPECT_TRUE (document->getState()->markers.markers.empty());
        EXPECT_EQ (document->getHistory().back().scriptLine, "regions from markers");

        ASSERT_TRUE (fixture.runner.run (document, *Script::parseLine ("loop 0:00.2 to 0:00.5", registry, error), {}, error));
        EXPECT_EQ (document->getState()->markers.loop->range, juce::Range<juce::int64> (200, 500));

        // The regions start at 100 and the loop at 200, so a selection ending at 50 reaches none
        // of them and the step is refused.
        document->setSelection ({ 0, 50 });
        EXPECT_FALSE (fixture.runner.run (document, *Script::parseLine ("delete except audio", registry, error), {}, error));
        EXPECT_EQ (error, "There are no markers, regions or loop in the selection to delete.");
        document->setSelection ({ 0, 1000 });
        // Counted after the refused run; removing both regions and the loop together must then add
        // exactly one step.
        const auto steps = document->getHistory().size();
        ASSERT_TRUE (fixture.runner.run (document, *Script::parseLine ("delete except audio", registry, error), {}, error));
        EXPECT_EQ (document->getHistory().size(), steps + 1);
        EXPECT_TRUE (document->getState()->markers.regions.empty());
        EXPECT_FALSE (document->getState()->markers.loop.has_value());
    }
}
