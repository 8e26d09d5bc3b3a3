/*
 * Decides which network addresses may be contacted, builds and resolves such addresses, and
 * carries out requests to them. Both open and fetchJson ask isAllowed before they connect and turn
 * off the stream's own redirect handling. open follows redirects itself, sending each new address
 * from resolve through the same check, and hands back the connected stream. fetchJson reads the
 * whole answer through readCapped and parses it, while a second thread watches for the caller
 * giving up. There is no shared state between calls.
 */
#include "document/ServiceUrl.h"

#include "document/JsonParser.h"

#include <atomic>
#include <thread>

namespace varn
{
    namespace
    {
        /** The text after the scheme up to the path, query or fragment: "host[:port]". */
        juce::String authorityOf (const juce::String& text, int schemeLength)
        {
            return text.substring (schemeLength).upToFirstOccurrenceOf ("/", false, false)
                       .upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
        }

        /** An authority a request can go to as written: no user info ("127.0.0.1@elsewhere"
            goes elsewhere), nothing that a client might read as the end of the host. */
        bool isPlainAuthority (const juce::String& authority)
        {
            if (authority.isEmpty() || authority.containsAnyOf ("@\\ \t\r\n%"))
                return false;
            for (auto c : authority)
                if (c < 0x20 || c == 0x7f)
                    return false;
            return true;
        }

        bool isRedirect (int status)
        {
            return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        }
    }

    bool ServiceUrl::isAllowed (const juce::String& url)
    {
        const auto text = url.trim();
        if (text.startsWithIgnoreCase ("https://"))
            return isPlainAuthority (authorityOf (text, 8));
        if (! text.startsWithIgnoreCase ("http://"))
            return false;
        const auto authority = authorityOf (text, 7);
        if (! isPlainAuthority (authority))
            return false;
        juce::String host;
        // An IPv6 address has colons of its own, so its host is what stands between the brackets:
        // "[::1]:8080" gives "::1", where a cut at the first colon would leave just "[".
        if (authority.startsWith ("["))
            host = authority.fromFirstOccurrenceOf ("[", false, false).upToFirstOccurrenceOf ("]", false, false);
        else
            host = authority.upToFirstOccurrenceOf (":", false, false);
        // The whole host is compared, not its beginning, so "localhost.example" is refused.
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

    juce::String ServiceUrl::resolve (const juce::String& url, const juce::String& location)
    {
        const auto to = location.trim();
        // Text with a colon that does not begin with a slash counts as an address with a scheme of
        // its own. It is returned unchanged, and open then lets isAllowed decide on it.
        if (to.startsWithIgnoreCase ("http://") || to.startsWithIgnoreCase ("https://")
            || (to.containsChar (':') && ! to.startsWithChar ('/')))
            return to;
        const auto schemeEnd = url.indexOf ("://");
        if (schemeEnd < 0)
            return {};
        const auto scheme = url.substring (0, schemeEnd);
        // A location such as "//host/x" names a new host but keeps the scheme of the address it
        // came from.
        if (to.startsWith ("//"))
            return scheme + ":" + to;
        const auto origin = scheme + "://" + authorityOf (url, schemeEnd + 3);
        if (to.startsWithChar ('/'))
            return origin + to;
        const auto path = url.substring (origin.length()).upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
        return origin + path.upToLastOccurrenceOf ("/", true, false) + (path.containsChar ('/') ? "" : "/") + to;
    }

    juce::String ServiceUrl::readCapped (juce::InputStream& stream, size_t maxBytes, bool& tooLong)
    {
        tooLong = false;
        juce::MemoryOutputStream out;
        juce::HeapBlock<char> chunk (65536);
        for (;;)
        {
            const auto got = stream.read (chunk.get(), 65536);
            if (got <= 0)
                break;
            // The test comes before the write, so the collected text never passes maxBytes.
            // Exactly maxBytes is still accepted.
            if (out.getDataSize() + (size_t) got > maxBytes)
            {
                tooLong = true;
                return {};
            }
            out.write (chunk.get(), (size_t) got);
        }
        return out.toUTF8();
    }

    ServiceUrl::Opened ServiceUrl::open (const juce::URL& url, bool post, const juce::String& headers, int timeoutMs, bool followRedirects)
    {
        auto address = url;
        // Hop 0 is the first request and hops 1 to 10 are the redirects followed. An eleventh
        // redirect leaves the loop and is reported below.
        for (int hop = 0; hop <= 10; ++hop)
        {
            Opened opened;
            if (! isAllowed (address.toString (! post)))
            {
                opened.refused = true;
                return opened;
            }
            auto stream = std::make_unique<juce::WebInputStream> (address, post);
            // With 0 redirects the stream hands a 3xx back to this loop instead of following it,
            // so the next address cannot skip isAllowed.
            stream->withExtraHeaders (headers).withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (0);
            if (! stream->connect (nullptr) || (opened.status = stream->getStatusCode()) == 0)
                return {};
            opened.headers = stream->getResponseHeaders();
            const auto location = opened.headers.getValue ("Location", {});
            // A redirect status without a Location leads nowhere, so it is returned as the final
            // answer, stream included.
            if (! followRedirects || ! isRedirect (opened.status) || location.isEmpty())
            {
                opened.stream = std::move (stream);
                return opened;
            }
            address = juce::URL (resolve (address.toString (true), location));
            post = false;
        }
        Opened loop;
        loop.redirectedTooOften = true;
        return loop;
    }

    ServiceUrl::Reply ServiceUrl::fetchJson (const juce::URL& url, bool post, const juce::String& headers, int timeoutMs,
                                             const std::function<bool()>& keepGoing)
    {
        if (! isAllowed (url.toString (false)))
            return {};
        juce::WebInputStream stream (url, post);
        // A key or token in the headers must never follow a redirect to another host.
        stream.withExtraHeaders (headers).withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (0);
        // A caller that stops wanting the answer (Cancel, a job asked to exit) ends the request
        // at once, however long the service takes to answer.
        std::atomic<bool> finished { false };
        // Stays without a thread when keepGoing is empty, which is why joinable() is asked before
        // the join. keepGoing is called on this second thread, not on the caller's, so it must be
        // fit for that.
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
        {
            const auto text = readCapped (stream, maxReplyBytes, reply.tooLong);
            if (! reply.tooLong)
                reply.body = JsonParser::parse (text);
        }
        // This must come before the join, or the watcher would loop until keepGoing said no. The
        // join must come before the return, because the watcher uses stream, finished and
        // keepGoing by reference.
        finished = true;
        if (watcher.joinable())
            watcher.join();
        return reply;
    }
}
