#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace varn
{
    /** A one-shot timer that stops itself and calls its callback. */
    class SettleTimer : public juce::Timer
    {
    public:
        std::function<void()> callback;

        void timerCallback() override
        {
            stopTimer();
            if (callback)
                callback();
        }
    };
}
