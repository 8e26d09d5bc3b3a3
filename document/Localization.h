#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** The interface language: none (texts stay English), "pseudo" (every text is
        pseudo-translated, to find texts that miss tr) or a named language whose table
        juce::LocalisedStrings holds. Set once at start-up, read from every thread. */
    class Localization
    {
    public:
        static juce::String getLanguage();

        /** Installs a language and the text of its translation file (the format that
            juce::LocalisedStrings reads, keys case-sensitive); the empty language and
            "pseudo" remove any table. */
        static void setTranslation (const juce::String& language, const juce::String& translationText);

        /** "[" + the text with its letters accented outside braces + " " + tildes + "]". */
        static juce::String pseudoTranslate (const juce::String& text);

        Localization() = delete;
    };

    //==============================================================================
    /** A user-visible text in the current language. */
    juce::String tr (const juce::String& text);
    juce::String tr (const char* text);

    namespace detail
    {
        inline void fillPlaceholders (juce::String&, int) {}

        template <typename First, typename... Rest>
        void fillPlaceholders (juce::String& result, int index, const First& first, const Rest&... rest)
        {
            result = result.replace ("{" + juce::String (index) + "}", juce::String (first));
            fillPlaceholders (result, index + 1, rest...);
        }
    }

    /** Translates the text, then puts the arguments into its "{0}", "{1}", … in order. */
    template <typename First, typename... Rest>
    juce::String tr (const char* text, const First& first, const Rest&... rest)
    {
        auto result = tr (text);
        detail::fillPlaceholders (result, 0, first, rest...);
        return result;
    }

    /** The singular text when the count is exactly 1, else the plural, with the count as {0}. */
    juce::String trCount (juce::int64 count, const char* singular, const char* plural);
}
