#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace varn
{
    /** Whether what a reader says of a file from outside can be believed before anything is
        allocated for it: the readers keep a header's fields unchecked (a channel count of
        0xF830 arrives as 4,294,965,296, and a depth under 8 bits leaves the AIFF reader zero
        bytes a frame to divide by). */
    inline bool hasUsableFormat (const juce::AudioFormatReader& reader) noexcept
    {
        return reader.numChannels >= 1 && reader.numChannels <= 256
            && std::isfinite (reader.sampleRate) && reader.sampleRate >= 1000.0 && reader.sampleRate <= 1000000.0
            && reader.bitsPerSample >= 8 && reader.bitsPerSample <= 64
            && reader.lengthInSamples >= 0;
    }
}
