#pragma once

#include "document/Progress.h"
#include "processing/AudioProcess.h"

#include <vector>

namespace varn
{
    /** INVT: negates every sample. */
    class Invert : public BlockProcess
    {
    public:
        const ProcessInfo& getInfo() const override;
        void processBlock (juce::AudioBuffer<float>& block, int numFrames, juce::int64 position) override;
    };

    //==============================================================================
    /** SWAP: reverses the order of the channels (stereo: left and right exchange; an odd
        middle channel stays). */
    class SwapChannels : public BlockProcess
    {
    public:
        const ProcessInfo& getInfo() const override;
        void processBlock (juce::AudioBuffer<float>& block, int numFrames, juce::int64 position) override;
    };

    //==============================================================================
    /** REVS: the selection played backwards, read from its end block by block. */
    class Reverse : public AudioProcess
    {
    public:
        const ProcessInfo& getInfo() const override;
        bool render (const EditList& source, const juce::NamedValueSet& params,
                     WorkspaceWriter& writer, const ProgressCallback& progress) override;
    };

    //==============================================================================
    /** RDCO: removes each channel's mean over the selection. */
    class RemoveDCOffset : public BlockProcess
    {
    public:
        const ProcessInfo& getInfo() const override;
        bool needsAnalysis() const override { return true; }
        void analyse (const juce::AudioBuffer<float>& block, int numFrames) override;
        void processBlock (juce::AudioBuffer<float>& block, int numFrames, juce::int64 position) override;

    private:
        std::vector<double> sums;
        juce::int64 frames = 0;
    };
}
