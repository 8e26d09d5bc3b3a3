/*
 * Drives a Document through edits and checks what they leave in the state, the history and the
 * listeners. An edit usually starts from a copy of the current state, which is changed and handed
 * back through perform under a name; undo, redo and goToHistoryPosition then move between the
 * steps. The history has to agree with the UndoManager beneath it about what can be undone or
 * redone, so several tests ask both. The saved point, selection, script lines and the bypass-all
 * switch sit around that history, and the tests pin down how each relates to a step.
 */
#include "DocumentTestSupport.h"
#include "document/SourceKey.h"

#include <gtest/gtest.h>

#include <thread>

namespace varn
{
namespace
{
    using Range = juce::Range<juce::int64>;
    using test::makeState;

    // Takes the state by value, so the snapshot it came from is untouched and the changed copy can
    // go straight to perform.
    DocumentState withMarker (DocumentState state, juce::int64 position)
    {
        state.markers.addMarker (position, "m", true);
        return state;
    }

    TEST (Document, SavedStateFollowsEditsUndoAndSave)
    {
        Document document (makeState (2, 1000));
        test::CountingListener listener;
        document.addListener (&listener);

        EXPECT_FALSE (document.isEdited());
        document.perform ("One", withMarker (*document.getState(), 10), {});
        EXPECT_TRUE (document.isEdited());
        EXPECT_EQ (listener.documentChanges, 1);
        // A perform also tells listeners about the selection, even though nothing here moved it.
        EXPECT_EQ (listener.selectionChanges, 1);

        EXPECT_TRUE (document.undo());
        EXPECT_FALSE (document.isEdited());

        EXPECT_TRUE (document.redo());
        // Saving moves the saved point to the position after the redo. The undo below therefore
        // leaves the saved point and makes the document edited, where the same undo made it
        // unedited before.
        document.markAsSaved();
        EXPECT_EQ (listener.fileChanges, 1);
        EXPECT_FALSE (document.isEdited());
        EXPECT_TRUE (document.undo());
        EXPECT_TRUE (document.isEdited());
        document.removeListener (&listener);
    }

    TEST (Document, AudioThatWasNeverSavedCountsAsEditedUntilSaved)
    {
        Document document (makeState (2, 1000));
        // After this no position in the history counts as saved, so undo alone can't clear the
        // edited flag.
        document.markAsNeverSaved();
        EXPECT_TRUE (document.isEdited());
        document.perform ("One", withMarker (*document.getState(), 10), {});
        EXPECT_TRUE (document.undo());
        EXPECT_TRUE (document.isEdited()) << "undo back to the recording still leaves it unsaved";
        document.markAsSaved();
        EXPECT_FALSE (document.isEdited());
    }

    // A document is the thread's that made it until another takes it over; a commit from any
    // other thread is caught.
    TEST (Document, OnlyTheOwningThreadCommits)
    {
        // Collects log lines so that the failed assertion can be read as text, since it is
        // reported through the current logger.
        struct Capture final : juce::Logger
        {
            juce::StringArray lines;
            void logMessage (const juce::String& message) override { lines.add (message); }
        };
        Document document (makeState (1, 1000));
        EXPECT_TRUE (document.isOwnedByThisThread());

        // The logger is shared by the whole process and Capture lives on this stack, so the
        // earlier one has to be put back before the test ends.
        auto* previous = juce::Logger::getCurrentLogger();
        Capture capture;
        bool ownedThere = true, ownedAfterTaking = false;
        std::thread other ([&]
        {
            ownedThere = document.isOwnedByThisThread();
            // Only the commit made before takeOver runs under the capture, so the one line counted
            // later belongs to it.
            juce::Logger::setCurrentLogger (&capture);
            document.perform ("From elsewhere", *document.getState(), {});
            juce::Logger::setCurrentLogger (previous);
            document.takeOver();
            ownedAfterTaking = document.isOwnedByThisThread();
            document.perform ("Taken over", *document.getState(), {});
        });
        // The flags and the captured lines are written by the other thread without a lock. Joining
        // first puts those writes before the reads below.
        other.join();
        EXPECT_FALSE (ownedThere);
        EXPECT_TRUE (ownedAfterTaking);
        ASSERT_EQ (capture.lines.size(), 1) << capture.lines.joinIntoString ("\n");
        EXPECT_TRUE (capture.lines[0].contains ("Assertion failure in Document.cpp"));
        EXPECT_FALSE (document.isOwnedByThisThread());
        // Ownership stays with the thread that took it, even after that thread has ended, so this
        // one has to take the document back.
        document.takeOver();
        // Both commits are in the history: the assertion reports the one from the wrong thread but
        // doesn't stop it.
        EXPECT_EQ (document.getHistory().size(), 2u);
    }

    TEST (Document, PerformAfterUndoForgetsTheRedoSteps)
    {
        Document document (makeState (1, 1000));

        for (auto name : { "A", "B", "C" })
            document.perform (name, withMarker (*document.getState(), 1), {});

        // Position 1 is the state after A. Performing D from there discards B and C, so the
        // history becomes A, D and the state holds two markers, one from each.
        document.goToHistoryPosition (1);
        document.perform ("D", withMarker (*document.getState(), 2), {});

        ASSERT_EQ (document.getHistory().size(), 2u);
        EXPECT_EQ (document.getHistory()[1].name, "D");
        EXPECT_EQ (document.getHistoryPosition(), 2);
        EXPECT_FALSE (document.canRedo());
        // The UndoManager has to forget B and C as well, or the two would disagree about what a
        // redo brings back.
        EXPECT_FALSE (document.getUndoManager().canRedo());
        EXPECT_EQ (document.getState()->markers.markers.size(), 2u);
    }

    TEST (Document, HistoryPositionsAreClamped)
    {
        Document document (makeState (1, 1000));
        const auto original = document.getState();

        for (int i = 0; i < 3; ++i)
            document.perform ("Step", withMarker (*document.getState(), i), {});

        const auto last = document.getState();
        // A position outside the history goes to the nearest end: -5 to 0 and 99 to 3. The
        // comparisons are between pointers, so the very same state objects must come back, not
        // equal copies.
        EXPECT_TRUE (document.goToHistoryPosition (-5));
        EXPECT_EQ (document.getState(), original);
        EXPECT_TRUE (document.goToHistoryPosition (99));
        EXPECT_EQ (document.getState(), last);
        EXPECT_EQ (document.getHistoryPosition(), 3);
    }

    TEST (Document, ChannelCountChangeDropsNamesAndChannelEnvelopesOnly)
    {
        auto state = makeState (2, 1000, { 1 });
        state.channelNames = { "L", "R" };
        const Envelope envelope ({ { 0, -6.0f } });

        // Channels of the main audio, the mix, the main audio itself (0) and track 1 all keep
        // their automation in one map, told apart by key.
        for (int key : { SourceKey::forChannel (0), SourceKey::forChannel (1), SourceKey::mixTrack, 0, 1 })
            state.automation.bySource[key].volume = envelope;

        Document document (state);
        auto edited = *document.getState();
        // Going from two channels to one makes the names and all per-channel envelopes invalid,
        // channel 0's included. The envelopes of the mix, the main audio and track 1 don't depend
        // on that count and stay.
        edited.audio = test::makeRampList (1, 1000);
        document.perform ("Mono", edited, {});

        const auto resultState = document.getState();
        const auto& result = *resultState;
        EXPECT_TRUE (result.channelNames.isEmpty());
        std::vector<int> keys;

        for (auto& [key, automation] : result.automation.bySource)
            keys.push_back (key);

        EXPECT_EQ (keys, (std::vector<int> { SourceKey::mixTrack, 0, 1 }));
    }

    TEST (Document, RemovedTrackTakesItsAutomationAndLanesInTheSameStep)
    {
        auto state = makeState (2, 1000, { 1, 1 });
        state.automation.bySource[2].volume = Envelope ({ { 0, -6.0f } });
        // The last argument ties a lane to its source: track 2 for the words, channel 1 of the
        // main audio for the labels.
        state.annotations.addLane ("Words", AnnotationLane::Kind::transcript, { { { 0, 10 }, "hi", 1.0f } }, 2);
        state.annotations.addLane ("Right", AnnotationLane::Kind::labels, { { { 0, 10 }, "r", 1.0f } }, SourceKey::forChannel (1));
        Document document (state);

        auto edited = *document.getState();
        // This one edit takes away both sources: track 2 goes, and with a single channel left in
        // the main audio, channel 1 goes too. The edit itself leaves the automation and lanes
        // alone, so perform has to remove them.
        edited.tracks.pop_back();
        edited.audio = test::makeRampList (1, 1000);
        document.perform ("Remove", edited, {});

        EXPECT_EQ (document.getState()->automation.bySource.count (2), 0u);
        EXPECT_TRUE (document.getState()->annotations.lanes.empty());

        // A single undo must bring back the envelope and both lanes, which holds only if their
        // removal belongs to the same step.
        document.undo();
        EXPECT_EQ (document.getState()->automation.bySource.count (2), 1u);
        EXPECT_EQ (document.getState()->annotations.lanes.size(), 2u);
    }

    TEST (Document, ScriptLinesAndTargetsInTheHistory)
    {
        auto state = makeState (2, 1000, { 1, 1, 1 });
        // The first two names differ only in case. None of the three names is used for the targets
        // below; these tracks are written as numbers.
        state.tracks[0].name = "Drums";
        state.tracks[1].name = "drums";
        state.tracks[2].name = "Main";
        Document document (state);

        {
            // Script lines nest, and a line is used up by the first edit made under it. A takes
            // "delete selection", B finds it used and gets an empty line, and C gets "outer"
            // because the end of the inner scope brings that one back.
            const Document::ScopedScriptLine line (document, "outer");
            {
                const Document::ScopedScriptLine inner (document, "delete selection");
                document.perform ("A", *document.getState(), {});
                document.perform ("B", *document.getState(), {});
            }
            document.perform ("C", *document.getState(), {});
        }

        // Targets are written as positions counted from 1, with the main audio first, so tracks 1,
        // 2 and 3 become 2, 3 and 4. C was made with no choice of tracks and has void targets.
        document.setSelectedTracks ({ 1, 2, 3 });
        document.perform ("D", *document.getState(), {});
        document.setSelectedTracks ({ 0, 1 });
        document.perform ("E", *document.getState(), {});
        // With a channel choice in force, F records an empty script line although "silence" is set
        // and unused.
        document.setSelectedChannels ({ 0 }, 0);

        const Document::ScopedScriptLine line (document, "silence");
        document.perform ("F", *document.getState(), {});

        const auto& history = document.getHistory();
        EXPECT_EQ (history[0].scriptLine, "delete selection");
        EXPECT_EQ (history[1].scriptLine, "");
        EXPECT_EQ (history[2].scriptLine, "outer");
        EXPECT_TRUE (history[2].targets.isVoid());
        EXPECT_EQ (juce::JSON::toString (history[3].targets, true), "[2, 3, 4]");
        EXPECT_EQ (juce::JSON::toString (history[4].targets, true), "[1, 2]");
        EXPECT_EQ (history[5].scriptLine, "");
    }

    TEST (Document, UniqueTrackNamesAreTargetsByName)
    {
        auto state = makeState (1, 1000, { 1, 1 });
        state.tracks[0].name = "Bass";
        Document document (state);
        // The main audio is still written as the number 1, while track 1 appears under its name.
        document.setSelectedTracks ({ 0, 1 });
        document.perform ("A", *document.getState(), {});
        EXPECT_EQ (juce::JSON::toString (document.getHistory()[0].targets, true), "[1, \"Bass\"]");
    }

    TEST (Document, SelectionIsClampedAndHeardOnce)
    {
        Document document (makeState (1, 1000));
        test::CountingListener listener;
        document.addListener (&listener);

        // Each pair is the range given and the range stored. The reversed {100, 50} is already
        // empty at 100 when it arrives, as juce::Range never lets the end lie before the start.
        // The other two are cut to the 1000 frames of the document.
        const std::vector<std::pair<Range, Range>> cases {
            { { 100, 50 }, { 100, 100 } }, { { -10, 10 }, { 0, 10 } }, { { 900, 5000 }, { 900, 1000 } } };

        for (auto [given, stored] : cases)
        {
            document.setSelection (given);
            EXPECT_EQ (document.getSelection(), stored);
        }

        // This equals what the last case stored, so it is no change and the count stays at one per
        // case.
        document.setSelection ({ 900, 1000 });
        EXPECT_EQ (listener.selectionChanges, 3);

        // An empty selection counts as none here, so the whole length is returned.
        document.setSelection ({ 500, 500 });
        EXPECT_EQ (document.getSelectionOrAll(), Range (0, 1000));
        document.removeListener (&listener);
    }

    TEST (Document, DisplayNames)
    {
        Document a (makeState (1, 10)), b (makeState (1, 10));
        // The number comes from a count shared between documents, so only the step from one to the
        // next can be tested, not the value. The order of the declarations matters: a is made
        // before b.
        EXPECT_EQ (b.getDisplayName().getTrailingIntValue(), a.getDisplayName().getTrailingIntValue() + 1);
        EXPECT_TRUE (a.getDisplayName().startsWith ("Untitled "));

        a.setFile (juce::File ("/tmp/take.wav"));
        EXPECT_EQ (a.getDisplayName(), "take.wav");
        // The project file takes precedence over the audio file, which in turn replaces the
        // untitled name.
        a.setProjectFile (juce::File ("/tmp/song.varn"));
        EXPECT_EQ (a.getDisplayName(), "song.varn");
        EXPECT_TRUE (a.isProject());
    }

    TEST (Document, ApplyAsOpenedOnlyWhileUnedited)
    {
        Document document (makeState (1, 1000));
        // The marker becomes part of the state the document was opened with, so the edited flag
        // stays off.
        EXPECT_TRUE (document.applyAsOpened (withMarker (*document.getState(), 5)));
        EXPECT_FALSE (document.isEdited());
        EXPECT_EQ (document.getState()->markers.markers.size(), 1u);

        document.perform ("Edit", withMarker (*document.getState(), 6), {});
        const auto edited = document.getState();
        // Once an edit has been made the call is refused, and the pointer comparison shows that
        // the state wasn't replaced at all.
        EXPECT_FALSE (document.applyAsOpened (makeState (1, 10)));
        EXPECT_EQ (document.getState(), edited);
    }

    TEST (Document, SnapshotsOutliveTheDocument)
    {
        std::shared_ptr<const DocumentState> snapshot;
        {
            Document document (makeState (2, 1000));
            // The snapshot shares ownership of the state. It has to survive both the edit that
            // replaces it as the current state and the end of the document, with its samples still
            // readable.
            snapshot = document.getState();
            document.perform ("Edit", makeState (1, 10), {});
        }
        EXPECT_EQ (snapshot->audio.getLength(), 1000);
        EXPECT_EQ (test::sampleAt (snapshot->audio, 1, 999), test::rampValue (1, 999));
    }

    TEST (Document, NewWorkspacesAreReportedOncePerInstalledState)
    {
        auto state = makeState (1, 100, { 1 });
        state.tracks[0].audio = state.audio;   // the same workspace twice
        Document document (state);
        std::vector<size_t> counts;
        // Set after construction, so the first state isn't counted.
        document.onNewWorkspaces = [&] (auto& workspaces) { counts.push_back (workspaces.size()); };

        auto edited = *document.getState();
        edited.tracks[0].audio = test::makeRampList (1, 100);
        document.perform ("Edit", edited, {});
        document.undo();
        // Each call gets the distinct workspaces of the state just installed, including those seen
        // before. The edited state has two, the old one and the track's new one. The undo returns
        // to a state whose two lists share one, so it counts 1.
        EXPECT_EQ (counts, (std::vector<size_t> { 2, 1 }));
        EXPECT_EQ (document.getAllWorkspaces().size(), 1u);
    }

    //==============================================================================
    // The bypass-all change joins the step that is applied, so undo and redo carry it.
    TEST (DocumentBypass, JoinsTheLastEdit)
    {
        Document document (makeState (1, 1000));
        document.perform ("Edit", withMarker (*document.getState(), 1), {});
        document.setBypassAllWithLastEdit (true);
        EXPECT_TRUE (document.getInserts()->isBypassAll());
        EXPECT_EQ (document.getHistory().size(), 1u);

        document.undo();
        EXPECT_FALSE (document.getInserts()->isBypassAll());
        document.redo();
        EXPECT_TRUE (document.getInserts()->isBypassAll());
        EXPECT_EQ (document.getHistoryPosition(), 1);
    }

    TEST (DocumentBypass, AfterAnUndoJoinsTheStepNowApplied)
    {
        Document document (makeState (1, 1000));
        document.perform ("A", withMarker (*document.getState(), 1), {});
        document.perform ("B", withMarker (*document.getState(), 2), {});
        document.undo();

        // A is applied and B waits to be redone. The change has to join A without acting as a new
        // edit, which would throw B away.
        document.setBypassAllWithLastEdit (true);
        EXPECT_TRUE (document.getInserts()->isBypassAll());
        EXPECT_EQ (document.getHistory().size(), 2u);
        EXPECT_EQ (document.getHistoryPosition(), 1);
        EXPECT_TRUE (document.canRedo());
        EXPECT_TRUE (document.getUndoManager().canRedo());

        document.undo();    // A and the bypass it carries
        EXPECT_FALSE (document.getInserts()->isBypassAll());
        EXPECT_EQ (document.getHistoryPosition(), 0);
        // With A undone nothing may be left, so the bypass must not have added a step of its own
        // to the UndoManager.
        EXPECT_FALSE (document.getUndoManager().canUndo());

        // Going to 2 redoes A together with its bypass and then B, which leaves the flag alone, so
        // it is still on at the end.
        EXPECT_TRUE (document.goToHistoryPosition (2));
        EXPECT_TRUE (document.getInserts()->isBypassAll());
        EXPECT_EQ (document.getState()->markers.markers.size(), 2u);
    }

    TEST (DocumentBypass, AfterARedoJoinsTheRedoneStep)
    {
        Document document (makeState (1, 1000));
        document.perform ("A", withMarker (*document.getState(), 1), {});
        document.undo();
        document.redo();

        // The redo made A the applied step again, so the change joins it just as it would after a
        // perform.
        document.setBypassAllWithLastEdit (true);
        document.undo();
        EXPECT_FALSE (document.getInserts()->isBypassAll());
        document.redo();
        EXPECT_TRUE (document.getInserts()->isBypassAll());
        EXPECT_EQ (document.getHistory().size(), 1u);
    }

    TEST (DocumentBypass, OnAFreshDocumentIsAPlainChange)
    {
        Document document (makeState (1, 1000));
        // At position 0 there is no step to join. The flag changes directly and nothing records
        // it, so the failed undo below can't take it back.
        document.setBypassAllWithLastEdit (true);
        EXPECT_TRUE (document.getInserts()->isBypassAll());
        EXPECT_TRUE (document.getHistory().empty());
        EXPECT_FALSE (document.getUndoManager().canUndo());
        EXPECT_FALSE (document.undo());
        EXPECT_TRUE (document.getInserts()->isBypassAll());

        // The next edit and its undo leave it alone.
        document.perform ("A", withMarker (*document.getState(), 1), {});
        document.undo();
        EXPECT_TRUE (document.getInserts()->isBypassAll());
    }

    //==============================================================================
    // A few hundred random edits, then back to the start and forward again.
    TEST (DocumentHistory, RandomEditsUndoAndRedoExactly)
    {
        // Markers, a region, an envelope and a transcript lane are there from the start, so the
        // edits have several kinds of content to move, cut and restore.
        auto initial = makeState (2, 4000, { 2, 1 });
        initial.markers.addMarker (1000, "a", true);
        initial.markers.addRegion ({ 500, 1500 }, "r");
        initial.automation.bySource[1].volume = Envelope ({ { 100, -3.0f }, { 3000, -12.0f } });
        initial.annotations.addLane ("Words", AnnotationLane::Kind::transcript, { { { 200, 400 }, "word", 1.0f } }, 0);
        test::AttachedDocument attached (initial);
        auto& document = attached.document;
        // A copy by value, so the final comparison is on content and doesn't rest on the same
        // object coming back.
        const DocumentState original = *document.getState();
        // The fixed seed makes the sequence of edits the same on each run, so a failure can be
        // repeated.
        juce::Random random (1234);
        juce::String error;

        for (int step = 0; step < 300; ++step)
        {
            const auto length = document.getState()->audio.getLength();
            // The lower limit of 1 keeps the remainder defined when the audio has become empty.
            // The two points come in either order, so min and max sort them below, and equal
            // points give an empty range.
            const auto a = random.nextInt64() % std::max<juce::int64> (1, length);
            const auto b = std::abs (random.nextInt64()) % std::max<juce::int64> (1, length);
            const Range range (std::min (std::abs (a), b), std::max (std::abs (a), b));

            // The values run from 0 to 14 and only 9 has no case, so the undo under default runs
            // for about one step in fifteen.
            switch (random.nextInt (15))
            {
                case 10: document.addTrack ("Added", test::makeRampList (1 + random.nextInt (2), 500), false); break;
                // The last track goes only while another remains, so this case can't empty the
                // list.
                case 11: if (document.getState()->tracks.size() > 1) document.removeTrack (document.getState()->tracks.back().id); break;
                case 12: document.replaceTrackAudio (range, { { 0, test::makeRampList (2, 1 + random.nextInt (500)) } }, "Process", {}, error); break;
                case 13: document.setBypassAllWithLastEdit (random.nextBool()); break;
                case 14: document.redo(); break;
                case 0: document.erase (range, "Delete", error); break;
                case 1: document.insertSilence (range.getStart(), 1 + random.nextInt (300)); break;
                case 2: document.silence (range, error); break;
                case 3: document.addMarker (range.getStart(), {}); break;
                // The choice of tracks is cleared again at once, or it would narrow the edits of
                // later steps. The channel case further down does the same.
                case 4: document.setSelectedTracks ({ 0, 1 }); document.erase (range, "Delete", error); document.setSelectedTracks ({}); break;
                // Starting at 0 and ending no earlier than 1000 keeps repeated crops from
                // shrinking the audio to almost nothing.
                case 5: document.crop ({ 0, std::max<juce::int64> (1000, range.getEnd()) }); break;
                case 6: document.setEnvelope (1, volumeParam, Envelope ({ { range.getStart(), -6.0f } }), "Volume"); break;
                case 7: document.setTempo (60 + random.nextInt (100), 4, range.getStart()); break;
                case 8: document.setSelectedChannels ({ 1 }, 0); document.silence (range, error); document.setSelectedTracks ({}); break;
                default: document.undo(); break;
            }

            // Checked after each step, so a disagreement between the history and the UndoManager
            // shows at the step that caused it. The bypass case at position 0 is one that must
            // leave both unchanged.
            ASSERT_TRUE (error.isEmpty()) << error;
            ASSERT_EQ (document.canUndo(), document.getUndoManager().canUndo());
            ASSERT_EQ (document.canRedo(), document.getUndoManager().canRedo());
        }

        const DocumentState later = *document.getState();
        const int position = document.getHistoryPosition();
        // Undos, and edits that discard redo steps, hold the position below the number of edits
        // made. This makes sure enough steps remain for the way back and forward to test
        // something.
        ASSERT_GT (position, 50);

        ASSERT_TRUE (document.goToHistoryPosition (0));
        EXPECT_FALSE (document.getUndoManager().canUndo());
        const auto backState = document.getState();
        const auto& back = *backState;
        EXPECT_EQ (back.audio, original.audio);
        EXPECT_EQ (back.tracks, original.tracks);
        EXPECT_EQ (back.markers, original.markers);
        EXPECT_EQ (back.annotations, original.annotations);
        EXPECT_EQ (back.automation, original.automation);
        EXPECT_EQ (back.tempo, original.tempo);
        EXPECT_FALSE (document.isEdited());
        // Read at position 0, because a bypass change made there belongs to no step and may have
        // left the flag on. The second return to the start has to find the same value.
        const bool bypassAtStart = document.getInserts()->isBypassAll();

        // Redoing the steps must rebuild the content recorded in the later copy, not merely reach
        // the same position.
        ASSERT_TRUE (document.goToHistoryPosition (position));
        const auto forwardState = document.getState();
        const auto& forward = *forwardState;
        EXPECT_EQ (forward.audio, later.audio);
        EXPECT_EQ (forward.tracks, later.tracks);
        EXPECT_EQ (forward.markers, later.markers);
        EXPECT_EQ (forward.automation, later.automation);
        EXPECT_EQ (forward.firstBeat, later.firstBeat);

        // Bypass changes made with nothing applied stay outside the history.
        ASSERT_TRUE (document.goToHistoryPosition (0));
        EXPECT_EQ (document.getInserts()->isBypassAll(), bypassAtStart);
    }
}
}
