/*
 * Answers HTTP requests from canned replies, using one accepting thread and a further thread for
 * each connection. A connection thread reads a request, records it and picks its reply in one
 * locked step, waits if requests are held, then sends the answer and closes. The mutex guards the
 * recorded requests and the replies; the hold is an event plus a threshold outside that lock.
 * Shutdown has to wake the waiting threads before it joins them.
 */
#include "HttpTestServer.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace varn::test
{
    namespace
    {
        // A caller may hang up before its answer: the write must fail, not raise SIGPIPE and
        // end the test process, as the socket's own write would.
        void sendAll (const juce::StreamingSocket& socket, const void* data, size_t size)
        {
            auto* bytes = static_cast<const char*> (data);
            while (size > 0)
            {
                // send may take only part of the data, so the pointer and the remaining size move
                // on by what it took.
                const auto n = ::send (socket.getRawSocketHandle(), bytes, size, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR)
                    continue;
                // A large body fills the socket's buffer: wait for the reader, then go on.
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                {
                    pollfd ready { socket.getRawSocketHandle(), POLLOUT, 0 };
                    if (::poll (&ready, 1, 5000) > 0)
                        continue;
                    return;
                }
                if (n <= 0)
                    return;
                bytes += n;
                size -= (size_t) n;
            }
        }
    }

    juce::String HttpTestServer::Request::header (const juce::String& name) const
    {
        const auto it = headers.find (name.toLowerCase());
        return it != headers.end() ? it->second : juce::String();
    }

    HttpTestServer::HttpTestServer (const juce::String& address) : host (address)
    {
        // The event is manual-reset and starts signalled, so requests pass straight through until
        // a hold resets it. This has to precede the accepting thread.
        released.signal();
        // Port 0 lets the system pick a free port, which is then read back for getRoot.
        if (listener.createListener (0, address))
            port = listener.getBoundPort();
        jassert (port > 0);
        acceptor = std::thread ([this] { run(); });
    }

    HttpTestServer::~HttpTestServer()
    {
        // The order matters: stopping is set before the signal, so a held connection wakes, sees
        // it and leaves without answering. The acceptor is joined before the loop because run
        // appends to connections.
        stopping = true;
        released.signal();
        listener.close();
        acceptor.join();
        for (auto& c : connections)
            c.join();
    }

    juce::String HttpTestServer::getRoot() const
    {
        return "http://" + host + ":" + juce::String (port) + "/";
    }

    void HttpTestServer::reply (const juce::String& path, Reply answer)
    {
        replies (path, { std::move (answer) });
    }

    void HttpTestServer::replies (const juce::String& path, std::vector<Reply> answers)
    {
        const std::lock_guard<std::mutex> guard (lock);
        answersByPath[path] = std::move (answers);
    }

    void HttpTestServer::hold()    { holdFrom (0); }

    void HttpTestServer::holdFrom (size_t count)
    {
        // The threshold is set before the reset. The other way round, request 0 arriving in
        // between could be held by an old threshold of 0 even under holdFrom (2).
        waitFrom = count;
        released.reset();
    }

    void HttpTestServer::release() { released.signal(); }

    std::vector<HttpTestServer::Request> HttpTestServer::getRequests() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return requests;
    }

    std::vector<HttpTestServer::Request> HttpTestServer::requestsTo (const juce::String& path) const
    {
        std::vector<Request> found;
        for (auto& r : getRequests())
            if (r.path == path)
                found.push_back (r);
        return found;
    }

    // Counts requests to all paths together. A request is recorded before it is held, so a test
    // can hold, wait here for its arrival, then release.
    bool HttpTestServer::waitForRequests (size_t count, int timeoutMs) const
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (getRequests().size() < count)
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::Thread::sleep (2);
        }
        return true;
    }

    void HttpTestServer::run()
    {
        while (! stopping)
        {
            std::unique_ptr<juce::StreamingSocket> socket (listener.waitForNextConnection());
            if (socket == nullptr || stopping)
                break;
            // The socket crosses into the thread as a raw pointer and serve takes ownership again
            // at once. Threads stay in the list until the destructor joins them.
            connections.emplace_back ([this, s = socket.release()]() mutable { serve (std::unique_ptr<juce::StreamingSocket> (s)); });
        }
    }

    void HttpTestServer::serve (std::unique_ptr<juce::StreamingSocket> socket)
    {
        juce::MemoryBlock received;
        char chunk[4096];
        const auto readSome = [&]
        {
            // Five seconds of silence, an error or a closed connection all end the reading.
            if (socket->waitUntilReady (true, 5000) != 1)
                return false;
            const int n = socket->read (chunk, (int) sizeof (chunk), false);
            if (n <= 0)
                return false;
            received.append (chunk, (size_t) n);
            return true;
        };
        const auto headerEnd = [&]
        {
            // The index counts characters but is used below as a byte offset; the two agree for an
            // ASCII head.
            const auto text = juce::String::fromUTF8 (static_cast<const char*> (received.getData()), (int) received.getSize());
            return text.indexOf ("\r\n\r\n");
        };
        while (headerEnd() < 0)
            if (! readSome())
                return;

        Request request;
        const auto headText = juce::String::fromUTF8 (static_cast<const char*> (received.getData()), headerEnd());
        auto lines = juce::StringArray::fromTokens (headText, "\r\n", "");
        lines.removeEmptyStrings();
        const auto requestLine = juce::StringArray::fromTokens (lines[0], " ", "");
        request.method = requestLine[0];
        request.path = requestLine[1].upToFirstOccurrenceOf ("?", false, false);
        for (int i = 1; i < lines.size(); ++i)
            request.headers[lines[i].upToFirstOccurrenceOf (":", false, false).trim().toLowerCase()]
                = lines[i].fromFirstOccurrenceOf (":", false, false).trim();

        // The 4 skips the blank line's CRLFCRLF. Without a Content-Length the length is 0 and the
        // recorded body stays empty.
        const auto bodyStart = (size_t) headerEnd() + 4;
        const auto length = (size_t) request.header ("content-length").getLargeIntValue();
        // Such a client may hold its body back until it gets this interim response.
        if (request.header ("expect").equalsIgnoreCase ("100-continue"))
        {
            const char* goOn = "HTTP/1.1 100 Continue\r\n\r\n";
            sendAll (*socket, goOn, strlen (goOn));
        }
        // A body cut short is still recorded and answered, with the part that arrived.
        while (received.getSize() < bodyStart + length)
            if (! readSome())
                break;
        if (received.getSize() > bodyStart)
            request.body = juce::String::fromUTF8 (static_cast<const char*> (received.getData()) + bodyStart,
                                                   (int) juce::jmin (length, received.getSize() - bodyStart));

        Reply answer { 404, "no such path" };
        size_t index = 0;
        {
            const std::lock_guard<std::mutex> guard (lock);
            // Taken under the same lock as the push, so the index is the request's place in the
            // record, which the hold threshold is compared with.
            index = requests.size();
            requests.push_back (request);
            if (const auto it = answersByPath.find (request.path); it != answersByPath.end() && ! it->second.empty())
            {
                answer = it->second.front();
                // The last reply is never removed: with 500 then 200 set, the first request gets
                // 500 and all later ones 200.
                if (it->second.size() > 1)
                    it->second.erase (it->second.begin());
            }
        }
        if (index >= waitFrom)
            released.wait (-1);
        if (stopping)
            return;

        // Converted to bytes first, because Content-Length must count bytes, not characters.
        const auto body = answer.bytes.empty() ? answer.body.toStdString() : answer.bytes;
        auto head = "HTTP/1.1 " + juce::String (answer.status) + " Test\r\nContent-Type: application/json\r\n";
        if (answer.withLength)
            head << "Content-Length: " << juce::String ((juce::int64) body.size()) << "\r\n";
        for (const auto& line : answer.headers)
            head << line << "\r\n";
        head << "Connection: close\r\n\r\n";
        sendAll (*socket, head.toRawUTF8(), head.getNumBytesAsUTF8());
        if (answer.spreadOverMs <= 0)
        {
            sendAll (*socket, body.data(), body.size());
        }
        else
        {
            // Fifty pieces at even times from the start, so a reader sees the middle at half the time.
            const auto start = juce::Time::getMillisecondCounterHiRes();
            constexpr int pieces = 50;
            size_t sent = 0;
            for (int i = 1; i <= pieces && ! stopping; ++i)
            {
                // For 120 bytes over 1000 ms, piece 25 ends at byte 60 and is due at 500 ms; piece
                // 50 reaches the full size whatever the rounding. Due times count from the start,
                // so delays don't add up.
                const auto upTo = body.size() * (size_t) i / pieces;
                sendAll (*socket, body.data() + sent, upTo - sent);
                sent = upTo;
                const auto due = start + answer.spreadOverMs * (double) i / pieces;
                while (! stopping && juce::Time::getMillisecondCounterHiRes() < due)
                    juce::Thread::sleep (5);
            }
        }
        socket->close();
    }
}
