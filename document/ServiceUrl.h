#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace varn
{
    /** Addresses of the maker's web services (reports, account, updates), which are settings.
        A request goes out only to an "https://" address, or to "http://" on this computer's
        loopback (a test's own server); anything else is refused before it is sent. */
    struct ServiceUrl
    {
        static bool isAllowed (const juce::String& url);
        /** The root with the path below it, one "/" between them. */
        static juce::String join (const juce::String& root, const juce::String& path);

        /** A service's answer: the HTTP status (0 when no connection was made) and its JSON. */
        struct Reply
        {
            int status = 0;
            juce::var body;
        };

        /** Sends the request (a POST when post is true, its data already in the URL) and reads
            the JSON answer, on the calling thread. keepGoing is asked every 20 ms while it
            waits: once it says no, the request ends at once. Nothing goes to an address that
            isAllowed refuses. */
        static Reply fetchJson (const juce::URL& url, bool post, const juce::String& headers, int timeoutMs,
                                const std::function<bool()>& keepGoing);
    };
}
