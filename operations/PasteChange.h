#pragma once

#include "document/Clip.h"
#include "operations/Change.h"

namespace varn
{
    class ScratchSpace;

    namespace Operations
    {
        /** How a clip goes in: as one step named name, failing with the reason. */
        using PutClip = std::function<bool (Document& document, const Clip& clip, const juce::String& name, juce::String& error)>;

        /** The clip converted to the document's channel count (on any thread), then put in by
            put over the state it was converted for. */
        Change pasteConverted (Clip clip, ScratchSpace& scratch, PutClip put, const juce::String& name, const juce::String& scriptLine);
    }
}
