#pragma once

#include "document/Progress.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

namespace varn
{
    class EditList;
    class WorkspaceWriter;

    /** The block loop of an offline render through plug-ins: reads the source in blocks of
        `blockSize` frames (silence past its end), lets `processBlock` run the plug-ins over each
        block (with the block's read position), drops the first `latency` frames of output and
        writes exactly the source's length, going on past its end for the delayed tail. Progress
        gets the fraction written after each block. False on a failed write or a cancel. */
    bool renderBlocks (const EditList& source, WorkspaceWriter& writer, int blockSize, int latency,
                       const ProgressCallback& progress,
                       const std::function<void (juce::AudioBuffer<float>& block, juce::int64 readPosition)>& processBlock);
}
