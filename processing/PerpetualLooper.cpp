/*
 * Makes a loop in a sound seamless by splitting the sound into harmonic partials and a residual,
 * then redesigning the partials around the loop. HarmonicAnalysis tracks one pitch and measures
 * partials every 512 samples, and synthesise turns them back into audio; what that leaves of the
 * input is the residual. For each channel LoopDesigner then bends phases, frequencies and levels
 * so that the loop's end meets its start, and releases them back to the measured values. render
 * synthesises the changed partials again and adds the old residual, so the residual has to be
 * taken before the design changes the partial sets in place.
 */
#include "processing/PerpetualLooper.h"
#include "platform/FFT.h"

#include "document/Localization.h"
#include "document/WorkspaceWriter.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;

        constexpr int hop = 512;
        constexpr int maxHarmonics = 512;
        // Enough for the widest range the settings allow: 50 to 3000 Hz is 5.91 octaves of 240
        // steps each, or 1418 candidates.
        constexpr int numCandidates = 1420;
        // The spectra form a ring of nine steps. Partials are extracted four steps behind the
        // newest spectrum, so a spectrum must survive at least that long before its slot is
        // overwritten.
        constexpr int numSlots = 9;
        constexpr float gridRatio = 1.0028923f; // five cents between candidate fundamentals
        constexpr double twoPi = 2.0 * std::numbers::pi;

        double wrap2Pi (double x)
        {
            // fmod keeps the sign of x, so a negative remainder needs one more turn.
            x = std::fmod (x, twoPi);
            return x < 0.0 ? x + twoPi : x;
        }

        double wrapPi (double x)
        {
            x = wrap2Pi (x);
            return x > std::numbers::pi ? x - twoPi : x;
        }

        // Brings a phase difference into -pi..pi by one turn at most.
        double intoHalfTurn (double x)
        {
            // One turn is enough because the callers pass the difference of two phases wrapped to
            // 0..2 pi, which can't exceed one turn either way.
            if (x > std::numbers::pi)  return x - twoPi;
            if (x < -std::numbers::pi) return x + twoPi;
            return x;
        }

        bool keepGoing (const ProgressCallback& progress, double fraction)
        {
            return reportProgress (progress, fraction);
        }

        //==============================================================================
        /** The partials of one channel at one analysis step (centred on sample 512 * step). */
        struct PartialSet
        {
            std::vector<float> amplitudes = std::vector<float> (maxHarmonics, 0.0f);
            std::vector<float> frequencies = std::vector<float> (maxHarmonics, 0.0f);
            std::vector<double> phases = std::vector<double> (maxHarmonics, 0.0);
            // The highest index that has been given a positive frequency, or -1 for none. Indices
            // below it may still hold frequency 0, which marks a partial that wasn't found; index
            // j stands for harmonic j + 1.
            juce::int32 lastIndex = -1;
            float fundamental = 0.0f;

            void reset (float f0)
            {
                std::fill (amplitudes.begin(), amplitudes.end(), 0.0f);
                std::fill (frequencies.begin(), frequencies.end(), 0.0f);
                std::fill (phases.begin(), phases.end(), 0.0);
                lastIndex = -1;
                fundamental = f0;
            }

            void setFrequency (int j, float f)
            {
                frequencies[(size_t) j] = f;
                // The index grows here and shrinks only in reset, so partials have to get their
                // frequency through this method or loops up to lastIndex would miss them.
                if (f > 0.0f && j > lastIndex)
                    lastIndex = j;
            }
        };

        using PartialList = std::vector<PartialSet>;

        //==============================================================================
        /** One analysis run: tracks the fundamental every 512 samples and measures each
            harmonic's nearest spectral peak. */
        struct HarmonicAnalysis
        {
            int channels = 1;
            float sampleRate = 44100.0f;
            float pitchLow = 100.0f, pitchHigh = 600.0f;
            int fftOrder = 12, fftSize = 4096;
            int windowLength = 0;
            std::unique_ptr<FFT> fft;
            std::vector<float> window, scratch, salience, pitch, confidence;
            float amplitudeScale = 1.0f, binsPerHz = 1.0f, hzPerBin = 1.0f;
            std::vector<std::vector<std::complex<float>>> spectra; // [slot * channels + ch][bin]
            std::vector<float> level, power;

            // Input with more than two channels is analysed in its first two. The two pitch limits
            // are clamped separately, so the low one can end up above the high one; run checks for
            // that before it searches.
            HarmonicAnalysis (int numChannels, double rate, const PerpetualLooper::Settings& settings, int64 length)
                : channels (numChannels == 1 ? 1 : 2), sampleRate ((float) rate)
            {
                pitchLow = juce::jlimit (50.0f, 400.0f, settings.pitchLow);
                pitchHigh = juce::jlimit (30.0f, 3000.0f, settings.pitchHigh);
                // The transform is the smallest power of two that holds 80 ms, which is also the
                // longest window allowed below, so the window fits. At 44100 Hz that is 3528
                // samples, hence order 12 and 4096 points.
                fftOrder = (int) std::ceil (std::log2 ((double) (int64) (rate * 0.08 + 0.5)));
                fftSize = 1 << fftOrder;
                windowLength = (int) (rate * 0.001 * juce::jlimit (10.0f, 80.0f, settings.windowMs) + 0.5);
                fft = std::make_unique<FFT> (fftOrder);

                window.resize ((size_t) windowLength);
                double sum = 0.0;
                for (int v = 0; v < windowLength; ++v)
                {
                    window[(size_t) v] = (float) (0.54 - 0.46 * std::cos (twoPi * (v + 1) / windowLength));
                    sum += window[(size_t) v];
                }
                // A sine of amplitude A puts a peak of A times half the window's sum into the
                // spectrum, so this factor turns a bin's magnitude back into the sine's amplitude.
                amplitudeScale = (float) (2.0 / sum);

                // The transform works in place, and its result is read as pairs of real and
                // imaginary parts up to index fftSize + 1, so fftSize values would not be enough.
                scratch.assign ((size_t) (2 * fftSize), 0.0f);
                salience.assign ((size_t) numCandidates, 0.0f);
                // One entry for each step of run, which goes from 0 to length / hop + 6. Until a
                // step has been analysed it holds the middle of the pitch range with no
                // confidence.
                const auto steps = (size_t) (length / hop + 7);
                pitch.assign (steps, (pitchLow + pitchHigh) * 0.5f);
                confidence.assign (steps, 0.0f);
                binsPerHz = (float) fftSize / sampleRate;
                hzPerBin = sampleRate / (float) fftSize;
                spectra.assign ((size_t) (numSlots * channels),
                                std::vector<std::complex<float>> ((size_t) (fftSize / 2 + 1)));
                level.resize ((size_t) (fftSize / 2 + 1));
                power.resize ((size_t) (fftSize / 2 + 1));
            }

            const std::vector<std::complex<float>>& spectrum (int step, int ch) const
            {
                return spectra[(size_t) ((step % numSlots) * channels + ch)];
            }

            // Runs every step; fills one partial list per analysed channel. False on a cancel.
            bool run (const std::vector<std::vector<float>>& audio, std::vector<PartialList>& partials,
                      const ProgressCallback& progress)
            {
                const auto length = (int64) audio[0].size();
                // The loop runs past the end of the audio because partials come out four steps
                // late: the last set filled is length / hop + 2, the last entry of the lists that
                // analyseInput allocates. These sizes have to change together.
                const auto lastStep = length / hop + 6;
                const auto half = windowLength / 2;
                const auto nyquistBin = fftSize / 2;

                for (int64 t = 0; t <= lastStep; ++t)
                {
                    const int64 c = hop * t;
                    double energy = 0.0;

                    for (int ch = 0; ch < channels; ++ch)
                    {
                        std::fill (scratch.begin(), scratch.end(), 0.0f);
                        const auto& samples = audio[(size_t) ch];

                        for (int k = 0; k < windowLength; ++k)
                        {
                            const int64 s = c - half + k;
                            // Samples before the start or after the end count as silence, so
                            // windows may hang over both edges.
                            const float x = (s >= 0 && s < length ? samples[(size_t) s] : 0.0f) * window[(size_t) k];
                            energy += (double) x * x;
                            // The window's centre goes to index 0 and its first half wraps round
                            // to the end of the buffer. Phases then refer to sample c, which is
                            // what synthesise assumes. With 3528 samples in 4096 points, k = 0
                            // lands at 2332.
                            scratch[(size_t) (((k - half) % fftSize + fftSize) % fftSize)] = x;
                        }

                        fft->performRealOnlyForwardTransform (scratch.data(), true);
                        auto& slot = spectra[(size_t) ((t % numSlots) * channels + ch)];
                        for (int b = 0; b <= nyquistBin; ++b)
                            slot[(size_t) b] = { scratch[(size_t) (2 * b)], scratch[(size_t) (2 * b + 1)] };
                    }

                    energy /= windowLength;

                    // The pitch comes from the first channel's spectrum alone, and both channels
                    // use it, so their partials share one harmonic numbering. The energy, in
                    // contrast, is summed over the analysed channels.
                    const auto& x0 = spectrum ((int) t, 0);
                    const double fftSquared = (double) fftSize * fftSize;
                    for (int b = 0; b <= nyquistBin; ++b)
                    {
                        const double p = std::norm (x0[(size_t) b]) / fftSquared;
                        // The floor of -144 dB also stands in for the logarithm of an empty bin.
                        level[(size_t) b] = p > 0.0 ? (float) std::max (-144.0, 10.0 * std::log10 (p)) : -144.0f;
                    }

                    const int lowBin = (int) (pitchLow * binsPerHz + 0.5f);
                    const int highBin = std::min (nyquistBin, (int) (3000.0f * binsPerHz + 0.5f));
                    float q = 0.0f;

                    if (lowBin <= highBin)
                    {
                        const auto [lo, hi] = std::minmax_element (level.begin() + lowBin, level.begin() + highBin + 1);
                        const float minimum = *lo, maximum = *hi;
                        const float range = maximum - minimum;
                        // Stretches the band's levels to -1..1, which makes the salience sums
                        // independent of loudness. A band with equal levels has no range to divide
                        // by and is just centred on 0.
                        const float scale = range > 0.0f ? 2.0f / range : 1.0f;
                        const float mid = (maximum + minimum) * 0.5f;
                        double sum = 0.0, sumSquares = 0.0;

                        for (int b = lowBin; b <= highBin; ++b)
                        {
                            auto& l = level[(size_t) b];
                            l = (l - mid) * scale;
                            sum += l;
                            sumSquares += (double) l * l;
                        }

                        const double count = highBin - lowBin + 1;
                        const double mean = sum / count;
                        // Works from the variance of the scaled levels: 0.13 or less gives 0, 0.18
                        // or more gives 1, and 0.155 gives 0.5.
                        const double tonality = juce::jlimit (0.0, 1.0, (sumSquares / count - mean * mean - 0.13) / 0.05);
                        // Rises from 0 at -60 dB to 1 at -50 dB of mean square; the small constant
                        // keeps the logarithm defined for silence.
                        const double loudness = juce::jlimit (0.0, 1.0, (10.0 * std::log10 (energy + 1e-10) + 60.0) / 10.0);
                        q = (float) (loudness * tonality);
                    }

                    float best = pitchLow;

                    if (pitchLow <= pitchHigh)
                    {
                        float f = pitchLow, bestSalience = -1000000.0f;

                        for (int k = 0; k < numCandidates; ++k)
                        {
                            const int harmonics = (int) std::floor (3000.0f / f);
                            float sum = 0.0f, weight = 1.0f;

                            for (int h = 1; h <= harmonics; ++h)
                            {
                                // Harmonics are summed up to 3000 Hz, the top of the scaled band,
                                // so the sum doesn't mix in bins that are still in decibels. Each
                                // harmonic counts 0.8 times the one before it: 1, 0.8, 0.64.
                                sum += level[(size_t) std::min ((int) (binsPerHz * f * h + 0.5f), nyquistBin)] * weight;
                                weight *= 0.8f;
                            }

                            auto& s = salience[(size_t) k];
                            // The salience carries over from step to step in proportion to the
                            // confidence. At q = 0 the old values stay, so the pitch holds through
                            // noise or silence; at q = 1 the new sums replace them.
                            s = (1.0f - q) * s + q * sum;

                            // The strict comparison lets the lowest candidate win a tie, for
                            // example at the start, where the saliences are still 0.
                            if (s > bestSalience)
                            {
                                bestSalience = s;
                                best = f;
                            }

                            const float next = f * gridRatio;
                            if (next > pitchHigh)
                                break;
                            f = next;
                        }
                    }

                    pitch[(size_t) t] = best;
                    confidence[(size_t) t] = q;

                    // A step is settled once four later steps are known, so that the median can
                    // look equally far to both sides of it.
                    if (t >= 4)
                    {
                        const float median = weightedMedian (t);
                        const auto u = (size_t) (t - 4);
                        const auto tt = (size_t) t;

                        // If one of the three newest steps is weak, step u gets more weight. The
                        // median above is already taken, so this affects the medians of the
                        // following steps.
                        if (std::min ({ confidence[tt - 2], confidence[tt - 1], confidence[tt] }) < 0.5f)
                            confidence[u] = std::max (confidence[u], 0.75f);

                        // The limits are two semitones either way. With a median of 200 Hz, a
                        // pitch from about 178 to 224 Hz stays; an octave slip to 400 Hz becomes
                        // 200. The corrected pitch also enters the later medians.
                        const float ratio = pitch[u] / median;
                        if (! (ratio <= 1.1225f && ratio >= 0.8909f))
                            pitch[u] = median;

                        for (int ch = 0; ch < channels; ++ch)
                            extract ((int) u, ch, partials[(size_t) ch][u]);
                    }

                    // Analysis takes the first 0.4 of the progress. Checking every 64 steps also
                    // sets how quickly a cancel is noticed.
                    if (t % 64 == 0 && ! keepGoing (progress, 0.4 * (double) t / (double) (length / hop + 7)))
                        return false;
                }

                return true;
            }

            // The confidence-weighted median pitch of steps t-8 .. t.
            float weightedMedian (int64 t) const
            {
                std::pair<float, float> pairs[9];
                float total = 0.0f;

                for (int i = 0; i < 9; ++i)
                {
                    const auto step = t - 8 + i;
                    // Steps before the start get a weight of 0, so they fill the array without
                    // pulling the median.
                    pairs[i] = step >= 0 ? std::pair { pitch[(size_t) step], confidence[(size_t) step] }
                                         : std::pair { (pitchLow + pitchHigh) * 0.5f, 0.0f };
                    total += pairs[i].second;
                }

                std::sort (std::begin (pairs), std::end (pairs),
                           [] (const auto& a, const auto& b) { return a.first < b.first; });

                float running = 0.0f;
                for (const auto& [p, c] : pairs)
                {
                    running += c;
                    // Pitches 100, 200 and 400 with weights 0.2, 1 and 0.9 have a total of 2.1;
                    // the running sum passes 1.05 at 200. If the total is 0, the first and so
                    // lowest pitch is returned.
                    if (running >= total * 0.5f)
                        return p;
                }

                return pairs[8].first;
            }

            void extract (int u, int ch, PartialSet& set)
            {
                const auto& x = spectrum (u, ch);
                const int nyquistBin = fftSize / 2;
                const double scale2 = (double) amplitudeScale * amplitudeScale;

                // Squared amplitudes are enough to compare bins, so the square root is left to the
                // four bins used by the fit.
                for (int b = 0; b <= nyquistBin; ++b)
                    power[(size_t) b] = (float) (scale2 * std::norm (x[(size_t) b]));

                const float f0 = pitch[(size_t) u];
                set.reset (f0);

                // Partials are sought up to 10 kHz: a fundamental of 220 Hz gives 45 of them.
                const int harmonics = f0 > 0.0f ? std::min (maxHarmonics, (int) (10000.0f / f0)) : 0;
                const auto& P = power;

                for (int h = 1; h <= harmonics; ++h)
                {
                    const int j = h - 1;
                    // Harmonic h is sought within half a fundamental on either side. The limits of
                    // 2 and nyquistBin - 2 keep the peak test, which reads two bins each way,
                    // inside the spectrum.
                    const int lo = std::max (2, (int) (f0 * binsPerHz * ((float) h - 0.5f) + 0.5f));
                    const int hi = std::min (nyquistBin - 2, (int) (f0 * binsPerHz * ((float) h + 0.5f) + 0.5f));
                    if (lo > hi)
                        continue;

                    int peak = -1;
                    float bestPower = 0.0f;

                    for (int b = lo; b <= hi;)
                    {
                        const auto i = (size_t) b;
                        // A peak has to fall away over two bins on both sides, which rejects
                        // single-bin ripples. Among several, the strongest wins and not the one
                        // closest to the exact harmonic.
                        if (P[i] > bestPower && P[i] > P[i - 1] && P[i] > P[i + 1] && P[i - 1] > P[i - 2] && P[i + 1] > P[i + 2])
                        {
                            peak = b;
                            bestPower = P[i];
                            // Nothing is missed by this jump: the levels fall from b to b + 2, so
                            // none of the next three bins can have two rising bins before it.
                            b += 4;
                        }
                        else
                        {
                            ++b;
                        }
                    }

                    // The partial keeps frequency 0 from the reset, as it does at every later
                    // continue. Nothing is written to the set until all tests have passed.
                    if (peak < 0)
                        continue;

                    // Picks the four neighbouring bins that hold the peak and the stronger of its
                    // two outer neighbours.
                    const int s = P[(size_t) (peak - 2)] > P[(size_t) (peak + 2)] ? peak - 2 : peak - 1;
                    double a[4];
                    for (int i = 0; i < 4; ++i)
                        a[i] = std::sqrt ((double) P[(size_t) (s + i)]);

                    // Coefficients of the cubic through the four amplitudes at v = 0, 1, 2 and 3;
                    // its maximum gives a position between bins.
                    const double c1 = (9.0 * a[1] - 5.5 * a[0] - 4.5 * a[2] + a[3]) / 3.0;
                    const double c2 = a[0] - 2.5 * a[1] + 2.0 * a[2] - 0.5 * a[3];
                    const double c3 = ((a[3] - a[0]) + 3.0 * (a[1] - a[2])) / 6.0;
                    const auto poly = [&] (double v) { return a[0] + v * (c1 + v * (c2 + v * c3)); };

                    double xPeak = 0.0, amplitude = 0.0;

                    // Without a cubic term the curve is a parabola. Amplitudes 3, 4, 3, 0 give c1
                    // = 2 and c2 = -1, so the peak lies at 1 with amplitude 3 + 1 * (2 - 1) = 4.
                    if (c3 == 0.0)
                    {
                        xPeak = -c1 / (2.0 * c2);
                        amplitude = a[0] + xPeak * (c1 + xPeak * c2);
                    }
                    else
                    {
                        // The derivative c1 + 2 c2 v + 3 c3 v^2 is zero at the extremes; a
                        // negative d means that there are none. Of two extremes, the one with the
                        // larger value is the maximum.
                        const double d = c2 * c2 - 3.0 * c1 * c3;
                        if (d < 0.0)
                            continue;

                        const double x1 = (std::sqrt (d) - c2) / (3.0 * c3);
                        const double x2 = (c2 + std::sqrt (d)) / (-3.0 * c3);
                        xPeak = poly (x1) > poly (x2) ? x1 : x2;
                        amplitude = poly (xPeak);

                        // Outside 0..3 the cubic extrapolates beyond the bins it was fitted to.
                        if (xPeak < 0.0 || xPeak > 3.0)
                            continue;
                    }

                    // A flat top (c2 and c3 both 0) gives no peak position at all.
                    if (! std::isfinite (xPeak) || ! std::isfinite (amplitude))
                        continue;

                    // With 4096 points at 44100 Hz a bin is 10.77 Hz wide, so s = 40 and xPeak = 1
                    // give 441.4 Hz.
                    const double frequency = (s + xPeak) * hzPerBin;
                    if (frequency > sampleRate * 0.5)
                        continue;

                    double re = 0.0, im = 0.0;
                    for (int i = 0; i < 4; ++i)
                    {
                        // Adding the complex bins weighted by amplitude lets the strong ones
                        // decide the phase. It also avoids averaging angles, which would go wrong
                        // where they wrap.
                        re += a[i] * x[(size_t) (s + i)].real();
                        im += a[i] * x[(size_t) (s + i)].imag();
                    }

                    set.setFrequency (j, (float) frequency);
                    set.amplitudes[(size_t) j] = (float) amplitude;
                    set.phases[(size_t) j] = wrap2Pi (std::atan2 (im, re));
                }
            }
        };

        //==============================================================================
        /** Adds up the partials of every set with triangular weights; only the samples from
            `from` to `to` are cleared and computed, the rest of out is left alone. */
        void synthesise (const PartialList& sets, double sampleRate, std::vector<float>& out, int64 from, int64 to)
        {
            const auto length = (int64) out.size();
            from = std::max<int64> (0, from);
            to = std::min (length, to);
            if (from >= to)
                return;

            std::fill (out.begin() + from, out.begin() + to, 0.0f);

            // A set reaches less than 512 samples to each side of its centre, so sets further from
            // the stretch can't contribute.
            const auto firstSet = std::max<int64> (0, (from - hop) / hop);
            const auto lastSet = std::min<int64> ((int64) sets.size() - 1, (to + hop) / hop);

            for (auto i = firstSet; i <= lastSet; ++i)
            {
                const auto& set = sets[(size_t) i];
                const int64 c = hop * i;
                const int64 a = std::max ({ (int64) 0, c - (hop - 1), from });
                const int64 end = std::min ({ c + hop, length, to });
                if (a >= end)
                    continue;

                for (int j = 0; j <= set.lastIndex; ++j)
                {
                    const double f = set.frequencies[(size_t) j];
                    // Skips partials that weren't found and those above half the sample rate,
                    // which would alias. Written as a negation, the test rejects NaN too.
                    if (! (f > 0.0 && f <= sampleRate * 0.5))
                        continue;

                    const double omega = twoPi * f / sampleRate;
                    // The stored phase belongs to the centre c, so it is moved to the first sample
                    // to be written. From there one complex multiplication per sample replaces a
                    // cosine call.
                    auto z = std::polar ((double) set.amplitudes[(size_t) j], set.phases[(size_t) j] + omega * (double) (a - c));
                    const auto rotation = std::polar (1.0, omega);

                    for (int64 k = a; k < end; ++k)
                    {
                        // Neighbouring triangles add up to 1: 128 samples after a centre, this set
                        // counts 0.75 and the next 0.25. Frequency stays constant within a set,
                        // and the crossfade makes the transition.
                        out[(size_t) k] += (float) (z.real() * (1.0 - (double) std::abs (k - c) / hop));
                        z *= rotation;
                    }
                }
            }
        }

        //==============================================================================
        /** The step positions and lengths that the design of one loop works with. */
        struct LoopGeometry
        {
            // T is the length of a step and D that of the loop, in seconds. startOffset is the
            // time from step S to the loop's start, endOffset the time from step B to its end.
            double T = 0, D = 0, startOffset = 0, endOffset = 0;
            // S and B are the last steps at or before the loop's start and end, and A and E1 the
            // steps after them. A loop from 10000 to 30000 has S = 19, A = 20, B = 58 and E1 = 59.
            // The release takes R steps up to E, and n is the number of sets.
            int S = 0, A = 0, B = 0, E1 = 0, R = 1, E = 0, n = 0;
            int64 ls = 0, le = 0;
        };

        /** Redesigns the partials of one channel around the loop. */
        class LoopDesigner
        {
        public:
            // The sets are changed in place, while the geometry is copied. Both work arrays run
            // from step S to E, so index m means step S + m.
            LoopDesigner (PartialList& setsToChange, const LoopGeometry& geometry, const PerpetualLooper::Settings& settings)
                : sets (setsToChange), g (geometry),
                  wp (juce::jlimit (0.0, 1.0, (double) settings.steadyPitch)),
                  wl (juce::jlimit (0.0, 1.0, (double) settings.steadyLevel)),
                  unwrapped ((size_t) (g.E - g.S + 1)), designed ((size_t) (g.E - g.S + 1))
            {
            }

            void run()
            {
                const int last = sets[(size_t) g.A].lastIndex;
                bool haveReference = false;
                double rho = 0.0, lambda = 1.0;

                // Partials go from low to high, because the first one present sets the stretch
                // that the later ones follow. Step A decides which partials are designed at all.
                for (int j = 0; j <= last; ++j)
                {
                    if (! (freq (g.A, j) > 0.0f))
                    {
                        fadeAbsent (j);
                        continue;
                    }

                    const auto tracked = track (j);
                    const double u0 = U (0);
                    // p0 and p1 are the partial's phases at the exact loop points, which usually
                    // lie between steps. The loop is seamless for this partial when they differ by
                    // whole turns.
                    const double p0 = u0 + twoPi * tracked.fStart * g.startOffset;
                    const double p1 = U (g.B - g.S) + twoPi * tracked.fEnd * g.endOffset;
                    double phi = 0.0, deltaPrime = 0.0;

                    if (! haveReference)
                    {
                        // The smallest shift that makes the loop whole turns long. If the partial
                        // advances 100.3 turns, delta is -0.3 turns and phi becomes exactly 100.
                        const double delta = wrapPi (p0 - p1);
                        Dd (g.B - g.S) = U (g.B - g.S) + delta;
                        Dd (g.E1 - g.S) = U (g.E1 - g.S) + delta;
                        phi = p1 + delta - p0;

                        const double travel = U (g.B - g.S) - u0;
                        // rho is the stretch added per step, chosen so that 1 + (B - A) * rho
                        // turns the measured travel up to B into the designed one. lambda is the
                        // same stretch for the whole way to the loop's end. The tests avoid
                        // dividing by almost nothing.
                        rho = std::abs (travel) > 1.0e-12 ? ((Dd (g.B - g.S) - u0) / travel - 1.0) / (g.B - g.A) : 0.0;
                        lambda = std::abs (p1 - u0) > 1.0e-12 ? (p1 + delta - u0) / (p1 - u0) : 1.0;
                        haveReference = true;
                    }
                    else
                    {
                        // Stretching by the reference's ratio first keeps the partials in tune
                        // with each other. The remaining deltaPrime is at most half a turn and
                        // brings this partial to whole turns as well.
                        const double target = u0 + lambda * (p1 - u0);
                        deltaPrime = wrapPi (p0 - target);
                        const double end = target + deltaPrime;
                        Dd (g.B - g.S) = U (g.B - g.S) + (end - p1);
                        Dd (g.E1 - g.S) = U (g.E1 - g.S) + (end - p1);
                        phi = end - p0;
                    }

                    // The loop frequency is phi / (2 pi D), a whole number of cycles per loop: 110
                    // turns in 0.5 s make 220 Hz.
                    blend (j, tracked, phi / (twoPi * g.D), phi, rho, deltaPrime);
                }
            }

        private:
            struct Tracked
            {
                double aA = 0, dA = 0, fStart = 0, fEnd = 0;
            };

            PartialList& sets;
            const LoopGeometry g;
            const double wp, wl;
            std::vector<double> unwrapped, designed;

            float& freq (int step, int j)    { return sets[(size_t) step].frequencies[(size_t) j]; }
            float& amp (int step, int j)     { return sets[(size_t) step].amplitudes[(size_t) j]; }
            double& phase (int step, int j)  { return sets[(size_t) step].phases[(size_t) j]; }
            double& U (int m)                { return unwrapped[(size_t) m]; }
            double& Dd (int m)               { return designed[(size_t) m]; }

            void setFreq (int step, int j, double f)   { sets[(size_t) step].setFrequency (j, (float) f); }

            // A partial missing at the loop's first step fades out over the loop by the level
            // weight and comes back over the release.
            void fadeAbsent (int j)
            {
                for (int i = g.A + 1; i <= g.B; ++i)
                    amp (i, j) *= (float) (1.0 - wl);

                // Ends on the measured level at the last release step rather than above it.
                for (int k = 0; k <= g.R; ++k)
                    amp (g.E1 + k, j) *= (float) ((1.0 - wl) + wl * k / g.R);

                // These steps surround the two loop points together with A, where the partial is
                // absent, so it has to be silent here too for the levels to match.
                amp (g.S, j) = 0.0f;
                amp (g.B, j) = 0.0f;
                amp (g.E1, j) = 0.0f;
            }

            // Makes the partial's phase continuous from step S to E, filling gaps.
            Tracked track (int j)
            {
                const double T = g.T;
                const double fA = freq (g.A, j), phiA = phase (g.A, j);
                const double aA = amp (g.A, j);

                if (freq (g.S, j) > 0.0f)
                {
                    const double phiS = phase (g.S, j);
                    // The advance over one step follows from the mean of the two frequencies. The
                    // measured phases then correct it by at most half a turn, so the whole turns
                    // come from frequency and the fraction from phase.
                    const double adv = std::numbers::pi * T * (fA + freq (g.S, j));
                    const double correction = intoHalfTurn (wrap2Pi (phiA) - wrap2Pi (wrap2Pi (phiS) + adv));
                    U (0) = phiS;
                    U (1) = U (0) + adv + correction;
                }
                else
                {
                    // With no measurement at S, the partial is continued backwards from A at A's
                    // frequency.
                    const double adv = twoPi * fA * T;
                    U (0) = wrap2Pi (phiA - adv);
                    U (1) = U (0) + adv;
                    // The step had no measurement: give it the phase the tracking assumes.
                    phase (g.S, j) = U (0);
                }

                Dd (0) = U (0);
                Dd (1) = U (1);

                double fc = fA, dA = 0.0;

                for (int i = g.A; i < g.E; ++i)
                {
                    const int next = i + 1;
                    double adv = 0.0;

                    if (freq (next, j) > 0.0f)
                    {
                        const double f = freq (next, j), ph = phase (next, j);
                        adv = std::numbers::pi * T * (fc + f);
                        adv += intoHalfTurn (wrap2Pi (ph) - wrap2Pi (U (i - g.S) + adv));
                        fc = f;

                        // Ends up as the level lost between A and the last measured step up to B.
                        // blend adds this back along the loop so that the level returns to where
                        // it started.
                        if (i < g.B)
                            dA = aA - amp (next, j);
                    }
                    else
                    {
                        // A gap is bridged at the last known frequency with amplitude 0. It stays
                        // silent unless blend raises its level, and the phase then runs through
                        // without a jump.
                        adv = twoPi * fc * T;
                        setFreq (next, j, fc);
                        phase (next, j) = wrap2Pi (U (i - g.S) + adv);
                        amp (next, j) = 0.0f;
                    }

                    U (i - g.S + 1) = U (i - g.S) + adv;
                    Dd (i - g.S + 1) = U (i - g.S + 1);
                }

                // Equal levels on both sides of the two loop points. This has to come after the
                // tracking, which still needs the measured amplitude at B for dA.
                for (int step : { g.S, g.A, g.B, g.E1 })
                    amp (step, j) = (float) aA;

                // The frequencies at the loop points come from the unwrapped phase over one step,
                // S to A and B to E1, which agrees with the phases that run extends to those
                // points.
                return { aA, dA, (U (1) - U (0)) / (twoPi * T), (U (g.E1 - g.S) - U (g.B - g.S)) / (twoPi * T) };
            }

            // Blends the designed loop with the measured partial and releases it afterwards.
            void blend (int j, const Tracked& t, double fLoop, double phi, double rho, double deltaPrime)
            {
                const double T = g.T;
                const double u0 = U (0);
                const int span = g.B - g.A;

                // wp moves from the measured course at 0 to one constant loop frequency at 1. It
                // weights frequencies and phases alike so that they stay consistent.
                const double fStartNew = wp * fLoop + (1.0 - wp) * t.fStart;
                const double fEndNew = wp * fLoop + (1.0 - wp) * t.fEnd;
                setFreq (g.S, j, fStartNew);
                setFreq (g.A, j, fStartNew);
                setFreq (g.B, j, fEndNew);
                setFreq (g.E1, j, fEndNew);

                const double dPhi = twoPi * fLoop * T;
                phase (g.A, j) = wrap2Pi (u0 + twoPi * fStartNew * T);

                // Phase at B for a constant loop frequency: the share of phi that corresponds to B
                // - S steps out of the loop's length.
                const double qB = u0 + phi * (g.B - g.S) * (double) hop / (double) (g.le - g.ls);
                const double phiB = wp * qB + (1.0 - wp) * Dd (g.B - g.S);
                const double phiE1 = wp * (qB + dPhi) + (1.0 - wp) * Dd (g.E1 - g.S);
                phase (g.B, j) = wrap2Pi (phiB);
                phase (g.E1, j) = wrap2Pi (phiE1);

                for (int m = 1; m < span; ++m)
                {
                    const int step = g.A + m;
                    const double along = (double) m / span;
                    // At m = 0 nothing is stretched, and the stretch grows evenly towards B.
                    // Together with the share of deltaPrime, this spreads the correction over the
                    // loop instead of making a jump at its end.
                    const double scale = 1.0 + m * rho;
                    const double travel = U (m + 1) - u0;

                    // With wl = 0, A at 0.5 and the last level at 0.3, dA is 0.2, so a level of
                    // 0.4 half-way becomes 0.4 + 0.5 * 0.2 = 0.5. With wl = 1 the level stays at
                    // that of A.
                    amp (step, j) = (float) ((1.0 - wl) * (amp (step, j) + along * t.dA) + wl * t.aA);
                    Dd (m + 1) = u0 + scale * travel + along * deltaPrime;
                    phase (step, j) = wrap2Pi ((1.0 - wp) * Dd (m + 1) + wp * (u0 + (m + 1) * dPhi));

                    // The time derivative of the designed phase, in Hz.
                    const double measured = scale * freq (step, j) + rho * travel / (twoPi * T)
                                          + deltaPrime / (span * twoPi * T);
                    setFreq (step, j, (1.0 - wp) * measured + wp * fLoop);
                }

                // The release starts from the blended phase at E1; the first central difference
                // below reads it back from here.
                Dd (g.E1 - g.S) = phiE1;
                double psi = phiE1;

                for (int m = 1; m <= g.R; ++m)
                {
                    const int step = g.E1 + m;
                    const double w = (double) m / g.R;
                    // psi continues from the designed phase with the measured advances, so its
                    // distance from U stays constant and the blend closes it evenly. A distance of
                    // 0.6 with R = 3 shrinks to 0.4, 0.2 and 0, and the partial rejoins the
                    // untouched steps in phase.
                    psi += U (step - g.S) - U (step - 1 - g.S);

                    amp (step, j) = (float) (w * amp (step, j) + (1.0 - w) * t.aA);
                    Dd (step - g.S) = (1.0 - w) * psi + w * U (step - g.S);
                    phase (step, j) = wrap2Pi (Dd (step - g.S));

                    // A central difference needs the phase on both sides, so each frequency is set
                    // one step late. The last step keeps its measured frequency, which fits the
                    // steps after it.
                    if (m >= 2)
                        setFreq (step - 1, j, (Dd (step - g.S) - Dd (step - 2 - g.S)) / (2.0 * twoPi * T));
                }
            }
        };

        // Reads the input, analyses its first two channels and splits them into the synthesis
        // of their partials and the residual. Progress 0 to 0.6; false on a cancel.
        bool analyseInput (const EditList& input, const PerpetualLooper::Settings& settings,
                           juce::AudioBuffer<float>& buffer, std::vector<PartialList>& partials,
                           std::vector<std::vector<float>>& harmonic, std::vector<std::vector<float>>& residual,
                           const ProgressCallback& progress)
        {
            const double rate = input.getSampleRate();
            const int64 length = input.getLength();
            const int numChannels = input.getNumChannels();
            buffer.setSize (numChannels, (int) length);
            input.read (buffer, 0, 0, (int) length);

            HarmonicAnalysis analysis (numChannels, rate, settings, length);
            const int channels = analysis.channels;

            std::vector<std::vector<float>> audio ((size_t) channels);
            for (int ch = 0; ch < channels; ++ch)
                audio[(size_t) ch].assign (buffer.getReadPointer (std::min (ch, numChannels - 1)),
                                           buffer.getReadPointer (std::min (ch, numChannels - 1)) + length);

            // Step u runs up to length / hop + 2, so two sets lie beyond the last full step and
            // cover the end of the audio.
            partials.assign ((size_t) channels, PartialList ((size_t) (length / hop + 3)));

            if (! analysis.run (audio, partials, progress))
                return false;

            harmonic.assign ((size_t) channels, std::vector<float> ((size_t) length));
            residual.assign ((size_t) channels, std::vector<float> ((size_t) length));

            for (int ch = 0; ch < channels; ++ch)
            {
                synthesise (partials[(size_t) ch], rate, harmonic[(size_t) ch], 0, length);
                // Taken against the partials as measured, so harmonic plus residual gives back the
                // input. render later changes the harmonic part and keeps this residual.
                for (int64 i = 0; i < length; ++i)
                    residual[(size_t) ch][(size_t) i] = audio[(size_t) ch][(size_t) i] - harmonic[(size_t) ch][(size_t) i];

                if (! keepGoing (progress, 0.4 + 0.2 * (ch + 1) / channels))
                    return false;
            }

            return true;
        }

        float softLimit (float y)
        {
            const float a = std::abs (y);
            // Up to 0.95 a sample passes unchanged; above that tanh bends it towards 1 with no
            // corner, since both parts have slope 1 at 0.95. A value of 1.0 becomes about 0.988,
            // and the sign is kept.
            return a > 0.95f ? std::copysign (0.95f + 0.05f * std::tanh ((a - 0.95f) / 0.05f), y) : y;
        }
    }

    //==============================================================================
    int64 PerpetualLooper::getLeadIn (double sampleRate)
    {
        // 40 ms is half the longest analysis window, and 3072 samples are six steps. At 44100 Hz
        // this makes 1764 + 3072 = 4836 samples.
        return (int64) (sampleRate * 0.04) + 3072;
    }

    bool PerpetualLooper::analyse (const EditList& input, const Settings& settings,
                                   std::vector<std::vector<Partial>>& steps, juce::AudioBuffer<float>& harmonic,
                                   const ProgressCallback& progress)
    {
        // Cleared first, so empty input and a cancel both leave empty results; the return value
        // tells them apart.
        steps.clear();
        harmonic.setSize (0, 0);
        if (input.isEmpty() || input.getNumChannels() < 1)
            return true;

        juce::AudioBuffer<float> buffer;
        std::vector<PartialList> partials;
        std::vector<std::vector<float>> synthesis, residual;

        if (! analyseInput (input, settings, buffer, partials, synthesis, residual, progress))
            return false;

        for (const auto& set : partials[0])
        {
            auto& step = steps.emplace_back();
            // Partials that weren't found go in with frequency 0, so that an entry's position
            // still gives its harmonic number. The steps describe the first channel, while
            // harmonic holds each analysed one.
            for (int j = 0; j <= set.lastIndex; ++j)
                step.push_back ({ set.frequencies[(size_t) j], set.amplitudes[(size_t) j], set.phases[(size_t) j] });
        }

        harmonic.setSize ((int) synthesis.size(), (int) input.getLength());
        for (size_t ch = 0; ch < synthesis.size(); ++ch)
            harmonic.copyFrom ((int) ch, 0, synthesis[ch].data(), (int) synthesis[ch].size());

        return true;
    }

    bool PerpetualLooper::render (const EditList& input, juce::Range<int64> loop, const Settings& settings,
                                  WorkspaceWriter& writer, const ProgressCallback& progress,
                                  juce::String& error)
    {
        // A cancel returns false with this text still empty, while the failures reported here fill
        // it in. The writer is used last, so nothing is written before then.
        error.clear();
        const double rate = input.getSampleRate();
        const int64 length = input.getLength();
        const int64 ls = loop.getStart(), le = loop.getEnd();
        const int64 leadIn = getLeadIn (rate);

        if (length > (int64) (rate * 120.0))
        {
            error = tr ("The Perpetual Looper works on up to two minutes: select less around the loop.");
            return false;
        }

        // The 1024 samples after the loop are two steps. They also guarantee that sets exist
        // beyond E1 for the release.
        if (ls < leadIn || le + 1024 > length)
        {
            error = tr ("The selection needs a little more audio around the loop: {0} s before it, and a little after.",
                        juce::String ((double) leadIn / rate, 2));
            return false;
        }

        if (le - ls < 2048)
        {
            error = tr ("The loop is too short for the Perpetual Looper: it needs at least {0} samples.", 2048);
            return false;
        }

        juce::AudioBuffer<float> buffer;
        std::vector<PartialList> partials;
        std::vector<std::vector<float>> harmonic, residual;

        if (! analyseInput (input, settings, buffer, partials, harmonic, residual, progress))
            return false;

        const int channels = (int) partials.size();
        const auto numSets = partials[0].size();

        LoopGeometry g;
        g.ls = ls;
        g.le = le;
        g.n = (int) numSets;
        g.T = hop / rate;
        g.D = (double) (le - ls) / rate;
        g.S = (int) (ls / hop);
        g.A = g.S + 1;
        g.B = (int) (le / hop);
        g.E1 = g.B + 1;
        g.startOffset = ((double) ls / hop - g.S) * g.T;
        g.endOffset = ((double) le / hop - g.B) * g.T;

        const double lsSteps = (double) ls / hop, leSteps = (double) le / hop;
        // Checks what the designer's indexing and divisions rely on: a step before the loop's end
        // to work from, E1 inside the list, and at least one step between A and B. The negated
        // form fails on NaN as well.
        if (! (leSteps > lsSteps && lsSteps >= 1.0 && lsSteps < g.n - 1 && leSteps < g.n - 1 && g.E1 < g.n && g.B - g.A >= 2))
        {
            error = tr ("Varn couldn't design a loop there: make the loop longer, or give it more room in the selection.");
            return false;
        }

        // The release in whole steps, at least one because blend divides by R, and cut so that E
        // stays within the sets. At 44100 Hz a step is 11.6 ms, so 0.1 s becomes 9 steps.
        g.R = std::max (1, std::min (g.n - 1 - g.E1, std::max (1, (int) std::round (settings.release / g.T))));
        g.E = g.E1 + g.R;

        for (auto& sets : partials)
            LoopDesigner (sets, g, settings).run();

        // The fade before the loop can't start ahead of the audio. If its length is 0, the ramp
        // below matches no sample, so its division isn't reached.
        const int64 fadeLen = std::min (ls, (int64) (rate * settings.fade));
        const int64 relLen = std::max<int64> (1, (int64) (rate * settings.release));
        const float noise = settings.noise;
        const int output = juce::jlimit (0, 2, (int) settings.output);

        // Only this stretch can differ from the input: the noise ramps and every sample that a
        // redesigned step reaches. Outside it the loop output is the input itself.
        const int64 changedStart = std::max<int64> (0, std::min (ls - fadeLen, (int64) hop * g.S - (hop - 1)));
        const int64 changedEnd = std::min (length, std::max (le + relLen, (int64) hop * g.E + hop));

        for (int ch = 0; ch < channels; ++ch)
        {
            auto& h = harmonic[(size_t) ch];
            // Refreshes just the changed stretch; elsewhere h still holds the synthesis of sets
            // that the design didn't touch.
            synthesise (partials[(size_t) ch], rate, h, changedStart, changedEnd);
            const auto& r = residual[(size_t) ch];
            auto* out = buffer.getWritePointer (ch);

            for (int64 i = 0; i < length; ++i)
            {
                const bool changed = i >= changedStart && i < changedEnd;
                // With the full output, these samples are already in the buffer from the input.
                // Skipping them keeps them exact and past the limiter. Channels beyond the second
                // stay as they were read too.
                if (output == 0 && ! changed)
                    continue;

                // Output 0 is the sum, 1 the partials alone and 2 the residual alone.
                const float hi = output == 2 ? 0.0f : h[(size_t) i];
                float gain = 1.0f;
                // The residual's gain goes from 1 to noise before the loop, holds inside it and
                // returns to 1 over the release. With noise at 0.5, it is 0.75 half-way through
                // either ramp.
                if (i > ls - fadeLen && i < ls)
                    gain = 1.0f + (noise - 1.0f) * (float) (i - (ls - fadeLen)) / (float) fadeLen;
                else if (i >= ls && i <= le)
                    gain = noise;
                else if (i > le && i < le + relLen)
                    gain = noise + (1.0f - noise) * (float) (i - le) / (float) relLen;

                const float y = output == 1 ? hi : hi + gain * r[(size_t) i];
                out[i] = softLimit (y);
            }

            if (! keepGoing (progress, 0.6 + 0.4 * (ch + 1) / channels))
                return false;
        }

        if (! writer.write (buffer, 0, (int) length))
        {
            error = tr ("Varn couldn't write to the scratch disk. It may be full.");
            return false;
        }

        return true;
    }
}
