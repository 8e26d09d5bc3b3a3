#pragma once

#include <juce_core/juce_core.h>

namespace varn::test
{
    /** The message-thread timers that run now, by class and interval ("varn::OverviewView
        66 ms"), of the classes whose name starts with one of `prefixes`, with an interval of at
        most `longestMs`. It knows every timer started by a call from another source file than
        the class library's own timer code, which covers all of ours and the class library's
        desktop mouse poll and tooltip window. Only in a binary linked with the wrap options of
        tests/RunningTimers.cmake. Message thread. */
    juce::StringArray getRunningTimers (const juce::StringArray& prefixes, int longestMs);
}
