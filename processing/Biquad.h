#pragma once

namespace varn
{
    /** One second-order filter section in transposed direct form II, double precision.
        A plain value: copy it to give another channel its own state. A new section is the
        identity. */
    class Biquad
    {
    public:
        enum class Type
        {
            none = 0,
            peaking = 1,
            lowShelf = 2,
            highShelf = 3,
            lowPass = 4,
            highPass = 5,
            bandPass = 6,
            notch = 7
        };

        //==============================================================================
        /** Computes the coefficients; the state is kept. For the shelves q is the slope
            (1 is the steepest monotonic shelf). Bad arguments give the identity. */
        void setParameters (Type type, double sampleRate, double frequency, double q, double gainDb);

        /** Filters in place. */
        void process (float* samples, int count) noexcept;

        /** Runs sections in series over the samples in one pass, with exactly the result of
            calling process on each in turn (every section's output is rounded to float). */
        static void processCascade (Biquad* const* sections, int numSections, float* samples, int count) noexcept;
        /** The same over several channels, channel c running sections[c * numSections] onwards. */
        static void processCascade (Biquad* const* sections, int numSections, float* const* channels, int numChannels,
                                    int count) noexcept;

        /** The magnitude response in dB (floored at -240 dB). */
        double getMagnitudeDb (double frequency, double sampleRate) const;

        void reset() noexcept { s1 = s2 = 0.0; }

        //==============================================================================
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double s1 = 0.0, s2 = 0.0;
    };
}
