/*
 * Scales audio by a constant gain, by a gain that follows a curve, or by the gain that brings a
 * measured peak to a target. In each case prepare turns decibels or percent into the state that
 * processBlock then applies, so it has to run before the first block. The peak case needs one more
 * pass before that: analyse collects the peak that prepare divides by. The two constant gains
 * share applyGain, while the curve fills a buffer of gains per block.
 */
#include "processing/GainProcesses.h"

#include <cmath>

namespace varn
{
    namespace
    {
        ParameterSpec gainSpec (double maximum, bool isCurve)
        {
            auto param = ParameterSpec::number ("gain", "Gain", "dB", -60.0, maximum, 0.0, 0.1);
            param.isCurve = isCurve;
            return param;
        }

        // The curve goes in as text, the form in which parameter sets carry it and which fromVar
        // reads back.
        ProcessInfo::Preset curvePreset (const char* name, std::vector<ParameterCurve::Point> points)
        {
            ProcessInfo::Preset preset;
            preset.name = name;
            preset.params.set ("gain", ParameterCurve (std::move (points)).toString());
            return preset;
        }
    }

    void applyGain (juce::AudioBuffer<float>& block, int numFrames, float gain)
    {
        // getWritePointer would drop the buffer's cleared flag, so a silent block is left before
        // that call. A gain of exactly 1, which 0 dB gives, would change nothing.
        if (block.hasBeenCleared() || gain == 1.0f)
            return;

        for (int c = 0; c < block.getNumChannels(); ++c)
            juce::FloatVectorOperations::multiply (block.getWritePointer (c), gain, numFrames);
    }

    //==============================================================================
    const ProcessInfo& ChangeGain::getInfo() const
    {
        static const ProcessInfo info = []
        {
            auto i = ProcessInfo::builtIn ("GAIN", "Change Gain...", "Gain");
            i.parameters = { gainSpec (24.0, false) };
            return i;
        }();

        return info;
    }

    void ChangeGain::prepare (const juce::NamedValueSet& params, int, double, juce::int64)
    {
        const auto dB = getParam (params, "gain", 0.0);
        // The factor 0.05 is the division by 20: -6 dB gives about 0.501. The lowest value in the
        // spec, -60 dB, is still 0.001 here and not silence.
        gain = dB <= -1000.0 ? 0.0f : std::pow (10.0f, (float) dB * 0.05f);
    }

    void ChangeGain::processBlock (juce::AudioBuffer<float>& block, int numFrames, juce::int64)
    {
        applyGain (block, numFrames, gain);
    }

    //==============================================================================
    const ProcessInfo& GainEnvelope::getInfo() const
    {
        static const ProcessInfo info = []
        {
            auto i = ProcessInfo::builtIn ("GAEN", "Gain Envelope...", "Gain");
            i.parameters = { gainSpec (12.0, true) };
            i.presets = { curvePreset ("Swell", { { 0.0, -60.0 }, { 0.5, 0.0 }, { 1.0, -60.0 } }),
                          curvePreset ("Dip in the Middle", { { 0.0, 0.0 }, { 0.2, -12.0 }, { 0.8, -12.0 }, { 1.0, 0.0 } }),
                          curvePreset ("Fade In and Out", { { 0.0, -60.0 }, { 0.1, 0.0 }, { 0.9, 0.0 }, { 1.0, -60.0 } }),
                          curvePreset ("Flat", { { 0.0, 0.0 }, { 1.0, 0.0 } }) };
            return i;
        }();

        return info;
    }

    namespace
    {
        ParameterCurve gainCurveOf (const juce::NamedValueSet& params)
        {
            const auto* value = params.getVarPointer ("gain");
            // A missing parameter gives a flat curve at 0 dB, and so does text without a single
            // time:value pair.
            return ParameterCurve::fromVar (value != nullptr ? *value : juce::var (0.0), 0.0);
        }

        float curveGain (double dB)
        {
            // The limit sits a hair above -60, so a value that interpolation rounds slightly
            // upwards still gives 0 and not 0.001.
            return dB <= -59.999999999 ? 0.0f : (float) std::pow (10.0, dB / 20.0);
        }
    }

    void GainEnvelope::prepare (const juce::NamedValueSet& params, int, double, juce::int64 length)
    {
        curve = gainCurveOf (params);
        // Time is divided by the length and not by length - 1: four frames lie at 0, 0.25, 0.5 and
        // 0.75, and the curve's point at 1 falls just past the last one. The minimum of 1 prevents
        // a division by zero.
        span = std::max<juce::int64> (length, 1);
    }

    void GainEnvelope::processBlock (juce::AudioBuffer<float>& block, int numFrames, juce::int64 position)
    {
        // The buffer grows for a larger block and is then reused, so later blocks of that size
        // don't allocate.
        if ((int) gains.size() < numFrames)
            gains.resize ((size_t) numFrames);

        for (int i = 0; i < numFrames; ++i)
        {
            const auto dB = curve.getValueAt ((double) (position + i) / (double) span);
            gains[(size_t) i] = curveGain (dB);
        }

        for (int c = 0; c < block.getNumChannels(); ++c)
            juce::FloatVectorOperations::multiply (block.getWritePointer (c), gains.data(), numFrames);
    }

    //==============================================================================
    const ProcessInfo& Normalize::getInfo() const
    {
        static const ProcessInfo info = []
        {
            auto i = ProcessInfo::builtIn ("NORM", "Normalize...", "Gain");

            i.parameters = { ParameterSpec::choice ("unit", "Normalize To", { "dB", "Percent" }),
                             ParameterSpec::number ("level", "Peak Level", "dBFS", -60.0, 0.0, 0.0, 0.1).shownOnlyWhen ("unit=0"),
                             ParameterSpec::number ("percent", "Peak Level", "%", 0.1, 100.0, 100.0, 0.1).shownOnlyWhen ("unit=1") };
            return i;
        }();

        return info;
    }

    void Normalize::analyse (const juce::AudioBuffer<float>& block, int numFrames)
    {
        if (block.hasBeenCleared())
            return;

        // One peak covers the channels and the blocks seen so far, so the channels get the same
        // gain and keep their balance.
        for (int c = 0; c < block.getNumChannels(); ++c)
            peak = std::max (peak, block.getMagnitude (c, 0, numFrames));
    }

    void Normalize::prepare (const juce::NamedValueSet& params, int, double, juce::int64)
    {
        float target;

        if ((int) getParam (params, "unit", 0.0) == 1)
        {
            target = (float) (getParam (params, "percent", 100.0) / 100.0);
        }
        else
        {
            const auto dB = getParam (params, "level", 0.0);
            target = dB <= -100.0 ? 0.0f : std::pow (10.0f, (float) dB * 0.05f);
        }

        // This needs the peak of the whole selection, so analysis has to be finished by now. A
        // peak of 0.25 and a target of 1 give a gain of 4; a peak of 0 would divide by zero and
        // gives 1 instead.
        gain = peak > 0.0f ? target / peak : 1.0f;
    }

    void Normalize::processBlock (juce::AudioBuffer<float>& block, int numFrames, juce::int64)
    {
        applyGain (block, numFrames, gain);
    }
}
