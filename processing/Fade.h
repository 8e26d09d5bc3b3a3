#pragma once

#include "processing/AudioProcess.h"

namespace varn
{
    /** FAIN (fadeIn true) and FAOU: a fade over the whole selection with one of four shapes
        (Linear, Equal Power, Exponential, S-Curve). A fade in starts at silence on the first
        frame and reaches full level on the last; a fade out does the reverse.
    */
    template <bool fadeIn>
    class Fade : public BlockProcess
    {
    public:
        const ProcessInfo& getInfo() const override;
        void prepare (const juce::NamedValueSet& params, int numChannels, double sampleRate, juce::int64 length) override;
        void processBlock (juce::AudioBuffer<float>& block, int numFrames, juce::int64 position) override;
        Seams getSeams() const override { return Seams::exact; }

        /** The gain of a shape at t (0..1) of a fade in. */
        static double shapeGain (int shape, double t);

    private:
        int shape = 0;
        juce::int64 length = 0;
    };

    extern template class Fade<true>;
    extern template class Fade<false>;
}
