#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** The per-user folders of the XDG conventions. Nothing is created. */
    struct UserFolders
    {
        /** $XDG_DATA_HOME when it is an absolute path, else ~/.local/share. */
        static juce::File getDataHome();

        /** "Varn" inside the data home: tools, models and other files the user installs. */
        static juce::File getVarnData()     { return getDataHome().getChildFile ("Varn"); }
    };
}
