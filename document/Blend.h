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

    /** How a replacement meets the audio around its range. Neither touches a frame outside
        the range: `crossfaded` joins both seams inside it (Blend::blendReplacement), `exact`
        puts the replacement in as it is, for a change whose shape is the point (a fade starts
        from silence on the range's first frame). */
    enum class Seams { crossfaded, exact };

    //==============================================================================
    /** Renders the few milliseconds at edit seams as crossfades into new scratch workspaces,
        so that cuts and replacements do not click. Only the seams are rendered; the rest of
        every result still refers to the workspaces it came from. A replacement's crossfades
        lie inside its range; only an erase's is centred on the seam. Any thread.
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
            end, so both seams join; its length stays. The crossfades are no longer than the
            range, so only the audio being replaced is heard in them (an insert at an empty
            range is not blended). The caller puts it in place of the range. Seams without
            room, or audio of another channel count, are left as they are; none only when a
            render fails. */
        static std::optional<EditList> blendReplacement (const EditList& audio, juce::Range<int64> range,
                                                         const EditList& replacement,
                                                         const BlendSettings& settings, ScratchSpace& scratch);

        /** The audio without the range, with a crossfade centred on the seam that uses the
            erased frames on either side as its tails: half of it at most as long as the
            erase, so the kept audio is never mixed with itself. The length is that of the
            plain erase. Unblended where there is no room; none only when the render fails. */
        static std::optional<EditList> blendedErase (const EditList& audio, juce::Range<int64> range,
                                                     const BlendSettings& settings, ScratchSpace& scratch);

        Blend() = delete;
    };

    //==============================================================================
    /** Rewrites the volume envelopes of the two linked tracks of the state so that wherever
        their blocks overlap, the earlier block fades out and the later one fades in; clears a
        link that no longer names two different existing tracks. Renders no audio. */
    void applyCrossfades (DocumentState& state);
}
