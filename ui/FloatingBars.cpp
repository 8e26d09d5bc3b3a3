#include "ui/FloatingBars.h"

namespace varn
{
    FloatingBars::FloatingBars (AppContext& c, std::function<juce::String()> t) : context (c), timeText (std::move (t)) {}
}
