#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varn::test
{
    /** A small HTTP server of a test's own on 127.0.0.1 (an ephemeral port): it records every
        request and answers each path with the reply set for it (404 otherwise). Each
        connection gets one answer and is closed. */
    class HttpTestServer
    {
    public:
        struct Request
        {
            juce::String method, path;
            /** Header names in lower case. */
            std::map<juce::String, juce::String> headers;
            juce::String body;

            juce::String header (const juce::String& name) const;
            /** The body parsed as JSON. */
            juce::var json() const { return juce::JSON::parse (body); }
        };

        struct Reply
        {
            int status = 200;
            juce::String body;
            /** Above 0 the body goes out in small pieces spread over this long, as a slow line. */
            int spreadOverMs = 0;
            /** False: no Content-Length, the end of the body is the end of the connection. */
            bool withLength = true;
            /** More header lines ("Location: http://127.0.0.2:9/"), each without its CRLF. */
            juce::StringArray headers = {};
            /** When not empty, the body's bytes in place of body's text (a model file). */
            std::string bytes = {};
        };

        /** Listens on address, 127.0.0.1 unless told (127.0.0.2 stands for another host). */
        explicit HttpTestServer (const juce::String& address = "127.0.0.1");
        ~HttpTestServer();

        /** "http://<address>:<port>/". */
        juce::String getRoot() const;
        /** Answers requests of the path ("/login/start"; the query is not part of it). */
        void reply (const juce::String& path, Reply answer);
        /** Answers the path's requests in turn with these replies, the last one from then on. */
        void replies (const juce::String& path, std::vector<Reply> answers);
        /** While held, requests wait unanswered until `release` (or the server goes). */
        void hold();
        /** Like hold, for the requests from the count-th on (0 is the first): those before it are answered. */
        void holdFrom (size_t count);
        void release();

        std::vector<Request> getRequests() const;
        /** The requests of one path, in order. */
        std::vector<Request> requestsTo (const juce::String& path) const;
        /** Waits until this many requests have come in; false on time-out. */
        bool waitForRequests (size_t count, int timeoutMs = 10000) const;

    private:
        void run();
        void serve (std::unique_ptr<juce::StreamingSocket> socket);

        juce::StreamingSocket listener;
        std::thread acceptor;
        std::vector<std::thread> connections;
        std::atomic<bool> stopping { false };
        mutable std::mutex lock;
        std::map<juce::String, std::vector<Reply>> answersByPath;
        std::vector<Request> requests;
        juce::WaitableEvent released { true };
        std::atomic<size_t> waitFrom { 0 };
        juce::String host;
        int port = 0;
    };
}
