#include "document/TrackMixer.h"
#include "document/DocumentState.h"
#include "document/SourceKey.h"

namespace varn
{
    namespace
    {
        TrackControls controlsOf (const std::map<int, TrackControls>& controls, int key)
        {
            const auto found = controls.find (key);
            return found != controls.end() ? found->second : TrackControls();
        }
    }

    //==============================================================================
    TrackControls TrackMixer::get (int key) const
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        return controlsOf (controls, key);
    }

    void TrackMixer::set (int key, const TrackControls& newControls)
    {
        {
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
    bool isTrackAudible (const DocumentState& state, const std::map<int, TrackControls>& controls, int id)
    {
        const auto own = controlsOf (controls, id);

        if (own.muted)
            return false;

        // Solos of keys that are not the main audio or a track of this state (channels, the
        // mix track, deleted tracks) do not count.
        bool soloActive = controlsOf (controls, SourceKey::mainAudio).solo;

        for (auto& track : state.tracks)
            soloActive = soloActive || controlsOf (controls, track.id).solo;

        return ! soloActive || own.solo;
    }

    bool isMainChannelAudible (const DocumentState& state, const std::map<int, TrackControls>& controls, int channel)
    {
        if (! isTrackAudible (state, controls, SourceKey::mainAudio))
            return false;

        const auto own = controlsOf (controls, SourceKey::forChannel (channel));

        if (own.muted)
            return false;

        bool channelSolo = false;

        for (auto& [key, c] : controls)
            channelSolo = channelSolo || (SourceKey::isChannel (key) && c.solo);

        return ! channelSolo || own.solo;
    }

    bool hasMixTrack (const DocumentState& state)
    {
        return ! state.tracks.empty()
            || state.audio.getNumChannels() > 2
            || state.automation.bySource.count (SourceKey::mixTrack) > 0;
    }

    int getPluginAutomationLane (const DocumentState& state)
    {
        return hasMixTrack (state) ? SourceKey::mixTrack : SourceKey::mainAudio;
    }
}
