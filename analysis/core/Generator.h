#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** Where the program keeps its own data, and its AI tools beneath it. */
    class Generator
    {
    public:
        /** The program's data folder: the parent of VARN_AI_DIR when that is an absolute
            path to a folder that the user owns and no one else can write (or, while it does
            not exist, whose nearest existing ancestor is such a folder), else "Varn" in the
            user's data folder ($XDG_DATA_HOME, or ~/.local/share). Not created here. */
        static juce::File getVarnDataDirectory();

        /** The AI folder: VARN_AI_DIR when that is an absolute path, else "AI" in the data folder. */
        static juce::File getAIDirectory();
    };
}
