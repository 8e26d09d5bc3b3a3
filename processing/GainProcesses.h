#pragma once

#include "processing/AudioProcess.h"
#include "processing/ParameterCurve.h"

namespace varn
{
    /** GAIN: one constant gain in dB. */
    class ChangeGain : public BlockProcess
    {
    public:
        const ProcessInfo& getInfo() const override;
        void prepare (const juce::NamedValueSet& params, int numChannels, double sampleRate, juce::int64 length) override;
        void processBlock (juce::AudioBuffer<float>& block, int numFrames, juce::int64 position) override;

    private:
        float gain = 1.0f;
    };

    //==============================================================================
    /** GAEN: a gain curve in dB over the selection; -60 dB and below is silence. */
    class GainEnvelope : public BlockProcess
    {
    public:
        const ProcessInfo& getInfo() const override;
        void prepare (const juce::NamedValueSet& params, int numChannels, double sampleRate, juce::int64 length) override;
        void processBlock (juce::AudioBuffer<float>& block, int numFrames, juce::int64 position) override;
        Seams getSeams() const override { return Seams::exact; }

    private:
        ParameterCurve curve;
        juce::int64 span = 1;
        std::vector<float> gains;
    };

    //==============================================================================
    /** NORM: scales the selection so that its sample peak over all channels reaches a level
        in dBFS or percent; silence is left unchanged. */
    class Normalize : public BlockProcess
    {
    public:
        const ProcessInfo& getInfo() const override;
        bool needsAnalysis() const override { return true; }
        void analyse (const juce::AudioBuffer<float>& block, int numFrames) override;
        void prepare (const juce::NamedValueSet& params, int numChannels, double sampleRate, juce::int64 length) override;
        void processBlock (juce::AudioBuffer<float>& block, int numFrames, juce::int64 position) override;

    private:
        float peak = 0.0f;
        float gain = 1.0f;
    };

    //==============================================================================
    /** Multiplies every channel of the block by one gain; a cleared block stays as it is. */
    void applyGain (juce::AudioBuffer<float>& block, int numFrames, float gain);
}
