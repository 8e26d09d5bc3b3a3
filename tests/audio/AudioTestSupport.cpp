/*
 * Builds audio whose sample values can be worked out from channel and position, so that tests know
 * what to expect.
 */
#include "AudioTestSupport.h"

namespace varn::test
{
    juce::AudioBuffer<float> positionAudio (int channels, int length)
    {
        juce::AudioBuffer<float> b (channels, length);
        // Sample 4 of channel 1 holds 5 / 100000 + 1 = 1.00005. Counting from 1 keeps the first
        // sample from being 0.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                b.setSample (c, i, (float) (i + 1) / 100000.0f + (float) c);
        return b;
    }

    juce::AudioBuffer<float> constantAudio (int channels, int length, float value)
    {
        juce::AudioBuffer<float> b (channels, length);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), value * (float) (c + 1), length);
        return b;
    }

    Track trackOf (int id, int channels, float value, int length)
    {
        Track t;
        t.id = id;
        t.audio = listOf (constantAudio (channels, length, value), 48000);
        return t;
    }
}
