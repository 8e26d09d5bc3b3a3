#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace varn
{
    /** The track headers of a QuickTime or MPEG-4 movie: for each track, in the file's order,
        its id, its kind, whether it is enabled and its alternate group (tracks that share a
        non-zero group are alternatives of each other, one of them enabled). FFmpeg neither
        reports nor sets alternate groups, so movies read them here and write them into a
        finished file in place; nothing else of the file changes.

        Movies come from users: every size is checked against its container, and a file that
        does not parse gives no tracks. Any thread.
    */
    namespace MovieTrackHeaders
    {
        struct Track
        {
            int id = 0;
            juce::String handler;           // the media handler: "soun", "vide", "text", "sbtl", "tmcd" …
            bool enabled = false;
            int alternateGroup = 0;

            bool isSound() const noexcept   { return handler == "soun"; }

            juce::int64 headerFlagsAt = 0;  // where in the file the tkhd's flags and group are
            juce::int64 alternateGroupAt = 0;
        };

        /** The movie's tracks, or none when it cannot be read as a movie. */
        std::vector<Track> read (const juce::File& movie);

        /** Writes the enabled flags and alternate groups of tracks as read from this file (by
            read) back into it. False when the file cannot be written. */
        bool write (const juce::File& movie, const std::vector<Track>& tracks);

        /** Each track id mapped to the 1-based position of its alternate group among the
            movie's groups (each distinct non-zero group, in the order it first appears);
            tracks in no group are left out. */
        std::map<int, int> groupPositions (const std::vector<Track>& tracks);
    }
}
