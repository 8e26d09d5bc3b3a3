#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** Whether anything needs the audio device to keep a sound card's pace: a play, a scrub, a
        sound just started. The offline device stands in for a sound card; calling the audio chain
        every block while nothing sounds was most of what a program at rest cost, so it rests
        while nothing holds it, nothing was woken lately and no input is open, and a wake brings
        it back at once.

        Any thread; one for the process, as there is one audio device at a time. */
    namespace AudioActivity
    {
        /** While one lives, a resting device is woken and the device keeps pace. */
        class Hold
        {
        public:
            Hold();
            ~Hold();

            Hold (const Hold&) = delete;
            Hold& operator= (const Hold&) = delete;
        };

        /** A sound starts now (a chord, a test tone): a resting device calls back at once and
            keeps pace until its output has been silent for a while. */
        void wake();

        bool isHeld() noexcept;
        /** Grows at every wake and every hold taken. */
        juce::uint64 getWakeCount() noexcept;

        /** Notifies `thread` (`juce::Thread::notify`) at every wake from now on, until removed. */
        void addSleeper (juce::Thread& thread);
        void removeSleeper (juce::Thread& thread);
    }
}
