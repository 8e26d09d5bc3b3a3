/*
 * Checks how words with frame ranges stay on the right audio while a document is edited. A
 * transcript is handed over with the audio it was made on, and Document maps it onto the current
 * audio by following the frames both have in common; edits, undo and redo map it again. Setting a
 * transcript adds no history step, whereas removing its lane does, and the state then remembers
 * the source so that the lane isn't rebuilt. Later tests cover the names of lanes and sources,
 * which source a selection stands for, shifting words in time, and lanes of other kinds, whose
 * edits are ordinary undo steps.
 */
#include "DocumentTestSupport.h"
#include "document/SourceKey.h"

#include <gtest/gtest.h>

namespace varn
{
namespace
{
    using int64 = juce::int64;
    using Range = juce::Range<int64>;
    using Kind = AnnotationLane::Kind;
    using test::makeState;

    // The ranges fit the documents of 10000 frames used by the mapping tests, with gaps between
    // the words so that an edit can hit one and miss the others.
    std::vector<Annotation> threeWords()
    {
        return { { { 1000, 1400 }, "one", 1.0f }, { { 2000, 2600 }, "two", 1.0f }, { { 5000, 5300 }, "three", 1.0f } };
    }

    // Reduces a lane to text and range, which is what the mapping tests compare. A null lane gives
    // an empty list, so a missing lane shows up as a failed comparison instead of a crash.
    std::vector<std::pair<juce::String, Range>> wordsOf (const AnnotationLane* lane)
    {
        std::vector<std::pair<juce::String, Range>> result;

        if (lane != nullptr)
            for (auto& a : lane->items)
                result.emplace_back (a.text, a.range);

        return result;
    }

    using Words = std::vector<std::pair<juce::String, Range>>;

    // Copies the whole current state and swaps only the main audio, so tracks, markers and lanes
    // go into the edit unchanged. The lanes still have their old positions at that point; moving
    // them is left to perform.
    DocumentState withAudio (const Document& document, EditList audio)
    {
        DocumentState edited (*document.getState());
        edited.audio = std::move (audio);
        return edited;
    }

    //==============================================================================
    TEST (DocumentTranscripts, ATranscriptIsNoUndoStepAndNoChange)
    {
        Document document (makeState (1, 10000));
        test::CountingListener listener;
        document.addListener (&listener);

        const auto audio = document.getState()->audio;
        document.setTranscript (audio, threeWords(), "Transcript", 0);

        // The document counts as unedited and has no step to undo, yet listeners hear one document
        // change and one selection change, since there is something new to show.
        EXPECT_FALSE (document.isEdited());
        EXPECT_TRUE (document.getHistory().empty());
        EXPECT_EQ (listener.documentChanges, 1);
        EXPECT_EQ (listener.selectionChanges, 1);
        ASSERT_NE (document.getTranscript (0), nullptr);
        EXPECT_EQ (document.getTranscript (0)->name, "Transcript");
        EXPECT_EQ (document.getTranscript (0)->items, threeWords());

        // After a real edit the transcript must not hide it either: the document stays edited and
        // the history keeps exactly the one step.
        document.perform ("Edit", withAudio (document, audio.erase ({ 0, 10 })), {});
        document.setTranscript (audio, threeWords(), "Transcript", 0);
        EXPECT_TRUE (document.isEdited());
        EXPECT_EQ (document.getHistory().size(), 1u);
        // The listener is declared after the document and so is destroyed before it; it is taken
        // off first so that the document doesn't keep a pointer to it.
        document.removeListener (&listener);
    }

    TEST (DocumentTranscripts, WordsMadeOnOlderAudioFollowTheEdits)
    {
        // The transcriber worked on the audio as it was; the user edited meanwhile.
        Document document (makeState (1, 10000));
        const auto original = document.getState()->audio;
        const auto edited = original.erase ({ 1900, 2700 })                         // "two" deleted
                                    .insert (0, original.extract ({ 5000, 5300 })); // "three" copied to the front
        document.perform ("Edit", withAudio (document, edited), {});

        // Erasing 1900 to 2700 removes 800 frames and the copy at the front adds 300. "one" moves
        // from 1000 to 1300, "two" has no frames left and vanishes, and "three" moves to 5000 -
        // 800 + 300 = 4500 and also appears at 0, where its frames were copied.
        document.setTranscript (original, threeWords(), "Transcript", 0);
        EXPECT_EQ (wordsOf (document.getTranscript (0)),
                   (Words { { "three", { 0, 300 } }, { "one", { 1300, 1700 } }, { "three", { 4500, 4800 } } }));

        // Undoing back to the audio the words were made on shows them where they were made.
        ASSERT_TRUE (document.goToHistoryPosition (0));
        EXPECT_EQ (wordsOf (document.getTranscript (0)),
                   (Words { { "one", { 1000, 1400 } }, { "two", { 2000, 2600 } }, { "three", { 5000, 5300 } } }));
        // Position 0 lies before the first step, so the document is back to its unedited state,
        // and the transcript doesn't change that.
        EXPECT_FALSE (document.isEdited());
    }

    TEST (DocumentTranscripts, UndoPastTheTranscriptionRebuildsTheLane)
    {
        Document document (makeState (1, 10000));
        const auto original = document.getState()->audio;
        document.perform ("Cut", withAudio (document, original.erase ({ 0, 1000 })), {});

        // The word is placed on the audio after the cut, where frame 2000 is frame 3000 of the
        // original.
        document.setTranscript (document.getState()->audio, { { { 2000, 2400 }, "word", 1.0f } }, "Transcript", 0);
        // The transcript added no step, so this undo takes back the cut itself. The state it
        // returns to dates from before the transcript, and the lane has to be built there from the
        // stored words.
        ASSERT_TRUE (document.undo());

        // Mapped onto the older audio, where the same frames lie 1000 later.
        EXPECT_EQ (wordsOf (document.getTranscript (0)), (Words { { "word", { 3000, 3400 } } }));
        EXPECT_FALSE (document.isEdited());

        ASSERT_TRUE (document.redo());
        EXPECT_EQ (wordsOf (document.getTranscript (0)), (Words { { "word", { 2000, 2400 } } }));
    }

    TEST (DocumentTranscripts, RemovingTheLaneIsAStepThatStopsTheRebuild)
    {
        Document document (makeState (1, 10000));
        const auto audio = document.getState()->audio;
        document.setTranscript (audio, threeWords(), "Transcript", 0);
        // Lanes are removed by their own id, not by source, so the id is looked up first.
        const int lane = document.getTranscript (0)->id;

        document.removeAnnotationLane (lane);
        EXPECT_EQ (document.getTranscript (0), nullptr);
        ASSERT_EQ (document.getHistory().size(), 1u);
        EXPECT_EQ (document.getHistory()[0].name, "Remove Transcript");
        // The removal is noted in the state by source, here 0. Without that note the next edit
        // would map the stored words again and bring the lane back.
        EXPECT_EQ (document.getState()->transcriptsRemoved, (std::set<int> { 0 }));

        // Undone, the removal's earlier state holds the lane again.
        ASSERT_TRUE (document.undo());
        EXPECT_NE (document.getTranscript (0), nullptr);
        ASSERT_TRUE (document.redo());
        EXPECT_EQ (document.getTranscript (0), nullptr);

        // A later edit of the audio is the moment a rebuild could happen; the lane has to stay
        // away.
        document.perform ("Edit", withAudio (document, audio.erase ({ 0, 10 })), {});
        EXPECT_EQ (document.getTranscript (0), nullptr);

        // A new transcript of the source clears the removal.
        document.setTranscript (audio, threeWords(), "Transcript", 0);
        EXPECT_NE (document.getTranscript (0), nullptr);
        EXPECT_TRUE (document.getState()->transcriptsRemoved.empty());

        // An unknown lane id changes nothing and so adds no step.
        const auto steps = document.getHistory().size();
        document.removeAnnotationLane (999);
        EXPECT_EQ (document.getHistory().size(), steps);
    }

    TEST (DocumentTranscripts, AChannelTranscriptGoesWithItsChannel)
    {
        Document document (makeState (2, 10000));
        const auto stereo = document.getState()->audio;
        // Channels count from 0 in the key and from 1 in the name shown, so key 1 appears as "Ch
        // 2" below.
        const int second = SourceKey::forChannel (1);
        document.setTranscript (stereo, threeWords(), "Transcript", second);
        ASSERT_NE (document.getTranscript (second), nullptr);
        EXPECT_EQ (document.getTranscript (second)->name, "Transcript: Ch 2");

        // The mono audio has no second channel for the words to belong to, so the lane goes,
        // although this time nobody removed it.
        document.perform ("Mono", withAudio (document, test::makeRampList (1, 10000)), {});
        EXPECT_EQ (document.getTranscript (second), nullptr);

        // The lambda is called on the spot to build a state with one more marker. It leaves the
        // audio alone, and such an edit must not revive the lane either.
        document.perform ("Marker", [&] { DocumentState s (*document.getState()); s.markers.addMarker (5, "m", true); return s; }(), {});
        EXPECT_EQ (document.getTranscript (second), nullptr);

        // Back to the stereo audio the channel's words come back.
        ASSERT_TRUE (document.goToHistoryPosition (0));
        EXPECT_EQ (document.getTranscript (second)->items, threeWords());
    }

    TEST (DocumentTranscripts, LaneNamesAndSourceNames)
    {
        // The three tracks get ids 1 to 3, so the one named "Voice" at index 2 is source 3.
        auto state = makeState (2, 1000, { 1, 1, 1 });
        state.tracks[2].name = "Voice";
        // The second channel's name is empty, so the number stands in for it: "Ch 2".
        state.channelNames = { "Left", "" };
        Document document (state);
        const auto audio = document.getState()->audio;

        // The fields are the source, the name asked for, the lane name expected and the source
        // name expected. The plain name "Transcript" gets the source's name added, except for the
        // main audio; another name such as "Words" is kept as given.
        struct Case { int source; juce::String name; juce::String lane; juce::String sourceName; };
        const Case cases[] = {
            { 0, "Transcript", "Transcript", "the main audio" },
            { 3, "Transcript", "Transcript: Voice", "Voice" },
            { 1, "Words", "Words", "Track 1" },
            { SourceKey::forChannel (0), "Transcript", "Transcript: Left", "Left" },
            { SourceKey::forChannel (1), "Transcript", "Transcript: Ch 2", "Ch 2" },
        };

        for (auto& c : cases)
        {
            // The words start at frame 1000 or later and the document is 1000 frames long, so none
            // lies inside it. The lane must exist all the same, and only names are compared.
            document.setTranscript (audio, threeWords(), c.name, c.source);
            ASSERT_NE (document.getTranscript (c.source), nullptr) << c.source;
            EXPECT_EQ (document.getTranscript (c.source)->name, c.lane);
            EXPECT_EQ (document.getSourceName (c.source), c.sourceName);
        }

        // An unknown source gets a general name and has no audio.
        EXPECT_EQ (document.getSourceName (42), "a track");
        EXPECT_EQ (Document::getTranscriptAudio (*document.getState(), 42), nullptr);
        // These compare addresses, not contents: a channel source refers to the whole main audio,
        // and source 2 to the audio of the track at index 1.
        EXPECT_EQ (Document::getTranscriptAudio (*document.getState(), SourceKey::forChannel (1)), &document.getState()->audio);
        EXPECT_EQ (Document::getTranscriptAudio (*document.getState(), 2), &document.getState()->tracks[1].audio);

        // A track's transcript maps onto that track's audio and goes with the track.
        auto removed = *document.getState();
        // Index 2 holds track 3, so its transcript goes, while that of track 1 stays.
        removed.tracks.erase (removed.tracks.begin() + 2);
        document.perform ("Remove Track", removed, {});
        EXPECT_EQ (document.getTranscript (3), nullptr);
        EXPECT_NE (document.getTranscript (1), nullptr);
    }

    TEST (DocumentTranscripts, TheSourceFollowsTheChoice)
    {
        auto state = makeState (2, 1000, { 2 });
        Document document (state);

        // The fields are the channels chosen, the source they belong to, the tracks chosen, the
        // source expected, whether the channel has a lane, and the source whose lane is shown.
        // Only channels of the main audio are sources of their own; channel 0 of track 1 stands
        // for the whole track. Track 1 is shown even without a lane, while a channel without one
        // falls back to the main audio.
        struct Case { std::set<int> channels; int channelSource; std::set<int> tracks; int source; bool channelLane; int shown; };
        const Case cases[] = {
            { {}, 0, {}, 0, false, 0 },
            { { 1 }, 0, {}, SourceKey::forChannel (1), false, 0 },     // no lane of the channel: the main one
            { { 1 }, 0, {}, SourceKey::forChannel (1), true, SourceKey::forChannel (1) },
            { { 0 }, 1, {}, 1, false, 1 },
            { {}, 0, { 1 }, 1, false, 1 },
            { {}, 0, { 0 }, 0, false, 0 },
        };

        for (auto& c : cases)
        {
            // Each case gets a fresh document, so no selection or lane carries over from the one
            // before.
            Document d (state);

            if (c.channelLane)
                d.setTranscript (d.getState()->audio, threeWords(), "Transcript", SourceKey::forChannel (1));

            if (! c.channels.empty())
                d.setSelectedChannels (c.channels, c.channelSource);
            else
                d.setSelectedTracks (c.tracks);

            EXPECT_EQ (d.getTranscriptSource(), c.source);
            EXPECT_EQ (d.getShownTranscriptSource(), c.shown);
        }

        // Both channels of the main audio make no channel choice; the track choice {0, 1} is
        // every source, so no choice either.
        document.setSelectedChannels ({ 0, 1 }, 0);
        EXPECT_EQ (document.getTranscriptSource(), 0);
        document.setSelectedTracks ({ 0, 1 });
        EXPECT_EQ (document.getTranscriptSource(), 0);
    }

    TEST (DocumentTranscripts, NudgingKeepsWordsInsideTheTranscribedAudio)
    {
        Document document (makeState (1, 1000));
        // Without a transcript there is nothing to shift, and the result is empty.
        EXPECT_FALSE (document.nudgeTranscript (0, 10).has_value());

        const auto audio = document.getState()->audio;
        document.setTranscript (audio, { { { 20, 40 }, "a", 1.0f }, { { 950, 990 }, "b", 1.0f } }, "Transcript", 0);

        // A word pushed over an edge keeps one frame there instead of vanishing. With -50, "a"
        // would lie at -30 to -10 and becomes 0 to 1; with 100, "b" would lie at 1050 to 1090 and
        // becomes 999 to 1000. The other word simply moves by the offset.
        struct Case { int64 offset; Words expected; };
        const Case cases[] = {
            { -50, { { "a", { 0, 1 } }, { "b", { 900, 940 } } } },
            { 100, { { "a", { 120, 140 } }, { "b", { 999, 1000 } } } },
            { 0, { { "a", { 20, 40 } }, { "b", { 950, 990 } } } },
        };

        for (auto& c : cases)
        {
            // Each nudge starts again from the words as transcribed.
            document.setTranscript (audio, { { { 20, 40 }, "a", 1.0f }, { { 950, 990 }, "b", 1.0f } }, "Transcript", 0);
            const auto nudged = document.nudgeTranscript (0, c.offset);
            ASSERT_TRUE (nudged.has_value());

            // The call returns the shifted words, which must agree with what the lane then shows,
            // so the expected pairs are turned back into annotations.
            std::vector<Annotation> lane;
            for (auto& [text, range] : c.expected)
                lane.push_back ({ range, text, 1.0f });

            EXPECT_EQ (*nudged, lane) << c.offset;
            EXPECT_EQ (wordsOf (document.getTranscript (0)), c.expected) << c.offset;
        }

        // Nudging belongs to the transcript and, like setting one, doesn't mark the document as
        // edited.
        EXPECT_FALSE (document.isEdited());
    }

    //==============================================================================
    TEST (DocumentTranscripts, AnnotationLaneEdits)
    {
        Document document (makeState (1, 1000));

        // Unlike a transcript, this lane is set by a named undo step. "y" runs to 1500 in a
        // document of 1000 frames and is cut at the end.
        document.setAnnotationLane (Kind::labels, "Labels", { { { 100, 200 }, "x", 1.0f }, { { 900, 1500 }, "y", 1.0f } }, "Add Labels");
        const auto* lane = document.getState()->annotations.findLane (Kind::labels);
        ASSERT_NE (lane, nullptr);
        EXPECT_EQ (lane->name, "Labels");
        EXPECT_EQ (lane->source, 0);
        EXPECT_EQ (wordsOf (lane), (Words { { "x", { 100, 200 } }, { "y", { 900, 1000 } } }));   // clipped
        ASSERT_EQ (document.getHistory().size(), 1u);
        EXPECT_EQ (document.getHistory()[0].name, "Add Labels");

        // The first lane of the kind gets the new items; its name stays.
        document.setAnnotationLane (Kind::labels, "Other", { { { 300, 400 }, "z", 1.0f } }, "Edit Labels");
        EXPECT_EQ (document.getState()->annotations.lanes.size(), 1u);
        EXPECT_EQ (document.getState()->annotations.lanes[0].name, "Labels");
        EXPECT_EQ (wordsOf (&document.getState()->annotations.lanes[0]), (Words { { "z", { 300, 400 } } }));

        // Takes back only the second call, so the first items return, still in their clipped form.
        ASSERT_TRUE (document.undo());
        EXPECT_EQ (wordsOf (document.getState()->annotations.findLane (Kind::labels)),
                   (Words { { "x", { 100, 200 } }, { "y", { 900, 1000 } } }));

        // Removing a lane of another kind is named the same and adds no removed transcript.
        document.removeAnnotationLane (document.getState()->annotations.lanes[0].id);
        EXPECT_EQ (document.getHistory().back().name, "Remove Transcript");
        EXPECT_TRUE (document.getState()->annotations.lanes.empty());
        EXPECT_TRUE (document.getState()->transcriptsRemoved.empty());
    }
}
}
