#pragma once

#include "app/Account.h"
#include "app/AppContext.h"

#include <functional>
#include <optional>

namespace varn
{
    /** Measures how long the program is open and in use, counts invoked commands, saves the
        usage statistics every five minutes, closes their weekly periods and starts sending
        what waits for the account. A 15 s timer (the first tick after 3 s), which also counts
        a pointer moved since the last tick as activity, and a listener of the command manager
        (no global mouse listener: the desktop would ask for the pointer ten times a second).
        Message thread; requests to the account service run on its one-thread pool. */
    class AppContext::UsageClock final : public juce::Timer,
                                         public juce::ApplicationCommandManagerListener
    {
    public:
        static constexpr int firstTickMs = 3000;
        static constexpr int tickMs = 15000;
        static constexpr double activityWindowMs = 120000.0;
        static constexpr int ticksPerSave = 20;

        explicit UsageClock (AppContext& context);
        ~UsageClock() override;

        void timerCallback() override;
        void applicationCommandInvoked (const juce::ApplicationCommandTarget::InvocationInfo& info) override;
        void applicationCommandListChanged() override {}

        /** Starts sending the waiting consent answers when there are any and a sign-in. */
        void sendConsentAnswers();

        /** Runs the request on the clock's thread, behind any other; `keepGoing` turns false
            when the clock goes, ending a request still under way. */
        void runRequest (std::function<void (const KeepGoing& keepGoing)> request);

        /** The authorised request of the usage services below the setting "accountServiceUrl"
            (worker threads: the root is read on the message thread and passed in). */
        static AccountReply callAccount (const juce::String& root, const juce::String& refreshToken, const juce::String& path,
                                         const juce::var& body = {}, const KeepGoing& keepGoing = {});

        int getTicks() const noexcept                               { return ticks; }
        bool hasStarted() const noexcept                            { return started; }

        //==============================================================================
        // The clocks and the foreground test the ticks read; tests replace them.
        std::function<double()> millisecondCounter { [] { return juce::Time::getMillisecondCounterHiRes(); } };
        std::function<juce::Time()> wallClock { [] { return juce::Time::getCurrentTime(); } };
        std::function<bool()> isForeground { [] { return juce::Process::isForegroundProcess(); } };
        std::function<juce::Point<int>()> pointer { [] { return juce::Desktop::getMousePosition(); } };

    private:
        void noteActivity()                                         { lastActivityMs = millisecondCounter(); }
        bool isBusy() const;
        void uploadPending();

        AppContext& context;
        double lastActivityMs = 0;
        std::optional<juce::Point<int>> lastPointer;
        int ticks = 0;
        bool started = false;
        juce::ThreadPool pool { 1 };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UsageClock)
    };
}
