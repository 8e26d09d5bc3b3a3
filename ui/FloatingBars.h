#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace varn
{
    class AppContext;

    /** The toolbar and transport as floating palettes. A plain form: no palette is shown yet,
        so nothing is covered. */
    class FloatingBars final
    {
    public:
        FloatingBars (AppContext& context, std::function<juce::String()> timeText);

        /** Moves the palettes back onto a screen. */
        void keepOnScreen() {}
        /** The part of an area that no palette covers. */
        juce::Rectangle<int> getFreeArea (juce::Rectangle<int> area) const { return area; }

    private:
        AppContext& context;
        std::function<juce::String()> timeText;

        JUCE_DECLARE_NON_COPYABLE (FloatingBars)
    };
}
