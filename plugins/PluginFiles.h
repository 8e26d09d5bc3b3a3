#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** File helpers shared by the plug-in user's files: saved settings, insert sets, kept
        inserts and crash notes. */
    namespace PluginFiles
    {
        /** The program's data folder, or `override` while that is not the empty file. */
        juce::File getDataFolder (const juce::String& subfolder, const juce::File& override);

        /** A file named by the 64-bit hash of a path (16 lower-case hex digits) and `extension`,
            so a path of any length and character set gives a short, legal name. Paths that
            differ only in case give different names. */
        juce::String getHashName (const juce::File& file, const juce::String& extension);

        /** Moves a user's file to the desktop's Trash (with the information that restores it);
            false when it is not a file or stays where it was. */
        bool moveToTrash (const juce::File& file);

        /** The files directly in `folder` whose names end in `extension`, following links. */
        juce::Array<juce::File> listFiles (const juce::File& folder, const juce::String& extension);
    }
}
