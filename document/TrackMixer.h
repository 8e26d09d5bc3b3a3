#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <vector>

namespace varn
{
    struct DocumentState;

    /** The mixer controls of one source key (see SourceKey.h). */
    struct TrackControls
    {
        float gain = 1.0f;      // linear; 0 is silent
        float pan = 0.0f;       // -1 left, 0 centre, +1 right
        bool muted = false;
        bool solo = false;
        juce::String output;    // the output group it plays to; empty for the main outputs

        bool operator== (const TrackControls&) const = default;
    };

    //==============================================================================
    /** The per-source controls of one document. They live beside the undoable state, not in
        it: undoing an edit leaves them alone. Shared with playback, which reads them on its
        own thread through snapshot(); every other member is for the message thread.
    */
    class TrackMixer
    {
    public:
        TrackMixer() = default;

        /** Called after every set, on the thread that called it, outside the lock. */
        std::function<void()> onChange;

        /** The controls of a key, or the defaults for a key never set (nothing is inserted). */
        TrackControls get (int key) const;
        void set (int key, const TrackControls& controls);
        /** A copy of every key ever set: what readers of more than one key work on. */
        std::map<int, TrackControls> snapshot() const;

    private:
        mutable juce::SpinLock lock;
        std::map<int, TrackControls> controls;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackMixer)
    };

    //==============================================================================
    /** Whether the main audio or any track of the state is soloed. */
    bool isSoloActive (const DocumentState& state, const std::map<int, TrackControls>& controls);
    /** Whether the main audio (id 0) or a track is heard: not muted, and soloed whenever the
        main audio or any track of the state is soloed. */
    bool isTrackAudible (const DocumentState& state, const std::map<int, TrackControls>& controls, int id);
    /** Whether a main-audio channel is heard: the main audio is audible, the channel is not
        muted, and it is soloed whenever any main channel is. */
    bool isMainChannelAudible (const DocumentState& state, const std::map<int, TrackControls>& controls, int channel);
    /** The gain of each main channel: its own, or 0 when muted or left out by a channel solo.
        `allUnity` tells whether every one is 1. */
    std::vector<float> getMainChannelGains (const std::map<int, TrackControls>& controls, int channels, bool& allUnity);

    namespace Mix
    {
        /** True when the mix is the main audio unchanged: no audible track, unity controls and
            no automation. The rest of the mix lives in audio/Mix.h. */
        bool isMainOnly (const DocumentState& state, const std::map<int, TrackControls>& controls);
    }

    /** A document shows a mix track once it has a track, more than two main channels or
        automation under the mix-track key. */
    bool hasMixTrack (const DocumentState& state);
    /** The lane showing insert-parameter automation: the mix track when there is one, else
        the main audio. The envelopes themselves always live under key 0. */
    int getPluginAutomationLane (const DocumentState& state);
}
