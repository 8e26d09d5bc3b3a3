/*
 * Generates test signals and fits existing audio to a wanted format, writing both to scratch audio
 * that comes back as a new edit list. A tone is computed sample by sample from a running phase or
 * a seeded random source, then scaled and faded at its edges. Fitting converts channels first,
 * then the sample rate, and then repeats or cuts the result in passes. Both paths work in blocks,
 * share the same edge ramps, and return nothing as soon as a step fails.
 */
#include "processing/ToneSpec.h"

#include "document/ApproximateEquality.h"
#include "document/EditList.h"
#include "document/ScratchSpace.h"
#include "document/WorkspaceWriter.h"
#include "processing/ChannelConversion.h"
#include "processing/Resampler.h"

#include <cmath>
#include <numbers>

namespace varn
{
    namespace
    {
        constexpr int blockFrames = 65536;

        // Whole values lose their decimals: -20.0 becomes "-20", while -20.5 with one decimal
        // stays "-20.5".
        juce::String numberText (double value, int decimalsWhenFractional)
        {
            return value == std::floor (value) ? juce::String (juce::roundToInt (value))
                                               : juce::String (value, decimalsWhenFractional);
        }

        // Raised-cosine edge gain at distance d from the nearer end, r the ramp length.
        float edgeGain (juce::int64 d, juce::int64 r)
        {
            // Rises from 0 at d = 0 through 0.5 at half the ramp to 1 at d = r. The length r must
            // be above zero, which applyEdgeRamps checks before calling.
            return (float) (0.5 - 0.5 * std::cos (std::numbers::pi * (double) d / (double) r));
        }

        // Raised-cosine ramps of `ramp` frames at both ends of a pass of `length` frames; the
        // block holds frames from `start`.
        void applyEdgeRamps (juce::AudioBuffer<float>& block, int n, int numChannels,
                             juce::int64 start, juce::int64 length, juce::int64 ramp)
        {
            // A pass too short for a ramp is left as it is; this also prevents a division by zero
            // in edgeGain.
            if (ramp <= 0)
                return;

            for (int i = 0; i < n; ++i)
            {
                const juce::int64 frame = start + i;
                // Distances are measured in the whole pass and not in the block, so a ramp may
                // cross a block boundary. In a pass of 48000 frames with a ramp of 240, frames 0
                // and 47999 get gain 0, frame 120 gets 0.5, and frames 240 to 47759 are untouched.
                const juce::int64 d = std::min (frame, length - 1 - frame);

                if (d < ramp)
                    for (int c = 0; c < numChannels; ++c)
                        block.getWritePointer (c)[i] *= edgeGain (d, ramp);
            }
        }

        // Turns white noise into pink by summing several one-pole filters with different decay
        // rates. The state carries over from sample to sample, so each channel needs its own
        // instance, fed in order.
        struct PinkFilter
        {
            double b[7] {};

            double next (double w)
            {
                b[0] = 0.99886 * b[0] + 0.0555179 * w;
                b[1] = 0.99332 * b[1] + 0.0750759 * w;
                b[2] = 0.969 * b[2] + 0.153852 * w;
                b[3] = 0.8665 * b[3] + 0.3104856 * w;
                b[4] = 0.55 * b[4] + 0.5329522 * w;
                b[5] = -0.7616 * b[5] - 0.016898 * w;
                // Here b[6] still holds the share of the previous input; it is replaced only after
                // the sum, so moving that assignment up would change the filter.
                const double value = 0.11 * (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + 0.5362 * w);
                b[6] = 0.115926 * w;
                // The sum can exceed full scale, so it is limited before the level is applied.
                return juce::jlimit (-1.0, 1.0, value);
            }
        };
    }

    juce::StringArray ToneSpec::getWaveNames()
    {
        // The order must follow the Wave enum, because describe uses the wave number as an index
        // into this list.
        return { "Sine", "Square", "Sawtooth", "Triangle", "White Noise", "Pink Noise" };
    }

    juce::String ToneSpec::describe() const
    {
        const auto names = getWaveNames();
        // A wave number outside the enum is clamped so that the name lookup stays in range.
        const auto name = names[juce::jlimit (0, names.size() - 1, wave)];
        const auto levelText = " at " + numberText (level, 1) + " dB";

        if (wave == whiteNoise || wave == pinkNoise)
            return name + levelText;

        juce::String frequencyText;

        // From 1000 Hz up the text switches to kHz: 1500 Hz reads "1.50 kHz", 2000 Hz reads "2
        // kHz" and 999.5 Hz reads "999.5 Hz".
        if (frequency >= 1000.0)
        {
            const double khz = frequency / 1000.0;
            frequencyText = (khz == std::floor (khz) ? juce::String (juce::roundToInt (khz)) : juce::String (khz, 2))
                            + " kHz";
        }
        else
        {
            frequencyText = numberText (frequency, 1) + " Hz";
        }

        return frequencyText + " " + name.toLowerCase() + " tone" + levelText;
    }

    std::optional<EditList> renderTone (const ToneSpec& tone, int numChannels, double sampleRate,
                                        juce::int64 length, ScratchSpace& scratch)
    {
        if (numChannels <= 0 || sampleRate <= 0.0 || length <= 0)
            return std::nullopt;

        auto writer = scratch.createWriter (numChannels, sampleRate);
        if (writer == nullptr)
            return std::nullopt;

        const double level = juce::jlimit (-120.0, 0.0, tone.level);
        // A level of -20 dB gives an amplitude of 0.1. Anything at or below -100 dB becomes true
        // digital silence.
        const float amplitude = level <= -100.0 ? 0.0f : (float) std::pow (10.0, level / 20.0);

        // The fixed seed is what makes noise repeat exactly from one render to the next.
        juce::Random random (0x7E57);
        std::vector<PinkFilter> pink ((size_t) numChannels);

        // Cycles per frame: 1000 Hz at 48000 gives about 0.0208. The upper limit keeps the tone
        // just under half the sample rate, 23520 Hz at 48000.
        const double increment = juce::jlimit (1.0, 0.49 * sampleRate, tone.frequency) / sampleRate;
        double phase = 0.0;
        // Half the length is the ceiling, so the two ramps never overlap. At 48000 the full ramp
        // is 240 frames.
        const juce::int64 ramp = std::min<juce::int64> (length / 2, (juce::int64) (0.005 * sampleRate));

        juce::AudioBuffer<float> block (numChannels, (int) std::min<juce::int64> (blockFrames, length));

        for (juce::int64 start = 0; start < length; start += blockFrames)
        {
            const int n = (int) std::min<juce::int64> (blockFrames, length - start);

            for (int i = 0; i < n; ++i)
            {
                double periodic = 0.0;

                // The phase runs from 0 up to but not including 1. The sawtooth climbs from -1
                // towards 1, and the triangle goes from -1 at phase 0 to 1 at 0.5 and back. Noise
                // also lands in the default case, but its value is replaced below.
                switch (tone.wave)
                {
                    case ToneSpec::square:   periodic = phase < 0.5 ? 1.0 : -1.0; break;
                    case ToneSpec::sawtooth: periodic = 2.0 * phase - 1.0; break;
                    case ToneSpec::triangle: periodic = phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase; break;
                    default:                 periodic = std::sin (2.0 * std::numbers::pi * phase); break;
                }

                for (int c = 0; c < numChannels; ++c)
                {
                    // Periodic waves are identical in all channels, while noise draws a new random
                    // number for each one, so its channels differ.
                    double value = periodic;

                    if (tone.wave == ToneSpec::whiteNoise)
                        value = 2.0 * random.nextDouble() - 1.0;
                    else if (tone.wave == ToneSpec::pinkNoise)
                        value = pink[(size_t) c].next (2.0 * random.nextDouble() - 1.0);

                    block.setSample (c, i, amplitude * (float) value);
                }

                phase += increment;
                // Keeps only the fraction, so the phase stays small over long renders and
                // continues smoothly into the next block.
                phase -= std::floor (phase);
            }

            applyEdgeRamps (block, n, numChannels, start, length, ramp);

            if (! writer->write (block, 0, n))
                return std::nullopt;
        }

        auto workspace = writer->finish();
        if (workspace == nullptr)
            return std::nullopt;

        return EditList::fromWorkspace (workspace);
    }

    std::optional<EditList> fitToLength (const EditList& source, int numChannels, double sampleRate,
                                         juce::int64 length, ScratchSpace& scratch)
    {
        if (length <= 0 || sampleRate <= 0.0 || numChannels <= 0 || source.isEmpty())
            return std::nullopt;

        // Conversions replace this copy, so the caller's list is not reassigned. Audio that
        // already matches skips both steps.
        EditList working = source;

        if (working.getNumChannels() != numChannels)
        {
            auto converted = convertChannels (working, numChannels, scratch, {}, {});
            if (! converted)
                return std::nullopt;
            working = *converted;
        }

        if (! approximatelyEqual (working.getSampleRate(), sampleRate))
        {
            juce::String error;
            auto resampled = Resampler::render (working, { 0, working.getLength() }, sampleRate,
                                                Resampler::convertLength (working.getLength(), working.getSampleRate(), sampleRate),
                                                scratch, {}, error);
            if (! resampled)
                return std::nullopt;
            working = *resampled;
        }

        const juce::int64 m = working.getLength();
        // Resampling very short audio could leave no frames, and a pass length of zero would keep
        // the loop below from advancing.
        if (m <= 0)
            return std::nullopt;

        auto writer = scratch.createWriter (numChannels, sampleRate);
        if (writer == nullptr)
            return std::nullopt;

        const juce::int64 fade = (juce::int64) (0.005 * sampleRate);
        // No pass is longer than the source or the wanted length, so this size holds every block
        // read below.
        juce::AudioBuffer<float> block (numChannels, (int) std::min<juce::int64> (blockFrames, std::min (m, length)));

        for (juce::int64 passStart = 0; passStart < length; passStart += m)
        {
            // A source of 48000 frames fitted to 100000 gives passes of 48000, 48000 and 4000. A
            // source longer than the target gives a single cut pass.
            const juce::int64 passLength = std::min (m, length - passStart);
            // Every pass fades in and out on its own, so the sound drops to zero on both sides of
            // a seam and the jump in the waveform isn't heard as a click.
            const juce::int64 r = std::min (fade, passLength / 2);

            for (juce::int64 offset = 0; offset < passLength; offset += blockFrames)
            {
                const int n = (int) std::min<juce::int64> (blockFrames, passLength - offset);
                block.clear();
                working.read (block, 0, offset, n);

                applyEdgeRamps (block, n, numChannels, offset, passLength, r);

                if (! writer->write (block, 0, n))
                    return std::nullopt;
            }
        }

        auto workspace = writer->finish();
        if (workspace == nullptr)
            return std::nullopt;

        return EditList::fromWorkspace (workspace);
    }
}
