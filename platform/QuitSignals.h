#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace varn
{
    /** SIGTERM (a desktop logging out, a system going down), SIGHUP (the terminal gone) and
        SIGINT (Ctrl+C) as a request to quit, not an end. The handler itself only writes the
        signal's number into a pipe, which is all a signal handler may safely do; a thread of
        its own ("Quit signals") reads the pipe and calls the receiver on that thread, and the
        caller moves the work to the message thread. One object at a time; while it lives it
        owns the three signals, and when it goes their earlier handling comes back. */
    class QuitSignals
    {
    public:
        using Receiver = std::function<void (int signalNumber)>;

        explicit QuitSignals (Receiver receiver);
        ~QuitSignals();

        /** "SIGTERM", "SIGHUP", "SIGINT". */
        static juce::String nameOf (int signalNumber);

    private:
        class Reader;
        std::unique_ptr<Reader> reader;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuitSignals)
    };
}
