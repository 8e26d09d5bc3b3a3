// The one way out to the network: which addresses a request may go to, that a request with a
// key follows no redirect, that a download's redirects are checked hop by hop, and that a
// reply's size is capped. Servers of the test's own on 127.0.0.1 and 127.0.0.2 (another host).
#include "document/Diagnostics.h"
#include "document/ServiceUrl.h"

#include "HttpTestServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        /** Whether any request the server saw carries the text in a header or its body. */
        bool anyCarries (const test::HttpTestServer& server, const juce::String& text)
        {
            // Looks at bodies and header values only; a text in the path or in a header's name is
            // not found.
            for (const auto& request : server.getRequests())
            {
                if (request.body.contains (text))
                    return true;
                for (const auto& [name, value] : request.headers)
                    if (value.contains (text))
                        return true;
            }
            return false;
        }
    }

    TEST (ServiceUrl, AllowsOnlySecureAddressesOrThisComputerWrittenPlainly)
    {
        // Text before an @ in the host part is user information, so the real host is what follows
        // it; such addresses are refused even with https. An @ in the query is harmless to the
        // host and allowed. Plain http passes only for the two usual spellings of this computer,
        // and the second loopback address counts as another host.
        const std::pair<const char*, bool> cases[] = {
            { "http://127.0.0.1:80@example.com/", false }, { "http://localhost@x/", false },
            { "http://127.0.0.1.example.com/", false },    { "http://127.0.0.1%2eexample.com/", false },
            { "http://127.0.0.1\\@example.com/", false },  { "https://user@example.com/", false },
            { "https://models.example.org/a", true },      { "http://127.0.0.1:8080/x?y=@z", true },
            { "ftp://127.0.0.1/", false },                 { "file:///etc/passwd", false },
            { "http://127.0.0.2/", false },                { "http://localhost:9/models", true },
        };
        for (const auto& [url, allowed] : cases)
            EXPECT_EQ (ServiceUrl::isAllowed (url), allowed) << url;

        // A leading slash replaces path and query, a bare name replaces the last path segment, and
        // a double slash keeps only the scheme.
        EXPECT_EQ (ServiceUrl::resolve ("http://127.0.0.1:5/a/b?c", "/d"), "http://127.0.0.1:5/d");
        EXPECT_EQ (ServiceUrl::resolve ("http://127.0.0.1:5/a/b?c", "e"), "http://127.0.0.1:5/a/e");
        EXPECT_EQ (ServiceUrl::resolve ("https://a.example/x", "//b.example/y"), "https://b.example/y");
        // resolve only builds the address: this result is one that isAllowed refuses, so a
        // redirect's target has to be checked after it is resolved.
        EXPECT_EQ (ServiceUrl::resolve ("https://a.example/x", "http://127.0.0.2:9/"), "http://127.0.0.2:9/");
    }

    TEST (ServiceUrl, ARequestWithAKeyFollowsNoRedirectAndADownloadOnlyAllowedOnes)
    {
        // This server comes first because the redirects set up below need its root address. It
        // should end the test without having seen a single request.
        test::HttpTestServer other ("127.0.0.2");
        other.reply ("/", { 200, R"({"stolen": true})" });
        test::HttpTestServer server;
        server.reply ("/v1/messages", { 302, "{}", 0, true, { "Location: " + other.getRoot() } });
        server.reply ("/v1/report", { 302, "{}", 0, true, { "Location: " + other.getRoot() } });
        server.reply ("/model", { 302, "", 0, true, { "Location: " + other.getRoot() } });
        server.reply ("/moved", { 302, "", 0, true, { "Location: /here" } });
        server.reply ("/here", { 200, "arrived" });

        // The redirect comes back as the plain result, status 302 with the server's own "{}", so
        // "stolen" is absent and its default false is returned.
        const auto posted = ServiceUrl::fetchJson (juce::URL (server.getRoot() + "v1/messages").withPOSTData ("{}"), true,
                                                   "x-api-key: sk-secret-1\r\nAuthorization: Bearer tok-secret-2", 5000, {});
        EXPECT_EQ (posted.status, 302);
        EXPECT_FALSE (posted.body.getProperty ("stolen", false));

        Diagnostics::Report report;
        report.kind = "crash";
        report.files["info.txt"] = "Varn";
        // send reports failure through a text that isn't empty, and a redirect has to count as
        // failure, as the report was not taken in.
        EXPECT_NE (Diagnostics::send (report, server.getRoot() + "v1/report", "rk-secret-3"), "");

        // With the last argument true, redirects are followed one at a time. This one leads to a
        // host that isn't allowed, so there is no stream and the status is 0, not the 302 of the
        // hop before.
        auto refused = ServiceUrl::open (juce::URL (server.getRoot() + "model"), false, {}, 5000, true);
        EXPECT_EQ (refused.stream, nullptr);
        EXPECT_EQ (refused.status, 0);
        EXPECT_TRUE (refused.refused);
        // The relative target resolves to the same server, which is allowed, so the second hop is
        // made.
        auto followed = ServiceUrl::open (juce::URL (server.getRoot() + "moved"), false, {}, 5000, true);
        ASSERT_NE (followed.stream, nullptr);
        EXPECT_EQ (followed.status, 200);
        EXPECT_EQ (followed.stream->readEntireStreamAsString(), "arrived");

        // The message is evaluated only when the check fails, so at (0) is not reached while the
        // list is empty.
        EXPECT_TRUE (other.getRequests().empty()) << other.getRequests().at (0).path;
        // The three keys sent above all contain "secret", so one search covers them.
        EXPECT_FALSE (anyCarries (other, "secret"));
        // Shows that anyCarries does find a key in a header, without which the check above would
        // prove little.
        EXPECT_TRUE (anyCarries (server, "sk-secret-1")) << "the key went where it belongs";
    }

    TEST (ServiceUrl, AReplyPastTheCapIsRefusedNotRead)
    {
        test::HttpTestServer server;
        // The whole reply is 12,000,012 bytes and valid JSON, so only its size can be the reason
        // to turn it down.
        const auto big = "{\"text\": \"" + juce::String::repeatedString ("x", 12 * 1000 * 1000) + "\"}";
        server.reply ("/big", { 200, big });
        server.reply ("/small", { 200, R"({"ok": 1})" });
        const auto refused = ServiceUrl::fetchJson (juce::URL (server.getRoot() + "big"), false, {}, 5000, {});
        // The status stays 200 for a reply that is too long. A caller has to look at tooLong,
        // since the status alone suggests success and the body is void.
        EXPECT_EQ (refused.status, 200);
        EXPECT_TRUE (refused.tooLong);
        EXPECT_TRUE (refused.body.isVoid());
        const auto read = ServiceUrl::fetchJson (juce::URL (server.getRoot() + "small"), false, {}, 5000, {});
        EXPECT_FALSE (read.tooLong);
        EXPECT_EQ ((int) read.body.getProperty ("ok", 0), 1);
    }
}
