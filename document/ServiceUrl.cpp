#include "document/ServiceUrl.h"

namespace varn
{
    bool ServiceUrl::isAllowed (const juce::String& url)
    {
        const auto text = url.trim();
        if (text.startsWithIgnoreCase ("https://"))
            return text.length() > 8;
        if (! text.startsWithIgnoreCase ("http://"))
            return false;
        // The host ends at the first "/", "?" or "#"; a port may follow it.
        auto authority = text.substring (7).upToFirstOccurrenceOf ("/", false, false)
                             .upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
        if (authority.contains ("@"))
            return false;
        juce::String host;
        if (authority.startsWith ("["))
            host = authority.fromFirstOccurrenceOf ("[", false, false).upToFirstOccurrenceOf ("]", false, false);
        else
            host = authority.upToFirstOccurrenceOf (":", false, false);
        return host == "127.0.0.1" || host.equalsIgnoreCase ("localhost") || host == "::1";
    }

    juce::String ServiceUrl::join (const juce::String& root, const juce::String& path)
    {
        auto base = root.trim();
        while (base.endsWith ("/"))
            base = base.dropLastCharacters (1);
        auto rest = path;
        while (rest.startsWith ("/"))
            rest = rest.substring (1);
        return base + "/" + rest;
    }
}
