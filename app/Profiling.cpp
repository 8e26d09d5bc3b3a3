/*
 * Measures stalls of the message thread by the time between ticks of a timer that runs on it.
 * `startIfAsked` creates the watcher, whose callback gathers gaps and menu counts over a window of
 * about a second, logs what stands out and starts the next window. The menu count is atomic
 * because it comes from any thread; the rest belongs to the message thread.
 */
#include "app/Profiling.h"

#include "document/Diagnostics.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cmath>

namespace varn
{
    class Profiling::Watcher final : public juce::Timer
    {
    public:
        Watcher()
        {
            lastTick = windowStart = juce::Time::getMillisecondCounterHiRes();
            startTimer (10);
        }

        ~Watcher() override { stopTimer(); }

        void timerCallback() override;

        double lastTick = 0, windowStart = 0, longestGap = 0;
        int slowTicks = 0;
        juce::String lastLayout;
        std::function<juce::String()> layoutSource;
    };

    namespace
    {
        // Held as a plain `Timer` because `Watcher` is private to `Profiling` and can't be named
        // here; `setLayoutSource` casts it back.
        std::unique_ptr<juce::Timer> watcher;
        std::atomic<bool> measuring { false };
        std::atomic<int> menusBuilt { 0 };
    }

    void Profiling::Watcher::timerCallback()
    {
        const double now = juce::Time::getMillisecondCounterHiRes();
        // The gap includes the timer's own 10 ms, so a punctual tick gives about 10. It also
        // includes the previous callback's work, as `lastTick` is taken before the layout is read
        // and logged.
        const double gap = now - lastTick;
        lastTick = now;
        longestGap = std::max (longestGap, gap);
        if (gap > 50)
            ++slowTicks;

        if (now - windowStart < 1000)
            return;

        if (layoutSource)
        {
            const auto text = layoutSource();
            if (text.isNotEmpty() && text != lastLayout)
            {
                lastLayout = text;
                Diagnostics::log ("Profile layout: " + text);
            }
        }

        // Reads and clears in one step, so a menu noted meanwhile on another thread counts in the
        // next window. With no menus, a longest gap of 30 ms logs nothing and one of 40 ms logs a
        // line with 0 over 50 ms.
        const int menus = menusBuilt.exchange (0);
        if (menus > 0 || longestGap > 34)
            Diagnostics::log ("Profile: menus " + juce::String (menus) + ", longest "
                              + juce::String ((int) std::lround (longestGap)) + " ms, "
                              + juce::String (slowTicks) + " over 50 ms");

        windowStart = now;
        longestGap = 0;
        slowTicks = 0;
    }

    void Profiling::startIfAsked()
    {
        JUCE_ASSERT_MESSAGE_THREAD
        if (watcher != nullptr || juce::SystemStats::getEnvironmentVariable ("VARN_PROFILE", {}).isEmpty())
            return;
        watcher = std::make_unique<Watcher>();
        measuring = true;
        Diagnostics::log ("Profiling: on (VARN_PROFILE)");
    }

    void Profiling::stop()
    {
        JUCE_ASSERT_MESSAGE_THREAD
        measuring = false;
        // The layout source goes with the watcher and must be set again after another start.
        watcher.reset();
    }

    void Profiling::setLayoutSource (std::function<juce::String()> source)
    {
        if (auto* w = static_cast<Watcher*> (watcher.get()))
            w->layoutSource = std::move (source);
    }

    void Profiling::noteMenuBuilt()
    {
        if (measuring.load())
            ++menusBuilt;
    }

    bool Profiling::isMeasuring()
    {
        return measuring.load();
    }
}
