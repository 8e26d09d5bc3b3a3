#pragma once

#include "document/Progress.h"
#include "processing/AudioProcess.h"

#include <optional>

namespace varn
{
    class Document;
    class ScratchSpace;

    /** Renders process over range of source (clipped to the source) into a new scratch
        workspace and returns the result's edit list. On failure returns nothing and sets error,
        which stays empty only when the progress callback cancelled.
    */
    std::optional<EditList> renderProcess (AudioProcess& process, const juce::NamedValueSet& params,
                                           const EditList& source, juce::Range<juce::int64> range,
                                           ScratchSpace& scratch, const ProgressCallback& progress,
                                           juce::String& error);

    /** Renders over the document's current main audio and puts the result in place of range
        (clipped to the audio) as one undoable edit named after the process ("Normalize..."
        gives "Normalize"). False, with error set (empty on a cancel), when nothing changed. */
    bool applyProcess (Document& document, AudioProcess& process, const juce::NamedValueSet& params,
                       juce::Range<juce::int64> range, ScratchSpace& scratch,
                       const ProgressCallback& progress, juce::String& error);
}
