#pragma once

#include "document/EditList.h"

#include <optional>

namespace varn
{
    /** Where positions snap to; the values are those of the "snapMode" option. */
    enum class SnapMode
    {
        zeroCrossings = 0,  // the nearest zero crossing of channel 0
        cdFrames = 1,       // multiples of a 75th of a second
        blocks28 = 2,       // multiples of 28 frames
        blocks64 = 3,       // multiples of 64 frames
        beats = 4           // the tempo grid from the first beat
    };

    //==============================================================================
    /** Moves positions and selections onto meaningful points of a list's audio. Reads
        through EditList::read and commits nothing. Any thread.

        Signs have two values here: negative, and not negative (0 included); a zero crossing
        lies between two neighbouring frames of different sign, at the later of them.
    */
    struct Snap
    {
        using int64 = juce::int64;

        /** The crossing of the channel nearest to the position within the radius, trying
            forward before backward at each distance, so the later of two equally near ones
            wins. A crossing at the last frame gives the end of the audio. The position
            (clamped) when there is none, when it already lies in digital silence, or when
            the channel does not exist. */
        static int64 findZeroCrossing (const EditList& audio, int64 position, int64 radius, int channel);

        /** The snap point of the mode nearest to the position, within 0 .. length; a tempo
            of 0 or less counts as 120 beats per minute. */
        static int64 snap (const EditList& audio, int64 position, SnapMode mode, double tempo, int64 firstBeat);

        /** The range moved by one frame, or each edge to the next crossing of channel 0
            within a second in that direction; none when it would leave the audio, an edge
            finds no crossing, or the range would collapse. */
        static std::optional<juce::Range<int64>> nudge (const EditList& audio, juce::Range<int64> range,
                                                        bool forward, bool zeroCrossings);

        /** The name shown for a mode; empty for values outside the modes. */
        static juce::String getModeName (SnapMode mode);

        Snap() = delete;
    };
}
