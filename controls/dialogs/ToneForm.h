#pragma once

#include "processing/ToneSpec.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace varn
{
    class AppContext;

    /** The Insert Tone form: the signal's waveform, frequency and level, and a length in the
        user's time unit. The continuation gets the tone and the length in samples. */
    void askForTone (AppContext& context, double sampleRate, const ToneSpec& initial, juce::int64 initialLength,
                     std::function<void (ToneSpec, juce::int64)> continuation);
}
