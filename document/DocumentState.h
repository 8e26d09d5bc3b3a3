#pragma once

#include "document/Annotations.h"
#include "document/AutomationSet.h"
#include "document/EditList.h"
#include "document/MarkerList.h"

#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace varn
{
    /** One block of a track that the user sees and drags as one object: its own audio,
        placed so that frame 0 of it lies at `at` on the track, with the frames from `start`
        to `end` in use. Visible on the track from at + start to at + max (start, end). */
    struct TrackBlock
    {
        EditList audio;
        juce::int64 at = 0;
        juce::int64 start = 0;
        juce::int64 end = 0;

        juce::Range<juce::int64> getVisibleRange() const noexcept
        {
            return { at + start, at + std::max (start, end) };
        }

        /** Only a block with frames in use that lie within its audio is usable. */
        bool isUsable() const noexcept    { return start != end && end <= audio.getLength(); }

        bool operator== (const TrackBlock&) const = default;
    };

    /** A track of a document: its audio over the whole document length, and the blocks last
        derived or placed on it (see getBlocks). */
    struct Track
    {
        int id = 0;             // above 0, never reused within a document
        juce::String name;
        EditList audio;
        std::vector<TrackBlock> blocks;

        bool operator== (const Track&) const = default;
    };

    //==============================================================================
    /** The snapshot of everything undoable in a document. Never changed once shared: an
        edit copies the current state, changes the copy and hands it to the document, which
        installs it whole. Copies are cheap, since the edit lists share their workspaces, and
        any thread may read a state it holds without a lock.
    */
    struct DocumentState
    {
        EditList audio;                 // the main audio: its channels and rate are the document's
        MarkerList markers;
        Annotations annotations;
        std::vector<Track> tracks;      // in display order
        int nextTrackId = 1;
        juce::StringArray channelNames; // by channel; a missing or empty entry means no name
        std::set<int> transcriptsRemoved;   // sources whose transcript lane the user removed
        AutomationSet automation;
        double tempo = 0.0;             // beats per minute, 0 for none (set tempos lie in 20..400)
        int beatsPerBar = 4;
        juce::int64 firstBeat = 0;
        juce::String key;               // empty for none
        std::optional<std::pair<int, int>> crossfadeLink;  // two track ids whose overlaps crossfade
        bool linearCrossfades = false;  // linear instead of equal-power crossfades

        DocumentState() = default;
        DocumentState (EditList audio, MarkerList markers);

        //==============================================================================
        const Track* findTrack (int id) const;
        Track* findTrack (int id);
        /** The first track with exactly that name (case counts). */
        const Track* findTrack (const juce::String& name) const;
        Track* findTrack (const juce::String& name);

        /** The user's name of a main-audio channel, else "Ch " and its number from 1. */
        juce::String getChannelName (int channel) const;

    private:
        JUCE_LEAK_DETECTOR (DocumentState)
    };
}
