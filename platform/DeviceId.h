#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** This computer's identity, the same text as the class library's own device id (its
        board's serial, or its firmware's date, release, vendor and version, with the processor's
        family, model and vendor), which the program has always sent as its machine.

        The class library works it out through child processes whose pipe it closes twice:
        another thread opening a file in between (the audio server's client library, at start-up)
        had that file closed under it and crashed. Here the files are read directly and the one
        program needed runs through ToolProcess. Any thread. */
    juce::String getDeviceId();
}
