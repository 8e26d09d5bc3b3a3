// The account service's requests: sign-in, access tokens, sign-out and authorised calls.
#include "app/Account.h"

#include "document/Localization.h"
#include "document/ServiceUrl.h"

namespace varn
{
    namespace
    {
        // Status 0 is turned into this text wherever a sign-in call fails without an HTTP answer.
        juce::String unreachable()
        {
            return tr ("Varn couldn't reach Mirewold. Check the internet connection and try again.");
        }

        juce::String emailOf (const juce::var& body)
        {
            return body.getProperty ("account", {}).getProperty ("email", {}).toString();
        }

        AccountReply request (const juce::String& root, const juce::String& path, const juce::var* body,
                              const juce::String& token, int timeoutMs, const KeepGoing& keepGoing)
        {
            // A root that isn't allowed gives the default reply, so callers see status 0, just as
            // when the connection fails.
            if (! ServiceUrl::isAllowed (root))
                return {};
            juce::URL url (ServiceUrl::join (root, path));
            // A null `body` leaves the URL without POST data and makes the fetch below a GET.
            if (body != nullptr)
                url = url.withPOSTData (juce::JSON::toString (*body, true, 15));
            juce::String headers = "Content-Type: application/json";
            // A line break inside the token would end this header line and start another, so CR
            // and LF are taken out first.
            if (token.isNotEmpty())
                headers << "\r\nAuthorization: Bearer " << token.removeCharacters ("\r\n");
            const auto answer = ServiceUrl::fetchJson (url, body != nullptr, headers, timeoutMs, keepGoing);
            AccountReply reply;
            reply.status = answer.status;
            reply.body = answer.body;
            // `keepGoing` is asked once more after the fetch: a job told to stop gets the empty
            // reply even if a full answer arrived.
            if (reply.status == 0 || (keepGoing && ! keepGoing()))
                return {};
            return reply;
        }
    }

    juce::String AccountReply::getError() const
    {
        return body.getProperty ("error", {}).toString();
    }

    juce::var makeBody (std::initializer_list<std::pair<juce::String, juce::String>> members)
    {
        // The var holds a counted reference to the object, so the raw pointer stays usable for as
        // long as `body` lives.
        auto* object = new juce::DynamicObject();
        juce::var body (object);
        for (const auto& [name, text] : members)
            object->setProperty (name, text);
        return body;
    }

    AccountReply post (const juce::String& root, const juce::String& path, const juce::var& body,
                       const juce::String& token, const KeepGoing& keepGoing)
    {
        return request (root, path, &body, token, 20000, keepGoing);
    }

    juce::String Account::sendCode (const juce::String& root, const juce::String& email)
    {
        const auto reply = post (root, "login/start", makeBody ({ { "email", email.trim() } }), {});
        if (reply.status == 0)
            return unreachable();
        return reply.isSuccess() ? juce::String() : reply.getError();
    }

    Account::SignIn Account::verify (const juce::String& root, const juce::String& email, const juce::String& code,
                                     const juce::String& deviceName)
    {
        auto body = makeBody ({ { "email", email.trim() }, { "code", code } });
        // makeBody only takes text members, so the nested device object is added to the finished
        // body afterwards.
        body.getDynamicObject()->setProperty ("device", makeBody ({ { "kind", "varn" }, { "name", deviceName } }));
        const auto reply = post (root, "login/verify", body, {});
        if (reply.status == 0)
            return { {}, {}, unreachable() };
        if (! reply.isSuccess())
            return { {}, {}, reply.getError() };
        return { reply.body.getProperty ("refreshToken", {}).toString(), emailOf (reply.body), {} };
    }

    Account::Access Account::access (const juce::String& root, const juce::String& refreshToken, const KeepGoing& keepGoing)
    {
        const auto reply = post (root, "token/refresh", makeBody ({ { "refreshToken", refreshToken } }), {}, keepGoing);
        Access result;
        // 401 is the one status that sets `signedOut`. A lost connection or another refusal only
        // fills `error`, so a caller can keep the refresh token in those cases.
        if (reply.status == 401)
        {
            result.error = tr ("You've been signed out. Sign in again.");
            result.signedOut = true;
        }
        else if (reply.status == 0)
        {
            result.error = unreachable();
        }
        else if (reply.isSuccess())
        {
            result.accessToken = reply.body.getProperty ("accessToken", {}).toString();
            result.email = emailOf (reply.body);
        }
        else
        {
            result.error = reply.getError();
        }
        return result;
    }

    void Account::signOut (const juce::String& root, const juce::String& refreshToken)
    {
        // The reply is dropped, so a sign-out without a connection looks the same to the caller as
        // one that worked.
        post (root, "logout", makeBody ({ { "refreshToken", refreshToken } }), {});
    }

    AccountReply Account::callAuthorised (const juce::String& root, const juce::String& refreshToken, const juce::String& path,
                                          const juce::var& body, const KeepGoing& keepGoing)
    {
        // Two requests run one after the other, and `keepGoing` can end either. The refresh token
        // goes only into the first; the second carries the access token it returned.
        const auto granted = access (root, refreshToken, keepGoing);
        // A successful answer without an "accessToken" leaves both texts empty, which is when the
        // general message is used. The body is then plain text rather than an object, and callers
        // test `isString()` to tell the two apart.
        if (granted.accessToken.isEmpty())
            return { granted.error.isNotEmpty() ? granted.error : tr ("Varn couldn't reach your account."), 0 };
        // The pointer refers to the caller's `body`, which outlives this blocking call; void
        // becomes null and so a GET.
        return request (root, path, body.isVoid() ? nullptr : &body, granted.accessToken, 15000, keepGoing);
    }
}
