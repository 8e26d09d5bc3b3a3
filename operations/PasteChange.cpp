/*
 * Turns a paste into a two-stage change: make fits the clip's audio to the snapshot's channel
 * count, and the apply it returns gives the finished clip to the caller's put, the one point where
 * the document is handed over.
 */
#include "operations/PasteChange.h"

#include "document/Localization.h"
#include "processing/ChannelConversion.h"

namespace varn
{
    Change Operations::pasteConverted (Clip clip, ScratchSpace& scratch, PutClip put, const juce::String& name,
                                       const juce::String& scriptLine)
    {
        Change change;
        change.name = name;
        change.scriptLine = scriptLine;
        change.progressTitle = tr ("Converting Channels...");
        // scratch is held by reference, so it has to outlive the change; clip and put are moved in
        // and belong to it.
        change.make = [&scratch, clip = std::move (clip), put = std::move (put)] (const DocumentState& snapshot,
                                                                                 const ProgressCallback& progress,
                                                                                 juce::String&) -> std::optional<MadeChange>
        {
            auto converted = convertChannels (clip.audio, snapshot.audio.getNumChannels(), scratch, progress, {});
            if (! converted)
                return {};
            MadeChange made;
            // clip and put are const in here, so their parts are copied, not moved, which leaves
            // make able to run again.
            made.apply = [pasted = Clip { std::move (*converted), clip.markers, clip.annotations }, put] (Document& document,
                                                                                                         const juce::String& stepName,
                                                                                                         juce::String& error)
            {
                return put (document, pasted, stepName, error);
            };
            return made;
        };
        return change;
    }
}
