#pragma once

#include "document/FileSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

namespace varn
{
    class AudioFileIO;

    /** Sharing one rendered file: the share formats, their save settings, the private folder
        the files go into, and the menu that hands a file on. There is no system share sheet
        here, so the menu opens the file or its folder through the desktop's opener. */
    struct Share
    {
        /** (save format name, label) pairs in the order offered. */
        static const std::vector<std::pair<juce::String, juce::String>>& getFormats();
        /** Settings for that save format: its name and default quality, 24 bits when offered
            (else its last depth); "WAV file" when the name is not offered. */
        static FileSettings getSettings (const AudioFileIO& io, const juce::String& formatName);
        /** The bit depth a share takes of those a format offers: 24 when offered, else the
            last listed; 24 for a format without bit depths. */
        static int getBitDepth (const std::vector<int>& offered);

        /** "Varn Shared" in the user's runtime folder (else the cache folder), never in the
            shared temporary folder, where other users could plant or take its contents. */
        static juce::File getShareFolder();
        /** Makes the share folder (mode 0700) and a new subfolder named by nowMs, after deleting
            the subfolders named by a time more than a day before it. Only real folders with such
            names go, and symbolic links are never followed. Empty with error set on failure. */
        static juce::File prepareShareFolder (const juce::File& shareFolder, juce::int64 nowMs, juce::String& error);

        /** Pops up "Open" and "Show in Folder" beside the area of the component. False with
            error set when it can't (the component is not on screen, or no xdg-open exists); the
            file's folder is then opened instead where it can be. */
        static bool shareFile (const juce::File& file, juce::Component& component, juce::Rectangle<int> area,
                               juce::String& error);
        /** The menu shareFile shows, for tests and pictures. */
        static juce::PopupMenu createMenu (const juce::File& file);

        Share() = delete;
    };
}
