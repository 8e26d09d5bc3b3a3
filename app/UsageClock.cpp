/*
 * Turns a repeating timer and the command manager's callbacks into usage figures, and sends what
 * waits to the account service. Ticks and commands feed context.usageStats on the message thread;
 * a tick also closes a due period and may queue a request. Requests run as jobs on a one-thread
 * pool, so settings and the sign-in are read before a job is queued and captured by it. Results
 * come back through the statistics object's own lock, or through a message-thread callback that
 * first checks that the context is still alive.
 */
#include "app/UsageClock.h"

#include "app/UsageStats.h"
#include "audio/Recorder.h"
#include "audio/Transport.h"
#include "document/Diagnostics.h"
#include "document/JsonParser.h"
#include "document/ThreadStopping.h"

namespace varn
{
    AppContext::UsageClock::UsageClock (AppContext& c) : context (c)
    {
        // The activity window opens at construction: without any input, the first two minutes in
        // the foreground can count as active.
        lastActivityMs = millisecondCounter();
        context.commandManager.addListener (this);
        startTimer (firstTickMs);
    }

    AppContext::UsageClock::~UsageClock()
    {
        // The timer and the listener go first, so neither can queue another job while the pool is
        // being stopped. The save comes last, so summaries taken off the list by a finishing
        // upload are gone from the file too.
        stopTimer();
        context.commandManager.removeListener (this);
        stopPoolWithoutKilling (pool, "Usage summary", 15000);
        if (context.usageStats != nullptr)
            context.usageStats->save();
    }

    bool AppContext::UsageClock::isBusy() const
    {
        // Scrubbing counts as playing; a transport or recorder that doesn't exist counts as idle.
        const bool playing = context.transport != nullptr
                          && (context.transport->isPlaying() || context.transport->isScrubbing());
        const bool recording = context.recorder != nullptr && context.recorder->recording.load();
        return playing || recording;
    }

    void AppContext::UsageClock::timerCallback()
    {
        // The first tick comes after 3 s, so it adds no time: counting it would credit a full 15
        // s. It only switches to the regular interval and tries the consent answers.
        if (! started)
        {
            started = true;
            startTimer (tickMs);
            sendConsentAnswers();
            return;
        }

        const bool busy = isBusy();
        sendConsentAnswers();
        if (const auto now = pointer(); lastPointer != now)
        {
            // An empty lastPointer differs from every position, so the first reading is stored
            // without counting as a movement.
            if (lastPointer)
                noteActivity();
            lastPointer = now;
        }

        // Consent answers and pointer movement are dealt with above even when summaries are turned
        // off; from here on nothing is counted, and ticks stands still.
        auto* stats = context.usageStats.get();
        if (stats == nullptr || ! context.options.sendUsageSummaries)
            return;

        // Each counted tick adds the nominal 15000 / 1000.0 = 15 s, not the time measured, so a
        // late tick still adds 15 s.
        const double seconds = tickMs / 1000.0;
        stats->addOpenSeconds (seconds);
        // Playing or recording is active use even in the background and without input. Otherwise
        // the program must be in front with activity less than 120 s ago; at exactly 120 s the
        // tick adds open time only.
        if (busy || (isForeground() && millisecondCounter() - lastActivityMs < activityWindowMs))
            stats->addActiveSeconds (seconds);

        // The increment here also drives the upload test below: ticks 20 and 40 save, ticks 1, 5
        // and 9 may upload.
        if (++ticks % ticksPerSave == 0)
            stats->save();

        // Runs before the upload test, so a summary made on this tick can be sent on the same
        // tick.
        stats->rollOverIfDue (wallClock(), context.getUsageEnvironment());

        // Uploads go at most once a minute, first on the first counted tick, only to a
        // signed-in account and only while no other request is under way.
        if (! stats->getPending().isEmpty() && pool.getNumJobs() == 0 && ticks % 4 == 1)
            uploadPending();
    }

    namespace
    {
        class RequestJob final : public juce::ThreadPoolJob
        {
        public:
            explicit RequestJob (std::function<void (const KeepGoing&)> r) : juce::ThreadPoolJob ("Usage summary"), request (std::move (r)) {}

            JobStatus runJob() override
            {
                // The pool's request to stop reaches the running call through this function, which
                // then returns false.
                request ([this] { return ! shouldExit(); });
                // Reported for a failed request as well: trying again is left to a later tick, not
                // to the pool.
                return jobHasFinished;
            }

        private:
            std::function<void (const KeepGoing&)> request;
        };

        juce::String replyText (const AccountReply& reply)
        {
            return reply.body.isString() ? reply.body.toString() : reply.getError();
        }
    }

    void AppContext::UsageClock::runRequest (std::function<void (const KeepGoing&)> request)
    {
        // `true` hands the job to the pool, which deletes it when it has finished.
        pool.addJob (new RequestJob (std::move (request)), true);
    }

    AccountReply AppContext::UsageClock::callAccount (const juce::String& root, const juce::String& refreshToken, const juce::String& path,
                                                      const juce::var& body, const KeepGoing& keepGoing)
    {
        return Account::callAuthorised (root, refreshToken, path, body, keepGoing);
    }

    void AppContext::UsageClock::uploadPending()
    {
        const auto token = context.getAccountSignIn();
        if (token.isEmpty())
            return; // summaries wait on this computer until there is a sign-in
        auto* object = new juce::DynamicObject();
        // The var owns the object by reference count, so it needs no delete.
        juce::var body (object);
        object->setProperty ("machine", context.machineId);
        const auto pending = context.usageStats->getPending();
        object->setProperty ("summaries", juce::var (pending));
        const auto root = context.getSettings().getValue ("accountServiceUrl");
        auto* stats = context.usageStats.get();
        // Taken from the same copy that is sent, so the number later passed to sent() matches the
        // request even if another period closes meanwhile.
        const int count = pending.size();
        runRequest ([root, token, body, stats, count] (const KeepGoing& keepGoing)
        {
            const auto reply = callAccount (root, token, "varn/usage", body, keepGoing);
            if (! reply.isSuccess())
                return; // kept for a later tick
            stats->sent (count);
            Diagnostics::log ("Sent " + juce::String (count) + " weekly usage " + (count == 1 ? "summary." : "summaries."));
        });
    }

    void AppContext::UsageClock::applicationCommandInvoked (const juce::ApplicationCommandTarget::InvocationInfo& info)
    {
        // Comes before the tests below, so a command that isn't counted still marks the user as
        // active.
        noteActivity();

        const auto* command = context.commandManager.getCommandForID (info.commandID);
        if (command == nullptr)
            return;
        const auto name = command->description.isNotEmpty() ? command->description : command->shortName;
        if (name.isEmpty() || context.usageStats == nullptr || ! context.options.sendUsageSummaries)
            return;

        using Method = juce::ApplicationCommandTarget::InvocationInfo;
        const char* via = info.invocationMethod == Method::fromKeyPress ? "key"
                        : info.invocationMethod == Method::fromMenu     ? "menu"
                        : info.invocationMethod == Method::fromButton   ? "button"
                                                                        : "other";
        // Two separate tallies: a command described as "Open" and chosen from a menu adds one to
        // "command: Open" and one to "command via: menu".
        context.usageStats->count ("command: " + name, 1);
        context.usageStats->count (juce::String ("command via: ") + via, 1);
    }

    void AppContext::UsageClock::sendConsentAnswers()
    {
        const auto waiting = JsonParser::parse (context.getSettings().getValue ("usageConsentWaiting"));
        if (! waiting.isArray() || waiting.size() == 0)
            return;
        // The job under way may be sending these same answers, so a second one isn't queued beside
        // it.
        if (pool.getNumJobs() > 0)
            return;
        const auto token = context.getAccountSignIn();
        if (token.isEmpty())
            return; // answers wait on this computer until there is a sign-in
        const auto root = context.getSettings().getValue ("accountServiceUrl");
        const auto machine = context.machineId;
        // The callback below can run after this clock has gone, so it is given the context and its
        // liveness token instead of `this`.
        auto* ownContext = &context;
        auto alive = context.liveness.token;
        runRequest ([root, token, machine, waiting, ownContext, alive] (const KeepGoing& keepGoing)
        {
            for (int i = 0; i < waiting.size(); ++i)
            {
                // A deep copy, so the machine is added to what is sent and not to the object
                // `waiting` shares.
                auto answer = waiting[i].clone();
                if (auto* object = answer.getDynamicObject())
                    object->setProperty ("machine", machine);
                const auto reply = callAccount (root, token, "varn/consent", answer, keepGoing);
                if (! reply.isSuccess())
                {
                    // The next tick starts again with the first answer.
                    Diagnostics::log ("Usage summaries: the answer wasn't sent (" + juce::String (reply.status) + ": " + replyText (reply) + ")");
                    return;
                }
            }
            const int sent = waiting.size();
            // The settings belong to the message thread, so the sent answers are removed there.
            juce::MessageManager::callAsync ([ownContext, alive, sent]
            {
                if (! alive->load())
                    return;
                auto& settings = ownContext->getSettings();
                // Read again because answers may have been added during the requests. Only the
                // first `sent` go: with 2 sent and 3 now stored, the one at index 2 stays. The
                // clamp covers a list that has become shorter.
                auto now = JsonParser::parse (settings.getValue ("usageConsentWaiting"));
                juce::Array<juce::var> rest;
                if (auto* array = now.getArray())
                    for (int i = juce::jmin (juce::jmax (sent, 0), array->size()); i < array->size(); ++i)
                        rest.add (array->getReference (i));
                // With nothing left this stores an empty array, which sendConsentAnswers takes as
                // nothing waiting.
                settings.setValue ("usageConsentWaiting", juce::JSON::toString (juce::var (rest), true, 15));
                Diagnostics::log ("Usage summaries: the answer was sent to the account.");
            });
        });
    }
}
