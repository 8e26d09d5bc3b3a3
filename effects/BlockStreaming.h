#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <vector>

namespace varn
{
    /** Feeds a buffer through an engine that works in fixed blocks, one block late: each
        handled channel's samples go into its input block at fill and are replaced by its
        output block at fill; when the blocks are full, processBlock() makes the next output.
        inputOf (c) and outputOf (c) give channel c's block start. Audio thread safe. */
    template <typename InputOf, typename OutputOf, typename ProcessBlock>
    void streamInBlocks (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, int handledChannels,
                         int blockSize, int& fill, InputOf&& inputOf, OutputOf&& outputOf, ProcessBlock&& processBlock)
    {
        for (int done = 0; done < numSamples;)
        {
            const int n = std::min (numSamples - done, blockSize - fill);

            for (int c = 0; c < handledChannels; ++c)
            {
                float* samples = buffer.getWritePointer (c, startSample + done);
                std::copy_n (samples, n, inputOf (c) + fill);
                std::copy_n (outputOf (c) + fill, n, samples);
            }

            fill += n;
            done += n;

            if (fill == blockSize)
            {
                fill = 0;
                processBlock();
            }
        }
    }

    /** The gains that undo a windowed overlap-add of four frames per hop (the window used on
        analysis and on synthesis): 1 / Σ w[i + k·hop]² for k = 0..3. */
    inline std::vector<float> overlapAddGains (const std::vector<float>& window, int hop)
    {
        std::vector<float> gains ((size_t) hop);
        for (int i = 0; i < hop; ++i)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += window[(size_t) (i + k * hop)] * window[(size_t) (i + k * hop)];
            gains[(size_t) i] = 1.0f / sum;
        }
        return gains;
    }
}
