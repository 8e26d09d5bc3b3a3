#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

namespace varn
{
    class AudioFileIO;
    class ScratchSpace;
    struct ProcessInfo;

    /** The parts of the debug scenes that need no window: what they build, read and write.
        The scenes themselves are `VarnApplication::showDebugDialog`. */
    namespace DebugScenes
    {
        /** The process's defaults; for the EQ a fixed curve that shows every kind of band. */
        juce::NamedValueSet processParameters (const ProcessInfo& info);

        /** The progress scene's status text for step i of 200: "Step 1 of 4" to "Step 4 of 4". */
        juce::String progressStatus (int step);

        /** One line per file directly in the folder (name, tab, what it holds or "FAILED: " and
            why), each ending in "\n". Only regular files are opened, so a FIFO or a device in
            the folder cannot block. An empty or missing folder gives an empty report. */
        juce::String probeFolder (const juce::File& folder, AudioFileIO& io, ScratchSpace& scratch);

        /** Writes the report with CR LF line ends to an absolute path, through a new temporary
            sibling renamed into place: a link, folder or special file at the path, or a
            missing folder, is refused and nothing is changed. False with the reason. */
        bool writeReport (const juce::String& path, const juce::String& report, juce::String& error);
    }
}
