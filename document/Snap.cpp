/*
 * Finds the places in the audio where a position or a range edge may land. snap either searches
 * for a zero crossing or rounds to a grid whose step depends on the mode, and nudge shifts a range
 * by one frame or moves each edge to its next crossing. The crossing searches read the audio frame
 * by frame through FrameReader, which caches one block, and compare only signs. Each call makes
 * its own readers, so nothing is kept between calls.
 */
#include "document/Snap.h"

#include "document/Localization.h"

#include <cmath>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;

        constexpr int64 zeroCrossingRadius = 16384;

        bool isNegative (float value) noexcept    { return value < 0.0f; }

        /** Reads single frames of one channel through a small cached block, so that a search
            reads each stretch once however wide its window. */
        class FrameReader
        {
        public:
            FrameReader (const EditList& list, int channelToRead)
                : audio (list), channel (channelToRead), buffer (channelToRead + 1, blockFrames)
            {
            }

            float operator() (int64 frame)
            {
                // Blocks start at multiples of 4096: frame 5000 lies in the block from 4096, at
                // index 904. Frames must not be negative. The initial blockStart of -1 matches no
                // block, so the first call always reads.
                const auto block = frame - frame % blockFrames;

                if (block != blockStart)
                {
                    audio.read (buffer, 0, block, blockFrames);
                    blockStart = block;
                }

                return buffer.getSample (channel, (int) (frame - block));
            }

        private:
            static constexpr int blockFrames = 4096;

            const EditList& audio;
            const int channel;
            juce::AudioBuffer<float> buffer;
            int64 blockStart = -1;
        };

        // The boundary of the next sign change on channel 0 within a second of the edge.
        std::optional<int64> nextCrossing (const EditList& audio, int64 edge, bool forward)
        {
            const auto length = audio.getLength();
            // At least 2 frames, since a sign change needs a pair to compare, even where the
            // sample rate is tiny or 0.
            const auto second = juce::jmax ((int64) 2, (int64) audio.getSampleRate());
            FrameReader value (audio, 0);

            if (forward)
            {
                const auto end = juce::jmin (edge + second, length);

                if (edge < 0 || end - edge < 2)
                    return {};

                // The search starts one frame past the edge, so an edge that already sits on a
                // crossing moves on to the next one instead of staying put.
                for (auto k = edge + 1; k < end; ++k)
                    if (isNegative (value (k)) != isNegative (value (k - 1)))
                        return k;

                return {};
            }

            const auto start = juce::jmax ((int64) 0, edge - second);
            const auto end = juce::jmin (edge + 1, length);

            if (end - start < 2)
                return {};

            // Starts one frame before the edge for the same reason, and stops above start so that
            // k - 1 stays inside the window.
            for (auto k = juce::jmin (edge, end) - 1; k > start; --k)
                if (isNegative (value (k)) != isNegative (value (k - 1)))
                    return k;

            return {};
        }

        // The multiple of the step nearest to the position counted from the origin.
        double nearestMultiple (double position, double step, double origin)
        {
            // At 44100 Hz a step of a 75th of a second is 588 frames, so position 1000 is 1.70
            // steps, rounds to 2 and gives 1176. A step of 0 gives no finite number, which snap
            // catches.
            return std::round ((position - origin) / step) * step + origin;
        }
    }

    //==============================================================================
    juce::int64 Snap::findZeroCrossing (const EditList& audio, int64 position, int64 radius, int channel)
    {
        const auto length = audio.getLength();

        if (length < 2 || channel < 0 || channel >= audio.getNumChannels())
            return juce::jlimit ((int64) 0, length, position);

        // The position may equal the length, where there is no frame to read, so the search starts
        // from the last frame at most.
        const auto p = juce::jlimit ((int64) 0, length - 1, position);

        if (radius <= 0)
            return p;

        const auto windowStart = juce::jmax ((int64) 0, p - radius);
        // The window end is exclusive. Limiting the radius to the length keeps the sum from
        // overflowing when a caller passes a huge radius to mean everywhere.
        const auto windowEnd = juce::jmin (length, p + juce::jmin (radius, length) + 1);
        // The search alternates between both directions. With a single reader, frames in different
        // blocks would make it reload its block at every step.
        FrameReader ahead (audio, channel), behind (audio, channel);
        const auto v = ahead (p);

        for (int64 d = 0; d < radius; ++d)
        {
            // Both frames are d + 1 away from p. The frames nearer than these have the sign of v,
            // or the loop would have ended, so comparing with v alone is enough to find a
            // crossing.
            const auto f = p + d + 1, b = p - 1 - d;
            const bool fInside = f < windowEnd, bInside = b >= windowStart;

            if (! fInside && ! bInside)
                break;

            if (fInside)
            {
                const auto w = ahead (f);

                // A zero start that meets another zero before any crossing is taken as silence,
                // and the position stays where it is.
                if (v == 0.0f && w == 0.0f)
                    break;

                if (isNegative (w) != isNegative (v))
                    return f == length - 1 ? length : f;
            }

            if (bInside)
            {
                const auto w = behind (b);

                if (v == 0.0f && w == 0.0f)
                    break;

                // Frame b has the other sign, so the later frame of the pair is b + 1. With p =
                // 100 and d = 2, b is 97 and the result is 98.
                if (isNegative (w) != isNegative (v))
                    return p - d;
            }
        }

        return p;
    }

    juce::int64 Snap::snap (const EditList& audio, int64 position, SnapMode mode, double tempo, int64 firstBeat)
    {
        if (mode == SnapMode::zeroCrossings)
            return findZeroCrossing (audio, position, zeroCrossingRadius, 0);

        const auto rate = audio.getSampleRate();
        const auto p = (double) position;
        double point = p;

        switch (mode)
        {
            case SnapMode::cdFrames:    point = nearestMultiple (p, rate / 75.0, 0.0); break;
            case SnapMode::blocks28:    point = nearestMultiple (p, 28.0, 0.0); break;
            case SnapMode::blocks64:    point = nearestMultiple (p, 64.0, 0.0); break;
            // At 48000 Hz and 120 beats per minute a beat is 24000 frames. With the first beat at
            // 1000, position 30000 is 1.21 beats on and snaps to 25000.
            case SnapMode::beats:       point = nearestMultiple (p, rate * 60.0 / (tempo > 0.0 ? tempo : 120.0), (double) firstBeat); break;
            case SnapMode::zeroCrossings:
            default:                    break;
        }

        // A list without a rate has no grid to snap to.
        if (! std::isfinite (point))
            point = p;

        // The limit comes after the snapping, so near the end the result can be the length itself,
        // off the grid. Rounding comes last because a step need not be a whole number of frames.
        const auto length = (double) audio.getLength();
        return (int64) std::round (juce::jlimit (0.0, length, point));
    }

    std::optional<juce::Range<juce::int64>> Snap::nudge (const EditList& audio, juce::Range<int64> range,
                                                         bool forward, bool zeroCrossings)
    {
        const auto length = audio.getLength();

        if (! zeroCrossings)
        {
            const int64 step = forward ? 1 : -1;
            const auto start = range.getStart() + step;
            const auto end = juce::jmax (start, range.getEnd() + step);

            // A move that would pass either end is refused rather than shortened, so the range
            // keeps its length.
            if (start < 0 || end > length)
                return {};

            return juce::Range<int64> { start, end };
        }

        // The edges move independently, so the length may change. If the next crossing after both
        // 100 and 110 is 150, the edges would meet there and the result is none.
        const auto start = nextCrossing (audio, range.getStart(), forward);
        const auto end = nextCrossing (audio, range.getEnd(), forward);

        if (! start || ! end || *end <= *start)
            return {};

        return juce::Range<int64> { *start, *end };
    }

    juce::String Snap::getModeName (SnapMode mode)
    {
        switch (mode)
        {
            case SnapMode::zeroCrossings:   return tr ("Zero Crossings");
            case SnapMode::cdFrames:        return tr ("CD Frames");
            case SnapMode::blocks28:        return "Sony PS2";
            case SnapMode::blocks64:        return "Microsoft Xbox";
            case SnapMode::beats:           return tr ("Bars/Beats");
            default:                        break;
        }

        return {};
    }
}
