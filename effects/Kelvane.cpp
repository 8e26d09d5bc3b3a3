/*
 * Compresses audio in up to five frequency bands by filtering whole blocks in the frequency
 * domain. process() collects input until a block of B samples is full, then processBlock()
 * measures each band's level, smooths it, turns it into a gain, weights the bands' precomputed
 * filters into one response and convolves the block with it. finishBlock() takes the finished
 * samples from the overlap buffer and softClip() holds them one block further to look ahead.
 * Gathering, filter delay and look-ahead each cost B samples, so output is 3B late. prepare() must
 * run first, since it sizes the buffers and designs the filters.
 */
#include "effects/Kelvane.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace varn
{
    namespace
    {
        // At or below silenceDb the result is exactly zero rather than a tiny factor; callers pick
        // the floor to suit, -100 for output and ceiling, -400 for band gains.
        double gainOf (double db, double silenceDb) noexcept
        {
            return db > silenceDb ? std::pow (10.0, db / 20.0) : 0.0;
        }

        // Requires at least one digit, so "." or "+" alone fails. Minus signs, exponents and a
        // second colon are outside the allowed set and fail too.
        bool isRatioPart (const juce::String& text)
        {
            const auto t = text.trim();
            return t.isNotEmpty() && t.containsAnyOf ("0123456789") && t.containsOnly ("+.0123456789");
        }

        // Rounds up to the next power of two; the sizes passed here are exact powers already, so
        // 1024 gives 10.
        int orderOf (int size) noexcept
        {
            int order = 0;
            while ((1 << order) < size)
                ++order;
            return order;
        }
    }

    Kelvane::Settings Kelvane::Settings::getDefault (int numBands)
    {
        // The count is clamped before the switch, and a single band keeps the crossovers Settings
        // was constructed with, since it has none to place. Rate limits are applied later by
        // setSettings(): at 44.1 kHz the 10000 Hz entries come down to 9922.5 Hz.
        Settings s;
        s.numBands = std::clamp (numBands, 1, maxBands);

        switch (s.numBands)
        {
            case 2: s.crossovers = { 6000.0, 0.0, 0.0, 0.0 }; break;
            case 3: s.crossovers = { 500.0, 3000.0, 0.0, 0.0 }; break;
            case 4: s.crossovers = { 500.0, 4000.0, 10000.0, 0.0 }; break;
            case 5: s.crossovers = { 250.0, 1000.0, 4000.0, 10000.0 }; break;
            default: break;
        }
        return s;
    }

    //==============================================================================
    juce::String Kelvane::formatRatio (double ratio)
    {
        if (ratio <= 0.0)
            return "1:1";

        // Ratios below 1 are shown inverted, so 0.5 reads "1:2.0" and 4 reads "4.0:1". Values near
        // 1 get two decimals because 1.04 would otherwise look like no compression.
        const double a = ratio >= 1.0 ? ratio : 1.0 / ratio;
        const int decimals = a >= 10.0 ? 0 : (a < 1.1 ? 2 : 1);
        const juce::String number (a, decimals);
        return ratio >= 1.0 ? number + ":1" : "1:" + number;
    }

    // Accepts "4:1", "1:2" or a bare "4", giving 4, 0.5 and 4. Text that fails the character
    // check, or yields zero, returns nullopt instead of a fallback, while a valid ratio outside
    // 0.05 to 50 is pulled to the nearest limit.
    std::optional<double> Kelvane::parseRatio (const juce::String& text)
    {
        const auto t = text.trim();
        double ratio = 0.0;

        if (t.containsChar (':'))
        {
            const auto first = t.upToFirstOccurrenceOf (":", false, false);
            const auto second = t.fromFirstOccurrenceOf (":", false, false);
            if (! isRatioPart (first) || ! isRatioPart (second))
                return std::nullopt;

            // Tested before dividing, so "4:0" is rejected rather than becoming infinite.
            const double divisor = second.trim().getDoubleValue();
            if (divisor <= 0.0)
                return std::nullopt;
            ratio = first.trim().getDoubleValue() / divisor;
        }
        else
        {
            if (! isRatioPart (t))
                return std::nullopt;
            ratio = t.getDoubleValue();
        }

        if (ratio <= 0.0)
            return std::nullopt;
        return std::clamp (ratio, 0.05, 50.0);
    }

    // Static curve, giving the gain change in dB for a level in dB. Above the knee it is a
    // straight line: threshold -20, ratio 4 and level -10 give 10 × -0.75 = -7.5 dB. A ratio below
    // 1 makes the slope positive, so the level is raised instead.
    double Kelvane::getCompressionDb (const Band& band, double level)
    {
        // The knee is a half-width: the curve bends from threshold - k to threshold + k. The
        // minimum keeps the division by 4k finite when the knee is set to zero.
        const double k = std::max (band.knee, 0.01);
        const double slope = 1.0 / band.ratio - 1.0;
        double c = 0.0;

        if (level > band.threshold + k)
        {
            c = (level - band.threshold) * slope;
        }
        else if (level > band.threshold - k)
        {
            // This parabola meets both neighbours in value and slope: at x = 0 both are zero, and
            // at x = 2k it gives k × slope, the same as the straight line. With knee 5, slope
            // -0.75 and a level at the threshold, it gives 25 × -0.75 / 20, about -0.94 dB.
            const double x = level - (band.threshold - k);
            c = x * x * slope / (4.0 * k);
        }

        // Limits both directions, because c may be positive; maxCompression must not be negative
        // or the bounds would cross.
        return std::clamp (c, -band.maxCompression, band.maxCompression);
    }

    // Works out a fixed make-up gain from the settings and a set of assumed band levels, so it
    // does not move with the programme.
    double Kelvane::getAutoGainDb (const Settings& s, const std::array<double, maxBands>& levels)
    {
        if (s.numBands <= 1)
        {
            // With one band the levels are ignored: the result is half the reduction that a 0 dB
            // level would receive with a hard knee. Threshold -20 and ratio 4 give 0.5 × 20 × 0.75
            // = 7.5 dB.
            const auto& b = s.bands[0];
            return std::clamp (-0.5 * b.threshold * (1.0 - 1.0 / b.ratio), -b.maxCompression, b.maxCompression);
        }

        double inputSum = 0.0, outputSum = 0.0;
        for (int j = 0; j < std::min (s.numBands, maxBands); ++j)
        {
            const auto& b = s.bands[(size_t) j];
            // Sums band powers before and after compression and band gain; the difference in dB is
            // the make-up. A band assumed at -20 with its threshold at -30 and ratio 2 comes out
            // at -25 before its gain. The knee is left out here.
            double a = levels[(size_t) j];
            inputSum += std::pow (10.0, a / 10.0);
            if (a > b.threshold)
                a = std::clamp (b.threshold + (a - b.threshold) / b.ratio, a - b.maxCompression, a + b.maxCompression);
            outputSum += std::pow (10.0, (a + b.gain) / 10.0);
        }

        if (inputSum <= 0.0 || outputSum <= 0.0)
            return 0.0;
        return 10.0 * std::log10 (inputSum) - 10.0 * std::log10 (outputSum);
    }

    int Kelvane::getBlockLength (double rate)
    {
        // Written as a negation so that NaN is replaced as well as zero and negative rates.
        if (! (rate > 0.0))
            rate = 44100.0;
        // Rounds to the nearest power of two on a logarithmic scale, about 11 ms of audio: 44100
        // and 48000 both give 512, 96000 gives 1024.
        return 1 << (int) std::floor (std::log2 (std::ceil (rate / 87.0)) + 0.5);
    }

    //==============================================================================
    Kelvane::Kelvane()
    {
        for (auto& level : bandLevels)
            level = -90.0f;
        for (auto& gain : bandGains)
            gain = 0.0f;
    }

    Kelvane::~Kelvane() = default;

    // Allocates everything and rebuilds all state that depends on the rate. The sizes have to be
    // set before setSettings(), which uses the block length for its time constants, and the
    // buffers before updateCrossovers(), which writes the band filters.
    void Kelvane::prepare (double rate, int numChannelsToUse)
    {
        sampleRate = rate;
        numChannels = std::max (1, numChannelsToUse);
        blockLength = getBlockLength (rate);
        fftSize = 2 * blockLength;
        // A block of B samples convolved with a filter of 2B yields 3B - 1 samples, so a transform
        // of 4B holds the result without wrap-around.
        convolutionSize = 4 * blockLength;

        analysisFft = std::make_unique<FFT> (orderOf (fftSize));
        responseFft = std::make_unique<FFT> (orderOf (fftSize));
        convolutionFft = std::make_unique<FFT> (orderOf (convolutionSize));

        window.assign ((size_t) blockLength, 0.0f);
        juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), (size_t) blockLength,
                                                                 juce::dsp::WindowingFunction<float>::blackman, false);
        double sumOfSquares = 0.0;
        for (auto w : window)
            sumOfSquares += (double) w * w;
        // Makes the measured level of a signal its mean square.
        windowScale = 2.0 * fftSize / sumOfSquares;

        // Raised-cosine fade for the upper band of a pair, from almost 0 at entry 0 through 0.5 at
        // entry 255 to 1 at entry 511. The lower band uses one minus the weight, so equal gains
        // give a flat response.
        for (int i = 0; i < (int) crossfadeTable.size(); ++i)
            crossfadeTable[(size_t) i] = (float) (0.5 + 0.5 * std::cos (std::numbers::pi * (i - 511) / 512.0));

        for (auto& crossfade : crossfades)
            crossfade.weights.assign ((size_t) blockLength + 1, 0.0f);

        channels.resize ((size_t) numChannels);
        for (auto& c : channels)
        {
            c.inputBlock.assign ((size_t) blockLength, 0.0f);
            c.outputBlock.assign ((size_t) blockLength, 0.0f);
            c.overlap.assign ((size_t) convolutionSize, 0.0f);
            c.heldBlock.assign ((size_t) blockLength, 0.0f);
            c.newBlock.assign ((size_t) blockLength, 0.0f);
        }

        // The spectral arrays are twice the transform size because they are worked on in place, as
        // samples and as interleaved real and imaginary pairs.
        analysis.assign ((size_t) (2 * fftSize), 0.0f);
        design.assign ((size_t) (2 * fftSize), 0.0f);
        convolution.assign ((size_t) (2 * convolutionSize), 0.0f);
        response.assign ((size_t) (2 * convolutionSize), 0.0f);
        for (auto& r : bandResponses)
            r.assign ((size_t) (2 * convolutionSize), 0.0f);
        binPower.assign ((size_t) blockLength + 1, 0.0f);

        // Forces setSettings() to take the auto-gain reference levels afresh from the current
        // thresholds.
        autoGainWasOn = false;
        setSettings (settings); // coefficients and crossover limits for the new rate
        // Needed even when setSettings() saw no change in layout, since the bin for a given
        // frequency depends on the rate and block length.
        updateCrossovers();
        reset();
    }

    // Clamps and stores the settings, then derives the time constants. Filters are redesigned only
    // when the band count or a crossover differs, because that takes two transforms per band;
    // gains, thresholds and ratios take effect at the next block without it.
    void Kelvane::setSettings (const Settings& newSettings)
    {
        auto next = newSettings;
        next.numBands = std::clamp (next.numBands, 1, maxBands);

        if (next.numBands > 1)
        {
            // Crossovers stay in order and below 0.45 of the Nyquist frequency.
            const double f = 0.225 * sampleRate;
            const double m = next.numBands - 1;
            auto& x = next.crossovers;
            x[0] = std::clamp (x[0], 20.0, f / m);
            for (int i = 2; i <= next.numBands - 1; ++i)
            {
                // The lower bound keeps a 5 % gap and the upper one spreads the limits evenly:
                // with three bands at 44.1 kHz the crossovers may reach 4961.25 and 9922.5 Hz. The
                // upper bound is applied last but cannot undo the order, as successive limits lie
                // further apart than 5 %.
                auto& c = x[(size_t) i - 1];
                c = std::max (c, 1.05 * x[(size_t) i - 2]);
                c = std::min (c, i * f / m);
            }
        }

        // Compared once clamped, so that a crossover held at its limit is not laid out every block.
        const bool layoutChanged = next.numBands != settings.numBands || next.crossovers != settings.crossovers;
        settings = next;

        // A step in level is followed to 67 % within the attack or release time.
        for (size_t j = 0; j < (size_t) maxBands; ++j)
        {
            // The envelope moves once per block, so the coefficient is 0.33 raised to block time
            // over attack time. A block of 512 at 44.1 kHz lasts 11.6 ms, so a 100 ms attack gives
            // about 0.88 per block. A time of zero gives 0, and the envelope jumps straight to the
            // new level.
            const auto& b = settings.bands[j];
            attackCoefficients[j] = b.attack > 0.0 ? std::pow (0.33, blockLength / (b.attack * 0.001 * sampleRate)) : 0.0;
            releaseCoefficients[j] = b.release > 0.0 ? std::pow (0.33, blockLength / (b.release * 0.001 * sampleRate)) : 0.0;
        }

        // The thresholds in force when auto gain is switched on become its assumed band levels and
        // stay so until it is switched off and on, or prepare() runs. Later threshold moves are
        // therefore measured against them.
        if (settings.autoGain && ! autoGainWasOn)
            for (size_t j = 0; j < (size_t) maxBands; ++j)
                referenceLevels[j] = settings.bands[j].threshold;
        autoGainWasOn = settings.autoGain;

        // Before prepare() there are no transforms or buffers to design with; prepare() does the
        // layout itself.
        if (layoutChanged && analysisFft != nullptr)
            updateCrossovers();
    }

    // Silences the audio path, envelopes and meters but keeps settings, crossovers and band
    // filters. The cached response may stay too, as it still matches the gains it was built for.
    void Kelvane::reset()
    {
        for (auto& c : channels)
        {
            std::fill (c.inputBlock.begin(), c.inputBlock.end(), 0.0f);
            std::fill (c.outputBlock.begin(), c.outputBlock.end(), 0.0f);
            std::fill (c.overlap.begin(), c.overlap.end(), 0.0f);
            std::fill (c.heldBlock.begin(), c.heldBlock.end(), 0.0f);
            std::fill (c.newBlock.begin(), c.newBlock.end(), 0.0f);
            c.envelopes.fill (-90.0);
            c.currentGain = c.nextGain = 1.0f;
        }

        for (auto& level : bandLevels)
            level = -90.0f;
        for (auto& gain : bandGains)
            gain = 0.0f;
        bandGainsDb.fill (0.0);
        fifoPosition = 0;
    }

    //==============================================================================
    int Kelvane::nearestBin (double frequency) const noexcept
    {
        // Bin spacing is sampleRate / fftSize, about 43 Hz at 44.1 kHz, so 1000 Hz falls on bin
        // 23. The last valid bin is blockLength, the Nyquist frequency.
        return std::clamp ((int) std::lround (frequency * fftSize / sampleRate), 0, blockLength);
    }

    // Divides bins 0 to B into cores, where one band acts alone, and crossfades between
    // neighbours. Each fade runs between the midpoints on either side of its crossover, so a
    // middle band's core is the single bin where two fades meet. With crossovers at 500 and 3000
    // Hz at 44.1 kHz, the fades cover 0 to 1750 and 1750 to 12525 Hz.
    void Kelvane::updateCrossovers()
    {
        const int numBands = settings.numBands;
        coreStart[0] = 0;
        coreEnd[(size_t) numBands - 1] = blockLength;

        double prev = 0.0;
        for (int i = 0; i < numBands - 1; ++i)
        {
            const double c = settings.crossovers[(size_t) i];
            const double next = i + 1 < numBands - 1 ? settings.crossovers[(size_t) i + 1] : sampleRate / 2.0;
            const double mid = (c + next) / 2.0;

            coreEnd[(size_t) i] = nearestBin (prev);
            coreStart[(size_t) i + 1] = nearestBin (mid);

            auto& crossfade = crossfades[(size_t) i];
            crossfade.firstBin = coreEnd[(size_t) i] + 1;
            // When crossovers are close together both ends may land on the same or adjacent bins,
            // leaving nothing to fade.
            crossfade.numBins = std::max (0, coreStart[(size_t) i + 1] - coreEnd[(size_t) i] - 1);

            if (crossfade.numBins > 0)
            {
                // The table index a·x + b·x² is 0 at prev, 256 at the crossover and 512 at mid.
                const double d = c - prev, e = mid - prev;
                // Solves the two conditions for a and b. Neither denominator can vanish while the
                // crossovers are strictly ascending, which gives prev < c < mid; setSettings()
                // keeps that order.
                const double a = (512.0 - 256.0 * e * e / (d * d)) / (e - e * e / d);
                const double b = (256.0 - d * a) / (d * d);

                for (int n = 0; n < crossfade.numBins; ++n)
                {
                    const double x = (crossfade.firstBin + n) * sampleRate / fftSize - prev;
                    const double index = a * x + b * x * x;
                    // The parabola can overshoot between its end points, so the clamp is more than
                    // a rounding guard. With prev 1750, crossover 3000 and mid 12525 the index
                    // climbs to about 770 before returning to 512, and the weight simply stays at
                    // 1.
                    const int entry = std::clamp ((int) index, 0, 511);
                    crossfade.weights[(size_t) n] = crossfadeTable[(size_t) entry];
                }
            }

            prev = mid;
        }

        designBandResponses();
    }

    // Gives the curve for any set of band gains, using the layout from updateCrossovers(). Output
    // gain, auto gain and the soft clipper are not included.
    double Kelvane::getResponseDb (double frequency, const std::array<double, maxBands>& gainsDb) const
    {
        const int k = nearestBin (frequency);

        for (int j = 0; j < settings.numBands; ++j)
            if (k >= coreStart[(size_t) j] && k <= coreEnd[(size_t) j])
                return gainsDb[(size_t) j];

        for (int j = 0; j < settings.numBands - 1; ++j)
        {
            const auto& crossfade = crossfades[(size_t) j];
            if (k >= crossfade.firstBin && k < crossfade.firstBin + crossfade.numBins)
            {
                // Blends amplitudes, not decibels, as the filter design does: halfway between a
                // band at 0 dB and a muted one the result is 0.5, or -6 dB.
                const double w = crossfade.weights[(size_t) (k - crossfade.firstBin)];
                const double sum = w * gainOf (gainsDb[(size_t) j + 1], -100.0) + (1.0 - w) * gainOf (gainsDb[(size_t) j], -100.0);
                return sum > 0.0 ? std::max (-120.0, 20.0 * std::log10 (sum)) : -120.0;
            }
        }

        return 0.0;
    }

    //==============================================================================
    void Kelvane::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
    {
        // Channels beyond the prepared count are left untouched, and before prepare() there are
        // none, so the call does nothing.
        const int used = std::min ((int) channels.size(), buffer.getNumChannels());
        if (used == 0)
            return;

        auto* const* samples = buffer.getArrayOfWritePointers();
        int position = startSample;
        int remaining = numSamples;

        while (remaining > 0)
        {
            // Never crosses a block boundary, so host buffers of any length work and
            // processBlock() runs exactly when the block is full.
            const int chunk = std::min (remaining, blockLength - fifoPosition);

            for (int c = 0; c < used; ++c)
            {
                auto& channel = channels[(size_t) c];
                float* io = samples[c] + position;
                // The input has to be saved first, because the next copy overwrites the same
                // samples with finished output.
                std::copy (io, io + chunk, channel.inputBlock.data() + fifoPosition);
                std::copy (channel.outputBlock.data() + fifoPosition, channel.outputBlock.data() + fifoPosition + chunk, io);
            }

            fifoPosition += chunk;
            position += chunk;
            remaining -= chunk;

            if (fifoPosition == blockLength)
            {
                processBlock();
                fifoPosition = 0;
            }
        }
    }

    // Smooths in decibels, choosing attack when the level rises above the envelope and release
    // otherwise. Levels are floored at -100 dB so silence never reaches the logarithm. From -90
    // towards -10 with a coefficient of 0.33, one block brings the envelope to -36.4 dB.
    void Kelvane::follow (Channel& channel, int band, double power) noexcept
    {
        const double measured = power * windowScale;
        const double level = measured > 1.0e-10 ? 10.0 * std::log10 (measured) : -100.0;
        auto& e = channel.envelopes[(size_t) band];
        const double coefficient = level > e ? attackCoefficients[(size_t) band] : releaseCoefficients[(size_t) band];
        e = coefficient * e + (1.0 - coefficient) * level;
    }

    // Runs once per full block, in a fixed order: envelopes for all channels, then the shared band
    // gains, then the combined response, then each channel's filtering. A single band skips the
    // transforms but gets the same delay, so latency does not depend on the band count.
    void Kelvane::processBlock()
    {
        const int numBands = settings.numBands;
        // Removes the transform's gain from the power; follow() then applies windowScale to
        // correct for the window and for counting only bins 0 to B.
        const double scale = 1.0 / ((double) fftSize * fftSize);

        // Detection: each band's level in the windowed spectrum, then its envelope.
        for (auto& channel : channels)
        {
            if (numBands == 1)
            {
                // One band holds every bin, so its power comes from the windowed block itself:
                // the sum over bins 0 ... B of |X|^2 is (N * sum x^2 + X_0^2 + X_B^2) / 2.
                double squares = 0.0, dc = 0.0, nyquist = 0.0;
                for (int n = 0; n < blockLength; ++n)
                {
                    const double w = (double) (channel.inputBlock[(size_t) n] * window[(size_t) n]);
                    squares += w * w;
                    dc += w;
                    nyquist += (n & 1) != 0 ? -w : w;
                }
                const double power = 0.5 * (fftSize * squares + dc * dc + nyquist * nyquist) * scale;
                follow (channel, 0, power);
                continue;
            }

            juce::FloatVectorOperations::multiply (analysis.data(), channel.inputBlock.data(), window.data(), blockLength);
            std::fill (analysis.begin() + blockLength, analysis.begin() + fftSize, 0.0f); // the transform reads fftSize
            analysisFft->performRealOnlyForwardTransform (analysis.data(), true);

            for (int k = 0; k <= blockLength; ++k)
            {
                const double re = analysis[(size_t) (2 * k)], im = analysis[(size_t) (2 * k + 1)];
                binPower[(size_t) k] = (float) ((re * re + im * im) * scale);
            }

            for (int j = 0; j < numBands; ++j)
            {
                double power = 0.0;
                for (int k = coreStart[(size_t) j]; k <= coreEnd[(size_t) j]; ++k)
                    power += binPower[(size_t) k];

                if (j > 0)
                {
                    const auto& below = crossfades[(size_t) j - 1];
                    for (int n = 0; n < below.numBins; ++n)
                    {
                        // The weights are amplitude factors, so they are squared for power. At a
                        // crossover each neighbour sees a quarter of the bin's power.
                        const double w = below.weights[(size_t) n];
                        power += w * w * binPower[(size_t) (below.firstBin + n)];
                    }
                }
                if (j < numBands - 1)
                {
                    const auto& above = crossfades[(size_t) j];
                    for (int n = 0; n < above.numBins; ++n)
                    {
                        const double w = 1.0 - above.weights[(size_t) n];
                        power += w * w * binPower[(size_t) (above.firstBin + n)];
                    }
                }

                follow (channel, j, power);
            }
        }

        // One gain per band for all channels, from the loudest channel's envelope.
        bool anySolo = false;
        // Solo has to be known for the whole set before any band's gain is chosen, since one
        // soloed band mutes the others.
        for (int j = 0; j < numBands; ++j)
            anySolo = anySolo || settings.bands[(size_t) j].solo;

        for (int j = 0; j < numBands; ++j)
        {
            const auto& band = settings.bands[(size_t) j];
            double loudest = -1000.0;
            for (const auto& channel : channels)
                loudest = std::max (loudest, channel.envelopes[(size_t) j]);

            double gainDb;
            // Muting by solo outranks bypass, while a band that is both soloed and bypassed passes
            // at 0 dB. Bypass drops the band's own gain along with its compression. Envelopes keep
            // running in every case, so a band returns with a current level.
            if (anySolo && ! band.solo)
                gainDb = -200.0;
            else if (band.bypass)
                gainDb = 0.0;
            else
                gainDb = band.gain + getCompressionDb (band, loudest);

            bandGainsDb[(size_t) j] = gainDb;
            bandLevels[(size_t) j].store ((float) loudest, std::memory_order_relaxed);
            bandGains[(size_t) j].store ((float) gainDb, std::memory_order_relaxed);
        }

        buildResponse();

        // Applied as a plain factor after filtering, so changes to output or auto gain do not
        // force the response to be rebuilt.
        double totalDb = settings.outputGain;
        if (settings.autoGain)
            totalDb += getAutoGainDb (settings, referenceLevels);
        const float outputGain = (float) gainOf (totalDb, -100.0);

        for (int c = 0; c < (int) channels.size(); ++c)
        {
            auto& channel = channels[(size_t) c];

            if (numBands == 1)
            {
                // One band's filter is its gain and a delay of B samples.
                const float gain = (float) responseGains[0] * outputGain;
                // Writing B samples into the overlap buffer reproduces the delay of the
                // linear-phase filters.
                juce::FloatVectorOperations::addWithMultiply (channel.overlap.data() + blockLength, channel.inputBlock.data(), gain, blockLength);
                finishBlock (c);
                continue;
            }

            std::copy (channel.inputBlock.begin(), channel.inputBlock.end(), convolution.begin());
            std::fill (convolution.begin() + blockLength, convolution.begin() + convolutionSize, 0.0f);
            convolutionFft->performRealOnlyForwardTransform (convolution.data(), true);

            // Complex multiplication over bins 0 to 2B, the non-negative half of the 4B transform.
            // The inputs are read into locals first because the product replaces them in place.
            for (int k = 0; k <= 2 * blockLength; ++k)
            {
                const float xr = convolution[(size_t) (2 * k)], xi = convolution[(size_t) (2 * k + 1)];
                const float hr = response[(size_t) (2 * k)], hi = response[(size_t) (2 * k + 1)];
                convolution[(size_t) (2 * k)] = xr * hr - xi * hi;
                convolution[(size_t) (2 * k + 1)] = xr * hi + xi * hr;
            }
            convolutionFft->performRealOnlyInverseTransform (convolution.data());

            juce::FloatVectorOperations::addWithMultiply (channel.overlap.data(), convolution.data(), outputGain, convolutionSize);
            finishBlock (c);
        }
    }

    // Takes the B samples that no later block can add to, moves the remaining 3B down and clears
    // the freed end for the next block. The copy runs forward with its target below its source, so
    // the overlapping ranges are handled correctly.
    void Kelvane::finishBlock (int c)
    {
        auto& channel = channels[(size_t) c];
        std::copy (channel.overlap.begin(), channel.overlap.begin() + blockLength, channel.newBlock.begin());
        std::copy (channel.overlap.begin() + blockLength, channel.overlap.end(), channel.overlap.begin());
        std::fill (channel.overlap.end() - blockLength, channel.overlap.end(), 0.0f);
        softClip (c);
    }

    // Prepares one filter per band, with that band at gain 1 and the rest at 0. The cached mix
    // must be marked stale here, because the band gains may be unchanged although the filters
    // beneath them are new.
    void Kelvane::designBandResponses()
    {
        for (int j = 0; j < settings.numBands; ++j)
        {
            std::array<double, maxBands> unit {};
            unit[(size_t) j] = 1.0;
            designResponse (unit, bandResponses[(size_t) j].data());
        }
        responseValid = false;
    }

    // Draws the wanted magnitude over the bins, turns it into an impulse response of 2B samples
    // and transforms that at convolution size. spectrum must hold 2 × convolutionSize floats.
    // design is cleared each time because the inverse transform leaves samples in it.
    void Kelvane::designResponse (const std::array<double, maxBands>& gains, float* spectrum)
    {
        const int numBands = settings.numBands;
        std::fill (design.begin(), design.end(), 0.0f);
        for (int j = 0; j < numBands; ++j)
            for (int k = coreStart[(size_t) j]; k <= coreEnd[(size_t) j]; ++k)
                design[(size_t) (2 * k)] = (float) gains[(size_t) j];

        for (int j = 0; j < numBands - 1; ++j)
        {
            const auto& crossfade = crossfades[(size_t) j];
            for (int n = 0; n < crossfade.numBins; ++n)
            {
                const double w = crossfade.weights[(size_t) n];
                design[(size_t) (2 * (crossfade.firstBin + n))] = (float) (w * gains[(size_t) j + 1] + (1.0 - w) * gains[(size_t) j]);
            }
        }

        // A delay of B samples makes the zero-phase design causal and linear-phase.
        for (int k = 1; k <= blockLength; k += 2)
            design[(size_t) (2 * k)] = -design[(size_t) (2 * k)];

        responseFft->performRealOnlyInverseTransform (design.data());

        // Zero padding to the longer transform is what makes the later product a linear rather
        // than a circular convolution.
        std::copy (design.begin(), design.begin() + fftSize, spectrum);
        std::fill (spectrum + fftSize, spectrum + 2 * convolutionSize, 0.0f);
        convolutionFft->performRealOnlyForwardTransform (spectrum, true);
    }

    // Mixes the stored band filters with the current gains, avoiding any transform per gain
    // change. Nothing is recomputed while the gains are exactly equal to the last ones.
    void Kelvane::buildResponse()
    {
        const int numBands = settings.numBands;
        std::array<double, maxBands> gains {};
        for (int j = 0; j < numBands; ++j)
            gains[(size_t) j] = gainOf (bandGainsDb[(size_t) j], -400.0);

        if (responseValid && gains == responseGains)
            return;
        responseGains = gains;
        // Set for a single band too, although response is not filled then. Going to more bands is
        // a layout change, which clears the flag again before response is read.
        responseValid = true;

        if (numBands == 1)
            return; // applied as a gain and a delay

        // Both transforms are linear: the response is the bands' unit responses weighted.
        const int n = 2 * (2 * blockLength + 1);
        juce::FloatVectorOperations::copyWithMultiply (response.data(), bandResponses[0].data(), (float) gains[0], n);
        for (int j = 1; j < numBands; ++j)
            juce::FloatVectorOperations::addWithMultiply (response.data(), bandResponses[(size_t) j].data(), (float) gains[(size_t) j], n);
    }

    // Scales blocks down smoothly instead of clipping samples. The newest block is examined while
    // the one before it is played, so the gain has a full block to come down. Each channel has its
    // own gain here, unlike the band gains.
    void Kelvane::softClip (int c)
    {
        auto& channel = channels[(size_t) c];
        const float ceilingGain = (float) gainOf (settings.ceiling, -100.0);

        float factor = 1.0f;
        if (settings.softClip)
        {
            const auto peak = juce::FloatVectorOperations::findMinAndMax (channel.newBlock.data(), blockLength);
            const float largest = std::max (-peak.getStart(), peak.getEnd());
            // The small margin keeps rounding from pushing the peak over the ceiling: a peak of 2
            // under a ceiling of 1 gives 0.49995. A silent block never gets here, so there is no
            // division by zero.
            if (largest > ceilingGain)
                factor = 0.9999f * ceilingGain / largest;
        }

        // The held block plays under a gain that never exceeds what it or its successor needs.
        const float target = std::min (channel.nextGain, factor);
        // Both ends of the ramp are at or below what the held block needs, so every point between
        // is too. If the held block needs 1 and the new one 0.49995, the gain falls from 1 across
        // the held block and arrives as the loud one starts.
        const float step = (target - channel.currentGain) / (float) blockLength;
        for (int t = 0; t < blockLength; ++t)
            channel.outputBlock[(size_t) t] = (channel.currentGain + step * (float) t) * channel.heldBlock[(size_t) t];

        channel.currentGain = target;
        channel.nextGain = factor;
        // Exchanges the buffers without copying or allocating. The block just played becomes
        // scratch space, which finishBlock() overwrites in full next time. This also happens with
        // the clipper off, so switching it does not alter the latency.
        std::swap (channel.heldBlock, channel.newBlock);
    }
}
