#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

// Readable ranges in test failures.
namespace juce
{
    inline void PrintTo (const Range<int64>& range, std::ostream* os)
    {
        *os << "[" << range.getStart() << ", " << range.getEnd() << ")";
    }
}
