/*
 * Checks the edits that leave the audio's frames alone: markers and regions, automation envelopes,
 * channel names, tempo and key, crossfade links, mixer settings and the insert chain. Many checks
 * compare the size of the history before and after a call, because a refused edit, or one that
 * changes nothing, should leave no undo step where that is tested. Others pin how input is brought
 * into range, such as positions cut to the document's length or names trimmed of spaces. Sources
 * are numbered with 0 for the main audio and the track ids from 1 up.
 */
#include "DocumentTestSupport.h"
#include "document/SourceKey.h"

#include <gtest/gtest.h>

namespace varn
{
namespace
{
    using Range = juce::Range<juce::int64>;
    using test::makeState;

    TEST (DocumentMarkers, AddMoveUpdateAndRemove)
    {
        Document document (makeState (1, 1000));
        // An empty name asks the document to make one from a running number, hence Marker 1.
        const int first = document.addMarker (2000, {});
        EXPECT_EQ (document.getState()->markers.findMarker (first)->name, "Marker 1");
        EXPECT_TRUE (document.getState()->markers.findMarker (first)->anchored);
        const int intro = document.addMarker (5, "Intro");
        EXPECT_EQ (document.getState()->markers.findMarker (intro)->name, "Intro");

        // Positions are held between 0 and the length. The end itself, 1000, is allowed although
        // the last frame is 999.
        document.moveMarker (first, -5);
        EXPECT_EQ (document.getState()->markers.findMarker (first)->position, 0);
        document.moveMarker (first, 5000);
        EXPECT_EQ (document.getState()->markers.findMarker (first)->position, 1000);

        const auto steps = document.getHistory().size();
        // No marker has the id 99, so neither call may add a step.
        document.removeMarker (99);
        document.moveMarker (99, 10);
        EXPECT_EQ (document.getHistory().size(), steps);

        const int region = document.addRegion ({ 100, 200 }, {});
        EXPECT_EQ (document.getState()->markers.findRegion (region)->name, "Region 1");
        // A region wholly past the end is refused rather than squeezed to nothing: the count stays
        // at the one step that addRegion made. The next update overlaps the document, so it is
        // kept and cut to 900 to 1000.
        document.updateRegion ({ region, { 1500, 1600 }, "Gone", {} });
        EXPECT_EQ (document.getHistory().size(), steps + 1);
        document.updateRegion ({ region, { 900, 1600 }, "End", {} });
        EXPECT_EQ (document.getState()->markers.findRegion (region)->range, Range (900, 1000));

        document.setLoop (Loop { { 0, 10 }, Loop::forward }, "Loop");
        document.setLoop (Loop { { 0, 10 }, Loop::forward }, "Loop");
        EXPECT_EQ (document.getHistory().size(), steps + 4);
    }

    TEST (DocumentAutomation, SetEnvelopeClipsAndSkipsNoChange)
    {
        Document document (makeState (1, 1000));
        // The second point lies past the document's 1000 frames; the stored envelope has to end at
        // 1000 instead.
        document.setEnvelope (0, volumeParam, Envelope ({ { 0, -6.0f }, { 2000, -12.0f } }), "Volume");
        ASSERT_EQ (document.getHistory().size(), 1u);
        // Taken by value, so the envelope can be passed back to the document without leaning on
        // the state it came from.
        const auto stored = *document.getState()->automation.find (0, volumeParam);
        EXPECT_EQ (stored.points.back().position, 1000);

        document.setEnvelope (0, volumeParam, stored, "Volume");
        EXPECT_EQ (document.getHistory().size(), 1u);

        // An empty envelope removes the parameter, and a source with no envelopes left loses its
        // entry in the map too.
        document.setEnvelope (0, volumeParam, {}, "Clear");
        EXPECT_EQ (document.getState()->automation.bySource.count (0), 0u);
    }

    TEST (DocumentAutomation, PluginSlotsRemovedAndRenumbered)
    {
        auto state = makeState (1, 1000);

        // Each slot's value tells where it began, slot 3 holding 0.3, so a move can be traced by
        // value. Slot 4 is left out so the slots have a gap.
        for (int slot : { 0, 1, 2, 3, 5 })
            state.automation.bySource[0].plugins[insertParam (slot, 7)] = Envelope ({ { 0, (float) slot / 10.0f } });

        Document document (state);
        document.setShownAutomation (4, insertParam (2, 7));
        // Takes out the envelopes of slot 2 and hides the lane that showed one of them. Slot 3
        // keeps its number, and a second removal finds nothing and returns false.
        EXPECT_TRUE (document.removePluginAutomation (2, "Remove"));
        EXPECT_FALSE (document.getShownAutomation (4).has_value());
        EXPECT_FALSE (document.removePluginAutomation (2, "Remove"));
        EXPECT_NE (document.getState()->automation.find (0, insertParam (3, 7)), nullptr);

        // Brings slot 2 back, so the move below starts from all five slots.
        document.undo();
        document.setShownAutomation (4, insertParam (0, 7));
        // Slot 0 goes to 2, and the slots it passes close up: 1 becomes 0 and 2 becomes 1. Slots 3
        // and 5 lie outside the move and stay. The shown lane follows its envelope to slot 2.
        EXPECT_TRUE (document.movePluginAutomation (0, 2, "Move"));
        EXPECT_EQ (*document.getShownAutomation (4), insertParam (2, 7));

        const auto automationState = document.getState();
        const auto& automation = automationState->automation;
        // Exact comparison works here because dividing a small whole number by 10 in float rounds
        // to the same value as the literal.
        for (auto [slot, value] : { std::pair { 2, 0.0f }, { 0, 0.1f }, { 1, 0.2f }, { 3, 0.3f }, { 5, 0.5f } })
            EXPECT_EQ (automation.find (0, insertParam (slot, 7))->points[0].value, value) << slot;
    }

    TEST (DocumentAutomation, DeletingShownPoints)
    {
        auto state = makeState (1, 1000);
        state.automation.bySource[0].volume = Envelope ({ { 0, -6.0f }, { 500, -12.0f } });
        Document document (state);
        document.setShownAutomation (0, volumeParam);

        // Both ends of the range count, so an empty range at 500 still finds the point there.
        EXPECT_TRUE (document.hasShownBreakpoints ({ 500, 500 }));
        EXPECT_FALSE (document.deleteShownBreakpoints ({ 600, 700 }, "Delete Points"));
        EXPECT_TRUE (document.deleteShownBreakpoints ({ 400, 600 }, "Delete Points"));
        EXPECT_EQ (document.getState()->automation.bySource.count (0), 0u);     // only a point at 0 was left
    }

    TEST (DocumentSettings, ChannelNames)
    {
        Document document (makeState (2, 100));
        // A name of spaces alone is trimmed to nothing, which equals the present name, so no step
        // is made.
        document.renameChannel (1, "   ");
        EXPECT_TRUE (document.getHistory().empty());
        document.renameChannel (1, " Vox ");
        EXPECT_EQ (document.getState()->channelNames, (juce::StringArray { "", "Vox" }));

        // Three names don't fit two channels, so the list is refused whole. An empty list is
        // accepted and clears the names.
        document.setChannelNames ({ "L", "R", "C" }, "Names");
        EXPECT_EQ (document.getHistory().size(), 1u);
        document.setChannelNames ({}, "Names");
        EXPECT_TRUE (document.getState()->channelNames.isEmpty());
    }

    TEST (DocumentSettings, TempoAndKey)
    {
        Document document (makeState (1, 1000));
        // Out of range values are limited instead of refused: the tempo to 400, the beats per bar
        // to at least 1.
        document.setTempo (500, 0);
        EXPECT_EQ (document.getState()->tempo, 400.0);
        EXPECT_EQ (document.getState()->beatsPerBar, 1);
        // The factor is too close to 1 for a double to tell apart, so this passes exactly 400
        // again and adds no step.
        document.setTempo (400.0 * (1.0 + 1e-17), 1);
        EXPECT_EQ (document.getHistory().size(), 1u);
        document.setTempo (0, 4);
        EXPECT_EQ (document.getState()->tempo, 0.0);

        document.setKey (" A minor ");
        EXPECT_EQ (document.getState()->key, "A minor");
        document.setKey ("A minor");
        // The three steps are the limited tempo, the tempo of 0 and the first key; the second key
        // equals the trimmed one.
        EXPECT_EQ (document.getHistory().size(), 3u);

        Document opened (makeState (1, 1000));
        // Sets the tempo as part of opening, so the document doesn't count as edited and there is
        // nothing to undo.
        opened.setInitialTempo (120, 3);
        EXPECT_FALSE (opened.isEdited());
        EXPECT_TRUE (opened.getHistory().empty());
        EXPECT_EQ (opened.getState()->tempo, 120.0);
    }

    TEST (DocumentSettings, CrossfadeLinkWritesEnvelopesOnCommit)
    {
        auto state = makeState (1, 10000);

        // Gives track 1 sound from 1000 to 5000 and track 2 from 4000 to 8000, so they overlap for
        // 1000 frames. The ramp is as long as the silence it replaces, which keeps both tracks at
        // 10000 frames.
        for (auto [from, to] : { std::pair { 1000, 5000 }, { 4000, 8000 } })
        {
            Track track;
            track.id = state.nextTrackId++;
            track.audio = EditList::silence (1, 48000.0, 10000).replace ({ from, to }, test::makeRampList (1, to - from));
            state.tracks.push_back (track);
        }

        Document document (state);
        EXPECT_TRUE (document.setCrossfadeLink (std::pair { 1, 2 }));
        EXPECT_FALSE (document.setCrossfadeLink (std::pair { 1, 2 }));
        EXPECT_EQ (document.getHistory().back().name, "Link Tracks");

        const auto* fadeIn = document.getState()->automation.find (2, volumeParam);
        ASSERT_NE (fadeIn, nullptr);
        // Track 2 stays at 0 dB until just before the overlap, and the fade then starts from -60
        // dB.
        EXPECT_EQ (fadeIn->getValueAt (3999), 0.0f);
        EXPECT_EQ (fadeIn->points[1].value, -60.0f);
        // The third point lies an eighth of the way into the fade. An eighth of a quarter turn is
        // pi / 16, and its sine, about 0.195, makes about -14.2 dB.
        EXPECT_NEAR (fadeIn->points[2].value, 20.0f * std::log10 (std::sin (juce::MathConstants<double>::pi / 16.0)), 1e-3);

        EXPECT_TRUE (document.setLinearCrossfades (true));
        // Switching the shape rewrites the envelopes of the link in place. The same point now has
        // a gain of 1/8, which is 20 log10(0.125) = -18.06 dB.
        EXPECT_NEAR (document.getState()->automation.find (2, volumeParam)->points[2].value, -18.06f, 0.01f);

        // A link needs both tracks, so removing one ends it, but the fade already written to track
        // 1 remains.
        document.removeTrack (2);
        EXPECT_FALSE (document.getState()->crossfadeLink.has_value());
        EXPECT_NE (document.getState()->automation.find (1, volumeParam), nullptr);
    }

    TEST (DocumentSettings, UnsavedSettingsOnlyForProjects)
    {
        Document document (makeState (2, 100));
        document.markSettingsSaved();
        // Changed while there is no project file, so nothing is reported yet. The difference from
        // the last saved settings is kept, though, and shows as soon as a file is set.
        document.mixer->set (0, { 0.5f, 0.0f, false, false, {} });
        EXPECT_FALSE (document.hasUnsavedSettings());

        document.setProjectFile (juce::File ("/tmp/a.varn"));
        EXPECT_TRUE (document.hasUnsavedSettings());
        document.markSettingsSaved();
        EXPECT_FALSE (document.hasUnsavedSettings());
        EXPECT_EQ (document.getSettings(), "null|0:0.5,0,00,");
    }

    TEST (DocumentSettings, TargetedSpeakers)
    {
        Document stereo (makeState (2, 100));
        EXPECT_TRUE (stereo.getTargetedSpeakers().empty());

        auto state = makeState (6, 100);
        state.channelNames = { "L", "R", "C", "LFE", "Ls", "Rs" };
        Document surround (state);
        EXPECT_EQ (surround.getTargetedSpeakers().size(), 6u);
        // With no choice all six named channels are targeted; choosing 0 and 1 of the main audio
        // narrows that to the speakers named L and R.
        surround.setSelectedChannels ({ 0, 1 }, 0);
        EXPECT_EQ (surround.getTargetedSpeakers(), (std::vector { juce::AudioChannelSet::left, juce::AudioChannelSet::right }));
    }

    TEST (DocumentSettings, OwnChainFollowsTheChannels)
    {
        Document document (makeState (2, 100));
        auto chain = document.getInserts();
        EXPECT_EQ (chain->getNumChannels(), 2);

        // Works on a copy of the state, which perform then makes the current one. The chain
        // fetched earlier must follow to one channel without being fetched again.
        auto mono = *document.getState();
        mono.audio = test::makeRampList (1, 100);
        document.perform ("Mono", mono, {});
        EXPECT_EQ (chain->getNumChannels(), 1);

        auto shared = InsertChainInterface::createEmpty();
        document.setInserts (shared, true);
        document.undo();
        EXPECT_EQ (shared->getNumChannels(), 1);   // a shared chain takes channels only at play
    }
}
}
