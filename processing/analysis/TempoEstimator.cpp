/*
 * Turns audio into an onset envelope, one value per hop for how much the level rises across mel
 * bands, and reads a tempo and a beat position out of it. The search and the refinement share the
 * same path: clamp the range, derive the hop from the sample rate, build the envelope, then
 * subtract its local mean. The search picks a period by autocorrelation and a phase by summing
 * along the beat grid; the refinement compares grids close to a beat it is given. Envelope indices
 * count hops from the range start, so they are multiplied by the hop and offset by that start to
 * become sample positions. Nothing is kept between calls.
 */
#include "processing/analysis/TempoEstimator.h"
#include "platform/FFT.h"

#include "processing/analysis/SystemMusicAnalysis.h"
#include "document/EditList.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;

        // frameSize is 2 to the power of fftOrder (2^11 = 2048), so the two have to change
        // together.
        constexpr int frameSize = 2048, fftOrder = 11, bandCount = 40;
        constexpr double slowest = 40.0, fastest = 240.0;

        // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
        int64 roundAway (double x)     { return (int64) std::llround (x); }

        struct Band { std::vector<std::pair<int, float>> bins; };

        // Builds triangular filters spaced evenly in mel from 30 Hz to 11 kHz, or to half the rate
        // if that is lower. The 42 edges serve 40 bands: band j rises from edge j to a peak at
        // edge j + 1 and falls to edge j + 2, so neighbours overlap.
        std::vector<Band> melBands (double rate)
        {
            const auto mel = [] (double f) { return 2595.0 * std::log10 (1.0 + f / 700.0); };
            const auto lo = mel (30.0), hi = mel (std::min (rate * 0.5, 11000.0));
            double edges[bandCount + 2];
            for (int i = 0; i < bandCount + 2; ++i)
                edges[i] = 700.0 * (std::pow (10.0, (lo + (hi - lo) * i / (bandCount + 1)) / 2595.0) - 1.0);

            std::vector<Band> bands ((size_t) bandCount);
            for (int j = 0; j < bandCount; ++j)
            {
                auto& band = bands[(size_t) j];
                for (int k = 1; k <= frameSize / 2; ++k)
                {
                    const auto f = rate * k / frameSize;
                    if (! (edges[j] < f && f < edges[j + 2]))
                        continue;
                    const auto w = f <= edges[j + 1] ? (f - edges[j]) / (edges[j + 1] - edges[j])
                                                     : (edges[j + 2] - f) / (edges[j + 2] - edges[j + 1]);
                    if (w > 0.0)
                        band.bins.push_back ({ k, (float) w });
                }
                // At high rates the bins lie further apart than a low band is wide: at 384 kHz
                // they are 187.5 Hz apart, while the first band spans about 30 to 136 Hz. Such a
                // band takes the bin nearest its peak, at least bin 1, so that it still has
                // something to measure.
                if (band.bins.empty())
                {
                    const auto k = (int) std::nearbyint (edges[j + 1] * frameSize / rate);
                    band.bins.push_back ({ juce::jlimit (1, frameSize / 2, k), 1.0f });
                }
            }
            return bands;
        }

        /** The envelope less its local mean over half a second each side, never below 0. */
        std::vector<double> detectionFunction (const std::vector<float>& env, double framesPerMinute)
        {
            const auto n = (int64) env.size();
            // Frames in half a second: at 48 kHz and a hop of 557 there are about 5171 frames a
            // minute, so h is 43.
            const auto h = (int64) (framesPerMinute * 0.5 / 60.0);
            std::vector<double> d ((size_t) n);
            double sum = 0.0;
            int64 count = 0, left = 0, right = -1;

            for (int64 i = 0; i < n; ++i)
            {
                const auto from = std::max<int64> (0, i - h), to = std::min (n - 1, i + h);
                // Both ends of the window move forwards only, so the running sum costs linear time
                // however wide the window is. right starts at -1 so that the first pass takes in
                // frame 0 as well.
                while (right < to)
                {
                    sum += env[(size_t) ++right];
                    ++count;
                }
                while (left < from)
                {
                    sum -= env[(size_t) left++];
                    --count;
                }
                d[(size_t) i] = std::max (env[(size_t) i] - sum / (double) std::max<int64> (1, count), 0.0);
            }
            return d;
        }

        /** The sample where the onset around frame k starts: the 64-sample block whose energy
            rises most over the blocks before it, then the first sample there above a tenth of
            the span's peak. */
        int64 locateOnset (const EditList& audio, int64 start, int64 end, int hop, int64 k)
        {
            // The span runs from half a frame before frame k to half a frame after its end, at
            // most 4096 samples, cut to the range. Its midpoint is the answer when the span is too
            // short or silent.
            const auto lo = std::max (start, start + hop * k - 1024);
            const auto len = std::min (start + hop * k + 3072, end) - lo;
            const auto fallback = lo + len / 2;
            if (len < 64)
                return fallback;

            juce::AudioBuffer<float> buffer (std::max (1, audio.getNumChannels()), (int) std::max<int64> (1, len));
            audio.read (buffer, 0, lo, (int) len);
            std::vector<float> x ((size_t) len, 0.0f);
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                juce::FloatVectorOperations::add (x.data(), buffer.getReadPointer (c), (int) len);

            const auto blocks = (size_t) (len / 64);
            std::vector<double> energy (blocks, 0.0);
            double maxE = 0.0;
            for (size_t b = 0; b < blocks; ++b)
            {
                for (size_t i = 0; i < 64; ++i)
                    energy[b] += (double) x[b * 64 + i] * x[b * 64 + i];
                maxE = std::max (maxE, energy[b]);
            }
            if (maxE <= 0.0)
                return fallback;

            size_t chosen = 0;
            double bestRatio = 0.0;
            for (size_t b = 0; b < blocks; ++b)
            {
                double before = 0.0;
                for (size_t p = b >= 4 ? b - 4 : 0; p < b; ++p)
                    before = std::max (before, energy[p]);
                // A thousandth of the loudest block keeps the divisor above zero and stops faint
                // noise after silence from winning: after silence the loudest block scores 1000,
                // one with a tenth of its energy 100. On a tie the earlier block stays.
                const auto ratio = energy[b] / (maxE * 0.001 + before);
                if (ratio > bestRatio)
                {
                    bestRatio = ratio;
                    chosen = b;
                }
            }

            // Starts one block early, because the attack may begin late in the block before the
            // one that jumps. Block 3 gives samples 128 to 447.
            const auto s0 = chosen == 0 ? (int64) 0 : (int64) (64 * chosen) - 64;
            const auto s1 = std::min ((int64) (64 * chosen) + 256, len);
            if (s1 <= s0)
                return lo + (int64) (64 * chosen);

            float peak = 0.0f;
            for (auto i = s0; i < s1; ++i)
                peak = std::max (peak, std::abs (x[(size_t) i]));
            for (auto i = s0; i < s1; ++i)
                if (std::abs (x[(size_t) i]) >= 0.1f * peak)
                    return lo + i;
            return lo + (int64) (64 * chosen);
        }

        // Cuts the range to the audio and keeps the end from falling before the start, so a range
        // wholly past the end comes out empty: 1500 to 2000 in 1000 samples gives 1500 to 1500,
        // which the callers' length checks then refuse.
        juce::Range<int64> clampRange (const EditList& audio, juce::Range<int64> range)
        {
            const auto start = std::max<int64> (range.getStart(), 0);
            const auto end = std::max (start, std::min (range.getEnd(), std::max<int64> (audio.getLength(), 0)));
            return { start, end };
        }
    }

    // At 48 kHz 556.8 becomes 557 and at 44.1 kHz 511.56 becomes 512, so a frame advances by about
    // 11.6 ms at either rate.
    int TempoEstimator::hopFor (double sampleRate)
    {
        return (int) std::max<int64> (1, roundAway (sampleRate * 0.0116));
    }

    // Sums the channels, windows each frame, and averages over the bands how many decibels each
    // has risen since the frame before. The range is taken as it stands, so callers clamp it
    // first. An empty result can mean a cancel, a range shorter than one frame or a hop below 1;
    // callers ask progress again to tell a cancel.
    std::vector<float> TempoEstimator::onsetStrength (const EditList& audio, juce::Range<juce::int64> range, int hop,
                                                      const ProgressCallback& progress)
    {
        const auto start = range.getStart(), end = range.getEnd();
        std::vector<float> envelope;
        if (end - start < frameSize || hop < 1)
            return envelope;

        const auto bands = melBands (audio.getSampleRate());
        std::vector<float> window ((size_t) frameSize);
        for (int k = 0; k < frameSize; ++k)
            window[(size_t) k] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * k / frameSize));

        FFT fft (fftOrder);
        std::vector<float> frame ((size_t) frameSize * 2);
        float previous[bandCount];
        std::fill (std::begin (previous), std::end (previous), -80.0f);

        // Holds 512 hops plus one whole frame, so that many frames are cut from one read.
        const auto blockLength = (int64) hop * 512 + frameSize;
        const auto channels = std::max (1, audio.getNumChannels());
        juce::AudioBuffer<float> block (channels, (int) blockLength);
        int64 blockStart = start, blockEnd = start;
        envelope.reserve ((size_t) ((end - start - frameSize) / hop + 1));

        for (auto pos = start; pos + frameSize <= end; pos += hop)
        {
            if (pos + frameSize > blockEnd)
            {
                // Asked once a block of 512 frames: a few milliseconds of transforms.
                if (! reportProgress (progress, 0.0))
                    return {};
                // The new block starts at the current frame, not where the old one ended, so no
                // frame straddles two blocks; the overlapping samples are simply read again.
                blockStart = pos;
                blockEnd = std::min (pos + blockLength, end);
                audio.read (block, 0, blockStart, (int) (blockEnd - blockStart));
            }

            // The channels are added into the frame, which still holds the last spectrum, so it
            // has to be zeroed first.
            std::fill (frame.begin(), frame.end(), 0.0f);
            const auto offset = (int) (pos - blockStart);
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::add (frame.data(), block.getReadPointer (c, offset), frameSize);
            juce::FloatVectorOperations::multiply (frame.data(), window.data(), frameSize);
            fft.performFrequencyOnlyForwardTransform (frame.data(), true);

            float flux = 0.0f;
            for (int j = 0; j < bandCount; ++j)
            {
                // The tiny offset keeps the logarithm finite in silence; it gives -100 dB, which
                // the next step lifts to the -80 dB floor.
                double e = 1.0e-10;
                for (auto& [bin, weight] : bands[(size_t) j].bins)
                    e += (double) weight * (double) frame[(size_t) bin] * (double) frame[(size_t) bin];
                const auto level = std::max ((float) (10.0 * std::log10 (e)), -80.0f);
                // Falls count as zero, so a note dying away in one band can't cancel an attack in
                // another.
                flux += std::max (level - previous[j], 0.0f);
                previous[j] = level;
            }
            // The first frame is compared with the -80 dB starting levels, not with real audio, so
            // its rise would look like a huge onset; it is stored as 0.
            envelope.push_back (envelope.empty() ? 0.0f : flux / (float) bandCount);
        }
        return envelope;
    }

    std::optional<TempoEstimator::Beat> TempoEstimator::findBeat (const EditList& audio, juce::Range<juce::int64> range,
                                                                  const ProgressCallback& progress)
    {
        const auto rate = audio.getSampleRate();
        const auto clamped = clampRange (audio, range);
        const auto start = clamped.getStart(), end = clamped.getEnd();
        if (! (rate > 0.0) || end - start < (int64) (4.0 * rate))
            return {};

        const auto hop = hopFor (rate);
        const auto env = onsetStrength (audio, clamped, hop, progress);
        if (! reportProgress (progress, 0.0))
            return {};
        const auto n = (int64) env.size();
        const auto perMinute = rate * 60.0 / hop;
        // The lag of the slowest tempo: 130 frames at 48 kHz. Asking for four times as many frames
        // means that even twice this lag, which the scoring reads, still overlaps at least half
        // the envelope.
        const auto maxLag = (int64) std::ceil (perMinute / slowest);
        if (n < 4 * maxLag)
            return {};

        const auto d = detectionFunction (env, perMinute);
        double mean = 0.0;
        for (auto v : d)
            mean += v;
        mean /= (double) n;
        // With the mean left in, the correlation would be high at every lag and hide the beat.
        std::vector<double> s (d.size());
        for (size_t i = 0; i < d.size(); ++i)
            s[i] = d[i] - mean;

        // Reaches past twice the longest lag, for the double-lag term in the score and the
        // right-hand neighbour in the interpolation. Dividing by n - lag makes each entry a mean
        // product, so long lags don't lose out for having fewer pairs.
        std::vector<double> ac ((size_t) (2 * maxLag + 2), 0.0);
        for (int64 lag = 0; lag < std::min (2 * maxLag + 2, n); ++lag)
        {
            double sum = 0.0;
            for (int64 j = 0; j + lag < n; ++j)
                sum += s[(size_t) j] * s[(size_t) (j + lag)];
            ac[(size_t) lag] = sum / (double) (n - lag);
        }

        const auto minLag = (int64) std::floor (perMinute / fastest);
        // ac[0] is the variance of the envelope; it is zero when the envelope is flat, as in
        // silence, and would then be divided by.
        if (ac[0] <= 0.0 || minLag > maxLag)
            return {};

        int64 best = 0;
        double bestScore = 0.0;
        for (auto lag = std::max<int64> (minLag, 1); lag <= maxLag; ++lag)
        {
            const auto tempo = perMinute / (double) lag;
            // The weight is a bell curve over octaves from 120 BPM: 1 at 120, about 0.61 at 60 and
            // at 240. Half the correlation at twice the lag is added, which favours periods that
            // also repeat two beats on.
            const auto octaves = std::log2 (tempo / 120.0);
            const auto prior = std::exp (-0.5 * octaves * octaves);
            const auto score = prior * (ac[(size_t) lag] + 0.5 * ac[(size_t) (2 * lag)]) / ac[0];
            if (score > bestScore)
            {
                bestScore = score;
                best = lag;
            }
        }

        // The plain correlation, without the tempo weight, has to stand out from chance, and short
        // envelopes need more: 520 frames ask for about 0.175, and from 712 frames on the limit is
        // 0.15.
        if (best == 0 || ac[(size_t) best] / ac[0] < std::max (4.0 / std::sqrt ((double) n), 0.15))
            return {};

        // Fits a parabola through the peak and its neighbours to get a fraction of a frame. With
        // 0.6, 1.0 and 0.8 the shift is 0.5 × -0.2 / -0.6, about +0.17, towards the higher side.
        // best is at least 1, so best - 1 is a valid index.
        const auto a = ac[(size_t) (best - 1)], b = ac[(size_t) best], c = ac[(size_t) (best + 1)];
        const auto den = a - 2.0 * b + c;
        const auto delta = std::abs (den) > 1.0e-12 ? juce::jlimit (-0.5, 0.5, (a - c) * 0.5 / den) : 0.0;
        const auto period = (double) best + delta;

        int64 phase = 0;
        double bestTotal = -1.0;
        for (int64 p = 0; p < (int64) std::ceil (period); ++p)
        {
            double total = 0.0;
            // x stays below n but can round up to n, hence the limit to the last frame.
            for (auto x = (double) p; x < (double) n; x += period)
                total += d[(size_t) std::min (roundAway (x), n - 1)];
            if (total > bestTotal)
            {
                bestTotal = total;
                phase = p;
            }
        }

        int64 k0 = 0;
        if (n >= 2)
        {
            auto sorted = d;
            // The first strong onset is the first frame to reach 30 % of the 99th percentile; a
            // maximum would let one loud hit push the threshold above the ordinary beats.
            const auto rank = (size_t) ((double) (n - 1) * 0.99);
            std::nth_element (sorted.begin(), sorted.begin() + (std::ptrdiff_t) rank, sorted.end());
            const auto threshold = 0.3 * sorted[rank];
            k0 = n - 1;
            for (int64 k = 0; k <= n - 2; ++k)
                if (d[(size_t) k] >= threshold)
                {
                    k0 = k;
                    break;
                }
        }

        auto position = locateOnset (audio, start, end, hop, k0);
        // The first grid beat no earlier than a quarter period before the onset. With phase 10 and
        // period 43, an onset at frame 60 gives beat 53, close enough to keep the onset's own
        // sample; one at 70 gives beat 96, so the position moves 26 hops later.
        const auto grid = (double) phase + std::ceil (((double) k0 - (double) phase) / period - 0.25) * period;
        if (std::abs (grid - (double) k0) > 0.25 * period)
            position += roundAway ((grid - (double) k0) * hop);

        return Beat { perMinute / period, juce::jlimit (start, end, position) };
    }

    // Tries 121 tempos and, for each, shifts in quarter frames around the given beat, scoring a
    // grid by the mean envelope value under its beats. Eight beats are needed: 4 seconds at 120
    // BPM.
    TempoEstimator::Beat TempoEstimator::refine (const EditList& audio, juce::Range<juce::int64> range, Beat beat,
                                                 const ProgressCallback& progress)
    {
        const auto rate = audio.getSampleRate();
        if (! (rate > 0.0) || ! (beat.tempo > 0.0))
            return beat;
        const auto clamped = clampRange (audio, range);
        const auto start = clamped.getStart(), end = clamped.getEnd();
        if (end - start < (int64) (480.0 / beat.tempo * rate))
            return beat;

        const auto hop = hopFor (rate);
        const auto env = onsetStrength (audio, clamped, hop, progress);
        if (! reportProgress (progress, 0.0))
            return beat;
        const auto d = detectionFunction (env, rate * 60.0 / hop);
        const auto n = (int64) d.size();
        const auto p0 = rate * 60.0 / (beat.tempo * hop);
        // The beat in frames. 1024 is half a frame: the frame centred on the beat starts that much
        // earlier.
        const auto m = (double) (beat.position - start - 1024) / hop;

        auto bestPeriod = p0, bestShift = 0.0, bestScore = -1.0;
        for (int t = -60; t <= 60; ++t)
        {
            // Each tempo tried reads the whole envelope a few hundred times: over an hour, milliseconds.
            if (! reportProgress (progress, 0.0))
                return beat;
            // From -1.2 % to +1.2 % in steps of 0.02 %. The grid pivots on the given beat, so a
            // change of tempo alone leaves that beat in place.
            const auto period = p0 * (1.0 + 0.0002 * t);
            for (auto c = -0.25 * period; c <= 0.25 * period; c += 0.25)
            {
                // Steps back by whole periods to the first grid beat in the envelope: 100 with a
                // period of 43 gives 14. The floor also brings negative values into range, -5 to
                // 38.
                const auto x0 = (m + c) - std::floor ((m + c) / period) * period;
                double sum = 0.0;
                int count = 0;
                for (auto x = x0; x < (double) n; x += period)
                {
                    // Beats fall between frames, so the envelope is interpolated; rounding would
                    // make neighbouring tempos and shifts score alike.
                    const auto i = (int64) std::floor (x);
                    const auto f = x - (double) i;
                    if (i >= 0 && i + 1 < n)
                        sum += (1.0 - f) * d[(size_t) i] + f * d[(size_t) (i + 1)];
                    ++count;
                }
                // A mean rather than a sum, or faster tempos would gain by having more beats in
                // the range.
                const auto score = sum / std::max (count, 1);
                if (score > bestScore)
                {
                    bestScore = score;
                    bestPeriod = period;
                    bestShift = c;
                }
            }
        }

        return { rate * 60.0 / (bestPeriod * hop), juce::jlimit (start, end, beat.position + roundAway (bestShift * hop)) };
    }

    // Passes no progress, so the search can't be cancelled from here.
    std::optional<double> TempoEstimator::estimate (const EditList& editList, juce::Range<juce::int64> range)
    {
        if (auto beat = findBeat (editList, range))
            return beat->tempo;
        return {};
    }

    std::optional<TempoEstimator::Beat> TempoEstimator::guess (const EditList& audio, juce::Range<juce::int64> range,
                                                               const ProgressCallback& progress)
    {
        const auto rate = audio.getSampleRate();
        const auto start = range.getStart();
        const auto end = start + std::min (range.getLength(), (int64) (rate * 60.0));
        const auto tenth = [] (double tempo) { return (double) roundAway (tempo * 10.0) / 10.0; };

        // The helper's answer counts only when a grid can be fitted to its beats; otherwise the
        // own finder takes over. The anchor is relative to the analysed range, so start is added,
        // whereas findBeat already returns a position in the edit list.
        if (auto result = SystemMusicAnalysis::analyse (audio, { start, end }, progress))
            if (auto grid = SystemMusicAnalysis::fitGrid (*result, rate))
                return Beat { tenth (grid->tempo), start + grid->anchor };

        // analyse gives none on a cancel just as on a failure, so progress is asked again before
        // the slower search starts. That search gets no callback and runs to its end.
        if (progress && ! progress (0.95))
            return {};

        if (auto beat = findBeat (audio, { start, end }))
            return Beat { tenth (beat->tempo), beat->position };
        return {};
    }
}
