#pragma once

#include "document/EditList.h"

#include <optional>

namespace varn
{
    class ScratchSpace;
    struct DocumentState;

    /** How the seams of erasures and replacements are crossfaded. Each document holds a
        copy that the application fills from its options. */
    struct BlendSettings
    {
        enum class Shape { linear = 0, equalPower = 1 };

        bool enabled = true;
        double lengthMs = 100.0;
        Shape shape = Shape::linear;

        /** The crossfade length in frames at the rate: 0 when disabled (or for a length
            that is not a positive number). */
        juce::int64 getLengthInFrames (double sampleRate) const;

        bool operator== (const BlendSettings&) const = default;
    };

    /** The gains at the first and last frame of its range of a change that only scales the
        audio's level (a fade, a gain curve, silence). */
    struct LevelEdges
    {
        double head = 1.0, tail = 1.0;
    };

    //==============================================================================
    /** Renders the few milliseconds around edit seams as crossfades into new scratch
        workspaces, so that cuts and replacements do not click. Only the seams are rendered;
        the rest of every result still refers to the workspaces it came from. Any thread.
    */
    struct Blend
    {
        using int64 = juce::int64;

        /** The frames fading from `from` (read from fromStart) to `to` (read from toStart),
            with from's channels and rate; channels that `to` lacks fade into silence. An
            empty list for a length of 0 or less; none when the scratch file fails. */
        static std::optional<EditList> renderCrossfade (const EditList& from, int64 fromStart,
                                                        const EditList& to, int64 toStart,
                                                        int64 length, BlendSettings::Shape shape,
                                                        ScratchSpace& scratch);

        /** The replacement for the range, its first frames fading in from the audio at the
            range start and its last frames fading out into the audio just before the range
            end, so both seams join; its length stays. The caller puts it in place of the
            range. Seams without room, or audio of another channel count, are left as they
            are; none only when a render fails. */
        static std::optional<EditList> blendReplacement (const EditList& audio, juce::Range<int64> range,
                                                         const EditList& replacement,
                                                         const BlendSettings& settings, ScratchSpace& scratch);

        /** The audio without the range, with a crossfade centred on the seam that uses the
            erased frames on either side as its tails; the length is that of the plain
            erase. Unblended where there is no room; none only when the render fails. */
        static std::optional<EditList> blendedErase (const EditList& audio, juce::Range<int64> range,
                                                     const BlendSettings& settings, ScratchSpace& scratch);

        /** The audio with the range replaced by a level change of the same length. The range
            keeps the replacement exactly, so a fade still starts from silence; a seam whose
            edge gain is not 1 is smoothed outside the range instead, the neighbouring frames
            of the listed channels (all when the list is empty) ramping between full level and
            the edge gain. A ramp is as long as the room allows. None only when a render fails. */
        static std::optional<EditList> replaceLevelShaped (const EditList& audio, juce::Range<int64> range,
                                                           const EditList& replacement, LevelEdges edges,
                                                           const std::vector<int>& channels,
                                                           const BlendSettings& settings, ScratchSpace& scratch);

        Blend() = delete;
    };

    //==============================================================================
    /** Rewrites the volume envelopes of the two linked tracks of the state so that wherever
        their blocks overlap, the earlier block fades out and the later one fades in; clears a
        link that no longer names two different existing tracks. Renders no audio. */
    void applyCrossfades (DocumentState& state);
}
