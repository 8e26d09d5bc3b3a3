/*
 * Holds the mixer controls of a document by source key and decides from them what is heard.
 * TrackMixer guards its map with a spin lock, while the free functions take no lock and work on a
 * map handed to them, such as a snapshot(), so that one decision rests on one consistent set. Solo
 * has two separate scopes: the main audio together with the tracks, and the main channels among
 * themselves. In both, mute beats solo. A key that is not in the map counts as having default
 * controls.
 */
#include "document/TrackMixer.h"
#include "document/DocumentState.h"
#include "document/SourceKey.h"

namespace varn
{
    namespace
    {
        // A lasting object and not a temporary, because controlsOf hands out a reference to it.
        const TrackControls defaults;

        // The reference may point into the map, so it must not be used after the map has changed
        // or gone.
        const TrackControls& controlsOf (const std::map<int, TrackControls>& controls, int key)
        {
            const auto found = controls.find (key);
            return found != controls.end() ? found->second : defaults;
        }

        bool isChannelSoloActive (const std::map<int, TrackControls>& controls)
        {
            for (auto& [key, c] : controls)
                if (SourceKey::isChannel (key) && c.solo)
                    return true;
            return false;
        }
    }

    //==============================================================================
    TrackControls TrackMixer::get (int key) const
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        // The result is copied out before the lock is released.
        return controlsOf (controls, key);
    }

    void TrackMixer::set (int key, const TrackControls& newControls)
    {
        {
            // The lock ends with this inner scope: a juce::SpinLock is not re-entrant, so an
            // onChange that called get or snapshot would otherwise hang.
            const juce::SpinLock::ScopedLockType sl (lock);
            controls[key] = newControls;
        }

        if (onChange)
            onChange();
    }

    std::map<int, TrackControls> TrackMixer::snapshot() const
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        return controls;
    }

    //==============================================================================
    bool isSoloActive (const DocumentState& state, const std::map<int, TrackControls>& controls)
    {
        // Solos of keys that are not the main audio or a track of this state (channels, the
        // mix track, deleted tracks) do not count.
        if (controlsOf (controls, SourceKey::mainAudio).solo)
            return true;

        for (auto& track : state.tracks)
            if (controlsOf (controls, track.id).solo)
                return true;

        return false;
    }

    bool isTrackAudible (const DocumentState& state, const std::map<int, TrackControls>& controls, int id)
    {
        const auto& own = controlsOf (controls, id);
        // A track both muted and soloed is silent, yet its solo still counts in isSoloActive and
        // silences the others that are not soloed.
        return ! own.muted && (own.solo || ! isSoloActive (state, controls));
    }

    bool isMainChannelAudible (const DocumentState& state, const std::map<int, TrackControls>& controls, int channel)
    {
        if (! isTrackAudible (state, controls, SourceKey::mainAudio))
            return false;

        const auto& own = controlsOf (controls, SourceKey::forChannel (channel));
        return ! own.muted && (own.solo || ! isChannelSoloActive (controls));
    }

    std::vector<float> getMainChannelGains (const std::map<int, TrackControls>& controls, int channels, bool& allUnity)
    {
        const bool channelSolo = isChannelSoloActive (controls);
        // A negative channel count gives an empty list, with allUnity left true.
        std::vector<float> gains ((size_t) std::max (0, channels));
        allUnity = true;

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto& c = controlsOf (controls, SourceKey::forChannel (ch));
            // With gains 1, 0.5 and 1 and the second channel soloed, the result is 0, 0.5, 0 and
            // allUnity is false.
            gains[(size_t) ch] = c.muted || (channelSolo && ! c.solo) ? 0.0f : c.gain;
            allUnity = allUnity && gains[(size_t) ch] == 1.0f;
        }

        return gains;
    }

    bool Mix::isMainOnly (const DocumentState& state, const std::map<int, TrackControls>& controls)
    {
        // Gains and pans are compared exactly, so even 0.999 makes this a mix.
        const auto& mix = controlsOf (controls, SourceKey::mixTrack);
        if (mix.gain != 1.0f || mix.pan != 0.0f)
            return false;

        const bool solo = isSoloActive (state, controls);
        for (const auto& t : state.tracks)
        {
            const auto& c = controlsOf (controls, t.id);
            if (! c.muted && (! solo || c.solo) && c.gain > 0.0f)
                return false;
        }

        const auto& main = controlsOf (controls, SourceKey::mainAudio);
        if (main.gain != 1.0f || main.pan != 0.0f || main.muted || main.solo)
            return false;

        bool allUnity = true;
        // Called for allUnity alone; the gains themselves are not needed here.
        getMainChannelGains (controls, state.audio.getNumChannels(), allUnity);
        return allUnity && state.automation.isEmpty();
    }

    bool hasMixTrack (const DocumentState& state)
    {
        // The presence of the key is enough, whatever is stored under it. A stereo document with
        // neither tracks nor such a key has no mix track.
        return ! state.tracks.empty()
            || state.audio.getNumChannels() > 2
            || state.automation.bySource.count (SourceKey::mixTrack) > 0;
    }

    int getPluginAutomationLane (const DocumentState& state)
    {
        return hasMixTrack (state) ? SourceKey::mixTrack : SourceKey::mainAudio;
    }
}
