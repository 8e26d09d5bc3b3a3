#include "document/ServiceUrl.h"

#include <atomic>
#include <thread>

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

    ServiceUrl::Reply ServiceUrl::fetchJson (const juce::URL& url, bool post, const juce::String& headers, int timeoutMs,
                                             const std::function<bool()>& keepGoing)
    {
        if (! isAllowed (url.toString (false)))
            return {};
        juce::WebInputStream stream (url, post);
        stream.withExtraHeaders (headers).withConnectionTimeout (timeoutMs);
        // A caller that stops wanting the answer (Cancel, a job asked to exit) ends the request
        // at once, however long the service takes to answer.
        std::atomic<bool> finished { false };
        std::thread watcher;
        if (keepGoing)
            watcher = std::thread ([&]
            {
                while (! finished.load())
                {
                    if (! keepGoing())
                    {
                        stream.cancel();
                        return;
                    }
                    juce::Thread::sleep (20);
                }
            });
        Reply reply;
        if (stream.connect (nullptr) && (reply.status = stream.getStatusCode()) != 0)
            reply.body = juce::JSON::parse (stream.readEntireStreamAsString());
        finished = true;
        if (watcher.joinable())
            watcher.join();
        return reply;
    }
}
