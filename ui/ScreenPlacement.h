#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace varn
{
    /** Keeps windows and palettes reachable when screens are added, removed or rearranged.
        A screen is a display's user area, rounded outward. Message thread only. */
    class ScreenPlacement
    {
    public:
        /** The screens, primary display first. */
        static std::vector<juce::Rectangle<int>> getScreens();

        /** The area, moved and shrunk when needed so that the whole height of its title strip and
            at least 100 pixels of its width (all of it when narrower) lie on one screen. */
        static juce::Rectangle<int> keepReachable (juce::Rectangle<int> area, const std::vector<juce::Rectangle<int>>& screens,
                                                   int titleHeight);
        /** Applies the rule to a window on the desktop, its frame counted. */
        static void keepReachable (juce::ResizableWindow& window);
        /** Applies it to every visible window that is neither full screen nor minimised. */
        static void keepAllReachable();

        /** A text that changes whenever the screen arrangement or a scale changes. */
        static juce::String describeScreens();
    };

    /** True when the environment variable holds a non-zero integer. */
    bool drawingExperiment (const char* variableName);

    /** Limits a window's colour depth when VARN_WINDOW_DEPTH8 asks; X11 windows have no such
        limit, so this does nothing here. */
    void limitWindowDepth (juce::Component& component);
}
