/*
 * Checks script operation lines at two levels: as text, parsed and printed back through Script,
 * and as steps run against a Document. The text tests are tables of lines paired with the expected
 * canonical form or the start of the error. The run tests build a small synthetic document, pass
 * lines through run() and then read the markers, regions and history. Each run() call makes its
 * own RunnerFixture, so what carries over from one line to the next is held in the document, and
 * the order of lines within a test matters.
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
    namespace
    {
        using int64 = juce::int64;

        // Built on the first call and kept for the life of the process, so the parsing tests share
        // one instance and the reference stays valid.
        ProcessRegistry& registry()
        {
            static ProcessRegistry r;
            return r;
        }

        /** 0.2 s of a 1 kHz sine at full scale, then 0.8 s of silence, three times. */
        std::unique_ptr<Document> bursts()
        {
            const double rate = 44100.0;
            juce::AudioBuffer<float> buffer (1, 3 * 44100);
            // AudioBuffer doesn't zero its samples on construction, so without this the gaps
            // between bursts would hold arbitrary values.
            buffer.clear();
            // 8820 samples are 0.2 s at 44100 Hz, and the bursts start at samples 0, 44100 and
            // 88200. Each spans 200 whole cycles, so it starts and ends close to zero.
            for (int b = 0; b < 3; ++b)
                for (int i = 0; i < 8820; ++i)
                    buffer.setSample (0, b * 44100 + i, (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / rate));
            auto workspace = std::make_shared<MemoryWorkspace> (std::move (buffer), rate);
            return std::make_unique<Document> (EditList::fromWorkspace (workspace), MarkerList());
        }

        // The default length is 10 s at 44100 Hz.
        std::unique_ptr<Document> silence (int64 length = 441000)
        {
            return std::make_unique<Document> (EditList::silence (1, 44100.0, length), MarkerList());
        }

        // The error isn't cleared here, so read it after a false result; the tests reuse one
        // string across calls.
        bool run (std::unique_ptr<Document>& document, const juce::String& line, juce::String& error)
        {
            test::RunnerFixture fixture;
            return fixture.run (document, line, error);
        }

        // Names come back in stored order with no sorting, so comparing the list also checks the
        // order of the markers.
        std::vector<juce::String> markerNames (const Document& document)
        {
            std::vector<juce::String> names;
            for (auto& m : document.getState()->markers.markers)
                names.push_back (m.name);
            return names;
        }
    }

    TEST (OperationLines, ParseAndPrintBack)
    {
        struct Case { const char* line; const char* canonical; };
        // Printing back fills in what was left out and settles units: a bare 98.5 gains "bpm", a
        // bare nudge of 20 becomes "by 20 ms", and "threshold above" becomes markers. 1500 ms
        // prints as 1.5 s for track silence, while a 200 ms gap stays in ms. A start of 07 keeps
        // its zero, and options not given are not added.
        const Case cases[] {
            { "markers every 1 beat at 120 bpm", "markers every 1 beat at 120 bpm" },
            { "markers every 4 beats at 98.5", "markers every 4 beats at 98.5 bpm" },
            { "markers every 10 s", "markers every 10 s" },
            { "markers every 500ms", "markers every 500 ms" },
            { "markers every 2 minutes", "markers every 2 min" },
            { "markers every 1:30", "markers every 1:30" },
            { "markers every 48000 samples", "markers every 48000 samples" },
            { "add track from \"~/Music/take 3.wav\"", "add track from \"~/Music/take 3.wav\"" },
            { "nudge markers by -50 ms", "nudge markers by -50 ms" },
            { "nudge markers 20", "nudge markers by 20 ms" },
            { "nudge markers by 50000 ms", "nudge markers by 50000 ms" },
            { "rename markers and regions \"Take #\" from 1", "rename markers and regions \"Take #\" from 1" },
            { "rename regions \"Part #\" from \"b\" containing \"Take\"", "rename regions \"Part #\" from \"b\" containing \"Take\"" },
            { "rename markers \"Take #00\" from 07", "rename markers \"Take #00\" from 07" },
            { "threshold regions above -24 dB, gap 200 ms", "threshold regions above -24 dB, gap 200 ms" },
            { "threshold above -30dB", "threshold markers above -30 dB" },
            { "define tracks below -50 dB, silence 1500 ms, shortest 10 s", "define tracks below -50 dB, silence 1.5 s, shortest 10 s" },
            { "duck track 1 under channel 2 depth -18 dB", "duck track 1 under channel 2 depth -18 dB" },
            { "duck track \"Music\" under track \"Host\" attack 200 ms", "duck track \"Music\" under track \"Host\" attack 0.2 s" },
            { "voiceover ducking depth -18 dB, attack 0.7 s, mixed", "voiceover ducking depth -18 dB, attack 0.7 s, mixed" },
        };
        for (const auto& c : cases)
            EXPECT_EQ (Script::canonicalLine (c.line, registry()), c.canonical) << c.line;

        struct Failure { const char* line; const char* starts; };
        // Several rows are near misses of lines accepted above: a nudge of 50000 passes with "ms"
        // but not bare, and beats need a tempo. 500 bpm is refused here, while 400 bpm parses and
        // is used in a run test below.
        const Failure failures[] {
            { "markers every 1 beat at 500 bpm", "At what tempo?" },
            { "markers every 2 beats", "Markers every how long?" },
            { "markers every 0 s", "Markers every how long?" },
            { "markers every 10% of length", "Markers every how long?" },
            { "markers every 1:xx", "Markers every how long?" },
            { "markers every 10 s now", "Varn didn't understand \"now\" at the end of \"markers every 10 s now\"." },
            { "add track from take.wav", "Add a track from which file?" },
            { "nudge markers by 50000", "Nudge the markers by how much" },
            { "rename markers \"Take #\" from 1a", "Number from a number or a letter" },
            { "rename \"Take #\"", "Rename markers or regions to what?" },
            { "threshold markers above -24", "A level in dB" },
            { "define tracks silence 2", "A length, e.g." },
            { "duck 2 under 1", "Which track or channel?" },
            { "duck channel 2 channel 1", "Duck it under what?" },
            { "duck channel 2 under channel 1 mixed", "Varn didn't understand \"mixed\"" },
            { "voiceover ducking depth -70 dB", "How far down" },
        };
        for (const auto& f : failures)
        {
            // Declared inside the loop so that a message left by one row can't satisfy the next.
            juce::String error;
            EXPECT_FALSE (Script::parseLine (f.line, registry(), error).has_value()) << f.line;
            // Matching the start alone leaves the rest of the message, such as its examples, free
            // to change.
            EXPECT_TRUE (error.startsWith (f.starts)) << f.line << ": " << error;
        }
    }

    // The last argument is a zero-based offset from the start value, not the number itself.
    TEST (OperationLines, NumberedNames)
    {
        EXPECT_EQ (Script::numberedName ("Take #", "1", 0), "Take 1");
        // 1 plus 4 is 5, padded to two digits by "#00".
        EXPECT_EQ (Script::numberedName ("Take #00", "1", 4), "Take 05");
        // Letters carry on past Z as in spreadsheet columns: offset 25 is Z, 26 is AA and 27 is
        // AB.
        EXPECT_EQ (Script::numberedName ("Part #", "A", 27), "Part AB");
        EXPECT_EQ (Script::numberedName ("Part #", "a", 1), "Part b");
        EXPECT_EQ (Script::numberedName ("#", "Z", 1), "AA");
        EXPECT_EQ (Script::numberedName ("Verse", "1", 3), "Verse");
        // The first placeholder is replaced and a later # stays as text.
        EXPECT_EQ (Script::numberedName ("Take #00 #", "07", 2), "Take 09 #");
    }

    TEST (OperationRuns, RenameInPositionOrderAsOneStep)
    {
        auto doc = silence();
        // Added out of position order, while the names expected below rise through the stored
        // list, so numbering and list order have to agree.
        doc->addMarker (30000, "c");
        doc->addMarker (10000, "a");
        doc->addMarker (20000, "b");
        juce::String error;
        ASSERT_TRUE (run (doc, "rename markers \"Take #00\" from 1", error)) << error;
        EXPECT_EQ (markerNames (*doc), (std::vector<juce::String> { "Take 01", "Take 02", "Take 03" }));
        EXPECT_EQ (doc->getHistory().back().scriptLine, "rename markers \"Take #00\" from 1");

        // Succeeds though the document has no regions, because there are markers to rename; asking
        // for regions alone fails below.
        ASSERT_TRUE (run (doc, "rename markers and regions \"#\" from \"Z\"", error)) << error;
        EXPECT_EQ (markerNames (*doc), (std::vector<juce::String> { "Z", "AA", "AB" }));

        EXPECT_FALSE (run (doc, "rename regions \"x\"", error));
        EXPECT_EQ (error, "There are no regions to rename.");
        // The selection ends before the first marker at 10000. It adds "in the selection" to the
        // message, as the filter adds "named with".
        doc->setSelection ({ 0, 100 });
        EXPECT_FALSE (run (doc, "rename markers \"x\" containing \"Q\"", error));
        EXPECT_EQ (error, "There are no markers named with \"Q\" in the selection to rename.");
    }

    TEST (OperationRuns, MarkersFromTempoAndNudge)
    {
        auto doc = silence (44100 * 7);
        // The state is copied, edited and handed back through perform, which puts the tempo and
        // first beat in place before the line runs.
        auto state = *doc->getState();
        state.tempo = 120.0;
        state.firstBeat = 22050;
        doc->perform ("Tempo", state, {});
        juce::String error;
        ASSERT_TRUE (run (doc, "markers every 4 beats at 120 bpm", error)) << error;
        const auto markersState = doc->getState();
        const auto& markers = markersState->markers.markers;
        // At 120 bpm four beats are 88200 samples. Counting from the first beat gives 22050,
        // 110250, 198450 and 286650; the next, 374850, is past the end at 308700.
        ASSERT_EQ (markers.size(), 4u);
        EXPECT_EQ (markers[0].position, 22050);
        EXPECT_EQ (markers[1].position, 22050 + 88200);
        EXPECT_EQ (markers[0].name, "Bar 1");
        EXPECT_EQ (markers[3].name, "Bar 4");

        ASSERT_TRUE (run (doc, "nudge markers by 10 ms", error)) << error;
        // Fetched again because markersState was taken before the nudge. 10 ms is 441 samples.
        EXPECT_EQ (doc->getState()->markers.markers[0].position, 22050 + 441);

        auto empty = silence();
        EXPECT_FALSE (run (empty, "nudge markers by 10 ms", error));
        EXPECT_EQ (error, "There are no markers, regions or loop to nudge.");
        // An hour at 400 bpm holds 24000 beats, well over the limit.
        auto hour = silence (44100LL * 3600);
        EXPECT_FALSE (run (hour, "markers every 1 beat at 400 bpm", error));
        EXPECT_EQ (error, "That's more than 10,000 markers: make them further apart.");
    }

    TEST (OperationRuns, MarkersAtAnInterval)
    {
        auto doc = silence (44100 * 35);
        juce::String error;
        ASSERT_TRUE (run (doc, "markers every 10 s", error)) << error;
        const auto markersState = doc->getState();
        const auto& markers = markersState->markers.markers;
        // Markers fall at 10, 20 and 30 s of the 35; none is placed at the start.
        ASSERT_EQ (markers.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ (markers[i].position, 441000 * (int64) (i + 1));
            EXPECT_EQ (markers[i].name, juce::String());
            EXPECT_TRUE (markers[i].anchored);
        }
        EXPECT_EQ (doc->getHistory().size(), 1u);
        EXPECT_EQ (doc->getHistory().back().scriptLine, "markers every 10 s");

        ASSERT_TRUE (run (doc, "markers every 1:00", error)) << error;     // longer than the audio
        // A line that places nothing still succeeds but adds no history step.
        EXPECT_EQ (doc->getHistory().size(), 1u);
        // 35 s at 3 ms apart would be over 11,600 markers.
        EXPECT_FALSE (run (doc, "markers every 3 ms", error));
        EXPECT_EQ (error, "That's more than 10,000 markers: make them further apart.");

        // Built by hand and given straight to the runner, so the interval check at run time is
        // tested without the parser. 0.01 ms is about 0.44 of a sample at 44100 Hz.
        ScriptStep tooShort;        // under one sample at this rate
        tooShort.action = "marker";
        tooShort.params.set ("interval", "0.01 ms");
        test::RunnerFixture fixture;
        EXPECT_FALSE (fixture.runner.run (doc, tooShort, {}, error));
        EXPECT_EQ (error, "\"0.01 ms\" isn't a length.");
    }

    TEST (OperationRuns, ThresholdAndDefineTracks)
    {
        auto doc = bursts();
        juce::String error;
        // The 0.8 s silences are longer than the 200 ms gap, so the three bursts stay separate.
        ASSERT_TRUE (run (doc, "threshold markers above -24 dB, gap 200 ms", error)) << error;
        const auto markersState = doc->getState();
        const auto& markers = markersState->markers.markers;
        ASSERT_EQ (markers.size(), 3u);
        EXPECT_EQ (markers[0].name, "Sound 1");
        // The tolerance of 441 samples allows the detected start to be 10 ms off.
        EXPECT_NEAR ((double) markers[1].position, 44100.0, 441.0);

        ASSERT_TRUE (run (doc, "threshold regions above -24 dB", error)) << error;
        EXPECT_EQ (doc->getState()->markers.regions.size(), 3u);

        const auto steps = doc->getHistory().size();
        ASSERT_TRUE (run (doc, "threshold markers above 0 dB", error)) << error;   // nothing found: no step
        EXPECT_EQ (doc->getHistory().size(), steps);

        // 0.5 s is shorter than the 0.8 s silences, so each one splits the audio, and a shortest
        // length of 0 s lets the 0.2 s bursts count as tracks.
        ASSERT_TRUE (run (doc, "define tracks below -50 dB, silence 0.5 s, shortest 0 s", error)) << error;
        const auto regionsState = doc->getState();
        const auto& regions = regionsState->markers.regions;
        // Three regions from the threshold line are still there beside three new ones, so the new
        // ones are told apart by their "Track " prefix.
        ASSERT_EQ (regions.size(), 6u);
        EXPECT_EQ (std::count_if (regions.begin(), regions.end(), [] (auto& r) { return r.name.startsWith ("Track "); }), 3);
    }
}
