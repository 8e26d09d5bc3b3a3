#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn
{
    /** Keeps the program's windows where the user can reach them when screens come and go. */
    namespace ScreenPlacement
    {
        /** One line per screen: its area, its usable area and its scale. */
        juce::String describeScreens();

        /** Moves every visible, not minimised, not full-screen top-level window whose title
            bar lies off every screen back onto the nearest one. */
        void keepAllReachable();

        /** The bounds moved so that a strip along their top (the title bar) lies on one of the
            areas; unchanged when it already does or there is no area. */
        juce::Rectangle<int> reachable (juce::Rectangle<int> bounds, const juce::Array<juce::Rectangle<int>>& areas);
    }
}
