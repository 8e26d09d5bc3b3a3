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
            only once all of it is written and synced to the disk, through a temporary file
            beside it (see temporaryFor). */
        bool replaceWithText (const juce::File& file, const juce::String& text, const char* lineEndings);

        /** A new name beside the target for writing it: hidden, unique, and recognised by
            removeTemporaries, so that what a killed save leaves goes with the next save or load. */
        juce::File temporaryFor (const juce::File& target);

        /** Deletes the plain files in the folder that temporaryFor made for a target named
            `targetName`, or for any target when it is empty. Returns the count. */
        int removeTemporaries (const juce::File& folder, const juce::String& targetName = {});

        /** Renames a written temporary over its target once it is synced to the disk. */
        bool moveIntoPlace (const juce::File& temporary, const juce::File& target);

        /** The project files beside the folder whose audio folder it is (the folder's name
            without " Audio Files", plus ".varn" in any case). Empty for any other folder. */
        std::vector<juce::File> findOwningProjects (const juce::File& folder);

        /** Adds a file the writer has just put into the folder for the project file. A list
            that cannot be written only means the file is never removed. */
        void recordWrittenFile (const juce::File& folder, const juce::File& projectFile, const juce::File& written);

        /** Lists a file the writer is about to put into the folder, before it appears there,
            so that a save killed between the two still leaves it to a later load to remove
            (while the project does not use it). recordWrittenFile completes the entry. */
        void recordPendingFile (const juce::File& folder, const juce::File& projectFile, const juce::File& target);

        /** Deletes the WAV files directly in the folder that this project file's writer
            listed, that still have the size and time they had then (or were still pending),
            are plain files (no links) and are none of the used files. Deletes nothing when the folder is a
            symbolic link or another project file shares the folder. Returns the count. */
        int removeUnusedFiles (const juce::File& folder, const juce::File& projectFile,
                               const std::vector<juce::File>& used);
    }
}
