#pragma once

#include <juce_core/juce_core.h>

namespace varn::test
{
    /** Writes a GGUF file of exactly `size` bytes (sparse past its start) holding one small
        tensor: it reads as a whole GGUF, as the program checks a model file before calling it
        ready, where a file of that size of nothing does not. Nothing can run on it. */
    bool writeWholeGguf (const juce::File& file, juce::int64 size);
}
