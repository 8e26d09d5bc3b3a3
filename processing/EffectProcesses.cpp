/*
 * Implements an equaliser, a compressor, a reverb and a loudness normaliser as block processes.
 * Each describes its parameters once, turns them into DSP settings in prepare and then changes the
 * audio in place in processBlock. Filters, compressor and reverb are members that live from block
 * to block, so blocks have to arrive in order after one prepare. The normaliser also needs a full
 * analysis pass before prepare, because its single gain depends on the loudness and peak of the
 * whole input.
 */
#include "processing/EffectProcesses.h"

#include "processing/analysis/LoudnessMeter.h"
#include "document/Localization.h"
#include "processing/GainProcesses.h"
#include "processing/ProcessRegistry.h"

#include <cmath>

namespace varn
{
    namespace
    {
        // One over the square root of two, the Q at which a second-order low-pass or high-pass has
        // a maximally flat passband and is 3 dB down at its cutoff.
        constexpr double butterworthQ = 0.7071067811865476;

        ProcessInfo effectInfo (const char* id, const char* title, const char* category,
                                std::vector<ParameterSpec> parameters)
        {
            auto info = ProcessInfo::builtIn (id, title, category);
            info.parameters = std::move (parameters);
            return info;
        }

        float peakOf (const juce::AudioBuffer<float>& block, int numFrames)
        {
            float peak = 0.0f;

            // A buffer marked as cleared is known to be silent, so it is not scanned and the peak
            // stays 0.
            if (! block.hasBeenCleared())
                for (int c = 0; c < block.getNumChannels(); ++c)
                    peak = std::max (peak, block.getMagnitude (c, 0, numFrames));

            return peak;
        }
    }

    //==============================================================================
    std::vector<Biquad> makeParametricEQ (const juce::NamedValueSet& params, double sampleRate)
    {
        // Builds only the sections that do something, in a fixed order from low cut to high cut.
        // With all parameters at their defaults the list is empty, and the audio passes through
        // unchanged.
        std::vector<Biquad> sections;
        const auto add = [&] (Biquad::Type type, double frequency, double q, double gain)
        {
            Biquad b;
            b.setParameters (type, sampleRate, frequency, q, gain);
            sections.push_back (b);
        };

        // A frequency of 0 means off for the two cuts, so it must not reach the filter design as a
        // real cutoff.
        if (const auto lowCut = getParam (params, "lowCut", 0.0); lowCut > 0.0)
            add (Biquad::Type::highPass, lowCut, butterworthQ, 0.0);

        // The gains move in steps of 0.1 dB, so the 0.01 dB threshold drops only bands that are at
        // zero, without relying on an exact comparison of doubles.
        if (const auto g = getParam (params, "lowShelfGain", 0.0); std::abs (g) > 0.01)
            add (Biquad::Type::lowShelf, getParam (params, "lowShelfFreq", 100.0), 1.0, g);

        if (const auto g = getParam (params, "mid1Gain", 0.0); std::abs (g) > 0.01)
            add (Biquad::Type::peaking, getParam (params, "mid1Freq", 500.0), getParam (params, "mid1Q", 1.0), g);

        if (const auto g = getParam (params, "mid2Gain", 0.0); std::abs (g) > 0.01)
            add (Biquad::Type::peaking, getParam (params, "mid2Freq", 2500.0), getParam (params, "mid2Q", 1.0), g);

        if (const auto g = getParam (params, "highShelfGain", 0.0); std::abs (g) > 0.01)
            add (Biquad::Type::highShelf, getParam (params, "highShelfFreq", 8000.0), 1.0, g);

        if (const auto highCut = getParam (params, "highCut", 0.0); highCut > 0.0)
            add (Biquad::Type::lowPass, highCut, butterworthQ, 0.0);

        return sections;
    }

    Compressor::Settings makeCompressorSettings (const juce::NamedValueSet& params)
    {
        // The fallback values repeat the defaults listed in CompressorProcess::getInfo; change
        // both together, or a missing parameter will act differently from what the dialog shows.
        Compressor::Settings s;
        s.threshold = (float) getParam (params, "threshold", -20.0);
        s.ratio = (float) getParam (params, "ratio", 4.0);
        s.attack = (float) getParam (params, "attack", 10.0);
        s.release = (float) getParam (params, "release", 150.0);
        // Switches arrive as the numbers 0 or 1, so a test against 0.5 reads them without an exact
        // comparison.
        s.softKnee = getParam (params, "knee", 1.0) > 0.5;
        // The knee width is fixed, not a parameter; the user only chooses between hard and soft.
        s.kneeWidth = 4.0f;
        s.makeup = (float) getParam (params, "makeup", 0.0);
        s.autoMakeup = getParam (params, "autoMakeup", 1.0) > 0.5;
        return s;
    }

    //==============================================================================
    const ProcessInfo& ParametricEQ::getInfo() const
    {
        // The four numbers in each row are minimum, maximum, default and step. The ids must match
        // the strings read in makeParametricEQ, since a misspelt one would quietly give the
        // fallback there.
        static const ProcessInfo info = effectInfo ("EQUA", "Parametric EQ...", "Effects", {
            { "lowCut", "Low Cut (0 = off)", "Hz", 0, 1000, 0, 1 },
            { "lowShelfFreq", "Low Shelf", "Hz", 20, 1000, 100, 1 },
            { "lowShelfGain", "Low Shelf Gain", "dB", -18, 18, 0, 0.1 },
            { "mid1Freq", "Band 1", "Hz", 20, 20000, 500, 1 },
            { "mid1Gain", "Band 1 Gain", "dB", -18, 18, 0, 0.1 },
            { "mid1Q", "Band 1 Q", "", 0.1, 10, 1, 0.01 },
            { "mid2Freq", "Band 2", "Hz", 20, 20000, 2500, 1 },
            { "mid2Gain", "Band 2 Gain", "dB", -18, 18, 0, 0.1 },
            { "mid2Q", "Band 2 Q", "", 0.1, 10, 1, 0.01 },
            { "highShelfFreq", "High Shelf", "Hz", 1000, 20000, 8000, 1 },
            { "highShelfGain", "High Shelf Gain", "dB", -18, 18, 0, 0.1 },
            { "highCut", "High Cut (0 = off)", "Hz", 0, 20000, 0, 1 },
        });
        return info;
    }

    void ParametricEQ::prepare (const juce::NamedValueSet& params, int numChannels, double sampleRate, juce::int64)
    {
        // Every channel gets its own copy of the sections, so the filters of one channel are not
        // fed with the samples of another. The clamp matters because a negative count would turn
        // into a huge size_t.
        sections.assign ((size_t) std::max (numChannels, 0), makeParametricEQ (params, sampleRate));
    }

    void ParametricEQ::processBlock (juce::AudioBuffer<float>& block, int numFrames, juce::int64)
    {
        // Channels beyond the prepared count are left as they are, and before prepare nothing is
        // touched at all.
        const int channels = std::min (block.getNumChannels(), (int) sections.size());

        for (int c = 0; c < channels; ++c)
            for (auto& section : sections[(size_t) c])
                section.process (block.getWritePointer (c), numFrames);
    }

    //==============================================================================
    const ProcessInfo& CompressorProcess::getInfo() const
    {
        static const ProcessInfo info = effectInfo ("COMP", "Compressor...", "Effects", {
            { "threshold", "Threshold", "dB", -60, 0, -20, 0.1 },
            { "ratio", "Ratio", ":1", 1, 20, 4, 0.1 },
            { "attack", "Attack", "ms", 0.1, 200, 10, 0.1 },
            { "release", "Release", "ms", 5, 2000, 150, 1 },
            { "knee", "Knee", "", 0, 1, 1, 1, { "Hard", "Soft" } },
            { "makeup", "Makeup Gain", "dB", 0, 24, 0, 0.1 },
            { "autoMakeup", "Auto Makeup", "", 0, 1, 1, 1, { "Off", "On" } },
        });
        return info;
    }

    void CompressorProcess::prepare (const juce::NamedValueSet& params, int numChannels, double sampleRate, juce::int64)
    {
        // The settings are read once here, so parameter changes take effect only with the next
        // prepare.
        compressor.prepare (makeCompressorSettings (params), sampleRate, numChannels);
    }

    void CompressorProcess::processBlock (juce::AudioBuffer<float>& block, int numFrames, juce::int64)
    {
        compressor.process (block, numFrames);
    }

    //==============================================================================
    const ProcessInfo& ReverbProcess::getInfo() const
    {
        static const ProcessInfo info = effectInfo ("VERB", "Reverb...", "Effects", {
            { "roomSize", "Room Size", "%", 0, 100, 50, 1 },
            { "damping", "Damping", "%", 0, 100, 50, 1 },
            { "wet", "Reverb Level", "%", 0, 100, 25, 1 },
            { "dry", "Dry Level", "%", 0, 100, 100, 1 },
            { "width", "Width", "%", 0, 100, 100, 1 },
        });
        return info;
    }

    void ReverbProcess::prepare (const juce::NamedValueSet& params, int numChannels, double sampleRate, juce::int64)
    {
        // Percentages become fractions. Wet and dry are separate levels here, not a crossfade: the
        // defaults give 0.25 of reverb on top of the full dry signal.
        Reverb::Settings s;
        s.roomSize = (float) (getParam (params, "roomSize", 50.0) / 100.0);
        s.damping = (float) (getParam (params, "damping", 50.0) / 100.0);
        s.wet = (float) (getParam (params, "wet", 25.0) / 100.0);
        s.dry = (float) (getParam (params, "dry", 100.0) / 100.0);
        s.width = (float) (getParam (params, "width", 100.0) / 100.0);
        reverb.prepare (s, sampleRate, numChannels);
    }

    void ReverbProcess::processBlock (juce::AudioBuffer<float>& block, int numFrames, juce::int64)
    {
        reverb.process (block, numFrames);
    }

    //==============================================================================
    LoudnessNormalize::LoudnessNormalize() = default;
    // Defined in this file because deleting the meter needs the complete LoudnessMeter type, which
    // is included above.
    LoudnessNormalize::~LoudnessNormalize() = default;

    const ProcessInfo& LoudnessNormalize::getInfo() const
    {
        static const ProcessInfo info = effectInfo ("LUFS", "Loudness Normalize...", "Gain", {
            { "target", "Loudness", "LUFS", -40, -5, -16, 0.1 },
            { "ceiling", "Peak Ceiling", "dBFS", -12, 0, -1, 0.1 },
        });
        return info;
    }

    void LoudnessNormalize::beginAnalysis (int numChannels, double sampleRate)
    {
        // A new meter and a zeroed peak keep a second analysis from being mixed with the first.
        meter = std::make_unique<LoudnessMeter> (numChannels, sampleRate);
        peak = 0.0f;
    }

    void LoudnessNormalize::analyse (const juce::AudioBuffer<float>& block, int numFrames)
    {
        if (meter != nullptr)
            meter->process (block, numFrames);

        // The peak is the highest absolute sample value of any channel so far, since one gain is
        // applied to all channels alike.
        peak = std::max (peak, peakOf (block, numFrames));
    }

    // Chooses the gain from the finished analysis. At -23 LUFS with a peak of 0.5 (-6.02 dB), a
    // target of -16 asks for +7 dB but a ceiling of -1 allows only +5.02, so the gain is about
    // 1.78 and the level reached is -17.98 LUFS.
    void LoudnessNormalize::prepare (const juce::NamedValueSet& params, int, double, juce::int64)
    {
        // Reset first, so the early returns below leave the audio unchanged and no note from an
        // earlier run remains.
        gain = 1.0f;
        note.clear();

        if (meter == nullptr || peak <= 0.0f)
        {
            note = tr ("There was no sound to bring to a loudness.");
            return;
        }

        const float integrated = meter->getIntegrated();
        // -70 LUFS is the absolute gate of the standard loudness measure; raising anything below
        // it to the target would mostly lift noise by a huge amount.
        if (integrated < -70.0f)
        {
            note = tr ("It is too quiet to measure its loudness, so its level stays as it was.");
            return;
        }

        const double peakDb = std::max (20.0 * std::log10 ((double) peak), -100.0);
        const double target = getParam (params, "target", -16.0), ceiling = getParam (params, "ceiling", -1.0);
        // The smaller change wins, so the ceiling can hold the gain back but never raise it. It
        // also turns down audio whose peak is already above the ceiling, even when the target asks
        // for more level.
        const double change = std::min (target - integrated, ceiling - peakDb);
        gain = change <= -100.0 ? 0.0f : (float) std::pow (10.0, change / 20.0);

        // A gain shifts the gated loudness by itself, so the level reached is known before rendering.
        if (const double reached = integrated + change; reached < target - 0.05)
            note = tr ("{0} LUFS: the peaks reached the {1} dB ceiling first.",
                       juce::String (reached, 1), juce::String (ceiling, 1));
    }

    void LoudnessNormalize::processBlock (juce::AudioBuffer<float>& block, int numFrames, juce::int64)
    {
        // The same gain applies to every block, so the dynamics and the balance between channels
        // stay as they were.
        applyGain (block, numFrames, gain);
    }

    //==============================================================================
    void addEffectProcesses (ProcessRegistry& registry)
    {
        registry.add<ParametricEQ>();
        registry.add<CompressorProcess>();
        registry.add<ReverbProcess>();
        registry.add<LoudnessNormalize>();
    }
}
