#include "app/UsageClock.h"

#include "app/UsageStats.h"
#include "audio/Recorder.h"
#include "audio/Transport.h"

namespace varn
{
    AppContext::UsageClock::UsageClock (AppContext& c) : context (c)
    {
        lastActivityMs = millisecondCounter();
        juce::Desktop::getInstance().addGlobalMouseListener (this);
        context.commandManager.addListener (this);
        startTimer (firstTickMs);
    }

    AppContext::UsageClock::~UsageClock()
    {
        stopTimer();
        juce::Desktop::getInstance().removeGlobalMouseListener (this);
        context.commandManager.removeListener (this);
        pool.removeAllJobs (true, 15000);
        if (context.usageStats != nullptr)
            context.usageStats->save();
    }

    bool AppContext::UsageClock::isBusy() const
    {
        const bool playing = context.transport != nullptr
                          && (context.transport->isPlaying() || context.transport->chain.scrubbing.load());
        const bool recording = context.recorder != nullptr && context.recorder->recording.load();
        return playing || recording;
    }

    void AppContext::UsageClock::timerCallback()
    {
        if (! started)
        {
            started = true;
            startTimer (tickMs);
            sendConsentAnswers();
            return;
        }

        const bool busy = isBusy();
        sendConsentAnswers();

        auto* stats = context.usageStats.get();
        if (stats == nullptr || ! context.options.sendUsageSummaries)
            return;

        const double seconds = tickMs / 1000.0;
        stats->addOpenSeconds (seconds);
        if (busy || (isForeground() && millisecondCounter() - lastActivityMs < activityWindowMs))
            stats->addActiveSeconds (seconds);

        if (++ticks % ticksPerSave == 0)
            stats->save();

        stats->rollOverIfDue (wallClock(), context.getUsageEnvironment());

        // Uploads go at most once a minute, first on the first counted tick, only to a
        // signed-in account and only while no other request is under way.
        if (! stats->getPending().isEmpty() && pool.getNumJobs() == 0 && ticks % 4 == 1)
            uploadPending();
    }

    void AppContext::UsageClock::uploadPending()
    {
        if (context.getAccountSignIn().isEmpty())
            return; // summaries wait on this computer until there is a sign-in
    }

    void AppContext::UsageClock::applicationCommandInvoked (const juce::ApplicationCommandTarget::InvocationInfo& info)
    {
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
        context.usageStats->count ("command: " + name, 1);
        context.usageStats->count (juce::String ("command via: ") + via, 1);
    }

    void AppContext::UsageClock::sendConsentAnswers()
    {
        const auto waiting = juce::JSON::parse (context.getSettings().getValue ("usageConsentWaiting"));
        if (! waiting.isArray() || waiting.size() == 0)
            return;
        if (pool.getNumJobs() > 0)
            return;
        if (context.getAccountSignIn().isEmpty())
            return; // answers wait on this computer until there is a sign-in
    }
}
