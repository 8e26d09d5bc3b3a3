#include "RunningTimers.h"

#include <juce_events/juce_events.h>

#include <cxxabi.h>
#include <cstdlib>
#include <mutex>
#include <set>
#include <typeinfo>

// The linker sends every call of these from another object file to the __wrap_ function, which
// notes the timer and calls the class library's own (__real_).
extern "C"
{
    void __real__ZN4juce5Timer10startTimerEi (juce::Timer*, int);
    void __real__ZN4juce5Timer12startTimerHzEi (juce::Timer*, int);
    void __real__ZN4juce5TimerD2Ev (juce::Timer*);
}

namespace
{
    std::mutex& lock()
    {
        static auto* m = new std::mutex();
        return *m;
    }

    // Left alive at exit: timers are destroyed by static destructors in any order.
    std::set<juce::Timer*>& started()
    {
        static auto* s = new std::set<juce::Timer*>();
        return *s;
    }

    void note (juce::Timer* timer)
    {
        const std::lock_guard<std::mutex> guard (lock());
        started().insert (timer);
    }

    juce::String className (const std::type_info& type)
    {
        int status = 0;
        char* name = abi::__cxa_demangle (type.name(), nullptr, nullptr, &status);
        const juce::String result (status == 0 && name != nullptr ? name : type.name());
        std::free (name);
        return result;
    }
}

extern "C"
{
    void __wrap__ZN4juce5Timer10startTimerEi (juce::Timer* timer, int ms)
    {
        note (timer);
        __real__ZN4juce5Timer10startTimerEi (timer, ms);
    }

    // Weak: where the frame pacer is linked (platform/gui/FramePacer.cpp), its wrap serves and
    // starts every other timer through startTimer, which is noted above.
    __attribute__ ((weak)) void __wrap__ZN4juce5Timer12startTimerHzEi (juce::Timer* timer, int hz)
    {
        note (timer);
        __real__ZN4juce5Timer12startTimerHzEi (timer, hz);
    }

    void __wrap__ZN4juce5TimerD2Ev (juce::Timer* timer)
    {
        {
            const std::lock_guard<std::mutex> guard (lock());
            started().erase (timer);
        }
        __real__ZN4juce5TimerD2Ev (timer);
    }
}

namespace varn::test
{
    juce::StringArray getRunningTimers (const juce::StringArray& prefixes, int longestMs)
    {
        juce::StringArray running;
        const std::lock_guard<std::mutex> guard (lock());
        for (auto* timer : started())
        {
            if (! timer->isTimerRunning() || timer->getTimerInterval() > longestMs)
                continue;
            const auto name = className (typeid (*timer));
            for (const auto& prefix : prefixes)
                if (name.startsWith (prefix))
                {
                    running.add (name + " " + juce::String (timer->getTimerInterval()) + " ms");
                    break;
                }
        }
        running.sort (false);
        return running;
    }
}
