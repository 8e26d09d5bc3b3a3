#pragma once

#include "assistant/EffectRecipe.h"

namespace varn
{
    struct ContentAnalysis;

    /** Reads an English edit request ("make it brighter and add a little reverb", "remove the
        ums", "mute the drums") into a recipe with fixed rules: the same request always gives
        the same recipe. The analysis, when given, places EQ for a lower or higher voice and
        sets a compressor from the speech level; part names are the document's tracks and
        named channels. Never fails: what it cannot use ends in notUnderstood. Any thread. */
    EffectRecipe interpretRequest (const juce::String& request, const ContentAnalysis* analysis, const juce::StringArray& partNames);

    /** The rules read a request of up to this many characters (a long paragraph); a longer one
        is not understood, and says so, at once: the part search looks at every mention again
        for each part found, which no pasted page should wait for. */
    constexpr int maxRuleRequestLength = 2000;

    /** Whether a text reads as an edit of the open audio rather than a description of a new
        sound ("make the mix brighter" does; "a brighter piano with reverb" does not). */
    bool looksLikeEditRequest (const juce::String& text);

    /** The words of a request that name a stretch of time ("the last 3 seconds", "from 1:30",
        "the second half"), or nothing. The rules carry out no edit on such a request: they
        would change a range the user did not mean. */
    juce::String findTimeStretch (const juce::String& request);

    /** The script line that selects a stretch at an edge of the file ("the last 3 seconds" is
        "select the last 3 s"), or nothing for any other stretch. */
    juce::String selectLineFor (const juce::String& stretch);

    /** The script line a plain request for one of Varn's own tools stands for ("remove the
        silence" is "strip silence", "remove the noise" is "denoise"), or nothing. */
    juce::String plainRequestLine (const juce::String& request);

    /** "+3 dB", "-1.5 dB", "0 dB". */
    juce::String formatGain (double decibels);
    /** "300 Hz", "1.5 kHz", "12 kHz". */
    juce::String formatFrequency (double hertz);
}
