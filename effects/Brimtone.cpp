/*
 * Applies an input gain, a chain of filter bands and an output gain to audio in place, and
 * computes the response of the same chain in decibels. prepare builds a filter for each channel
 * and band at the sample rate and has to run before the bands can be heard. setSettings then
 * updates the bands that changed and gives the two gains new targets to ramp to. The flags in
 * active choose the filters that run, so they change along with the filters.
 */
#include "effects/Brimtone.h"

#include <algorithm>
#include <cmath>

namespace varn
{
    namespace
    {
        // Gains at -100 dB and below are silence.
        float linearGain (double db) noexcept
        {
            // 20 dB gives 10 and -20 dB gives 0.1. The comparison is false for a NaN, which
            // therefore ends as silence too.
            return db > -100.0 ? (float) std::pow (10.0, db / 20.0) : 0.0f;
        }

        // The names cross over: a high cut lets the lows pass, and a low cut the highs.
        Biquad::Type filterType (Brimtone::Shape shape) noexcept
        {
            switch (shape)
            {
                case Brimtone::Shape::bell:      return Biquad::Type::peaking;
                case Brimtone::Shape::lowShelf:  return Biquad::Type::lowShelf;
                case Brimtone::Shape::highShelf: return Biquad::Type::highShelf;
                case Brimtone::Shape::highCut:   return Biquad::Type::lowPass;
                case Brimtone::Shape::lowCut:    return Biquad::Type::highPass;
                case Brimtone::Shape::off:       break;
            }
            return Biquad::Type::none;
        }

        // A cut has no gain of its own; makeFilter passes 0 for it, whatever the band holds.
        bool usesGain (Brimtone::Shape shape) noexcept
        {
            return shape == Brimtone::Shape::bell || shape == Brimtone::Shape::lowShelf || shape == Brimtone::Shape::highShelf;
        }

        // Used for both the audio and the response, so that a bypassed band drops out of the two
        // alike.
        bool isActive (const Brimtone::Band& band) noexcept
        {
            return band.shape != Brimtone::Shape::off && ! band.bypass;
        }
    }

    Brimtone::Settings Brimtone::Settings::getDefault()
    {
        Settings s;
        // The frequencies are evenly spaced by ratio, about 2.68 from one to the next: n = 1 gives
        // 53.7 Hz, n = 7 gives 20 kHz. At 0 dB a bell changes nothing until it is given a gain.
        for (int n = 1; n <= numBands; ++n)
            s.bands[(size_t) n - 1] = { Shape::bell, 20.0 * std::pow (1000.0, n / 7.0), 0.0, 2.0, false };
        return s;
    }

    const juce::StringArray& Brimtone::getShapeNames()
    {
        static const juce::StringArray names { "Off", "Bell", "Low Shelf", "High Shelf", "High Cut", "Low Cut" };
        return names;
    }

    // These values lie inside getQRange for their shapes, so makeFilter does not clamp them.
    double Brimtone::getDefaultQ (Shape shape)
    {
        switch (shape)
        {
            case Shape::lowShelf:
            case Shape::highShelf: return 0.9;
            case Shape::highCut:
            case Shape::lowCut:    return 0.8;
            case Shape::off:
            case Shape::bell:      break;
        }
        return 2.0;
    }

    std::pair<double, double> Brimtone::getQRange (Shape shape)
    {
        // Above 1.41 a shelf or a cut would peak.
        return shape == Shape::off || shape == Shape::bell ? std::pair { 0.05, 30.0 } : std::pair { 0.05, 1.41 };
    }

    // The band keeps its own Q and only the filter gets the limited one: a shelf with a Q of 5 is
    // built with 1.41. Bypass is not looked at here; callers test it through isActive.
    Biquad Brimtone::makeFilter (const Band& band, double rate)
    {
        Biquad filter;
        if (band.shape == Shape::off)
            return filter;

        const auto [lowest, highest] = getQRange (band.shape);
        filter.setParameters (filterType (band.shape), rate, band.frequency, std::clamp (band.q, lowest, highest),
                              usesGain (band.shape) ? band.gain : 0.0);
        return filter;
    }

    double Brimtone::getResponseDb (const Settings& s, double frequency, double rate)
    {
        // Stages in series multiply their gains, so their decibels add up: 3 in, -1 out and a band
        // giving 6 at this frequency make 8. The gains are those set, not where a ramp stands.
        double db = s.inputGain + s.outputGain;
        for (const auto& band : s.bands)
            if (isActive (band))
                db += makeFilter (band, rate).getMagnitudeDb (frequency, rate);
        return db;
    }

    //==============================================================================
    Brimtone::Brimtone()
    {
        // Unprepared, the gains have no ramp length and jump.
        inputSmoother.setCurrentAndTargetValue (linearGain (settings.inputGain));
        outputSmoother.setCurrentAndTargetValue (linearGain (settings.outputGain));
    }

    void Brimtone::prepare (double rate, int numChannels)
    {
        sampleRate = rate;
        // Replaces all filters, so no state from an earlier run remains, and keeps at least one
        // channel.
        filters.assign ((size_t) std::max (1, numChannels), {});

        // A ramp of 20 ms, 960 samples at 48 kHz. The values are set after the lengths, so that
        // playing starts at the set gains without a ramp.
        const int rampLength = (int) std::floor (rate * 0.02);
        inputSmoother.reset (rampLength);
        outputSmoother.reset (rampLength);
        inputSmoother.setCurrentAndTargetValue (linearGain (settings.inputGain));
        outputSmoother.setCurrentAndTargetValue (linearGain (settings.outputGain));

        for (size_t b = 0; b < (size_t) numBands; ++b)
        {
            active[b] = isActive (settings.bands[b]);
            const auto filter = makeFilter (settings.bands[b], rate);
            // Each channel gets its own copy, because a filter carries state from sample to
            // sample.
            for (auto& channel : filters)
                channel[b] = filter;
        }
    }

    void Brimtone::reset()
    {
        // Settings, active flags and gain ramps stay as they are.
        for (auto& channel : filters)
            for (auto& filter : channel)
                filter.reset();
    }

    // Changes the filters that processAfterInput runs, without a lock, so the two must not
    // overlap.
    void Brimtone::setSettings (const Settings& newSettings)
    {
        for (size_t b = 0; b < (size_t) numBands; ++b)
        {
            const auto& band = newSettings.bands[b];
            if (band == settings.bands[b])
                continue;

            const bool nowActive = isActive (band);
            // Built at the rate of the last prepare; a new rate needs prepare, since unchanged
            // bands are skipped here.
            const auto fresh = makeFilter (band, sampleRate);

            for (auto& channel : filters)
            {
                if (nowActive && ! active[b])
                {
                    channel[b] = fresh; // starts from silence
                }
                else
                {
                    // Only the coefficients, so that a band that is playing does not click.
                    auto& f = channel[b];
                    // A band being switched off comes this way too; clearing its flag below is
                    // what stops it.
                    f.b0 = fresh.b0; f.b1 = fresh.b1; f.b2 = fresh.b2; f.a1 = fresh.a1; f.a2 = fresh.a2;
                }
            }
            active[b] = nowActive;
        }

        // Stored only after the loop, which compares the new bands with the old ones.
        settings = newSettings;
        inputSmoother.setTargetValue (linearGain (settings.inputGain));
        outputSmoother.setTargetValue (linearGain (settings.outputGain));
    }

    //==============================================================================
    void Brimtone::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
    {
        processInput (buffer, startSample, numSamples);
        processAfterInput (buffer, startSample, numSamples);
    }

    // Separate from the rest so that a caller can use the signal between the input gain and the
    // bands. Each half advances its own ramp, so both have to run once per block.
    void Brimtone::processInput (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
    {
        applySmoother (inputSmoother, buffer, startSample, numSamples);
    }

    void Brimtone::processAfterInput (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
    {
        // Channels beyond those prepared skip the bands but still get both gains.
        const int channels = std::min (buffer.getNumChannels(), (int) filters.size());
        int count = 0;
        for (size_t b = 0; b < (size_t) numBands; ++b)
            count += active[b] ? 1 : 0;

        if (count > 0 && channels > 0)
        {
            // The active bands of up to eight channels at a time, in band order.
            constexpr int maxChannels = 8;
            // Fixed arrays, so that no memory is allocated while processing. The filters lie
            // channel after channel, count of them for each: with three active bands and two
            // channels, 0 to 2 belong to the first channel and 3 to 5 to the second.
            std::array<Biquad*, numBands * maxChannels> sections;
            std::array<float*, maxChannels> pointers;
            // Ten channels run as a group of eight and one of two; k starts again at 0 for each
            // group.
            for (int first = 0; first < channels; first += maxChannels)
            {
                const int group = std::min (maxChannels, channels - first);
                int k = 0;
                for (int c = 0; c < group; ++c)
                {
                    pointers[(size_t) c] = buffer.getWritePointer (first + c, startSample);
                    for (size_t b = 0; b < (size_t) numBands; ++b)
                        if (active[b])
                            sections[(size_t) k++] = &filters[(size_t) (first + c)][b];
                }
                Biquad::processCascade (sections.data(), count, pointers.data(), group, numSamples);
            }
        }

        applySmoother (outputSmoother, buffer, startSample, numSamples);
    }

    void Brimtone::applySmoother (Smoother& smoother, juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
    {
        if (! smoother.isSmoothing())
        {
            const float gain = smoother.getTargetValue();
            // A gain of 1 or a buffer marked as cleared would come out the same, so the work is
            // skipped.
            if (gain != 1.0f && ! buffer.hasBeenCleared())
                buffer.applyGain (startSample, numSamples, gain);
            return;
        }

        auto* const* channels = buffer.getArrayOfWritePointers();
        const int numChannels = buffer.getNumChannels();
        for (int i = startSample; i < startSample + numSamples; ++i)
        {
            // Taken once per sample, outside the channel loop: one step per channel would shorten
            // the ramp and give the channels different gains.
            const float gain = smoother.getNextValue();
            for (int c = 0; c < numChannels; ++c)
                channels[c][i] *= gain;
        }
    }
}
