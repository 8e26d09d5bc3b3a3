#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace varn
{
    /** One release as the update feed describes it. */
    struct Release
    {
        int build = 0;
        juce::String version, url, date, notes;

        /** None unless the text is a JSON object with a "build" above 0 and an "https://" url;
            the notes are trimmed and absent texts are empty. */
        static std::optional<Release> parse (const juce::String& text);
        /** "latest-linux.json": the feed of this platform's installers. */
        static juce::String fileNameForThisPlatform();
        /** The feed's address below the update service's root. */
        static juce::String feedUrl (const juce::String& root);
    };
}
