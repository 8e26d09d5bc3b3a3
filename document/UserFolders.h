#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** The per-user folders of the XDG conventions. Nothing is created. An environment value
        counts only when it is an absolute path: a relative one would move with the working folder. */
    struct UserFolders
    {
        /** $XDG_CACHE_HOME, else ~/.cache. */
        static juce::File getCacheHome();

        /** $XDG_DATA_HOME, else ~/.local/share. */
        static juce::File getDataHome();

        /** $XDG_CONFIG_HOME, else ~/.config: the settings file's home. */
        static juce::File getConfigHome();

        /** $XDG_STATE_HOME, else ~/.local/state: logs and the running marker. */
        static juce::File getStateHome();

        /** "Varn" inside the config home: the settings file and what sits beside it. */
        static juce::File getVarnSettings() { return getConfigHome().getChildFile ("Varn"); }

        /** "Varn" inside the data home: tools, models and other files the user installs. */
        static juce::File getVarnData()     { return getDataHome().getChildFile ("Varn"); }
    };
}
