// SIGTERM, SIGHUP and SIGINT reach the program as a request to quit, read off the signal's own
// context; when the object goes, what handled them before comes back.
#include "platform/QuitSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <vector>

namespace varn
{
    namespace
    {
        // Written inside a signal handler, where little is allowed; storing to a lock-free atomic
        // is.
        std::atomic<int> earlierHandlerSaw { 0 };
        void earlierHandler (int signalNumber) { earlierHandlerSaw = signalNumber; }
    }

    TEST (QuitSignals, EachSignalReachesTheReceiverOnItsThreadAndTheEarlierHandlingComesBack)
    {
        // These handlers must be in place before QuitSignals is made, as they are the earlier
        // handling it has to put back.
        for (const auto signalNumber : { SIGTERM, SIGHUP, SIGINT })
            std::signal (signalNumber, earlierHandler);

        std::mutex lock;
        std::vector<int> heard;
        juce::StringArray threads;
        {
            QuitSignals signals ([&] (int signalNumber)
            {
                const std::lock_guard<std::mutex> l (lock);
                heard.push_back (signalNumber);
                // JUCE knows only the threads it started, so any other thread gives null here.
                auto* thread = juce::Thread::getCurrentThread();
                threads.add (thread != nullptr ? thread->getThreadName() : juce::String ("(none)"));
            });
            for (const auto signalNumber : { SIGTERM, SIGHUP, SIGINT })
            {
                ASSERT_EQ (std::raise (signalNumber), 0);
                // The receiver may not have run yet when raise() returns, so each signal is
                // awaited for about 5 seconds at least before the next, which keeps the order
                // fixed. A signal that never comes is caught by the comparison of heard below.
                for (int waited = 0; waited < 5000; waited += 5)
                {
                    {
                        const std::lock_guard<std::mutex> l (lock);
                        if (! heard.empty() && heard.back() == signalNumber)
                            break;
                    }
                    juce::Thread::sleep (5);
                }
            }
            EXPECT_EQ (earlierHandlerSaw.load(), 0) << "the program ended or handled it the old way";
        }

        EXPECT_EQ (heard, (std::vector<int> { SIGTERM, SIGHUP, SIGINT }));
        EXPECT_EQ (threads, juce::StringArray ({ "Quit signals", "Quit signals", "Quit signals" }));
        EXPECT_EQ (QuitSignals::nameOf (SIGTERM), "SIGTERM");

        ASSERT_EQ (std::raise (SIGHUP), 0);
        EXPECT_EQ (earlierHandlerSaw.load(), SIGHUP);
        // Puts the defaults back so that earlierHandler does not stay installed for later tests in
        // this process.
        for (const auto signalNumber : { SIGTERM, SIGHUP, SIGINT })
            std::signal (signalNumber, SIG_DFL);
    }
}
