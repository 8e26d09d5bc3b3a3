#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace varn
{
    /** Files libsndfile reads that the native readers refuse: 64-bit float, μ-law and A-law
        WAV, Sony Wave64, CAF, and a WAV whose recorder died before writing its sizes (read to
        the end of the file). Samples come as 32-bit float. A reader is used on one thread at
        a time. */
    struct SndfileReader
    {
        /** A reader of the file, or null when libsndfile cannot read it. */
        static std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file);

        /** Whether the file is a WAV whose RIFF or data size is 0 while audio follows: a
            recording that was never finished. */
        static bool hasUnwrittenSizes (const juce::File& file);
    };
}
