#pragma once

#include "document/Document.h"

namespace varn
{
    /** What a document's command rows (their enabling rules and their methods) read, taken
        once per query or call. */
    struct DocumentCommandContext
    {
        Document::StatePtr state;
        juce::Range<juce::int64> selection;
        juce::int64 length = 0;
        double rate = 0.0;
        bool free = false;            // no run under way
        bool withAudio = false;       // free, with audio
        bool withSelection = false;   // free, with a selection
        bool emptySelection = true, hasLoop = false, clipboardAudio = false, hasTracks = false, mainTargeted = false;
        int tool = 0;
    };
}
