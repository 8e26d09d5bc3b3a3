/*
 * Turns measured frame levels into the ranges of tracks. The first overload only measures and
 * passes the levels on; the second walks the frames once, opening a track at a loud one and
 * closing it after enough quiet ones. A second pass over the finished list then merges the tracks
 * that are too short.
 */
#include "processing/repair/TrackFinder.h"

#include "document/EditList.h"
#include "processing/repair/FrameLevels.h"

#include <cmath>

namespace varn
{
    using int64 = juce::int64;

    std::vector<juce::Range<int64>> TrackFinder::find (const EditList& list, juce::Range<int64> range,
                                                       const Settings& settings, const ProgressCallback& progress)
    {
        return find (FrameLevels::measure (list, range, true, progress), list.getSampleRate(), settings);
    }

    std::vector<juce::Range<int64>> TrackFinder::find (const FrameLevels& levels, double sampleRate,
                                                       const Settings& settings)
    {
        const auto count = levels.levels.size();

        if (count == 0)
            return {};

        // The levels come in 10 ms frames, 100 to a second, so 2.0 s makes 200 frames. At least 1,
        // as a track can only close on a quiet frame.
        const int64 gap = std::max<int64> (std::llround (settings.silenceSeconds * 100.0), 1);
        std::vector<juce::Range<int64>> tracks;
        bool open = false;
        int64 trackStart = 0, trackEnd = 0, quiet = 0;

        // Runs one turn past the last frame, reading no level there, to close a track that is
        // still open.
        for (size_t j = 0; j <= count; ++j)
        {
            const int64 frameStart = levels.range.getStart() + (int64) j * levels.frameLength;

            if (j < count && levels.levels[j] >= settings.level)
            {
                if (! open)
                    trackStart = frameStart;

                open = true;
                quiet = 0;
                trackEnd = std::min (frameStart + levels.frameLength, levels.range.getEnd());
            }
            else if (open && (++quiet >= gap || j == count))
            {
                tracks.push_back ({ trackStart, std::max (trackEnd, trackStart) });
                open = false;
            }
        }

        // A track too short to stand alone joins the one before it (the first, the next).
        const int64 shortest = std::llround (sampleRate * settings.shortestSeconds);

        for (size_t k = 0; k < tracks.size() && tracks.size() > 1; ++k)
        {
            // Tests index k again after a merge, since the erase moves the next track into it.
            while (k < tracks.size() && tracks.size() > 1 && tracks[k].getLength() < shortest)
            {
                if (k > 0)
                    tracks[k - 1].setEnd (tracks[k].getEnd());
                else
                    tracks[1].setStart (tracks[0].getStart());

                tracks.erase (tracks.begin() + (std::ptrdiff_t) k);
            }
        }

        return tracks;
    }
}
