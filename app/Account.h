#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <initializer_list>
#include <utility>

namespace varn
{
    /** What the account service answered: the parsed JSON body (void when nothing could be
        read) and the HTTP status (0 when no connection was made). */
    struct AccountReply
    {
        juce::var body;
        int status = 0;

        bool isSuccess() const noexcept { return status >= 200 && status <= 299; }
        /** The body's "error" member as text (empty when none). */
        juce::String getError() const;
    };

    /** Asked between chunks of a request; false ends it (a job asked to exit). */
    using KeepGoing = std::function<bool()>;

    /** A new JSON object with one text member per pair, in order. */
    juce::var makeBody (std::initializer_list<std::pair<juce::String, juce::String>> members);

    /** One POST of `body` as one line of JSON to `path` below `root`, with the bearer token
        when it is not empty; 20 s to connect. Blocks: worker threads only. A root that is not
        "https://" (or "http://" to this computer) is not asked: status 0. */
    AccountReply post (const juce::String& root, const juce::String& path, const juce::var& body,
                       const juce::String& token, const KeepGoing& keepGoing = {});

    /** The client of the maker's account service: sign-in by an e-mailed code, access tokens
        from the refresh token, sign-out. Every request blocks and runs on a worker; the
        refresh token travels only to "token/refresh" and "logout" and is never logged. */
    class Account
    {
    public:
        struct SignIn
        {
            juce::String refreshToken, email, error;
        };

        struct Access
        {
            juce::String accessToken, email, error;
            /** The service refused the refresh token (401). */
            bool signedOut = false;
        };

        /** Asks the service to e-mail a code; empty when sent, else the text to show. */
        static juce::String sendCode (const juce::String& root, const juce::String& email);
        static SignIn verify (const juce::String& root, const juce::String& email, const juce::String& code,
                              const juce::String& deviceName);
        static Access access (const juce::String& root, const juce::String& refreshToken, const KeepGoing& keepGoing = {});
        /** Tells the service to end the refresh token; the answer is ignored. */
        static void signOut (const juce::String& root, const juce::String& refreshToken);

        /** One authorised request for the account: an access token first, then `path` as a
            POST of `body` (a GET when `body` is void) with the bearer token; 15 s to connect.
            When no access token came back, nothing more is sent: status 0 and the access
            error (or "Varn couldn't reach your account.") as the body's text. */
        static AccountReply callAuthorised (const juce::String& root, const juce::String& refreshToken,
                                            const juce::String& path, const juce::var& body = {},
                                            const KeepGoing& keepGoing = {});

        /** 32 lower-case hexadecimal digits that name this computer to the account service,
            the same on every run; derived from the system's device identifier, which it does
            not reveal. */
        static juce::String getMachineId();

        static constexpr const char* signInKey = "accountSignIn";
    };
}
