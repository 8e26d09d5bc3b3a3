/*
 * Removes a steady tone and its harmonics, with an optional high-pass against rumble behind it.
 * process feeds blocks to processBlock, which fits a sine and a cosine per harmonic and channel
 * over recent blocks and subtracts the fitted wave as far as the depth asks. The turning phase of
 * the fitted fundamental corrects the reference frequency for the next block. prepare sizes the
 * buffers and must come before process. Levels and two sample rings are published through atomics,
 * and getSpectra turns the rings into spectra.
 */
#include "effects/HumRemoval.h"

#include "effects/BlockStreaming.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace varn
{
    namespace
    {
        constexpr double twoPi = 2.0 * std::numbers::pi;
        // The write position wraps here, well below the int limit. Its remainder by ringSize runs
        // on unbroken across the wrap only while ringSize is a power of two.
        constexpr int positionModulus = 1 << 30;
    }

    HumRemoval::HumRemoval()
        : inputRing (new std::atomic<float>[ringSize]), outputRing (new std::atomic<float>[ringSize])
    {
        for (int i = 0; i < ringSize; ++i)
        {
            inputRing[i].store (0.0f, std::memory_order_relaxed);
            outputRing[i].store (0.0f, std::memory_order_relaxed);
        }

        for (int h = 0; h < maxHarmonics; ++h)
        {
            harmonicLevelsDb[(size_t) h] = -100.0f;
            harmonicReductionsDb[(size_t) h] = 0.0f;
        }
    }

    void HumRemoval::prepare (double rate, int numChannels)
    {
        sampleRate = rate > 0.0 ? rate : 48000.0;
        ringRate = sampleRate;
        // The most blocks a fit can span: 50 at 44100 Hz, 55 at 48000 Hz (54.42 + 0.9, cut off),
        // so the time covered stays about the same.
        historyLength = std::max (1, (int) (sampleRate * 50.0 / 44100.0 + 0.9));

        // One row of historyLength slots per harmonic.
        const auto ringDoubles = (size_t) (maxHarmonics * historyLength);
        channels.assign ((size_t) std::max (0, numChannels), {});

        for (auto& ch : channels)
        {
            ch.input.assign (blockSize, 0.0f);
            ch.output.assign (blockSize, 0.0f);
            ch.sineSums.assign (ringDoubles, 0.0);
            ch.cosineSums.assign (ringDoubles, 0.0);
        }

        sineReferences.assign ((size_t) (maxHarmonics * blockSize), 0.0);
        cosineReferences.assign ((size_t) (maxHarmonics * blockSize), 0.0);
        sineEnergy.assign (ringDoubles, 0.0);
        cosineEnergy.assign (ringDoubles, 0.0);
        crossEnergy.assign (ringDoubles, 0.0);
        window.assign ((size_t) historyLength, 0.0);
        rumbleBuffer.assign (blockSize, 0.0f);
        // No fit has length 0, so the next block rebuilds the window just zeroed. The cutoff is
        // cleared likewise, because the new channels still need their filter coefficients.
        windowLength = 0;
        lastRumbleFrequency = 0.0;
        reset();
    }

    // Clears the running state without allocating. The high-pass loses its memory but keeps its
    // coefficients, and the spectrum rings keep their samples.
    void HumRemoval::reset()
    {
        for (auto& ch : channels)
        {
            std::fill (ch.input.begin(), ch.input.end(), 0.0f);
            std::fill (ch.output.begin(), ch.output.end(), 0.0f);
            ch.subtractedSine.fill (0.0);
            ch.subtractedCosine.fill (0.0);

            for (auto& s : ch.highPass)
                s.z1 = s.z2 = 0.0f;
        }

        clearFit();
        ringIndex = 0;
        fill = 0;
        lastFrequency = 0.0;
        phases.fill (0.0);
        // Taken over directly, so a filter that is already switched on starts at full strength
        // instead of fading in.
        rumbleActive = rumble;
        humLevelDb = -100.0f;

        for (int h = 0; h < maxHarmonics; ++h)
        {
            harmonicLevelsDb[(size_t) h] = -100.0f;
            harmonicReductionsDb[(size_t) h] = 0.0f;
        }
    }

    // Forgets the gathered history but not the coefficients being subtracted. Zeroing
    // blocksSinceReset restarts the fade-in and holds back the drift correction until the window
    // has filled again.
    void HumRemoval::clearFit() noexcept
    {
        blocksSinceReset = 0;
        drift = 0.0;
        previousSine = previousCosine = 0.0;

        for (auto& ch : channels)
        {
            std::fill (ch.sineSums.begin(), ch.sineSums.end(), 0.0);
            std::fill (ch.cosineSums.begin(), ch.cosineSums.end(), 0.0);
        }

        std::fill (sineEnergy.begin(), sineEnergy.end(), 0.0);
        std::fill (cosineEnergy.begin(), cosineEnergy.end(), 0.0);
        std::fill (crossEnergy.begin(), crossEnergy.end(), 0.0);
    }

    void HumRemoval::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
    {
        // Channels beyond the prepared count have no state here and are left out.
        const int handled = std::min (buffer.getNumChannels(), (int) channels.size());
        if (handled <= 0)
            return;

        streamInBlocks (buffer, startSample, numSamples, handled, blockSize, fill,
                        [this] (int c) { return channels[(size_t) c].input.data(); },
                        [this] (int c) { return channels[(size_t) c].output.data(); },
                        [this] { processBlock(); });
    }

    // Second-order high-pass with a Q of 1/√2, hence the √2 in alpha; all sections share it.
    void HumRemoval::updateRumbleFilter (double cutoff) noexcept
    {
        if (cutoff == lastRumbleFrequency)
            return;

        lastRumbleFrequency = cutoff;
        const double w = twoPi * std::min (cutoff, 0.45 * sampleRate) / sampleRate;
        const double alpha = std::sin (w) / std::sqrt (2.0);
        const double cosW = std::cos (w);
        const double norm = 1.0 + alpha;

        Channel::Section s;
        s.b0 = s.b2 = (float) ((1.0 + cosW) / 2.0 / norm);
        s.b1 = (float) (-(1.0 + cosW) / norm);
        s.a1 = (float) (-2.0 * cosW / norm);
        s.a2 = (float) ((1.0 - alpha) / norm);

        for (auto& ch : channels)
        {
            // Copied one by one so that z1 and z2 survive; replacing the whole section would lose
            // the filter's memory and make the output jump.
            for (auto& section : ch.highPass)
            {
                section.b0 = s.b0; section.b1 = s.b1; section.b2 = s.b2;
                section.a1 = s.a1; section.a2 = s.a2;
            }
        }
    }

    void HumRemoval::processBlock() noexcept
    {
        // Clamped and fixed once, so all channels and harmonics of the block work with the same
        // settings.
        const Active a { std::clamp (frequency, minFrequency, maxFrequency),
                         std::clamp (q, minQ, maxQ),
                         std::clamp (depthDb, 0.0, maxDepthDb),
                         std::clamp (tilt, 0.0, 1.0),
                         std::clamp (rumbleFrequency, minRumbleFrequency, maxRumbleFrequency),
                         std::clamp (harmonics, 1, maxHarmonics),
                         rumble };

        updateRumbleFilter (a.rumbleFrequency);

        // The number of blocks in the fit. A q of 10 at 48000 Hz gives 10.88 + 0.9, so 11. A
        // larger q averages longer and catches a narrower band.
        const int G = std::clamp ((int) (a.q * sampleRate / 44100.0 + 0.9), 1, historyLength);
        const double f = a.frequency;

        if (f != lastFrequency)
        {
            // A change of up to 2 % keeps history and drift: 50 to 50.5 Hz goes on, 50 to 60 Hz
            // starts afresh.
            const bool close = lastFrequency > 0.0 && std::abs (f - lastFrequency) <= 0.02 * lastFrequency;
            lastFrequency = f;

            // The subtracted coefficients stay, so a restarted fit fades the old one out.
            if (! close)
                clearFit();
        }

        const int L = historyLength;
        ringIndex = (ringIndex + 1) % L;
        // A fit over few blocks also picks up other sound, so its share grows: with G = 11 the
        // first block gets 1/11 and the eleventh the full amount.
        const double fadeIn = std::min ((double) (blocksSinceReset + 1) / (double) G, 1.0);

        if (G != windowLength)
        {
            // Squared-sine weights, with k = 0 the newest block. Blocks enter and leave the fit
            // with little weight, so it moves smoothly; G = 1 gives a single weight of 1.
            for (int k = 0; k < L; ++k)
            {
                const double s = std::sin ((k + 0.5) * std::numbers::pi / G);
                window[(size_t) k] = k < G ? s * s : 0.0;
            }

            windowLength = G;
        }

        // Reference waves and their energies, once for all channels.
        std::array<bool, maxHarmonics> valid {}, active {};

        for (int h = 0; h < maxHarmonics; ++h)
        {
            const double fh = (f + drift) * (h + 1);
            // The two flags end differently below: a harmonic that is valid but not active ramps
            // out over a block, while one too near half the sample rate stops at once.
            valid[(size_t) h] = fh < 0.45 * sampleRate;
            active[(size_t) h] = valid[(size_t) h] && h < a.harmonics;

            const double inc = twoPi * fh / sampleRate;
            const double ci = std::cos (inc), si = std::sin (inc);
            double s = std::sin (phases[(size_t) h]), c = std::cos (phases[(size_t) h]);
            double* sines = sineReferences.data() + h * blockSize;
            double* cosines = cosineReferences.data() + h * blockSize;
            double ss = 0.0, cc = 0.0, sc = 0.0;

            // Turns the pair by one sample per step instead of calling sin and cos. It starts from
            // phases in each block, so rounding errors don't pile up.
            for (int j = 0; j < blockSize; ++j)
            {
                const double ns = s * ci + c * si;
                c = c * ci - s * si;
                s = ns;
                sines[j] = s;
                cosines[j] = c;
                ss += s * s;
                cc += c * c;
                sc += s * c;
            }

            // This is the phase of the block's last sample, so the next block joins on without a
            // jump even if drift has changed the frequency.
            phases[(size_t) h] = std::fmod (phases[(size_t) h] + blockSize * inc, twoPi);

            const auto slot = (size_t) (h * L + ringIndex);
            // Zeros replace what the slot held a full round ago, so stale energy can't enter a
            // later fit.
            const bool on = active[(size_t) h];
            sineEnergy[slot] = on ? ss : 0.0;
            cosineEnergy[slot] = on ? cc : 0.0;
            crossEnergy[slot] = on ? sc : 0.0;
        }

        std::array<double, maxHarmonics> amplitudeSums {}, depths {};
        double fundamentalSine = 0.0, fundamentalCosine = 0.0, fundamentalAmplitude = 0.0;

        // Tilt lowers the depth along the harmonics: 40 dB, tilt 1 and 4 harmonics give 40, 30, 20
        // and 10 dB. Entries past the count can fall below 0, but only active harmonics use
        // theirs.
        for (int h = 0; h < maxHarmonics; ++h)
            depths[(size_t) h] = a.depthDb - a.depthDb * a.tilt * h / a.harmonics;

        for (auto& ch : channels)
        {
            // Subtraction works on this copy. The input stays whole, so removing one harmonic
            // doesn't disturb the fit of the next.
            std::copy (ch.input.begin(), ch.input.end(), ch.output.begin());

            for (int h = 0; h < maxHarmonics; ++h)
            {
                const double* sines = sineReferences.data() + h * blockSize;
                const double* cosines = cosineReferences.data() + h * blockSize;
                const auto base = (size_t) (h * L);
                double targetSine = 0.0, targetCosine = 0.0;

                if (active[(size_t) h])
                {
                    double xs = 0.0, xc = 0.0;
                    for (int j = 0; j < blockSize; ++j)
                    {
                        xs += (double) ch.input[(size_t) j] * sines[j];
                        xc += (double) ch.input[(size_t) j] * cosines[j];
                    }

                    ch.sineSums[base + (size_t) ringIndex] = xs;
                    ch.cosineSums[base + (size_t) ringIndex] = xc;

                    double P = 0.0, N = 0.0, S2 = 0.0, C2 = 0.0, SC = 0.0;
                    // Walks back from the newest block. G never exceeds L, so adding L keeps the
                    // index from going negative: L = 55, ringIndex 3 and k = 5 give slot 53.
                    for (int k = 0; k < G; ++k)
                    {
                        const auto slot = base + (size_t) ((ringIndex - k + L) % L);
                        const double w = window[(size_t) k];
                        P += w * ch.sineSums[slot];
                        N += w * ch.cosineSums[slot];
                        S2 += w * sineEnergy[slot];
                        C2 += w * cosineEnergy[slot];
                        SC += w * crossEnergy[slot];
                    }

                    double fitSine, fitCosine;
                    const double det = S2 * C2 - SC * SC;

                    // Sine and cosine are solved together because they needn't be orthogonal over
                    // the window. Where they are almost proportional, the determinant is too small
                    // to divide by, so each is fitted alone, or set to 0 without energy.
                    if (det > 1.0e-6 * S2 * C2)
                    {
                        fitSine = (P * C2 - N * SC) / det;
                        fitCosine = (N * S2 - P * SC) / det;
                    }
                    else
                    {
                        fitSine = S2 != 0.0 ? P / S2 : 0.0;
                        fitCosine = C2 != 0.0 ? N / C2 : 0.0;
                    }

                    const double amplitude = std::sqrt (fitSine * fitSine + fitCosine * fitCosine);
                    amplitudeSums[(size_t) h] += amplitude;

                    // Signed sums serve the phase tracking, amplitudes the meter: channels with
                    // 0.1 and -0.1 sum to 0 but show a level of 0.1.
                    if (h == 0)
                    {
                        fundamentalSine += fitSine;
                        fundamentalCosine += fitCosine;
                        fundamentalAmplitude += amplitude;
                    }

                    // The share of the wave to take away: 20 dB gives 0.9, leaving a tenth.
                    const double gain = fadeIn * (1.0 - std::pow (10.0, -depths[(size_t) h] / 20.0));
                    targetSine = fitSine * gain;
                    targetCosine = fitCosine * gain;
                }
                else
                {
                    ch.sineSums[base + (size_t) ringIndex] = 0.0;
                    ch.cosineSums[base + (size_t) ringIndex] = 0.0;
                }

                double& lastSine = ch.subtractedSine[(size_t) h];
                double& lastCosine = ch.subtractedCosine[(size_t) h];

                if (valid[(size_t) h])
                {
                    // Ramp from last block's coefficients to this block's over the block.
                    const double stepSine = (targetSine - lastSine) / blockSize;
                    const double stepCosine = (targetCosine - lastCosine) / blockSize;

                    // With j + 1 the last sample lands on the target, where the next block's ramp
                    // begins, so there is no step between blocks.
                    for (int j = 0; j < blockSize; ++j)
                    {
                        const double cs = lastSine + stepSine * (j + 1);
                        const double cc = lastCosine + stepCosine * (j + 1);
                        ch.output[(size_t) j] -= (float) (cs * sines[j] + cc * cosines[j]);
                    }

                    lastSine = targetSine;
                    lastCosine = targetCosine;
                }
                else
                {
                    lastSine = lastCosine = 0.0;
                }
            }

            // The filter runs always, so its state is current when rumble is switched on.
            for (int j = 0; j < blockSize; ++j)
            {
                float y = ch.output[(size_t) j];
                for (auto& s : ch.highPass)
                {
                    const float x = y;
                    y = s.b0 * x + s.z1;
                    s.z1 = s.b1 * x - s.a1 * y + s.z2;
                    s.z2 = s.b2 * x - s.a2 * y;
                }
                rumbleBuffer[(size_t) j] = y;
            }

            // A switch is crossfaded over one block: m climbs to 1 when rumble comes on, falls to
            // 0 when it goes off and stays at 1 in between.
            if (a.rumble || rumbleActive)
            {
                for (int j = 0; j < blockSize; ++j)
                {
                    const float ramp = (float) (j + 1) / (float) blockSize;
                    const float m = a.rumble ? (rumbleActive ? 1.0f : ramp) : 1.0f - ramp;
                    ch.output[(size_t) j] = m * rumbleBuffer[(size_t) j] + (1.0f - m) * ch.output[(size_t) j];
                }
            }
        }

        // Must follow the channel loop, or later channels would miss the crossfade.
        rumbleActive = a.rumble;
        publishRings();

        if (blocksSinceReset >= G)
        {
            const double now = std::hypot (fundamentalSine, fundamentalCosine);
            const double before = std::hypot (previousSine, previousCosine);

            if (now > 1.0e-5 && before > 1.0e-5)
            {
                // The angle the fitted fundamental has turned since the last block. Divided by the
                // block's duration it gives the hum's offset in Hz, positive when the hum runs
                // faster than the reference. Only a G-th is applied per block, and the total stays
                // within 1 % of f, or 0.5 Hz at 50 Hz.
                const double phi = std::atan2 (fundamentalCosine * previousSine - fundamentalSine * previousCosine,
                                               fundamentalSine * previousSine + fundamentalCosine * previousCosine);
                drift += phi * sampleRate / (twoPi * blockSize) / G;
                drift = std::clamp (drift, -0.01 * f, 0.01 * f);
            }
        }

        previousSine = fundamentalSine;
        previousCosine = fundamentalCosine;
        ++blocksSinceReset;

        const double numChannels = (double) channels.size();
        const double fundamental = numChannels > 0 ? fundamentalAmplitude / numChannels : 0.0;
        // An amplitude of 1e-5 is -100 dB, which is also the reading for no hum.
        humLevelDb.store (fundamental > 1.0e-5 ? (float) (20.0 * std::log10 (fundamental)) : -100.0f);

        for (int h = 0; h < maxHarmonics; ++h)
        {
            const double amplitude = numChannels > 0 ? amplitudeSums[(size_t) h] / numChannels : 0.0;
            const bool shown = active[(size_t) h] && amplitude > 1.0e-5;
            harmonicLevelsDb[(size_t) h].store (shown ? (float) (20.0 * std::log10 (amplitude)) : -100.0f);
            // Reports the set depth, not a measured reduction, and only for harmonics above -80
            // dB.
            harmonicReductionsDb[(size_t) h].store (shown && amplitude > 1.0e-4 ? (float) depths[(size_t) h] : 0.0f);
        }
    }

    // Writes the average of all channels, before and after processing, so it has to run once the
    // outputs are final.
    void HumRemoval::publishRings() noexcept
    {
        const int position = writePosition.load (std::memory_order_relaxed);
        const float scale = channels.empty() ? 0.0f : 1.0f / (float) channels.size();

        for (int j = 0; j < blockSize; ++j)
        {
            float in = 0.0f, out = 0.0f;
            for (const auto& ch : channels)
            {
                in += ch.input[(size_t) j];
                out += ch.output[(size_t) j];
            }

            const int slot = (position + j) % ringSize;
            inputRing[slot].store (in * scale, std::memory_order_relaxed);
            outputRing[slot].store (out * scale, std::memory_order_relaxed);
        }

        // Stored after the samples with release order: a reader that acquires the new position
        // also sees the block behind it.
        writePosition.store ((position + blockSize) % positionModulus, std::memory_order_release);
    }

    // Returns false, leaving both vectors alone, when no block has arrived since the last
    // successful call. That call's position is kept in the object, so each update is handed out
    // once, whoever asks.
    bool HumRemoval::getSpectra (std::vector<float>& input, std::vector<float>& output, double& binHz) const
    {
        binHz = ringRate.load() / ringSize;
        const int position = writePosition.load (std::memory_order_acquire);

        if (position == lastReadPosition)
            return false;

        lastReadPosition = position;
        std::vector<float> work ((size_t) (2 * ringSize));

        const auto spectrum = [&] (const std::atomic<float>* ring, std::vector<float>& result)
        {
            // The slot due to be written next holds the oldest sample, so reading from there gives
            // time order.
            const int oldest = position % ringSize;
            for (int i = 0; i < ringSize; ++i)
            {
                const float hann = 0.5f - 0.5f * (float) std::cos (twoPi * i / ringSize);
                work[(size_t) i] = ring[(oldest + i) % ringSize].load (std::memory_order_relaxed) * hann;
            }

            // The transform works in place on twice ringSize floats, so remains of the first
            // spectrum must be cleared before the second.
            std::fill (work.begin() + ringSize, work.end(), 0.0f);
            spectrumFft.performFrequencyOnlyForwardTransform (work.data(), true);

            result.resize (ringSize / 2 + 1);
            for (int k = 0; k <= ringSize / 2; ++k)
            {
                const float magnitude = work[(size_t) k];
                // The Hann window halves a sine and the transform splits it between positive and
                // negative frequencies, so full scale peaks near ringSize / 4. The factor brings
                // that to 0 dB.
                result[(size_t) k] = magnitude > 0.0f
                                       ? std::max (-140.0f, 20.0f * std::log10 (magnitude * 4.0f / (float) ringSize))
                                       : -140.0f;
            }
        };

        spectrum (inputRing.get(), input);
        spectrum (outputRing.get(), output);
        return true;
    }
}
