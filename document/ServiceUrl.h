#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace varn
{
    /** Addresses of the maker's web services (reports, account, updates), which are settings,
        and the one way the program opens any address on the network.
        A request goes out only to an "https://" address, or to "http://" on this computer's
        loopback (a test's own server); anything else is refused before it is sent. A request
        that carries a key or a token follows no redirect (a 3xx comes back as its status), so
        a secret never reaches another host; a download follows one only where the new address
        passes the same rule. What is read from a reply is capped. */
    struct ServiceUrl
    {
        static bool isAllowed (const juce::String& url);
        /** The root with the path below it, one "/" between them. */
        static juce::String join (const juce::String& root, const juce::String& path);

        /** The most a service's JSON answer may hold; more is refused as too long. */
        static constexpr size_t maxReplyBytes = 4 * 1024 * 1024;

        /** A service's answer: the HTTP status (0 when no connection was made) and its JSON. */
        struct Reply
        {
            int status = 0;
            juce::var body;
            bool tooLong = false;   // the answer passed maxReplyBytes; body is empty
        };

        /** Sends the request (a POST when post is true, its data already in the URL) and reads
            the JSON answer, on the calling thread, following no redirect. keepGoing is asked
            every 20 ms while it waits: once it says no, the request ends at once. Nothing goes
            to an address that isAllowed refuses. */
        static Reply fetchJson (const juce::URL& url, bool post, const juce::String& headers, int timeoutMs,
                                const std::function<bool()>& keepGoing);

        /** An opened request: the stream positioned at the body (null when no connection was
            made or an address was refused), the final status and response headers. */
        struct Opened
        {
            std::unique_ptr<juce::WebInputStream> stream;
            int status = 0;
            juce::StringPairArray headers;
            bool refused = false;   // an address on the way was not one isAllowed takes
            bool redirectedTooOften = false;   // the redirects went on past the last one followed
        };

        /** Connects to url on the calling thread. With followRedirects, up to ten redirects
            are followed, each new address checked by isAllowed first (a refused one ends it
            with status 0); an eleventh ends it with redirectedTooOften; without, a 3xx is the
            answer. */
        static Opened open (const juce::URL& url, bool post, const juce::String& headers, int timeoutMs, bool followRedirects);

        /** Reads the rest of the stream, at most maxBytes of it; tooLong is set (and the text
            left empty) when there is more. */
        static juce::String readCapped (juce::InputStream& stream, size_t maxBytes, bool& tooLong);

        /** Where a Location header leads from url: absolute, from the host, or relative. */
        static juce::String resolve (const juce::String& url, const juce::String& location);
    };
}
