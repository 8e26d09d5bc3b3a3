/*
 * Drives the editor's tempo, song structure and re-analysis commands from end to end, with shell
 * scripts or the real helper program standing behind an environment variable. Each test opens a
 * document in a fixture editor, calls the command directly and runs the message loop until a
 * history step, an alert or a status text shows that the background work has landed. The history
 * serves as the main witness: one command must leave one named step, and a run that finds nothing
 * new must leave none. Waiting always has a time limit, and a wait whose condition is always false
 * is simply a pause that keeps messages running.
 */
#include "EditorFixture.h"

#include "../analysis/MusicTestSupport.h"
#include "DisplaySupport.h"
#include "InstalledLook.h"
#include "Pictures.h"
#include "TestPaths.h"
#include "analysis/SongStructure.h"
#include "document/DocumentFixtures.h"

namespace varn
{
    namespace
    {
        using test::writeScript;

        /** A music-analysis helper that answers with steady beats `interval` seconds apart. */
        juce::File fakeHelper (const test::TempFolder& folder, double interval)
        {
            // Forty beat times joined by commas, the first at 0. At an interval of 0.5 they run
            // 0.000000, 0.500000 and so on up to 19.500000, which just fills the twenty seconds of
            // the document in the tempo test.
            juce::String beats;
            for (int i = 0; i < 40; ++i)
                beats << (i > 0 ? "," : "") << juce::String (i * interval, 6);
            // The interval is part of the file name, so helpers for two tempos can lie in the same
            // folder without one overwriting the other: 0.5 gives helper-0.5000.sh.
            const auto file = folder.file ("helper-" + juce::String (interval, 4) + ".sh");
            // The script never looks at the audio. It only writes its fixed JSON to the path
            // passed as second argument, so the beats alone decide which tempo the editor reports.
            writeScript (file, "printf '{\"beats\": [" + beats + "], \"key\": \"C major\", \"keys\": [[0, \"C major\"]]}' > \"$2\"");
            return file;
        }

        // Adds a folder for helper scripts and recordings to the editor fixture; it lives as long
        // as the test's editor fixture does.
        struct MusicEditor : test::EditorFixture
        {
            test::TempFolder folder;

            juce::String waitForAlertName()
            {
                auto* alert = findAlert();
                return alert != nullptr ? alert->getName() : juce::String();
            }
        };
    }

    TEST (DocumentEditorMusic, GuessTempoSaysTheTempoAndSetsItInOneStep)
    {
        MusicEditor e;
        auto& editor = e.open (test::makeDocument (1, 44100 * 20, 44100.0));

        struct Case { double interval; const char* text; };
        // The interval is 60 divided by the tempo. 0.5 s gives a whole 120, while 60 / 97.5 is
        // about 0.615385 s and shows that a fractional tempo is neither rounded to a whole number
        // nor printed as one.
        for (const auto& c : { Case { 0.5, "about 120 beats" }, Case { 60.0 / 97.5, "about 97.5 beats" } })
        {
            // The variable is set for this round of the loop only, so the second round reads its
            // own helper and not the one before.
            test::ScopedEnvironment helper ("VARN_MUSIC_HELPER", fakeHelper (e.folder, c.interval).getFullPathName().toRawUTF8());
            editor.guessTempo();
            auto* alert = e.findAlert();
            ASSERT_NE (alert, nullptr);
            EXPECT_EQ (alert->getName(), "Guess Tempo");
            EXPECT_TRUE (alert->getDescription().contains (c.text)) << alert->getDescription();
            EXPECT_TRUE (alert->getDescription().contains ("(from the first minute)"));
            // The alert has to go before the next round, or findAlert could meet the old one and
            // its 120 beats.
            e.closeAlerts();
        }
        // Two guesses were made, so two entries prove that each guess is a single step. The entry
        // checked below is that of the second guess.
        const auto& history = e.doc().getHistory();
        ASSERT_EQ (history.size(), 2u);
        EXPECT_EQ (history.back().name, "Set Tempo");
        EXPECT_EQ (history.back().scriptLine, "guess tempo");
        // Compared exactly and not with a tolerance, so the guess has to land on 97.5 itself.
        EXPECT_EQ (e.doc().getState()->tempo, 97.5);
    }

    TEST (DocumentEditorMusic, FindSongStructureReplacesOnlySectionRegions)
    {
        MusicEditor e;
        const double rate = 22050.0;
        auto document = std::make_unique<Document> (test::makeEditList (test::makeBeats (120.0, 70.0, rate, 1), rate), MarkerList());
        auto& editor = e.open (std::move (document));
        // The tempo and the bar are given beforehand. This makes history steps of its own kind,
        // which is why run() below compares with a count taken at each call instead of a fixed
        // number.
        e.doc().setTempo (120.0, 4, 0);
        // The variable names a file that this test never creates, so the sections have to be found
        // without any answer from a helper.
        test::ScopedEnvironment helper ("VARN_MUSIC_HELPER", e.folder.file ("none").getFullPathName().toRawUTF8());

        // Every region except "Take 1", the only one the test adds by hand. The regions are copied
        // out, so the result stays usable after the document has moved on to another state.
        const auto sectionRegions = [&]
        {
            std::vector<Region> found;
            for (auto& r : e.doc().getState()->markers.regions)
                if (r.name != "Take 1")
                    found.push_back (r);
            return found;
        };
        // Counts the steps before the command starts, so a result that lands at once is noticed as
        // well. Gives false when no new step came within a minute.
        const auto run = [&]
        {
            const auto steps = e.doc().getHistory().size();
            editor.findSongStructure();
            return test::runMessagesUntil ([&] { return e.doc().getHistory().size() > steps; }, 60000);
        };

        e.doc().setSelection ({ 0, (juce::int64) (5 * rate) });     // under ten seconds: the whole file
        ASSERT_TRUE (run());
        auto sections = sectionRegions();
        ASSERT_FALSE (sections.empty());
        EXPECT_EQ (sections.front().range.getStart(), 0);
        EXPECT_EQ (sections.back().range.getEnd(), e.doc().getState()->audio.getLength());
        EXPECT_EQ (e.doc().getHistory().back().name, "Find Song Structure");

        // Takes the sections of the whole file away, so that what is found next can only come from
        // the selection. "Take 1" covers samples 0 to 1000, well before the selection's start at
        // 10 s.
        e.doc().undo();
        e.doc().addRegion ({ 0, 1000 }, "Take 1");
        e.doc().setSelection ({ (juce::int64) (10 * rate), (juce::int64) (40 * rate) });
        ASSERT_TRUE (run());
        sections = sectionRegions();
        ASSERT_FALSE (sections.empty());
        // The sections tile the selection from edge to edge: the first begins at sample 220500 (10
        // s at 22050 Hz) and the last ends at 882000 (40 s).
        EXPECT_EQ (sections.front().range.getStart(), (juce::int64) (10 * rate));
        EXPECT_EQ (sections.back().range.getEnd(), (juce::int64) (40 * rate));

        // Again: the same sections replace the old ones, and "Take 1" stays.
        const auto first = sections;
        // Finding the same sections again still counts as a step here, since run() waits for the
        // history to grow.
        ASSERT_TRUE (run());
        EXPECT_EQ (sectionRegions().size(), first.size());
        // The sections plus "Take 1". Had the new sections been added to the old ones, the count
        // would be twice as many plus one.
        EXPECT_EQ (e.doc().getState()->markers.regions.size(), first.size() + 1);
    }

    TEST (DocumentEditorMusic, ReAnalyzeOnSpeechOnlyRestartsTheContentAnalysis)
    {
        MusicEditor e;
        const auto speech = e.folder.file ("speech.wav");
        ASSERT_TRUE (test::runMessagesUntil ([] { return true; }));
        juce::ChildProcess espeak;
        ASSERT_TRUE (espeak.start (juce::StringArray { "/usr/bin/espeak-ng", "-w", speech.getFullPathName(),
                                                      "This is a short recording of speech, and nothing in it is music at all." }));
        espeak.waitForProcessToFinish (30000);
        auto& editor = e.open (e.openFile (speech));
        // The first content analysis must be there before the command, as the test is about
        // repeating it and not about the one made on opening.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return editor.getAnalyser().getCurrent() != nullptr; }, 20000));

        editor.reAnalyze();
        // A pause of 800 ms with messages running, long enough for a progress window to turn up if
        // one were going to.
        test::runMessagesUntil ([] { return false; }, 800);
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << "no progress window";
        EXPECT_TRUE (e.doc().getHistory().empty());
        // Once the analysis is back the user learns that it ran.
        EXPECT_TRUE (test::runMessagesUntil ([&] { return editor.statusLabel.getText().contains ("Re-analyzed: nothing changed"); }, 20000))
            << editor.statusLabel.getText();

        // An edit before the analysis is back: the note would be wrong, and none comes.
        test::runMessagesUntil ([&] { return ! editor.statusLabel.getText().contains ("Re-analyzed"); }, 10000);
        editor.reAnalyze();
        // One hundred samples of silence change the audio while the analysis is still under way,
        // so its result belongs to a state that is no longer shown.
        e.doc().insertSilence (0, 100);
        ASSERT_TRUE (test::runMessagesUntil ([&] { return ! editor.getAnalyser().isBusy(); }, 20000));
        // The analyser is idle by now, but the label is written by messages; this gives a late
        // note time to appear before its absence is checked.
        test::runMessagesUntil ([] { return false; }, 300);
        EXPECT_FALSE (editor.statusLabel.getText().contains ("Re-analyzed")) << editor.statusLabel.getText();
    }

    TEST (DocumentEditorMusic, ReAnalyzeAddsTempoSectionsChordsAndKeysInOneStep)
    {
        const juce::File helper (test::musicAnalysisProgram());
        if (! helper.existsAsFile() || ! test::hasTool ("/usr/bin/sox"))
            GTEST_SKIP() << "the helper program or sox is missing";

        test::prepareDisplay();
        test::InstalledLook look;
        test::ScopedEnvironment helperPath ("VARN_MUSIC_HELPER", helper.getFullPathName().toRawUTF8());

        MusicEditor e;
        // After the context, which clears the AI folder's variable: the chords script answers
        // with the song's triads, part by part.
        test::FakeChords chords ("echo 'STATUS Loading the chord model...'; echo 'PROGRESS 0.5'\n"
                                 "printf '{\"frame\": 0.0929, \"chords\": [{\"start\": 0, \"end\": 32, \"chord\": \"C\"},"
                                 " {\"start\": 32, \"end\": 64, \"chord\": \"F\"}, {\"start\": 64, \"end\": 96, \"chord\": \"C\"},"
                                 " {\"start\": 96, \"end\": 128, \"chord\": \"F\"}, {\"start\": 128, \"end\": 160, \"chord\": \"A:min\"},"
                                 " {\"start\": 160, \"end\": 192, \"chord\": \"C\"}]}' > \"$out\"");
        auto options = e.context.options;
        // With the searches on opening switched off, the history stays empty until Re-Analyze adds
        // its step. The wait for a non-empty history below depends on that.
        options.findTempoOnOpen = options.findSongStructureOnOpen = options.findChordsOnOpen = false;
        options.showOverview = options.showInspector = true;
        e.context.setOptions (options);

        // The scripted chords follow the letters of the song: C for each A, F for each B and A
        // minor for C, which makes C, F, C, F, Am, C.
        auto& editor = e.open (e.openFile (test::makeSong (e.folder, "ABABCA")));
        ASSERT_TRUE (test::runMessagesUntil ([&] { return editor.getAnalyser().getCurrent() != nullptr; }, 30000));
        editor.reAnalyze();
        ASSERT_TRUE (test::runMessagesUntil ([&] { return ! e.doc().getHistory().empty(); }, 60000));
        // Lets any further step arrive before the count is taken, so that a result split over two
        // steps would be caught.
        test::runMessagesUntil ([] { return false; }, 300);

        const auto& history = e.doc().getHistory();
        ASSERT_EQ (history.size(), 1u) << "one step";
        EXPECT_EQ (history.back().name, "Re-Analyze");
        const auto state = e.doc().getState();
        EXPECT_NEAR (state->tempo, 120.0, 1.0);
        EXPECT_EQ (state->key, "C major");
        const auto* chordLane = state->annotations.findLane (AnnotationLane::Kind::chords, 0);
        ASSERT_NE (chordLane, nullptr);
        EXPECT_EQ (chordLane->name, "Chords");
        // One item for each of the six chords in the script. Neighbouring parts never share a
        // chord, so none of them could merge.
        EXPECT_EQ (chordLane->items.size(), 6u);
        const auto* keyLane = state->annotations.findLane (AnnotationLane::Kind::keys, 0);
        ASSERT_NE (keyLane, nullptr);
        EXPECT_EQ (keyLane->name, "Keys");
        EXPECT_GE (keyLane->items.size(), 2u);

        // Regions are told apart by name: only those whose name SongStructure recognises as a kind
        // of section are collected.
        std::vector<Region> sections;
        for (auto& r : state->markers.regions)
            if (SongStructure::kindOf (r.name) != SongStructure::none)
                sections.push_back (r);
        ASSERT_GE (sections.size(), 3u);
        EXPECT_EQ (sections.front().range.getStart(), 0);
        EXPECT_EQ (sections.back().range.getEnd(), state->audio.getLength());

        // Undo must take the chords away together with the rest, and redo brings the analysed
        // state back, so that the next run compares its results with equal ones.
        EXPECT_TRUE (e.doc().undo());
        EXPECT_EQ (e.doc().getState()->annotations.findLane (AnnotationLane::Kind::chords, 0), nullptr) << "undone in one step";
        EXPECT_TRUE (e.doc().redo());

        // Again on the same audio: the same results change nothing, and the status says it ran.
        editor.reAnalyze();
        EXPECT_TRUE (test::runMessagesUntil ([&] { return editor.statusLabel.getText().contains ("Re-analyzed: nothing changed"); }, 60000));
        EXPECT_EQ (e.doc().getHistory().size(), 1u);

        test::runMessagesUntil ([] { return false; }, 300);
        test::savePicture (editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f), "editor-song-analysed.png");
        // Locals are destroyed in reverse order, so the fake chords declared after the fixture
        // would go first. Closing the editor here lets it end while they are still in place.
        e.editor.reset();
    }

    TEST (DocumentEditorMusic, FailuresAreToldAndWhatWasFoundStays)
    {
        const juce::File helper (test::musicAnalysisProgram());
        if (! helper.existsAsFile() || ! test::hasTool ("/usr/bin/sox"))
            GTEST_SKIP() << "the helper program or sox is missing";

        MusicEditor e;
        test::FakeChords chords ("echo 'ERROR The chord model would not load'; exit 1");
        test::ScopedEnvironment helperPath ("VARN_MUSIC_HELPER", helper.getFullPathName().toRawUTF8());
        auto options = e.context.options;
        // Nothing may be found on opening: the silent document's history has to stay empty, and
        // the song's first step has to be the one from Re-Analyze.
        options.findTempoOnOpen = options.findSongStructureOnOpen = options.findChordsOnOpen = false;
        e.context.setOptions (options);

        // No beat in silence: Find Song Structure says so and changes nothing.
        auto& quiet = e.open (std::make_unique<Document> (EditList::silence (1, 22050.0, 22050 * 20), MarkerList()));
        quiet.findSongStructure();
        auto* alert = e.findAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Unable to Find the Song Structure");
        e.closeAlerts();
        EXPECT_TRUE (e.doc().getHistory().empty());

        // The chords fail during Re-Analyze: the reason is shown, and tempo, key and sections land.
        auto& song = e.open (e.openFile (test::makeSong (e.folder, "ABAB")));
        ASSERT_TRUE (test::runMessagesUntil ([&] { return song.getAnalyser().getCurrent() != nullptr; }, 30000));
        song.reAnalyze();
        // Cleared because the wait below assigns it anew, and the pointer still refers to the
        // alert that was just closed.
        alert = nullptr;
        ASSERT_TRUE (test::runMessagesUntil ([&] { return (alert = getFrontAlert()) != nullptr; }, 60000));
        EXPECT_EQ (alert->getName(), "Unable to Find the Chords");
        EXPECT_TRUE (alert->getDescription().contains ("Finding the chords failed: The chord model would not load\n\n"
                                                         "Help > Send Diagnostic Report")) << alert->getDescription();
        e.closeAlerts();
        // The other results are awaited only after the alert is closed. The failure of one part is
        // told and still does not hold back the step with the rest.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return ! e.doc().getHistory().empty(); }, 10000));
        const auto state = e.doc().getState();
        EXPECT_EQ (e.doc().getHistory().back().name, "Re-Analyze");
        EXPECT_NEAR (state->tempo, 120.0, 1.0);
        // No chord lane at all after the failure, rather than an empty one, while the key lane
        // from the same run is there.
        EXPECT_EQ (state->annotations.findLane (AnnotationLane::Kind::chords, 0), nullptr);
        EXPECT_NE (state->annotations.findLane (AnnotationLane::Kind::keys, 0), nullptr);
        EXPECT_FALSE (state->markers.regions.empty());
    }
}
