#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace varn
{
    class AppContext;
    class Document;

    /** The Loop Tuner: a form of the loop's start and end in the user's time unit. The
        continuation gets the tuned range (start before end, inside the document). */
    void showLoopTuner (AppContext& context, Document& document, juce::Range<juce::int64> range,
                        std::function<void (juce::Range<juce::int64>)> continuation);
}
