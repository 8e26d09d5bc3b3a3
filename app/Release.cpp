/*
 * Turns the update feed's JSON text into a `Release`, or into none when the build or address is
 * unusable, and forms the address the feed is fetched from.
 */
#include "app/Release.h"

#include "document/JsonParser.h"
#include "document/ServiceUrl.h"

namespace varn
{
    std::optional<Release> Release::parse (const juce::String& text)
    {
        juce::var feed;
        if (! JsonParser::parse (text, feed).wasOk() || feed.getDynamicObject() == nullptr)
            return std::nullopt;
        const auto& build = feed["build"];
        Release release;
        // A build given as text or a boolean becomes 0 and is refused below; a fractional number
        // is cut, so 553.9 counts as 553.
        release.build = build.isInt() || build.isInt64() || build.isDouble() ? (int) build : 0;
        release.url = feed["url"].isString() ? feed["url"].toString() : juce::String();
        if (release.build <= 0 || ! release.url.startsWithIgnoreCase ("https://"))
            return std::nullopt;
        // Values that aren't strings are turned into text, so a version given as the number 8
        // reads "8".
        const auto textOf = [&feed] (const char* name) { return feed[name].isVoid() ? juce::String() : feed[name].toString(); };
        release.version = textOf ("version");
        release.date = textOf ("date");
        release.notes = textOf ("notes").trim();
        return release;
    }

    juce::String Release::fileNameForThisPlatform()
    {
        return "latest-linux.json";
    }

    juce::String Release::feedUrl (const juce::String& root)
    {
        return ServiceUrl::join (root, "varn/downloads/" + fileNameForThisPlatform());
    }
}
