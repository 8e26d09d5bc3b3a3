#pragma once

#include "document/DocumentState.h"
#include "document/Progress.h"
#include "document/TrackMixer.h"

#include <optional>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <map>

namespace varn { class ScratchSpace; }

namespace varn
{
    /** Reads a document's mix: the main audio and the tracks through their controls, their
        volume and pan envelopes, solo and mute, output groups and the mix track. Stateless; the
        caller passes a state and a controls snapshot and owns every buffer.

        Playback calls read once per output group; render writes the whole mix offline. */
    namespace Mix
    {
        using Controls = std::map<int, TrackControls>;
        using LevelCallback = std::function<void (int key, int channel, float peak)>;

        /** The output group of a main channel: its own, else the main audio's (may be empty). */
        juce::String getChannelOutput (const Controls& controls, int channel);

        /** The output groups that main channels and tracks name, each once, in order. */
        juce::StringArray getOutputsUsed (const DocumentState& state, const Controls& controls);

        /** Fills `out` from `outStart` with `numSamples` of the mix at document `position`.
            `output` names the group being filled (null: everything mixes into `out`); `scratch`
            is reused between calls; `levels` (may be null) hears one peak per source and channel. */
        void read (const DocumentState& state, const Controls& controls, juce::AudioBuffer<float>& out, int outStart,
                   juce::int64 position, int numSamples, juce::AudioBuffer<float>& scratch,
                   const juce::String* output, const LevelCallback* levels);

        /** The whole mix (no output group) into a new scratch workspace of the main audio's
            channels and rate, in blocks of 65536 frames with progress after each. Nothing on a
            scratch failure (error says so) or a cancel (error left empty). */
        std::optional<EditList> render (const DocumentState& state, const Controls& controls, ScratchSpace& scratch,
                                        const ProgressCallback& progress, juce::String& error);
        std::optional<EditList> render (const DocumentState& state, const Controls& controls, ScratchSpace& scratch,
                                        const ProgressCallback& progress);

        /** The mix of the listed sources alone (0 for the main audio with its channels), solos
            and the mix track left out; mono when only mono, centred, unpanned tracks are listed. */
        std::optional<EditList> renderTracks (const DocumentState& state, const Controls& controls,
                                              const std::vector<int>& keys, ScratchSpace& scratch,
                                              const ProgressCallback& progress, juce::String& error);
        std::optional<EditList> renderTracks (const DocumentState& state, const Controls& controls,
                                              const std::vector<int>& keys, ScratchSpace& scratch,
                                              const ProgressCallback& progress);

        /** One source (0 the main audio, else a track id) with only its volume automation, and
            for the main audio its channels' own, into `out` from sample 0; silence for a
            missing track. `temp` is working memory kept by the caller. */
        void readAsEdited (const DocumentState& state, int key, juce::AudioBuffer<float>& out, juce::int64 position,
                           int numSamples, std::vector<float>& temp);
    }
}
