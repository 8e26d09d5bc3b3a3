#pragma once

#include "processing/AudioProcess.h"
#include "processing/Biquad.h"
#include "processing/Compressor.h"
#include "processing/Reverb.h"

#include <memory>
#include <vector>

namespace varn
{
    class LoudnessMeter;

    /** The equaliser's sections for a parameter set, in processing order: low cut, low
        shelf, two peaking bands, high shelf, high cut; bands at 0 dB are left out. */
    std::vector<Biquad> makeParametricEQ (const juce::NamedValueSet& params, double sampleRate);

    /** The compressor's settings for a parameter set (knee width always 4 dB). */
    Compressor::Settings makeCompressorSettings (const juce::NamedValueSet& params);

    //==============================================================================
    /** EQUA: low and high cut, two shelves and two peaking bands. */
    class ParametricEQ : public BlockProcess
    {
    public:
        const ProcessInfo& getInfo() const override;
        void prepare (const juce::NamedValueSet& params, int numChannels, double sampleRate, juce::int64 length) override;
        void processBlock (juce::AudioBuffer<float>& block, int numFrames, juce::int64 position) override;

    private:
        std::vector<std::vector<Biquad>> sections;  // one chain per channel
    };

    /** COMP: the linked-peak compressor. */
    class CompressorProcess : public BlockProcess
    {
    public:
        const ProcessInfo& getInfo() const override;
        void prepare (const juce::NamedValueSet& params, int numChannels, double sampleRate, juce::int64 length) override;
        void processBlock (juce::AudioBuffer<float>& block, int numFrames, juce::int64 position) override;

    private:
        Compressor compressor;
    };

    /** VERB: the comb-and-allpass reverb; the tail past the selection is not rendered. */
    class ReverbProcess : public BlockProcess
    {
    public:
        const ProcessInfo& getInfo() const override;
        void prepare (const juce::NamedValueSet& params, int numChannels, double sampleRate, juce::int64 length) override;
        void processBlock (juce::AudioBuffer<float>& block, int numFrames, juce::int64 position) override;

    private:
        Reverb reverb;
    };

    /** LUFS: measures the integrated loudness, then applies the gain that reaches the
        target without taking the sample peak above the ceiling. */
    class LoudnessNormalize : public BlockProcess
    {
    public:
        LoudnessNormalize();
        ~LoudnessNormalize() override;

        const ProcessInfo& getInfo() const override;
        bool needsAnalysis() const override { return true; }
        void beginAnalysis (int numChannels, double sampleRate) override;
        void analyse (const juce::AudioBuffer<float>& block, int numFrames) override;
        void prepare (const juce::NamedValueSet& params, int numChannels, double sampleRate, juce::int64 length) override;
        void processBlock (juce::AudioBuffer<float>& block, int numFrames, juce::int64 position) override;

        float getGain() const noexcept { return gain; }
        juce::String getResultNote() const override { return note; }

    private:
        juce::String note;
        std::unique_ptr<LoudnessMeter> meter;
        float peak = 0.0f;
        float gain = 1.0f;
    };
}
