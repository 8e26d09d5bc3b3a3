#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace varn
{
    class EditList;
    class ScratchSpace;

    /** A test signal: a tone of one of four waveforms, or white or pink noise. */
    struct ToneSpec
    {
        enum Wave { sine = 0, square, sawtooth, triangle, whiteNoise, pinkNoise };

        int wave = sine;
        double frequency = 1000.0;  // Hz; not used by the noises
        double level = -20.0;       // dB relative to full scale

        /** "Sine", "Square", "Sawtooth", "Triangle", "White Noise", "Pink Noise". */
        static juce::StringArray getWaveNames();

        /** The text that names the signal, such as "1 kHz sine tone at -20 dB". */
        juce::String describe() const;
    };

    /** Renders the signal into new scratch audio, with 5 ms raised-cosine edges. Noise is
        the same on every render. Nothing on bad arguments or a scratch failure. */
    std::optional<EditList> renderTone (const ToneSpec& tone, int numChannels, double sampleRate,
                                        juce::int64 length, ScratchSpace& scratch);

    /** Fits audio to a channel count, rate and length: converts channels, resamples, then
        loops or cuts it with 5 ms fades on both sides of every seam. Nothing on failure. */
    std::optional<EditList> fitToLength (const EditList& source, int numChannels, double sampleRate,
                                         juce::int64 length, ScratchSpace& scratch);
}
