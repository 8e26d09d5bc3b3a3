#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace varn
{
    class AppContext;

    /** The field of the selection form that gets the focus. */
    enum class SelectionField { start = 0, end = 1, length = 2 };

    /** A form of one time field in the user's time unit: a position (asksForPosition) or a
        length. The continuation gets the confirmed samples; it is not called on Cancel. */
    void askForDuration (const juce::String& title, const juce::String& label, AppContext& context, double sampleRate,
                         juce::int64 initial, std::function<void (juce::int64)> continuation, bool asksForPosition);

    /** The Set Selection form: start, end and length in the user's time unit, a changed
        length moving the end. The continuation gets the range, held to the document. */
    void askForSelection (AppContext& context, double sampleRate, juce::int64 length, juce::Range<juce::int64> selection,
                          std::function<void (juce::Range<juce::int64>)> continuation, SelectionField field);
}
