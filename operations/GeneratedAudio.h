#pragma once

#include "document/EditList.h"
#include "operations/Change.h"

#include <vector>

namespace varn
{
    class ScratchSpace;

    namespace Operations
    {
        /** What Generate is asked for: a description (empty: room tone), what to avoid, the
            placement (0 in place of the selection or at the cursor, 1 layered on a new track
            over the selection, 2 a fill matched to the level around the selection) and the
            number of versions. */
        struct GenerationRequest
        {
            juce::String prompt, avoid;
            int placement = 0;
            int versions = 1;
        };

        /** Whether the text-to-audio model is installed. */
        bool isGeneratorInstalled();

        /** The description the model is given: the request's, or room tone when it has none. */
        juce::String generationPrompt (const GenerationRequest& request);

        /** The versions the model makes of the request, `length` samples of `channels` at the
            snapshot's rate, a fill matched to the level of the second either side of the
            selection; empty on failure (with the reason) or a cancel. Any thread; blocks it. */
        std::vector<EditList> generateVersions (const DocumentState& snapshot, juce::Range<juce::int64> selection,
                                                const GenerationRequest& request, int channels, juce::int64 length,
                                                ScratchSpace& scratch, const ProgressCallback& progress,
                                                const std::function<void (const juce::String&)>& status, juce::String& error);

        /** A generated version put in over the range it was made for, cut at the document's
            end: on a new track named after the first 32 characters of the description and
            selected (placement 1), over the first content track's audio there, or inserted at
            the cursor when the range is empty. */
        Change useGenerated (EditList version, int placement, juce::Range<juce::int64> range, const juce::String& prompt,
                             const juce::String& name);
    }
}
