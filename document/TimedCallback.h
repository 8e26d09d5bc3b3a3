#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace varn
{
    /** A message-thread timer that calls a function: for the small periodic or one-shot jobs
        of a component that needs no timer base of its own. Stopped when destroyed.
    */
    class TimedCallback : private juce::Timer
    {
    public:
        TimedCallback() = default;
        explicit TimedCallback (std::function<void()> function) : callback (std::move (function)) {}
        ~TimedCallback() override { stopTimer(); }

        std::function<void()> callback;

        using juce::Timer::startTimer;
        using juce::Timer::startTimerHz;
        using juce::Timer::stopTimer;
        using juce::Timer::isTimerRunning;
        using juce::Timer::getTimerInterval;

    private:
        void timerCallback() override
        {
            if (callback)
                callback();
        }

        JUCE_DECLARE_NON_COPYABLE (TimedCallback)
    };
}
