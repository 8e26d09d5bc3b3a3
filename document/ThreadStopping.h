#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** Ends a thread without ever killing it. A killed thread leaves its locks held and its
        objects half made, and the next start takes the damage for a crash: so the thread is
        told to exit, waited for briefly, and if it has not gone by then, the wait goes on (and
        the log says which thread kept it). Every background job answers a cancel within about
        100 ms, so the long wait is for a fault, which then shows as a slow quit, not a crash. */
    void stopThreadWithoutKilling (juce::Thread& thread, const juce::String& what, int patienceMs = 2000);

    /** The same for a pool: its jobs are interrupted and waited for, then its threads are ended
        the same way, so the pool's destructor finds none to kill. The pool runs no job after. */
    void stopPoolWithoutKilling (juce::ThreadPool& pool, const juce::String& what, int patienceMs = 2000);
}
