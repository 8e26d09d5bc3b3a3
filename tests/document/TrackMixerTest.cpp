/*
 * Checks the store of mixer settings and the rules that decide what is heard. TrackMixer keeps
 * TrackControls by key and reports changes; the audibility functions take a map of such controls
 * with a document state, so the tests pass them maps directly. Key 0 is the main audio, the tracks
 * use their ids, and SourceKey supplies the keys of single main channels and of the mix track. The
 * last test covers when a mix track exists and which lane then holds the plugin automation.
 */
#include "document/TrackMixer.h"
#include "document/DocumentState.h"
#include "document/SourceKey.h"
#include "DocumentFixtures.h"

#include <gtest/gtest.h>

namespace varn
{
namespace
{
    TrackControls soloed()  { TrackControls c; c.solo = true; return c; }
    TrackControls muted()   { TrackControls c; c.muted = true; return c; }

    // The silent edit list is the main audio and sets the channel count. The tracks have no audio
    // of their own, as the rules tested here go by ids and controls.
    DocumentState stateWithTracks (int numChannels, std::initializer_list<int> ids)
    {
        DocumentState state (EditList::silence (numChannels, 48000.0, 10), {});

        for (auto id : ids)
            state.tracks.push_back ({ id, "T", {}, {} });

        return state;
    }

    TEST (TrackMixer, GetReturnsDefaultsWithoutInsertingAndSetNotifies)
    {
        TrackMixer mixer;
        int changes = 0;
        mixer.onChange = [&] { ++changes; };

        EXPECT_EQ (mixer.get (7), TrackControls());
        EXPECT_EQ (mixer.get (7).gain, 1.0f);
        // The two reads above must leave no entry behind, as operator[] of a map would.
        EXPECT_TRUE (mixer.snapshot().empty());

        TrackControls c;
        c.gain = 0.5f;
        c.output = "Cue";
        mixer.set (7, c);
        // Exactly one call: set reports the change, and the reads before it reported nothing.
        EXPECT_EQ (changes, 1);
        EXPECT_EQ (mixer.get (7), c);
        EXPECT_EQ (mixer.snapshot().size(), 1u);
    }

    TEST (TrackMixer, TrackAudibility)
    {
        const auto state = stateWithTracks (2, { 1, 2 });

        struct Case { std::map<int, TrackControls> controls; bool main, track1, track2; const char* label; };
        // A solo counts only if its key is 0 or the id of a track in the state. Controls can
        // outlast their track, as key 9 shows; if its solo counted, everything would fall silent
        // with nothing left to hear.
        const Case cases[] {
            { {}, true, true, true, "no solo: everything unmuted is heard" },
            { { { 1, muted() } }, true, false, true, "a muted track" },
            { { { 1, soloed() } }, false, true, false, "a soloed track silences the main audio" },
            { { { 1, soloed() }, { 0, soloed() } }, true, true, false, "main audio soloed too" },
            { { { 9, soloed() } }, true, true, true, "a solo of a deleted track has no effect" },
            { { { -1, soloed() }, { SourceKey::mixTrack, soloed() } }, true, true, true, "channel and mix solos do not count" },
        };

        for (auto& c : cases)
        {
            SCOPED_TRACE (c.label);
            EXPECT_EQ (isTrackAudible (state, c.controls, 0), c.main);
            EXPECT_EQ (isTrackAudible (state, c.controls, 1), c.track1);
            EXPECT_EQ (isTrackAudible (state, c.controls, 2), c.track2);
        }
    }

    TEST (TrackMixer, MainChannelAudibility)
    {
        const auto state = stateWithTracks (3, { 4 });

        struct Case { std::map<int, TrackControls> controls; std::array<bool, 3> expected; const char* label; };
        // Channels count from 0, so forChannel (1) is the middle one of three. Its solo silences
        // its neighbours but can't lift a mute of the main audio, and a soloed track silences the
        // channels with the main audio.
        const Case cases[] {
            { {}, { true, true, true }, "nothing set" },
            { { { SourceKey::forChannel (1), soloed() } }, { false, true, false }, "channel 1 soloed" },
            { { { SourceKey::forChannel (1), muted() } }, { true, false, true }, "channel 1 muted" },
            { { { 0, muted() }, { SourceKey::forChannel (1), soloed() } }, { false, false, false }, "main audio muted" },
            { { { 4, soloed() } }, { false, false, false }, "a track soloed" },
            { { { SourceKey::mixTrack, soloed() } }, { true, true, true }, "the mix track is no channel" },
        };

        for (auto& c : cases)
        {
            SCOPED_TRACE (c.label);

            for (int channel = 0; channel < 3; ++channel)
                EXPECT_EQ (isMainChannelAudible (state, c.controls, channel), c.expected[(size_t) channel]) << channel;
        }
    }

    TEST (TrackMixer, MixTrackAndPluginAutomationLane)
    {
        // Plain stereo without tracks needs no mix track, and the plugin automation stays in the
        // main audio's lane, 0.
        auto stereo = stateWithTracks (2, {});
        EXPECT_FALSE (hasMixTrack (stereo));
        EXPECT_EQ (getPluginAutomationLane (stereo), 0);

        const auto withTrack = stateWithTracks (2, { 1 });
        EXPECT_TRUE (hasMixTrack (withTrack));
        EXPECT_EQ (getPluginAutomationLane (withTrack), SourceKey::mixTrack);

        // More than two channels bring a mix track even without other tracks, while mono has none.
        EXPECT_TRUE (hasMixTrack (stateWithTracks (3, {})));
        EXPECT_FALSE (hasMixTrack (stateWithTracks (1, {})));

        // The subscript is there for its side effect: it inserts an empty entry, and that alone is
        // enough for the mix track to exist.
        stereo.automation.bySource[SourceKey::mixTrack];
        EXPECT_TRUE (hasMixTrack (stereo));
        EXPECT_EQ (getPluginAutomationLane (stereo), SourceKey::mixTrack);
    }
}
}
