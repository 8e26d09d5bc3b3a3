#pragma once

namespace varn
{
    /** Lets the class library's frame timers rest while no window waits to be painted.

        JUCE's Linux window runs a timer at the display's rate (100 Hz where the display reports
        none, as under Xvfb) for every window, shown or hidden, and hands repaints to the screen
        only from it: at rest its passes woke the timer thread and the message thread a hundred
        times a second for nothing. The timer is the library's own, so the link wraps
        `juce::Timer::startTimerHz` and `juce::Timer::stopTimer` (platform/gui/CMakeLists.txt)
        and knows a frame timer by its type as it starts.

        What asks for a paint wakes the timers at once, so it reaches the screen at the next
        frame as before: every repaint of a window passes its top-level component's cached-image
        hook, which the pacer fills with one that caches nothing and only tells it; every X event
        (an expose, a paint's answer, input) passes the display's file-descriptor callback, whose
        registration the link wraps too. The timers slow to one pass a second once each window
        has had two passes with nothing asked and no paint unanswered, while no sound plays (the
        views follow playback each frame) and every window is observed (one with a cached image
        of its own keeps them at full rate). The slow pass still lets the library free a window's
        image three seconds after its last paint.

        Linux; works by being linked (no start). Message thread. */
    namespace FramePacer
    {
        /** A repaint asked another way: the frame timers run at full rate again. */
        void wake();

        /** Whether the frame timers run at their slow rate now. */
        bool isResting();

        /** The slow rate's interval from the next rest on (1000 ms unless changed). */
        void setRestingInterval (int milliseconds);
    }
}
