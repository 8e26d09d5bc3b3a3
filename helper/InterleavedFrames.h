#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace varn
{
    /** Copies interleaved float frames into the float destination channels of a reader's
        readSamples, from destOffset on: channels the frames lack get silence, and null
        destinations are skipped. */
    inline void deinterleaveInto (int* const* dest, int numDestChannels, int destOffset,
                                  const float* interleaved, int channels, int frames)
    {
        for (int c = 0; c < numDestChannels; ++c)
        {
            if (dest[c] == nullptr)
                continue;

            auto* out = reinterpret_cast<float*> (dest[c]) + destOffset;

            if (c < channels)
                for (int i = 0; i < frames; ++i)
                    out[i] = interleaved[(size_t) (i * channels + c)];
            else
                juce::FloatVectorOperations::clear (out, frames);
        }
    }
}
