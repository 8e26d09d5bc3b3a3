#pragma once

#include <limits>

namespace varn
{
    /** One int names the audio that a lane, an envelope, a mixer control or a transcript
        belongs to: 0 the main audio, a positive value the track with that id, the bitwise
        complement of c channel c of the main audio, and the smallest int the mix track. */
    namespace SourceKey
    {
        constexpr int mainAudio = 0;
        constexpr int mixTrack = std::numeric_limits<int>::min();

        constexpr int forChannel (int channel) noexcept    { return ~channel; }
        constexpr bool isChannel (int key) noexcept        { return key < 0 && key != mixTrack; }
        constexpr int channelOf (int key) noexcept         { return ~key; }
        constexpr bool isTrack (int key) noexcept          { return key > 0; }
    }
}
