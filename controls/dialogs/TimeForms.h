#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace varn
{
    class AppContext;

    /** The field of the selection form that gets the focus. */
    enum class SelectionField { start = 0, end = 1, length = 2 };

    /** A form of one time field in the program-wide unit, with its Units row: a time (isTime,
        0 allowed) or a duration (above 0). onValue gets the samples of a valid OK only. */
    void askForDuration (const juce::String& title, const juce::String& label, AppContext& context, double sampleRate,
                         juce::int64 initialSamples, std::function<void (juce::int64)> onValue, bool isTime);

    /** "Set Selection": start, end and length in the program-wide unit, kept consistent while
        typing. OK with 0 <= start <= end <= documentLength calls onSet; otherwise an error box
        and the form stays. The field named gets the focus. */
    void askForSelection (AppContext& context, double sampleRate, juce::int64 documentLength, juce::Range<juce::int64> range,
                          std::function<void (juce::Range<juce::int64>)> onSet, SelectionField field);
}
