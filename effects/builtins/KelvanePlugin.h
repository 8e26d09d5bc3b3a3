#pragma once

#include "effects/builtins/BuiltInPlugin.h"
#include "effects/Kelvane.h"

namespace varn
{
    /** "Kelvane-1" and "Kelvane-3": the multiband compressor with one or three bands as a built-in
        effect. The base's input level stage comes first; the output fader shows the engine's own
        "output" gain. Reports the engine's latency of three blocks once prepared. */
    class KelvanePlugin final : public BuiltInPlugin
    {
    public:
        /** 1 or 3 bands. */
        explicit KelvanePlugin (int numBands);

        /** The engine's settings from the current parameter values. Any thread. */
        Kelvane::Settings getSettings() const;
        /** The engine, whose meters an editor reads. */
        const Kelvane& getEngine() const noexcept { return engine; }

        void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
        void releaseResources() override {}
        void reset() override;
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

        const int numBands;

    private:
        struct BandValues
        {
            std::atomic<float>* threshold = nullptr;
            std::atomic<float>* ratio = nullptr;
            std::atomic<float>* maxCompression = nullptr;
            std::atomic<float>* gain = nullptr;
            std::atomic<float>* attack = nullptr;
            std::atomic<float>* release = nullptr;
            std::atomic<float>* knee = nullptr;
            std::atomic<float>* bypass = nullptr;
            std::atomic<float>* solo = nullptr;
        };

        static ParameterLayout makeLayout (int numBands);

        std::array<BandValues, 3> bandValues;
        std::array<std::atomic<float>*, 2> crossoverValues {};
        std::atomic<float>* outputValue = nullptr;
        std::atomic<float>* autoGainValue = nullptr;
        std::atomic<float>* softClipValue = nullptr;
        std::atomic<float>* ceilingValue = nullptr;
        Kelvane engine;
    };
}
