#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace varn
{
    /** The bookkeeping of a project's audio folder. The writer lists every file it creates
        there, with the project file it wrote for, in a hidden list inside the folder; a load
        removes only files of that list, so a folder the user made, another project sharing
        the folder, or files the user put in are never touched.
    */
    namespace ProjectAudioFolder
    {
        /** The name of the hidden list inside an audio folder. */
        extern const char* const listName;

        /** Replaces the file with the text (UTF-8, no byte-order mark, the given line ends)
            only once all of it is written, through a temporary file beside it. */
        bool replaceWithText (const juce::File& file, const juce::String& text, const char* lineEndings);

        /** The project files beside the folder whose audio folder it is (the folder's name
            without " Audio Files", plus ".varn" in any case). Empty for any other folder. */
        std::vector<juce::File> findOwningProjects (const juce::File& folder);

        /** Adds a file the writer has just put into the folder for the project file. A list
            that cannot be written only means the file is never removed. */
        void recordWrittenFile (const juce::File& folder, const juce::File& projectFile, const juce::File& written);

        /** Deletes the WAV files directly in the folder that this project file's writer
            listed, that still have the size and time they had then, are plain files (no
            links) and are none of the used files. Deletes nothing when the folder is a
            symbolic link or another project file shares the folder. Returns the count. */
        int removeUnusedFiles (const juce::File& folder, const juce::File& projectFile,
                               const std::vector<juce::File>& used);
    }
}
