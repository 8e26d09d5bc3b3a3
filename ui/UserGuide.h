#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn
{
    /** The built-in user guide's links into the program. For now the one a guide page and the
        debug scenes need: from a command's name to its id. Message thread only. */
    class UserGuide
    {
    public:
        /** The id of the first registered command whose English name (its description, else
            its short name) matches, ignoring case and trailing dots ("save as" finds
            "Save As..."); 0 when none does. */
        static int findCommand (const juce::String& name, const juce::ApplicationCommandManager& commands);
    };
}
