/*
 * Multiplies the selection by a gain between 0 and 1, worked out per frame and shared by the
 * channels. prepare has to run first, because processBlock gets each frame's place in the fade
 * from the stored length and the absolute position. Block size therefore doesn't change the
 * result.
 */
#include "processing/Fade.h"

#include <cmath>

namespace varn
{
    template <bool fadeIn>
    const ProcessInfo& Fade<fadeIn>::getInfo() const
    {
        static const ProcessInfo info = []
        {
            auto i = ProcessInfo::builtIn (fadeIn ? "FAIN" : "FAOU", fadeIn ? "Fade In..." : "Fade Out...", "Gain");
            i.parameters = { ParameterSpec::choice ("shape", "Shape", { "Linear", "Equal Power", "Exponential", "S-Curve" }) };
            return i;
        }();

        return info;
    }

    template <bool fadeIn>
    double Fade<fadeIn>::shapeGain (int shapeIndex, double t)
    {
        switch (shapeIndex)
        {
            // Half-way the gain is 0.707, so the squares of a fade in and a fade out at the same
            // frame add up to 1.
            case 1:  return std::sin (t * juce::MathConstants<double>::halfPi);
            case 2:  return t * t;
            case 3:  return 0.5 - 0.5 * std::cos (t * juce::MathConstants<double>::pi);
            default: return t;
        }
    }

    template <bool fadeIn>
    void Fade<fadeIn>::prepare (const juce::NamedValueSet& params, int, double, juce::int64 lengthToUse)
    {
        shape = juce::jlimit (0, 3, (int) getParam (params, "shape", 0.0));
        length = lengthToUse;
    }

    template <bool fadeIn>
    void Fade<fadeIn>::processBlock (juce::AudioBuffer<float>& block, int numFrames, juce::int64 position)
    {
        if (block.hasBeenCleared())
            return;

        // At least 1, so a one-frame selection doesn't divide by zero; for length 5 it is 4 and t
        // runs 0, 0.25, 0.5, 0.75, 1.
        const auto last = (double) (std::max<juce::int64> (length, 2) - 1);
        auto* const* channels = block.getArrayOfWritePointers();

        for (int i = 0; i < numFrames; ++i)
        {
            auto t = (double) (position + i) / last;

            if (! fadeIn)
                t = 1.0 - t;

            const auto gain = (float) shapeGain (shape, t);

            for (int c = 0; c < block.getNumChannels(); ++c)
                channels[c][i] *= gain;
        }
    }

    // The header declares these two as extern templates, so their code has to be instantiated
    // here.
    template class Fade<true>;
    template class Fade<false>;
}
