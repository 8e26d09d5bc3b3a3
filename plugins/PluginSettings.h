#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <utility>
#include <vector>

namespace varn
{
    /** Plug-in parameters named and set in words, the way a user types them: a threshold of
        "-18 dB", a ratio of "4:1", a frequency of "2.5k", a mode by its name, a switch by "on".
        Works on any processor, hosted or built in; the parameters' own texts are only read and
        compared. Stateless; for the message thread or a script worker. */
    class PluginSettings
    {
    public:
        using Changes = std::vector<std::pair<juce::String, juce::String>>;

        /** The first parameter whose name matches, ignoring case and everything but letters and
            digits ("low cut freq" finds "Low-Cut Freq."); null when none does. */
        static juce::AudioProcessorParameter* find (juce::AudioProcessor& processor, const juce::String& name);

        /** Sets one parameter from text; on failure fills `error` and changes nothing. */
        static bool set (juce::AudioProcessor& processor, const juce::String& name, const juce::String& text, juce::String& error);

        /** The normalised value that `set` would give the parameter for the text, without
            touching the parameter (a playing plug-in hears nothing); none with the reason,
            `name` being how the message names the parameter. */
        static std::optional<float> read (const juce::AudioProcessorParameter& parameter, const juce::String& name,
                                          const juce::String& text, juce::String& error);

        /** The text of a normalised value with its unit ("-18.0 dB", "4.0:1"). */
        static juce::String write (juce::AudioProcessorParameter& parameter, float value, bool& isChoice);

        /** The automatable settings that differ from their defaults, as (name, value text), the
            text quoted for a choice: what `set` needs to make the same values again. */
        static Changes getChanged (juce::AudioProcessor& processor);

        /** One line per parameter: its name, value and range or choices. */
        static juce::String describe (juce::AudioProcessor& processor);
    };
}
