/*
 * Runs the account client against a test HTTP server that gives canned replies by path and records
 * the requests, so both the results and what was sent can be checked. Signing in yields a refresh
 * token, which is traded for an access token before an authorised call; the tests follow that
 * chain, its failures and calls given up midway. In the last two tests the call runs on its own
 * thread while the server holds its reply, and an atomic flag tells the call to stop.
 */
#include "app/Account.h"

#include "HttpTestServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace varn
{
    namespace
    {
        bool carries (const test::HttpTestServer::Request& request, const juce::String& text)
        {
            // A token counts whether it travels in the JSON body or inside a header value such as
            // "Bearer at-9".
            if (request.body.contains (text))
                return true;
            for (const auto& [name, value] : request.headers)
                if (value.contains (text))
                    return true;
            return false;
        }
    }

    TEST (AccountClient, SignsInRefreshesAndSignsOutSendingTheTokenOnlyWhereItBelongs)
    {
        test::HttpTestServer server;
        const auto root = server.getRoot();
        server.reply ("/login/start", { 200, "{}" });
        server.reply ("/login/verify", { 200, R"({"refreshToken": "rt-secret-123"})" });
        server.reply ("/token/refresh", { 200, R"({"accessToken": "at-9", "account": {"email": "ana@example.com"}})" });
        server.reply ("/logout", { 200, "{}" });
        server.reply ("/varn/usage", { 200, R"({"kept": 3})" });

        // An empty string means success. The address is trimmed before sending, while verify sends
        // the code as typed, spaces included.
        EXPECT_EQ (Account::sendCode (root, "  ana@example.com \n"), "");
        const auto signIn = Account::verify (root, " ana@example.com", " 12 34 ", "studio-pc");
        EXPECT_EQ (signIn.refreshToken, "rt-secret-123");
        EXPECT_EQ (signIn.email, ""); // the reply named no account
        EXPECT_EQ (signIn.error, "");
        const auto access = Account::access (root, signIn.refreshToken);
        EXPECT_EQ (access.accessToken, "at-9");
        EXPECT_EQ (access.email, "ana@example.com");
        EXPECT_FALSE (access.signedOut);

        const auto got = Account::callAuthorised (root, signIn.refreshToken, "varn/usage");
        EXPECT_EQ (got.status, 200);
        EXPECT_EQ ((int) got.body.getProperty ("kept", 0), 3);
        // No reply is set for this path, so the 404 shows that a failed status comes through. The
        // body argument turns the call into a POST.
        const auto posted = Account::callAuthorised (root, signIn.refreshToken, "varn/consent", makeBody ({ { "answer", "no" } }));
        EXPECT_EQ (posted.status, 404);
        Account::signOut (root, signIn.refreshToken);

        const auto start = server.requestsTo ("/login/start").at (0);
        EXPECT_EQ (start.json()["email"].toString(), "ana@example.com");
        EXPECT_EQ (start.header ("content-type"), "application/json");
        EXPECT_EQ (start.header ("authorization"), "");
        const auto verify = server.requestsTo ("/login/verify").at (0);
        EXPECT_EQ (verify.body, R"({"email": "ana@example.com", "code": " 12 34 ", "device": {"kind": "varn", "name": "studio-pc"}})");
        EXPECT_EQ (server.requestsTo ("/varn/usage").at (0).method, "GET");
        EXPECT_EQ (server.requestsTo ("/varn/usage").at (0).header ("authorization"), "Bearer at-9");
        EXPECT_EQ (server.requestsTo ("/varn/consent").at (0).method, "POST");
        EXPECT_EQ (server.requestsTo ("/varn/consent").at (0).body, R"({"answer": "no"})");

        // Compares two truth values: the refresh token must appear in refresh and logout requests
        // and must be absent from the others.
        for (const auto& request : server.getRequests())
            EXPECT_EQ (carries (request, "rt-secret-123"), request.path == "/token/refresh" || request.path == "/logout") << request.path;
        // These are the direct access call and the two authorised ones; signing out needs no
        // refresh.
        EXPECT_EQ (server.requestsTo ("/token/refresh").size(), 3u); // each authorised call refreshes first
        EXPECT_EQ (server.requestsTo ("/logout").at (0).json()["refreshToken"].toString(), "rt-secret-123");
    }

    TEST (AccountClient, FailuresGiveTheServiceErrorOrTheirOwnText)
    {
        test::HttpTestServer server;
        const auto root = server.getRoot();
        const juce::String unreachable = "Varn couldn't reach Mirewold. Check the internet connection and try again.";

        // 401 is an ordinary failure except from the refresh.
        server.reply ("/login/start", { 401, R"({"error": "That address has no account."})" });
        server.reply ("/login/verify", { 401, R"({"error": "That code has expired."})" });
        server.reply ("/token/refresh", { 401, R"({"error": "ended"})" });
        EXPECT_EQ (Account::sendCode (root, "ana@example.com"), "That address has no account.");
        const auto signIn = Account::verify (root, "ana@example.com", "1", "pc");
        EXPECT_EQ (signIn.error, "That code has expired.");
        EXPECT_EQ (signIn.refreshToken, "");
        const auto access = Account::access (root, "rt");
        // A 401 from the refresh ends the sign-in, and the client's own text replaces the
        // service's "ended".
        EXPECT_TRUE (access.signedOut);
        EXPECT_EQ (access.error, "You've been signed out. Sign in again.");
        EXPECT_EQ (access.accessToken, "");

        // An authorised call whose refresh failed sends nothing more.
        const auto before = server.getRequests().size();
        const auto refused = Account::callAuthorised (root, "rt", "varn/usage");
        // Status 0 means the call itself got no answer; the body then carries the message as a
        // plain string.
        EXPECT_EQ (refused.status, 0);
        EXPECT_EQ (refused.body.toString(), "You've been signed out. Sign in again.");
        // The one extra request is the refresh.
        EXPECT_EQ (server.getRequests().size(), before + 1);

        // A body that is no JSON gives an empty error; a 500 from the refresh is no sign-out.
        server.reply ("/token/refresh", { 500, "<html>oops</html>" });
        const auto broken = Account::access (root, "rt");
        EXPECT_FALSE (broken.signedOut);
        EXPECT_EQ (broken.error, "");
        // The empty error is replaced by a general text, so the caller is not left with a blank
        // message.
        EXPECT_EQ (Account::callAuthorised (root, "rt", "varn/usage").body.toString(), "Varn couldn't reach your account.");

        // Nothing goes to an address the program must not use, nor reaches a gone server.
        const auto count = server.getRequests().size();
        EXPECT_EQ (Account::sendCode ("http://accounts.example.com/", "ana@example.com"), unreachable);
        EXPECT_EQ (Account::access ("", "rt").error, unreachable);
        EXPECT_EQ (server.getRequests().size(), count);
        juce::String goneRoot;
        {
            test::HttpTestServer gone;
            // The root is copied while the server lives; leaving the scope destroys the server, so
            // the address no longer answers.
            goneRoot = gone.getRoot();
        }
        EXPECT_EQ (Account::verify (goneRoot, "ana@example.com", "1", "pc").error, unreachable);
    }

    TEST (AccountClient, ARequestEndsAsSoonAsItsCallerStopsWantingIt)
    {
        test::HttpTestServer server;
        server.reply ("/varn/usage", { 200, "{}" });
        server.hold(); // the service takes its time
        std::atomic<bool> wanted { true }, returned { false };
        // The starting values differ from the expected result, so a status of 0 at the end proves
        // that post returned it.
        AccountReply reply { "unset", -1 };
        std::thread caller ([&]
        {
            reply = post (server.getRoot(), "varn/usage", makeBody ({}), "at", [&] { return wanted.load(); });
            returned = true;
        });
        // Waits until the request has arrived, so that the stop hits a call already in progress.
        ASSERT_TRUE (server.waitForRequests (1));
        juce::Thread::sleep (100);
        EXPECT_FALSE (returned.load());
        const auto stopped = juce::Time::getMillisecondCounter();
        wanted = false;
        EXPECT_TRUE (test::runMessagesUntil ([&] { return returned.load(); }, 5000));
        // The unsigned difference stays right if the counter wraps. The 5000 ms above only keeps
        // the wait from going on without end.
        EXPECT_LT (juce::Time::getMillisecondCounter() - stopped, 2000u);
        // Joined before the reply is read, as that is not atomic, and before the server is
        // released, so the call must end without an answer.
        caller.join();
        server.release();
        EXPECT_EQ (reply.status, 0);
    }

    TEST (AccountClient, AnAnswerToACallerThatGaveUpDoesNotEndTheProcess)
    {
        {
            test::HttpTestServer server;
            // Large enough that writing it outlasts the hung-up connection's reset.
            server.reply ("/varn/usage", { 200, juce::String::repeatedString ("x", 4 << 20) });
            server.hold();
            std::atomic<bool> wanted { true };
            std::thread caller ([&] { post (server.getRoot(), "varn/usage", makeBody ({}), "at", [&] { return wanted.load(); }); });
            ASSERT_TRUE (server.waitForRequests (1));
            wanted = false;
            // The client must have given up before release lets the server write, so that the
            // write meets a closed connection.
            caller.join();
            server.release();
        }   // the server answers the closed connection before it goes
        // On POSIX systems writing to a closed socket raises SIGPIPE, which by default ends the
        // process, so getting here is the result being tested.
        SUCCEED();
    }
}
