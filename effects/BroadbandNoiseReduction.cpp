/*
 * Lowers steady noise by turning down, frame by frame, the frequency bins whose level stays near a
 * measured one. learn or fromString yields the noise levels, setProfile hands them over, and
 * prepare must have sized the buffers before process runs. process collects samples per channel
 * and calls processFrame whenever a hop is full; that goes from window and transform through one
 * gain per bin back to overlap-added output. The scratch vectors and power sums are shared by the
 * channels, which works because frames are handled one after another, while the history a channel
 * needs between frames lives in Channel.
 */
#include "effects/BroadbandNoiseReduction.h"

#include "effects/BlockStreaming.h"

#include <algorithm>
#include <cmath>

namespace varn
{
    namespace
    {
        using NR = BroadbandNoiseReduction;

        constexpr double kaiserBeta = 12.26526;
        // The power whose decibel value is floorDb: 10 log10 (3.98e-15) is -144.0, so powerToDb
        // has no jump at the floor.
        constexpr float powerFloor = 3.98e-15f;
        constexpr float floorDb = -144.0f;
        constexpr double learnedMargin = 1.5848931924611136;   // +2 dB
        constexpr float largestReduction = 89.0f;
        constexpr int bytesPerChannel = NR::numBins * 4;

        // Sums the power series of the Bessel function I0, making each term from the last with the
        // factor (a / 2k) squared. For a = 2 the terms run 1, 1, 0.25, 0.028, which is already
        // 2.278 of about 2.280.
        double besselI0 (double a)
        {
            double sum = 1.0, term = 1.0;
            for (int k = 1; k <= 49; ++k)
            {
                const double t = a / (2.0 * k);
                term *= t * t;
                sum += term;
                if (term < sum * 1.0e-12)
                    break;
            }
            return sum;
        }

        // Built on the first call and shared from then on. learn and prepare take the same window,
        // so learned levels and live frame levels are on one scale and can be compared directly.
        const std::vector<float>& kaiserWindow()
        {
            static const std::vector<float> window = []
            {
                std::vector<float> w ((size_t) NR::frameSize);
                const double denominator = besselI0 (kaiserBeta);
                for (int i = 0; i < NR::frameSize; ++i)
                {
                    // Maps the indices 0 to 1023 onto -1 to 1 about the centre at 511.5. The clamp
                    // in the next line guards the root against a negative number from rounding.
                    const double x = (i - 511.5) / 511.5;
                    w[(size_t) i] = (float) (besselI0 (kaiserBeta * std::sqrt (std::max (0.0, 1.0 - x * x))) / denominator);
                }
                return w;
            }();
            return window;
        }

        // The raw level of a full-scale sine centred on a bin: an unscaled transform gives it a
        // magnitude of half the window's sum. prepare has already built the window, so a first
        // call from processFrame allocates nothing.
        float fullScaleDb()
        {
            static const float value = []
            {
                double sum = 0.0;
                for (float w : kaiserWindow())
                    sum += w;
                return (float) (20.0 * std::log10 (0.5 * sum));
            }();
            return value;
        }

        // Power at or below the floor, zero included, returns -144 dB, which keeps log10 away from
        // minus infinity; NaN fails the comparison and ends up there too.
        float powerToDb (float power) noexcept
        {
            return power > powerFloor ? 10.0f * std::log10 (power) : floorDb;
        }

        // A time constant in ms as a per-hop coefficient: after that time a step has closed
        // to a quarter of its size.
        float hopCoefficient (float milliseconds, float rate) noexcept
        {
            // With 20 ms at 44100 Hz the time spans 882 samples, so one hop leaves 2^(-512/882) =
            // 0.669 of the distance and the coefficient is 0.331. The 1 ms minimum prevents a
            // division by zero.
            return 1.0f - std::pow (2.0f, -2.0f * (float) NR::hop / (std::max (milliseconds, 1.0f) * 0.001f * rate));
        }
    }

    //==============================================================================
    juce::String NR::Profile::toString() const
    {
        if (isEmpty())
            return {};

        juce::MemoryBlock block (levels.size() * (size_t) bytesPerChannel);
        auto* bytes = static_cast<char*> (block.getData());

        for (const auto& channel : levels)
        {
            for (int k = 0; k < numBins; ++k)
            {
                // A channel with too few levels is filled up with the floor, so each one takes
                // exactly the 2052 bytes that fromString expects.
                const float v = k < (int) channel.size() ? channel[(size_t) k] : floorDb;
                uint32_t bits;
                std::memcpy (&bits, &v, 4);
                bits = juce::ByteOrder::swapIfBigEndian (bits);
                std::memcpy (bytes, &bits, 4);
                bytes += 4;
            }
        }

        return "nr1:" + juce::String (seconds, 3) + ":" + juce::String ((int) levels.size()) + ":"
             + block.toBase64Encoding();
    }

    NR::Profile NR::Profile::fromString (const juce::String& text)
    {
        const auto parts = juce::StringArray::fromTokens (text, ":", "");
        if (parts.size() != 4 || parts[0] != "nr1")
            return {};

        const auto& count = parts[2];
        // Two digits are enough for 64 channels, and the limit keeps getIntValue from overflowing
        // on a long run of digits.
        if (count.isEmpty() || ! count.containsOnly ("0123456789") || count.length() > 2)
            return {};

        const int numChannels = count.getIntValue();
        if (numChannels < 1 || numChannels > maxProfileChannels)
            return {};

        juce::MemoryBlock block;
        // The decoded size must match the channel count exactly, 4104 bytes for two channels,
        // because the loop below reads that many without checking again.
        if (! block.fromBase64Encoding (parts[3]) || block.getSize() != (size_t) (numChannels * bytesPerChannel))
            return {};

        Profile result;
        result.seconds = parts[1].getDoubleValue();
        const auto* bytes = static_cast<const char*> (block.getData());

        for (int c = 0; c < numChannels; ++c)
        {
            std::vector<float> channel ((size_t) numBins);
            for (auto& v : channel)
            {
                const uint32_t bits = juce::ByteOrder::littleEndianInt (bytes);
                std::memcpy (&v, &bits, 4);
                bytes += 4;
            }
            result.levels.push_back (std::move (channel));
        }

        return result;
    }

    NR::Profile NR::learn (const juce::AudioBuffer<float>& noise, double rate)
    {
        const int length = noise.getNumSamples();
        if (length < frameSize || noise.getNumChannels() <= 0)
            return {};

        const auto& window = kaiserWindow();
        FFT transform (10);
        std::vector<float> work ((size_t) (2 * frameSize));
        Profile result;

        for (int c = 0; c < noise.getNumChannels(); ++c)
        {
            std::vector<double> sums ((size_t) numBins, 0.0);
            const float* x = noise.getReadPointer (c);
            int frames = 0;

            // Only whole frames count: 1024 samples give one, 2048 give five. The length check
            // above ensures at least one, so the mean never divides by zero.
            for (int start = 0; start + frameSize <= length; start += hop, ++frames)
            {
                for (int i = 0; i < frameSize; ++i)
                    work[(size_t) i] = x[start + i] * window[(size_t) i];
                // The previous spectrum reached past the first 1024 values, so the rest is cleared
                // again before each transform.
                std::fill (work.begin() + frameSize, work.end(), 0.0f);
                transform.performRealOnlyForwardTransform (work.data(), true);

                for (int k = 0; k < numBins; ++k)
                {
                    const float re = work[(size_t) (2 * k)], im = work[(size_t) (2 * k + 1)];
                    sums[(size_t) k] += re * re + im * im;
                }
            }

            std::vector<float> levels ((size_t) numBins);
            // The mean is taken over power and turned into decibels only here; averaging decibels
            // would give a lower level for fluctuating noise.
            for (int k = 0; k < numBins; ++k)
                levels[(size_t) k] = powerToDb ((float) (sums[(size_t) k] / frames * learnedMargin));

            result.levels.push_back (std::move (levels));
        }

        result.seconds = rate > 0.0 ? length / rate : 0.0;
        return result;
    }

    // processFrame takes the same offset off the display spectra, so a converted noise level can
    // be drawn on their scale.
    float NR::toFullScale (float level) noexcept
    {
        return level - fullScaleDb();
    }

    //==============================================================================
    void NR::prepare (double rate, int numChannels)
    {
        sampleRate = rate > 0.0 ? rate : 44100.0;
        window = kaiserWindow();
        // One correction per sample of a hop, multiplied into the finished output at the end of
        // processFrame.
        overlapGain = overlapAddGains (window, hop);

        fftBuffer.assign ((size_t) (2 * frameSize), 0.0f);
        frameDb.assign ((size_t) numBins, 0.0f);
        smoothedDb.assign ((size_t) numBins, 0.0f);
        gains.assign ((size_t) numBins, 1.0f);
        inputPower.assign ((size_t) numBins, 0.0f);
        outputPower.assign ((size_t) numBins, 0.0f);
        channels.assign ((size_t) std::max (1, numChannels), {});

        {
            // getSpectra may be copying on another thread, so these vectors change only under the
            // lock.
            const juce::SpinLock::ScopedLockType hold (spectraLock);
            inputSpectrum.assign ((size_t) numBins, floorDb);
            outputSpectrum.assign ((size_t) numBins, floorDb);
            spectraReady = false;
        }

        framesAccumulated = 0;
        computeCoefficients();

        for (auto& ch : channels)
        {
            ch.input.resize ((size_t) frameSize);
            ch.output.resize ((size_t) frameSize);
            for (auto* v : { &ch.level, &ch.attackDifference, &ch.attackScore, &ch.attackAverage, &ch.hold })
                v->resize ((size_t) numBins);
        }

        // Must follow the sizing above, since it fills the vectors at the size they have; level
        // and hold start at values other than zero.
        reset();
    }

    void NR::reset() noexcept
    {
        for (auto& ch : channels)
        {
            std::fill (ch.input.begin(), ch.input.end(), 0.0f);
            std::fill (ch.output.begin(), ch.output.end(), 0.0f);
            ch.position = 0;
            std::fill (ch.level.begin(), ch.level.end(), -80.0f);
            std::fill (ch.attackDifference.begin(), ch.attackDifference.end(), 0.0f);
            std::fill (ch.attackScore.begin(), ch.attackScore.end(), 0.0f);
            std::fill (ch.attackAverage.begin(), ch.attackAverage.end(), 0.0f);
            // This is the hold of a bin under full reduction, so after a reset a bin must climb
            // more than 1.5 dB over its noise level before its gain begins to rise.
            std::fill (ch.hold.begin(), ch.hold.end(), 1.5f);
        }
    }

    void NR::setSettings (const Settings& newSettings) noexcept
    {
        const bool timesChanged = newSettings.attack != settings.attack || newSettings.release != settings.release;
        settings = newSettings;
        if (timesChanged)
            computeCoefficients();
    }

    void NR::computeCoefficients() noexcept
    {
        const auto rate = (float) sampleRate;
        attackCoefficient = hopCoefficient (settings.attack, rate);
        releaseCoefficient = hopCoefficient (settings.release, rate);
        // The same formula fixed at 90 ms, for bins near the noise; at 44100 Hz it gives about
        // 0.086 per hop.
        idleCoefficient = 1.0f - std::pow (2.0f, -2.0f * (float) hop / (rate * 0.09f));
    }

    void NR::setProfile (Profile newProfile) noexcept
    {
        // processFrame reads 513 levels from the channel it picks, so each must hold that many, as
        // those from learn and fromString do.
        profile = std::move (newProfile.levels);
    }

    //==============================================================================
    void NR::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
    {
        const int handled = std::min (buffer.getNumChannels(), (int) channels.size());

        for (int c = 0; c < handled; ++c)
        {
            auto& ch = channels[(size_t) c];
            float* samples = buffer.getWritePointer (c, startSample);

            for (int i = 0; i < numSamples; ++i)
            {
                // Saved first because the output overwrites it in place. A sample enters the last
                // quarter of a frame, takes part in four frames and leaves at the same position
                // four hops later, which makes the delay of 1024 samples.
                const float incoming = samples[i];
                samples[i] = ch.output[(size_t) ch.position];
                ch.input[(size_t) (frameSize - hop + ch.position)] = incoming;

                // The position outlives the call, so blocks may have any length and a hop may span
                // several of them.
                if (++ch.position == hop)
                {
                    ch.position = 0;
                    processFrame (ch, c);
                }
            }
        }
    }

    void NR::processFrame (Channel& ch, int channelIndex) noexcept
    {
        float* buffer = fftBuffer.data();

        for (int i = 0; i < frameSize; ++i)
            buffer[i] = ch.input[(size_t) i] * window[(size_t) i];
        std::fill (buffer + frameSize, buffer + 2 * frameSize, 0.0f);
        // Slides the history down one hop, which must wait until the frame has been copied out;
        // process then overwrites the last 256 samples.
        std::copy (ch.input.begin() + hop, ch.input.end(), ch.input.begin());

        fft.performRealOnlyForwardTransform (buffer, true);

        for (int k = 0; k < numBins; ++k)
        {
            const float re = buffer[2 * k], im = buffer[2 * k + 1];
            frameDb[(size_t) k] = powerToDb (re * re + im * im);
        }

        std::fill (gains.begin(), gains.end(), 1.0f);
        const bool hasProfile = ! profile.empty();

        if (hasProfile)
        {
            // The weights add up to 1, so a flat spectrum keeps its level: a bin at -50 dB between
            // neighbours at -60 becomes about -55.2. The two bins at either end are taken as they
            // are.
            for (int k = 0; k < numBins; ++k)
                smoothedDb[(size_t) k] = k >= 2 && k <= numBins - 3
                    ? 0.48076925f * frameDb[(size_t) k] + 0.2596154f * (frameDb[(size_t) (k - 1)] + frameDb[(size_t) (k + 1)])
                    : frameDb[(size_t) k];

            if (settings.preserveAttacks)
            {
                const float averageWeight = 1.0f - 0.8f, smoothWeight = 1.0f - 0.9f;

                for (int k = 0; k < numBins; ++k)
                {
                    auto& average = ch.attackAverage[(size_t) k];
                    // The average moves before the difference is taken, so a jump of 10 dB from a
                    // steady level shows as 8 dB, then 6.4 in the next frame if it stays.
                    average = 0.8f * average + averageWeight * frameDb[(size_t) k];
                    ch.attackDifference[(size_t) k] = frameDb[(size_t) k] - average;
                }

                // Smoothed across frequency forwards into attackScore, then backwards with
                // the mean of both taken on the way.
                const auto& d = ch.attackDifference;
                // Running both ways keeps the smoothing from leaning towards higher bins. A rise
                // of 10 dB in a single inner bin scores only 1 there, while the same rise in all
                // bins keeps its full height, so broad onsets stand out.
                auto& score = ch.attackScore;
                score[0] = d[0];
                for (int k = 1; k < numBins; ++k)
                    score[(size_t) k] = 0.9f * score[(size_t) (k - 1)] + smoothWeight * d[(size_t) k];

                float backward = d[(size_t) (numBins - 1)];
                score[(size_t) (numBins - 1)] = (score[(size_t) (numBins - 1)] + backward) / 2.0f;
                // Needs a loop of its own: it overwrites the forward values, which the forward
                // pass still reads from the bin below.
                for (int k = numBins - 2; k >= 0; --k)
                {
                    backward = 0.9f * backward + smoothWeight * d[(size_t) k];
                    score[(size_t) k] = (score[(size_t) k] + backward) / 2.0f;
                }
            }

            // Channels beyond the profile use its last one, so a mono profile serves a stereo
            // signal.
            const auto& noise = profile[(size_t) std::min ((int) profile.size() - 1, channelIndex)];
            const float reduction = std::clamp (settings.reduction, 0.0f, largestReduction);

            for (int k = 0; k < numBins; ++k)
            {
                const float smoothed = smoothedDb[(size_t) k];
                float& level = ch.level[(size_t) k];
                float& hold = ch.hold[(size_t) k];
                const float N = noise[(size_t) k] + settings.threshold;
                // Runs from 0 at 3 dB above N to 1 at 12 dB above it; 7.5 dB gives 0.5. Near the
                // noise the slow idle coefficient then rules in both directions, so small
                // fluctuations hardly move the tracked level.
                const float openness = std::clamp ((smoothed - (N + 3.0f)) / 9.0f, 0.0f, 1.0f);
                float a = openness * (smoothed > level ? attackCoefficient : releaseCoefficient)
                        + (1.0f - openness) * idleCoefficient;

                if (settings.preserveAttacks)
                {
                    // Log-likelihoods of an attack against steady noise (1.5 dB deviation).
                    const float f = (float) (k * sampleRate / frameSize);
                    // The score needed falls from 20 at 0 Hz to 5 at 300 Hz and above; 150 Hz
                    // gives 12.5.
                    const float F = f < 300.0f ? 5.0f * (f / 300.0f) + 20.0f * (1.0f - f / 300.0f) : 5.0f;
                    const float s = ch.attackScore[(size_t) k];
                    float attackLikelihood;

                    if (s >= F)
                        attackLikelihood = -5.0106354f;
                    else if (s >= F - 5.0f)
                    {
                        // Joins the two constant branches without a jump: u = 0 gives -26.02 and u
                        // = 1 gives -5.01. From 300 Hz up, the attack side wins from a score of
                        // about 4.7.
                        const float u = (s - (F - 5.0f)) / 5.0f;
                        attackLikelihood = -2.9957323f + u * -2.014903f + (1.0f - u) * -23.02585f;
                    }
                    else
                        attackLikelihood = -26.021584f;

                    const float steadyLikelihood = s >= 0.0f ? -s * s / 4.5f - 1.3244038f - 0.051293306f : -1.375697f;

                    // A coefficient of 1 makes the level jump to the smoothed value in this frame.
                    // The second test limits this to bins now louder than their tracked level.
                    if (attackLikelihood > steadyLikelihood && frameDb[(size_t) k] > level)
                        a = 1.0f;
                }

                level += a * (smoothed - level);

                // The hold gives the hysteresis. A reduced bin has 1.5 and passes fully only from
                // N + 5.5, while an open one has 0 and stays fully open down to N + 4. In between,
                // the hold is left as it was.
                const float floor = N + hold;
                float gainDb;

                if (level >= floor + 4.0f || reduction <= 0.0f)
                {
                    hold = 0.0f;
                    gainDb = 0.0f;
                }
                else if (level > floor)
                {
                    // Fades over 4 dB in whole decibels: with a reduction of 15 and a level 1 dB
                    // above the floor, 11.25 is cut to 11.
                    gainDb = -std::trunc (reduction * (1.0f - (level - floor) / 4.0f));
                }
                else
                {
                    hold = 1.5f;
                    gainDb = -std::trunc (reduction);
                }

                gains[(size_t) k] = gainDb <= -200.0f ? 0.0f : std::pow (10.0f, gainDb / 20.0f);
            }
        }

        // The complement of each gain, so this output and the normal one add up to the delayed
        // input. Without a profile nothing is removed, hence silence.
        if (settings.noiseOnly)
            for (auto& g : gains)
                g = hasProfile ? 1.0f - g : 0.0f;

        for (int k = 0; k < numBins; ++k)
        {
            buffer[2 * k] *= gains[(size_t) k];
            buffer[2 * k + 1] *= gains[(size_t) k];
        }

        fft.performRealOnlyInverseTransform (buffer);

        for (int k = 0; k < numBins; ++k)
        {
            // Taken from frameDb because the buffer no longer holds the spectrum after the inverse
            // transform. Gains act on amplitude, so power takes them squared.
            const float p = std::pow (10.0f, frameDb[(size_t) k] / 10.0f);
            inputPower[(size_t) k] += p;
            outputPower[(size_t) k] += p * gains[(size_t) k] * gains[(size_t) k];
        }

        if (++framesAccumulated >= (int) channels.size())
        {
            // If a reader holds the lock, this set is dropped rather than waited for; the sums are
            // cleared either way, so the next mean starts fresh.
            const juce::SpinLock::ScopedTryLockType tryLock (spectraLock);

            if (tryLock.isLocked())
            {
                const float scale = 1.0f / (float) framesAccumulated;
                for (int k = 0; k < numBins; ++k)
                {
                    inputSpectrum[(size_t) k] = powerToDb (inputPower[(size_t) k] * scale) - fullScaleDb();
                    outputSpectrum[(size_t) k] = powerToDb (outputPower[(size_t) k] * scale) - fullScaleDb();
                }
                spectraReady = true;
            }

            std::fill (inputPower.begin(), inputPower.end(), 0.0f);
            std::fill (outputPower.begin(), outputPower.end(), 0.0f);
            framesAccumulated = 0;
        }

        // The first hop has been played by now, so it is shifted out and an empty one opened at
        // the end before the new frame is added.
        std::copy (ch.output.begin() + hop, ch.output.end(), ch.output.begin());
        std::fill (ch.output.end() - hop, ch.output.end(), 0.0f);
        for (int i = 0; i < frameSize; ++i)
            ch.output[(size_t) i] += buffer[i] * window[(size_t) i];
        // Only the first hop has received all four of its frames. The later samples still wait for
        // more and must not be scaled yet.
        for (int i = 0; i < hop; ++i)
            ch.output[(size_t) i] *= overlapGain[(size_t) i];
    }

    bool NR::getSpectra (std::vector<float>& input, std::vector<float>& output) const
    {
        // Waits for the lock, which the audio thread never does; a publish that falls into this
        // copy is skipped.
        const juce::SpinLock::ScopedLockType hold (spectraLock);
        if (! spectraReady)
            return false;

        input = inputSpectrum;
        output = outputSpectrum;
        return true;
    }
}
