#include "ui/FloatingSections.h"

namespace varn
{
    FloatingSections::FloatingSections (AppContext& c, std::function<Inspector*()> f,
                                        std::function<Inspector* (juce::Point<int>)> a)
        : context (c), frontInspector (std::move (f)), inspectorAt (std::move (a))
    {
    }
}
