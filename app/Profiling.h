#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace varn
{
    /** An opt-in watchdog of the message thread: with VARN_PROFILE set at start-up, a 10 ms
        timer measures how late the message loop delivers its ticks and logs a summary once a
        second when the thread stalled for more than 34 ms or menus were built, and the editor
        layout whenever it changes. Without the variable nothing runs and every call is a cheap
        no-op. Message thread, except `noteMenuBuilt` (any thread). */
    class Profiling
    {
    public:
        /** Starts when VARN_PROFILE is non-empty and no watcher runs yet. */
        static void startIfAsked();
        static void stop();
        /** Replaces the source of the layout text; ignored while profiling is off. */
        static void setLayoutSource (std::function<juce::String()> source);
        static void noteMenuBuilt();
        static bool isMeasuring();

    private:
        class Watcher;
    };
}
