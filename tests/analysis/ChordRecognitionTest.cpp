/*
 * Checks the recognition of chords and the analysis of a song on opening against scripted answers.
 * Small shell bodies play the external programs: they print status lines, write JSON to an output
 * path or fail in a chosen way, and the tests compare the sample ranges, error texts and log
 * entries that come back. The fakes and environment variables belong to a scope, so each must be
 * created before the call that starts the program and outlive it. Cancelling, missing packages and
 * work already done are covered beside the plain successes.
 */
#include "analysis/AISetup.h"
#include "analysis/AnalyzeOnOpen.h"
#include "analysis/ChordRecognizer.h"
#include "analysis/SongStructure.h"
#include "document/Diagnostics.h"

#include "MusicTestSupport.h"
#include "document/DocumentFixtures.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        // The body prints its progress to standard output and puts its answer in the file named by
        // the shell variable out, which it does not set itself. The middle entry, N from 2 s to 4
        // s, is dropped by the parser, so two chords are left: C for 0 to 2 s and A:min for 4 to 6
        // s.
        const char* twoChords = "echo 'STATUS Loading the chord model...'; echo 'PROGRESS 0.5'\n"
                                "printf '{\"frame\": 0.0929, \"chords\": [{\"start\": 0, \"end\": 2, \"chord\": \"C\"},"
                                " {\"start\": 2, \"end\": 4, \"chord\": \"N\"}, {\"start\": 4, \"end\": 6, \"chord\": \"A:min\"}]}' > \"$out\"";
    }

    TEST (ChordRecognizer, ParsesDropsNoChordsAndMergesRepeats)
    {
        // Rate 1000 and start 50 make the sums easy: a time of t seconds lands on sample 50 + 1000
        // t. The two C entries, 0 to 1 s and 1.99 to 3 s, join into 50 to 3050. N and X go, and G,
        // 0.4 samples long, gives no item, which leaves the joined C and C:min.
        const auto parsed = [] (const char* json) { return ChordRecognizer::parse (juce::JSON::parse (json), 1000.0, 50); };
        const auto merged = parsed (R"({"chords": [{"start": 0, "end": 1, "chord": "C"}, {"start": 1.99, "end": 3, "chord": "C"},
                                                  {"start": 3, "end": 4, "chord": "N"}, {"start": 4, "end": 5, "chord": "X"},
                                                  {"start": 5, "end": 5.0004, "chord": "G"}, {"start": 6, "end": 7, "chord": "C:min"}]})");
        ASSERT_EQ (merged.size(), 2u);
        EXPECT_EQ (merged[0].range, juce::Range<juce::int64> (50, 3050)) << "0.99 s apart: one chord";
        EXPECT_EQ (merged[1].text, "C:min");
        EXPECT_EQ (parsed (R"({"chords": [{"start": 0, "end": 1, "chord": "C"}, {"start": 2, "end": 3, "chord": "C"}]})").size(), 2u)
            << "1.0 s apart: two";
        EXPECT_TRUE (parsed ("{}").empty());
    }

    TEST (ChordRecognizer, RunsTheScriptAndReportsItsFailures)
    {
        const auto list = test::makeEditList (test::makeBeats (120.0, 8.0, 22050.0, 2), 22050.0);
        const juce::Range<juce::int64> all { 0, list.getLength() };
        juce::String error;
        {
            test::TempFolder empty;
            test::ScopedEnvironment ai ("VARN_AI_DIR", empty.file ("AI").getFullPathName().toRawUTF8());
            EXPECT_FALSE (ChordRecognizer::isInstalled());
            EXPECT_FALSE (ChordRecognizer::recognise (list, all, {}, error).has_value());
            EXPECT_TRUE (error.contains ("isn't installed")) << error;
        }
        {
            test::FakeChords fake (twoChords);
            ASSERT_TRUE (ChordRecognizer::isInstalled());
            // The range starts at sample 1000 and ends 5000 past the audio, which is accepted.
            // Script times count from the start of the range: C, 0 to 2 s, becomes 1000 to 1000 +
            // 2 × 22050 = 45100.
            const auto chords = ChordRecognizer::recognise (list, { 1000, list.getLength() + 5000 }, {}, error);
            ASSERT_TRUE (chords.has_value()) << error;
            ASSERT_EQ (chords->size(), 2u);
            EXPECT_EQ ((*chords)[0].range, juce::Range<juce::int64> (1000, 1000 + 44100));
            EXPECT_EQ ((*chords)[1].text, "A:min");
            EXPECT_TRUE (AISetup::getDirectory().getChildFile ("varn_chords.py").existsAsFile());
            // A range wholly past the end still returns a value, an empty list; no value at all
            // would mean a failure or a cancel.
            EXPECT_TRUE (ChordRecognizer::recognise (list, { list.getLength() + 10, list.getLength() + 20 }, {}, error)->empty());
        }
        {
            // A failure is told, and logged with the exit code and the script's output.
            test::TempFolder logs;
            Diagnostics::start (logs.get(), "test", "0");
            struct Case { const char* body; const char* error; const char* logged; };
            // The first body exits with 0, yet it counts as a failure and is told without its
            // ERROR prefix. The second has no such prefix, so its output becomes the message as it
            // stands. The log keeps the output as printed, prefix included.
            const Case cases[] { { "echo 'ERROR The model would not load'; exit 0", "Finding the chords failed: The model would not load",
                                   "Chord recognition failed (exit code 0):\nERROR The model would not load\nPython: " },
                                 { "echo 'Traceback: no module named torch'; exit 3",
                                   "Finding the chords failed: Traceback: no module named torch",
                                   "Chord recognition failed (exit code 3):\nTraceback: no module named torch\nPython: " } };
            for (const auto& c : cases)
            {
                test::FakeChords fake (c.body);
                EXPECT_FALSE (ChordRecognizer::recognise (list, all, {}, error).has_value());
                EXPECT_EQ (error, c.error);
            }
            Diagnostics::stop();
            const auto log = logs.file (Diagnostics::logFileName).loadFileAsString();
            for (const auto& c : cases)
                EXPECT_TRUE (log.contains (c.logged)) << log;
        }
        {
            // exec replaces the shell with sleep, so the process to be stopped is the sleeping one
            // itself, with no shell above it. Left alone it would last 30 s, far beyond the 100 ms
            // allowed after the cancel.
            test::FakeChords fake ("exec sleep 30");
            const auto scratch = fake.folder.file ("tmp");
            scratch.createDirectory();
            // Sends temporary files to a folder that holds nothing else, so that counting its
            // entries at the end shows whether the run tidied up.
            test::ScopedEnvironment tmp ("TMPDIR", scratch.getFullPathName().toRawUTF8());
            double cancelledAt = 0.0;
            const auto started = juce::Time::getMillisecondCounterHiRes();
            const auto result = ChordRecognizer::recognise (list, all, [&] (double)
            {
                const auto now = juce::Time::getMillisecondCounterHiRes();
                // Lets the script run for 300 ms so that the cancel meets a live process. The time
                // of the first refusal is kept: if later calls moved it, the delay measured below
                // would look shorter than it was.
                if (now - started < 300.0)
                    return true;
                if (cancelledAt == 0.0)
                    cancelledAt = now;
                return false;
            }, error);
            EXPECT_FALSE (result.has_value());
            // A cancel is told apart from a failure by the empty error text.
            EXPECT_TRUE (error.isEmpty()) << error;
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - cancelledAt, 100.0);
            EXPECT_EQ (scratch.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "no temporary file is left";
        }
    }

    TEST (ChordRecognizer, TheEmbeddedScriptCompilesAndSpeaksTheProtocolWhereItsPackagesAreMissing)
    {
        const juce::File python ("/usr/bin/python3");
        if (! python.existsAsFile())
            GTEST_SKIP() << "python3 is missing";

        // The script as every run writes it, with carriage returns, compiles.
        test::TempFolder folder;
        const auto script = folder.file ("varn_chords.py");
        ASSERT_TRUE (script.replaceWithText (ChordRecognizer::getScript(), false, false, "\r\n"));
        EXPECT_TRUE (ChordRecognizer::getScript().contains ("MIT License"));
        juce::String output;
        // doraise turns a syntax error into an exception, so that Python exits with a failure;
        // without it the error would only be printed. The compiled file goes into the temporary
        // folder.
        EXPECT_TRUE (test::runTool ({ python.getFullPathName(), "-c", "import py_compile, sys; py_compile.compile(sys.argv[1], cfile=sys.argv[2], doraise=True)",
                                      script.getFullPathName(), folder.file ("compiled.pyc").getFullPathName() }, &output)) << output;

        // Run for real by a Python without the environment's packages, it fails in its own words.
        test::FakeChords fake ("exit 9");
        // The fake lays out an installation whose interpreter is then swapped for a link to the
        // system's Python. Its own body, exit 9, therefore never runs, and the real script is what
        // fails.
        const auto interpreter = AISetup::getPython (AISetup::getChords());
        ASSERT_TRUE (interpreter.deleteFile());
        ASSERT_TRUE (python.createSymbolicLink (interpreter, true));
        const auto list = test::makeEditList (test::makeBeats (120.0, 4.0, 22050.0, 1), 22050.0);
        juce::String error;
        EXPECT_FALSE (ChordRecognizer::recognise (list, { 0, list.getLength() }, {}, error).has_value());
        const juce::String told ("Finding the chords failed: ");
        EXPECT_TRUE (error.startsWith (told) && error.length() > told.length()) << error;   // here "No module named 'numpy'"
    }

    TEST (AnalyzeOnOpen, AddsWhatIsMissingAndNothingElse)
    {
        test::FakeChords fake (twoChords);
        // A helper that answers 120 BPM, a key and two key changes, and leaves a mark that it ran.
        juce::String beats;
        for (int i = 0; i < 40; ++i)
            beats << (i > 0 ? "," : "") << juce::String (i * 0.5);
        const auto ran = fake.folder.file ("helper-ran");
        const auto helper = fake.folder.file ("helper.sh");
        // The second argument is the path the helper writes its answer to. The answer has no
        // sections, and its last key change, at 20 s, falls on the very end of the 20 s song.
        test::writeScript (helper, "touch '" + ran.getFullPathName() + "'\nprintf '{\"beats\": [" + beats
                                 + "], \"key\": \"A minor\", \"keys\": [[0, \"A minor\"], [10, \"C major\"], [20, \"G major\"]]}' > \"$2\"");
        test::ScopedEnvironment helperPath ("VARN_MUSIC_HELPER", helper.getFullPathName().toRawUTF8());

        const double rate = 22050.0;
        DocumentState song (test::makeEditList (test::makeBeats (120.0, 20.0, rate, 1), rate), MarkerList());
        song.markers.addRegion ({ 0, 1000 }, "Take 1");
        AnalyzeOnOpen::Settings settings;
        settings.findTempo = settings.findSongStructure = settings.findChords = true;
        juce::String error;
        settings.error = &error;

        const auto found = AnalyzeOnOpen::find (song, settings, {});
        ASSERT_TRUE (found.has_value());
        EXPECT_NEAR (found->tempo, 120.0, 0.01);
        EXPECT_EQ (found->key, "A minor");
        ASSERT_NE (found->annotations.findLane (AnnotationLane::Kind::chords, 0), nullptr);
        EXPECT_EQ (found->annotations.findLane (AnnotationLane::Kind::chords, 0)->name, "Chords");
        const auto* keys = found->annotations.findLane (AnnotationLane::Kind::keys, 0);
        ASSERT_NE (keys, nullptr);
        ASSERT_EQ (keys->items.size(), 2u) << "a change at the very end gives no item";
        EXPECT_EQ (keys->items[1].range, juce::Range<juce::int64> ((juce::int64) (10 * rate), (juce::int64) (20 * rate)));
        EXPECT_TRUE (error.isEmpty());

        // Everything there already: nothing runs, nothing changes.
        auto complete = *found;
        // A region named Intro counts as song structure, so that together with the tempo, key and
        // lanes found above nothing is missing.
        complete.markers.addRegion ({ 0, 1000 }, "Intro");
        // The mark of the first run has to go, or the check below could not tell whether the
        // helper was started again. No value from the search means here that there was nothing to
        // do.
        ASSERT_TRUE (ran.deleteFile());
        EXPECT_FALSE (AnalyzeOnOpen::find (complete, settings, {}).has_value());
        EXPECT_FALSE (ran.exists()) << "the helper was not started";

        // Again, replacing: section regions go, other regions stay; a cancel gives nothing.
        settings.replaceExisting = true;
        const auto again = AnalyzeOnOpen::find (complete, settings, {});
        ASSERT_TRUE (again.has_value());
        EXPECT_TRUE (std::any_of (again->markers.regions.begin(), again->markers.regions.end(),
                                  [] (auto& r) { return r.name == "Take 1"; }));
        // Compares the end as well as the name, since the new analysis may itself name a section
        // Intro; the one that must be gone ended at sample 1000.
        EXPECT_FALSE (std::any_of (again->markers.regions.begin(), again->markers.regions.end(),
                                   [] (auto& r) { return r.name == "Intro" && r.range.getEnd() == 1000; }));
        EXPECT_FALSE (AnalyzeOnOpen::find (complete, settings, [] (double) { return false; }).has_value());
    }

    TEST (AnalyzeOnOpen, TempoAndKeyAreHandedOnBeforeTheSections)
    {
        // The helper's first answer (no sections), then, a while later, its whole answer.
        test::TempFolder folder;
        juce::String beats;
        for (int i = 0; i < 40; ++i)
            beats << (i > 0 ? "," : "") << juce::String (i * 0.5);
        const auto first = "{\"beats\": [" + beats + "], \"key\": \"A minor\", \"keys\": [[0, \"A minor\"]]}";
        const auto whole = "{\"beats\": [" + beats + "], \"sections\": [0, 10], \"key\": \"A minor\", \"keys\": [[0, \"A minor\"]]}";
        const auto helper = folder.file ("helper.sh");
        // Each answer is written beside its target and then renamed, so a reader sees the whole
        // file or none of it. The sleep leaves a second between the two answers, room for the half
        // second checked below.
        test::writeScript (helper, "printf '" + first + "' > \"$2.part\" && mv \"$2.part\" \"$2\"\nsleep 1\n"
                                   "printf '" + whole + "' > \"$2.part\" && mv \"$2.part\" \"$2\"");
        test::ScopedEnvironment helperPath ("VARN_MUSIC_HELPER", helper.getFullPathName().toRawUTF8());

        const double rate = 22050.0;
        const DocumentState song (test::makeEditList (test::makeBeats (120.0, 20.0, rate, 1), rate), MarkerList());
        AnalyzeOnOpen::Settings settings;
        settings.findTempo = settings.findSongStructure = true;
        std::vector<DocumentState> early;
        double earlyAt = 0.0;
        settings.onTempoAndKey = [&] (const DocumentState& partial)
        {
            early.push_back (partial);
            earlyAt = juce::Time::getMillisecondCounterHiRes();
        };

        const auto found = AnalyzeOnOpen::find (song, settings, {});
        const auto doneAt = juce::Time::getMillisecondCounterHiRes();
        ASSERT_TRUE (found.has_value());
        // The whole answer carries tempo and key again, but they are handed on just once.
        ASSERT_EQ (early.size(), 1u);
        EXPECT_NEAR (early[0].tempo, 120.0, 0.01);
        EXPECT_EQ (early[0].key, "A minor");
        EXPECT_TRUE (early[0].markers.regions.empty()) << "the sections come later";
        EXPECT_GT (doneAt - earlyAt, 500.0) << "handed on as soon as it was written";
        EXPECT_EQ (found->tempo, early[0].tempo);
        EXPECT_EQ (found->firstBeat, early[0].firstBeat);
        EXPECT_EQ (found->key, "A minor");
        EXPECT_FALSE (found->markers.regions.empty());
    }
}
