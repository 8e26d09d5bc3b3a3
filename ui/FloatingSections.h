#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace varn
{
    class AppContext;
    class Inspector;

    /** Inspector sections torn off into palettes of their own. A plain form: no section floats
        yet, so there is nothing to place or bring forward. */
    class FloatingSections final
    {
    public:
        FloatingSections (AppContext& context, std::function<Inspector*()> frontInspector,
                          std::function<Inspector* (juce::Point<int>)> inspectorAt);

        void keepOnScreen() {}
        /** Brings the palette of a shown floating section to the front. */
        void toFront (const juce::String&) {}

    private:
        AppContext& context;
        std::function<Inspector*()> frontInspector;
        std::function<Inspector* (juce::Point<int>)> inspectorAt;

        JUCE_DECLARE_NON_COPYABLE (FloatingSections)
    };
}
