#pragma once

#include "document/DocumentState.h"

namespace varn
{
    /** The stretches of the list's timeline covered by non-silent audio: silence splits
        blocks, touching segments of different workspaces do not. */
    std::vector<juce::Range<juce::int64>> findBlocks (const EditList& list);

    /** The blocks of a track, sorted by visible start. A remembered block keeps its identity
        across edits: it is looked for again in the track's audio and follows it when it
        moved; a block whose audio is gone, or that would overlap one kept before it, is
        dropped, and non-silent audio that no kept block explains becomes a new block. */
    std::vector<TrackBlock> getBlocks (const Track& track);
}
