#include "processing/analysis/ContentAnalysis.h"

#include "processing/analysis/LoudnessMeter.h"
#include "document/EditList.h"
#include "platform/FFT.h"
#include "platform/UsableCores.h"
#include "processing/Resampler.h"

#include <juce_dsp/juce_dsp.h>

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <mutex>

#if defined (__x86_64__) || defined (__i386__)
 #include <immintrin.h>
#endif

namespace varn
{
    namespace
    {
        using Frame = ContentAnalysis::Frame;
        using int64 = juce::int64;

        constexpr int blockSize = 65536;
        constexpr double pitchRate = 8000.0;

        float dbOfPower (double power)
        {
            return power > 1.0e-15 ? (float) (10.0 * std::log10 (power)) : -144.0f;
        }

        int64 roundHalfAway (double x)      { return (int64) std::llround (x); }

        /** Samples from the range start to the start of frame n. */
        int64 frameOffset (size_t n, double rate)    { return roundHalfAway ((double) n * 0.01 * rate); }

        /** The value of rank floor(min(n − 1, (n − 1) × q)), found by partial sorting. */
        float quantile (std::vector<float>& values, double q)
        {
            if (values.empty())
                return 0.0f;
            const auto last = (double) (values.size() - 1);
            const auto rank = (size_t) std::floor (std::min (last, last * q));
            std::nth_element (values.begin(), values.begin() + (std::ptrdiff_t) rank, values.end());
            return values[rank];
        }

        /** One channel's running measures: this block's sum and sum of squares (joined into
            the totals block by block), the peak, and the clip run. */
        struct ChannelLevels
        {
            double sum = 0.0, squares = 0.0, total = 0.0;
            float previous = 0.0f, peak = 0.0f;
            int run = 0;

            void add (float s, juce::int32& clips) noexcept
            {
                sum += s;
                squares += (double) s * s;
                peak = std::max (peak, std::abs (s));
                followClip (s, clips);
                previous = s;
            }

            /** The clip run after s, previous being the sample before it. */
            void followClip (float s, juce::int32& clips) noexcept
            {
                if (std::abs (s) < 0.9999f)
                    run = 0;
                else if (run == 0 || std::abs (s - previous) >= 0.0001f)
                    run = 1;
                else if (++run == 3)
                    ++clips;
            }
        };

        struct Thresholds { float silence = -60.0f, activity = -55.0f; };

        Thresholds activityThresholds (const std::vector<Frame>& frames)
        {
            std::vector<float> levels;
            levels.reserve (frames.size());
            for (auto& f : frames)
                if (f.level > -120.0f)
                    levels.push_back (f.level);

            if (levels.empty())
                return {};

            const auto p10 = quantile (levels, 0.1), p90 = quantile (levels, 0.9);
            return { std::max (std::min (p10 + 6.0f, p90 - 25.0f), -60.0f),
                     std::max (std::min (p10 + 10.0f, p90 - 20.0f), -55.0f) };
        }

        /** The per-frame spectrum: a Hann-windowed FFT of the mono ring buffer. A frame's
            spectrum is the analysis's main cost, so it runs through FFTW rather than the class
            library's portable transform (same scaling: magnitudes of the unnormalised DFT). */
        class FrameSpectrum
        {
        public:
            explicit FrameSpectrum (double rate)
                : order (rate <= 32000.0 ? 10 : (rate <= 64000.0 ? 11 : 12)),
                  size (1 << order), sampleRate (rate),
                  window ((size_t) size), ring ((size_t) size, 0.0f)
            {
                juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), (size_t) size,
                                                                          juce::dsp::WindowingFunction<float>::hann, false);
                {
                    const std::lock_guard<std::mutex> lock (FFT::planLock());
                    input = fftwf_alloc_real ((size_t) size);
                    output = fftwf_alloc_complex ((size_t) size / 2 + 1);
                    plan = fftwf_plan_dft_r2c_1d (size, input, output, FFTW_ESTIMATE);
                }

                // Each band's bins and the bins that count towards the flatness: runs of
                // neighbours, as the bands and the flat range rise with the bin.
                for (int b = size / 2; b >= 1; --b)
                {
                    const auto f = rate * b / size;
                    const auto band = f < 80 ? 0 : f < 250 ? 1 : f < 1000 ? 2 : f < 4000 ? 3 : f < 10000 ? 4 : 5;
                    bandBins[band] = { b, bandBins[band].isEmpty() ? b + 1 : bandBins[band].getEnd() };
                    if (f >= 100.0 && f <= 8000.0)
                        flatBins = { b, flatBins.isEmpty() ? b + 1 : flatBins.getEnd() };
                }
                power.resize ((size_t) size / 2 + 1);

                for (size_t i = 1; i < 6; ++i)
                    if (bandBins[i].getLength() > bandBins[longestBand].getLength())
                        longestBand = i;
                for (size_t i = 0; i < 6; ++i)
                    if (i != longestBand && ! bandBins[i].isEmpty())
                    {
                        otherBands.push_back (i);
                        otherBinCount += bandBins[i].getLength();
                    }
            }

            ~FrameSpectrum()
            {
                const std::lock_guard<std::mutex> lock (FFT::planLock());
                fftwf_destroy_plan (plan);
                fftwf_free (input);
                fftwf_free (output);
            }

            int getSize() const noexcept       { return size; }

            /** Back to the ring of zeros that a range starts with. */
            void reset() noexcept
            {
                std::fill (ring.begin(), ring.end(), 0.0f);
                writePos = 0;
            }

            void push (const float* mono, int count) noexcept
            {
                while (count > 0)
                {
                    const auto n = std::min (count, size - writePos);
                    std::copy (mono, mono + n, ring.begin() + writePos);
                    writePos = writePos + n == size ? 0 : writePos + n;
                    mono += n;
                    count -= n;
                }
            }

            void measure (Frame& frame)
            {
                // The ring, oldest sample first, times the window, in one pass.
                const auto tail = size - writePos;
                juce::FloatVectorOperations::multiply (input, ring.data() + writePos, window.data(), tail);
                juce::FloatVectorOperations::multiply (input + tail, ring.data(), window.data() + tail, writePos);
                fftwf_execute (plan);

                const auto bins = size / 2;
                auto* const powers = power.data();
                const auto* const spectrum = output;
                int b = 1;
               #if defined (__SSE2__)
                // Two bins at a time: (re², im²) of each, then re² + im² side by side.
                for (; b + 1 <= bins; b += 2)
                {
                    const auto both = _mm_loadu_ps (spectrum[b]);
                    const auto first = _mm_cvtps_pd (both), second = _mm_cvtps_pd (_mm_movehl_ps (both, both));
                    const auto f2 = _mm_mul_pd (first, first), s2 = _mm_mul_pd (second, second);
                    _mm_storeu_pd (powers + b, _mm_add_pd (_mm_unpacklo_pd (f2, s2), _mm_unpackhi_pd (f2, s2)));
                }
               #endif
                for (; b <= bins; ++b)
                {
                    const auto re = (double) spectrum[b][0], im = (double) spectrum[b][1];
                    powers[b] = re * re + im * im;
                }

                // Each sum runs over its bins in rising order, as one pass over the bins would, but
                // the sums advance side by side: the longest band, the other bands one after
                // another, and the flatness's sums, so that their chains of additions overlap.
                double longSum = 0.0, otherSum = 0.0, bands[6] = {};
                const auto longStart = bandBins[longestBand].getStart(), longLength = bandBins[longestBand].getLength();
                size_t other = 0;
                auto otherBin = otherBands.empty() ? 0 : bandBins[otherBands[0]].getStart();
                auto otherEnd = otherBands.empty() ? 0 : bandBins[otherBands[0]].getEnd();

                // The logarithm of the product of eight bins costs one logarithm, not eight; eight
                // terms from 1e-20 to 1e37 neither overflow nor fall below normal doubles.
                double logSum = 0.0, powerSum = 0.0, product = 1.0;
                bool inRange = true;
                const auto flatStart = flatBins.getStart(), flatLength = flatBins.getLength();
                const auto grouped = flatLength / 8 * 8;
                const auto flatStep = [&] (int i)
                {
                    const auto term = powers[flatStart + i] + 1.0e-20;
                    powerSum += term;
                    if (i >= grouped)
                    {
                        logSum += std::log (term);
                        return;
                    }
                    product *= term;
                    inRange = inRange && term <= 1.0e37;
                    if ((i & 7) == 7)
                    {
                        if (inRange)
                            logSum += std::log (product);
                        else
                            for (int j = i - 7; j <= i; ++j)
                                logSum += std::log (powers[flatStart + j] + 1.0e-20);
                        product = 1.0;
                        inRange = true;
                    }
                };

                const auto others = otherBinCount;
                const auto steps = std::max (longLength, others);
                for (int i = 0; i < steps; ++i)
                {
                    if (i < longLength)
                        longSum += powers[longStart + i];
                    if (i < others)
                    {
                        otherSum += powers[otherBin];
                        if (++otherBin == otherEnd)
                        {
                            bands[otherBands[other]] = otherSum;
                            otherSum = 0.0;
                            if (++other < otherBands.size())
                            {
                                otherBin = bandBins[otherBands[other]].getStart();
                                otherEnd = bandBins[otherBands[other]].getEnd();
                            }
                        }
                    }
                    if (i < flatLength)
                        flatStep (i);
                }
                for (auto i = steps; i < flatLength; ++i)
                    flatStep (i);
                bands[longestBand] = longSum;
                const auto flatCount = flatBins.getLength();

                const auto scale = 16.0 / ((double) size * (double) size);
                for (size_t i = 0; i < 6; ++i)
                    frame.bands[i] = dbOfPower (scale * bands[i]);
                frame.flatness = flatCount > 0 ? (float) (std::exp (logSum / flatCount) / (powerSum / flatCount)) : 0.0f;
            }

        private:
            int order, size;
            double sampleRate;
            std::vector<float> window, ring;
            float* input = nullptr;
            fftwf_complex* output = nullptr;
            fftwf_plan plan = nullptr;
            juce::Range<int> bandBins[6], flatBins;
            size_t longestBand = 0;
            std::vector<size_t> otherBands;      // the bands that have bins, but the longest
            int otherBinCount = 0;
            std::vector<double> power;
            int writePos = 0;
        };

        /** sum plus the squares of the samples, added in order. A function of its own, so that
            the sum stays in a register rather than on the stack of a long caller. */
        [[gnu::noinline]] double addSquares (double sum, const float* samples, int count) noexcept
        {
            for (int j = 0; j < count; ++j)
                sum += (double) samples[j] * samples[j];
            return sum;
        }

        /** The mean of the channels, as the one pass over the range makes it. */
        void mixToMono (const juce::AudioBuffer<float>& buffer, float* mono, int count) noexcept
        {
            const auto gain = 1.0f / (float) buffer.getNumChannels();
            juce::FloatVectorOperations::copyWithMultiply (mono, buffer.getReadPointer (0), gain, count);
            for (int c = 1; c < buffer.getNumChannels(); ++c)
                juce::FloatVectorOperations::addWithMultiply (mono, buffer.getReadPointer (c), gain, count);
        }

        /** The spectra of frames first .. last − 1 of the range (total samples from start), the
            audio read afresh from a window before the first frame's end, so that each frame's
            window holds what it holds in one pass over the whole range. A frame that one pass
            never closes (one starting at the range's end) is left alone, as there. */
        void measureSpectra (const EditList& audio, int64 start, int64 total, size_t first, size_t last,
                             std::vector<Frame>& frames, FrameSpectrum& spectrum,
                             juce::AudioBuffer<float>& buffer, std::vector<float>& mono)
        {
            const auto rate = audio.getSampleRate();
            if (first >= last || (first > 0 && frameOffset (first, rate) >= total))
                return;

            spectrum.reset();
            auto k = std::max<int64> (0, frameOffset (first, rate) - spectrum.getSize());
            const auto endK = std::min (frameOffset (last, rate), total);
            auto n = first;
            auto close = std::min (frameOffset (n + 1, rate), total);

            while (k < endK)
            {
                const auto count = (int) std::min<int64> (blockSize, endK - k);
                audio.read (buffer, 0, start + k, count);
                mixToMono (buffer, mono.data(), count);

                for (int i = 0; i < count;)
                {
                    const auto m = (int) std::min<int64> (count - i, close - k);
                    spectrum.push (mono.data() + i, m);
                    k += m;
                    i += m;
                    if (k == close)
                    {
                        spectrum.measure (frames[n]);
                        if (++n == last || close == total)
                            return;
                        close = std::min (frameOffset (n + 1, rate), total);
                    }
                }
            }
        }

        /** Mono audio in pieces: up to maxFrames samples into destination, 0 at the end. */
        using MonoSource = std::function<int (float* destination, int maxFrames)>;

        /** The range's mono mix read afresh, a block at a time. */
        MonoSource readMono (const EditList& audio, int64 start, int64 end)
        {
            auto buffer = std::make_shared<juce::AudioBuffer<float>> (audio.getNumChannels(), blockSize);
            return [&audio, buffer, position = start, end] (float* destination, int maxFrames) mutable -> int
            {
                const auto count = (int) std::min<int64> ({ (int64) maxFrames, (int64) blockSize, end - position });
                if (count <= 0)
                    return 0;
                audio.read (*buffer, 0, position, count);
                position += count;
                mixToMono (*buffer, destination, count);
                return count;
            };
        }

        /** The mono mix of length samples at rate as one 8 kHz signal; none on cancel. */
        std::optional<std::vector<float>> resampleForPitch (const MonoSource& mono, int64 length, double rate,
                                                            const ProgressCallback& progress)
        {
            auto input = [&mono] (float* const* destination, int maxFrames) { return mono (destination[0], maxFrames); };
            std::vector<float> signal;
            const auto wanted = Resampler::convertLength (length, rate, pitchRate);
            if (wanted <= 0 || ! Resampler::areRatesUsable (rate, pitchRate))
                return signal;

            auto resampler = Resampler::createPortable (1, rate, pitchRate, input);
            // Reserved, not sized: only what is made gets touched, so a cancel an hour into a long
            // file frees a little memory instead of unmapping the whole signal's zeroed pages.
            signal.reserve ((size_t) wanted);
            constexpr int chunk = 8192;
            std::vector<float> made ((size_t) chunk);
            int64 done = 0;

            while (done < wanted)
            {
                float* destination[] = { made.data() };
                // Small chunks keep the cancel quick: the converter is slow per output sample.
                const auto got = resampler->process (destination, (int) std::min<int64> (chunk, wanted - done));
                if (got <= 0)
                    break;
                signal.insert (signal.end(), made.begin(), made.begin() + got);
                done += got;
                if (! reportProgress (progress, 0.5))
                    return std::nullopt;
            }

            return signal;
        }

        constexpr int pitchWindow = 320, pitchMaxLag = 160;

        /** A lag's eight lane sums joined in double, in lane order. */
        float joinLanes (const float* lanes)
        {
            double sum = 0.0;
            for (int k = 0; k < 8; ++k)
                sum += lanes[k];
            return (float) sum;
        }

       #if defined (__x86_64__) || defined (__i386__)
        /** d[tau] = the sum over j < 320 of (x[j] − x[j + tau])², tau from 1 to 160, in eight
            lanes (lane k takes j = k mod 8, in order) joined in double: one eight-wide register
            a lag, four lags at a time. No fused multiply-add is allowed here, so each lane's
            steps are those of the portable form below, and the results the same to the bit. */
        __attribute__ ((target ("avx"))) void lagSumsAvx (const float* x, float* d)
        {
            for (int tau = 1; tau <= pitchMaxLag; tau += 4)
            {
                auto s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
                for (int j = 0; j < pitchWindow; j += 8)
                {
                    const auto a = _mm256_loadu_ps (x + j);
                    const auto* lagged = x + j + tau;
                    const auto d0 = _mm256_sub_ps (a, _mm256_loadu_ps (lagged));
                    const auto d1 = _mm256_sub_ps (a, _mm256_loadu_ps (lagged + 1));
                    const auto d2 = _mm256_sub_ps (a, _mm256_loadu_ps (lagged + 2));
                    const auto d3 = _mm256_sub_ps (a, _mm256_loadu_ps (lagged + 3));
                    s0 = _mm256_add_ps (s0, _mm256_mul_ps (d0, d0));
                    s1 = _mm256_add_ps (s1, _mm256_mul_ps (d1, d1));
                    s2 = _mm256_add_ps (s2, _mm256_mul_ps (d2, d2));
                    s3 = _mm256_add_ps (s3, _mm256_mul_ps (d3, d3));
                }
                const __m256 sums[4] { s0, s1, s2, s3 };
                for (int t = 0; t < 4; ++t)
                {
                    float lanes[8];
                    _mm256_storeu_ps (lanes, sums[t]);
                    d[tau + t] = joinLanes (lanes);
                }
            }
        }

        const bool hasAvx = __builtin_cpu_supports ("avx");
       #endif

        /** Voice pitch of the 40 ms around an 8 kHz position by the normalised difference
            function; 0 when no period stands out. */
        float pitchAt (const float* x, float& clearest)
        {
            constexpr int window = pitchWindow, maxLag = pitchMaxLag;
            float d[maxLag + 1];
            d[0] = 1.0f;

            // Eight running sums side by side (lane k takes the terms j = k mod 8, in order);
            // each holds only 40 terms, so float precision is ample before they join in double.
           #if defined (__x86_64__) || defined (__i386__)
            if (hasAvx)
                lagSumsAvx (x, d);
            else
           #endif
            {
           #if defined (__SSE2__)
            // Four lags at a time: each lag's lanes add the same terms in the same order, but
            // four lags' chains of additions overlap instead of each waiting on the last.
            static_assert (maxLag % 4 == 0 && window % 8 == 0);
            for (int tau = 1; tau <= maxLag; tau += 4)
            {
                // Named, so that all eight sums stay in registers.
                auto low0 = _mm_setzero_ps(), low1 = low0, low2 = low0, low3 = low0;
                auto high0 = low0, high1 = low0, high2 = low0, high3 = low0;
                for (int j = 0; j < window; j += 8)
                {
                    const auto a = _mm_loadu_ps (x + j), b = _mm_loadu_ps (x + j + 4);
                    const auto* lagged = x + j + tau;
                    const auto add = [] (__m128 sum, __m128 from, const float* other)
                    {
                        const auto diff = _mm_sub_ps (from, _mm_loadu_ps (other));
                        return _mm_add_ps (sum, _mm_mul_ps (diff, diff));
                    };
                    low0 = add (low0, a, lagged);         high0 = add (high0, b, lagged + 4);
                    low1 = add (low1, a, lagged + 1);     high1 = add (high1, b, lagged + 5);
                    low2 = add (low2, a, lagged + 2);     high2 = add (high2, b, lagged + 6);
                    low3 = add (low3, a, lagged + 3);     high3 = add (high3, b, lagged + 7);
                }
                const __m128 sums[4][2] { { low0, high0 }, { low1, high1 }, { low2, high2 }, { low3, high3 } };
                for (int t = 0; t < 4; ++t)
                {
                    float lanes[8];
                    _mm_storeu_ps (lanes, sums[t][0]);
                    _mm_storeu_ps (lanes + 4, sums[t][1]);
                    d[tau + t] = joinLanes (lanes);
                }
            }
           #else
            for (int tau = 1; tau <= maxLag; ++tau)
            {
                float lanes[8] = {};
                for (int j = 0; j < window; j += 8)
                    for (int k = 0; k < 8; ++k)
                    {
                        const auto diff = x[j + k] - x[j + k + tau];
                        lanes[k] += diff * diff;
                    }
                d[tau] = joinLanes (lanes);
            }
           #endif
            }

            double running = 0.0;
            for (int tau = 1; tau <= maxLag; ++tau)
            {
                running += d[tau];
                d[tau] = running > 0.0 ? (float) (d[tau] * tau / running) : 1.0f;
            }

            clearest = 1.0f;
            for (int lag = 20; lag < 160; ++lag)
                clearest = std::min (clearest, d[lag]);

            int tau = 20;
            while (tau < 160 && d[tau] >= 0.15f)
                ++tau;
            if (tau >= 160)
                return 0.0f;
            while (tau < 159 && d[tau + 1] < d[tau])
                ++tau;

            const double a = d[tau - 1], b = d[tau], c = d[tau + 1];
            const auto den = a - 2.0 * b + c;
            auto delta = std::abs (den) > 1.0e-9 ? (a - c) * 0.5 / den : 0.0;
            delta = juce::jlimit (-0.5, 0.5, delta);
            return (float) (pitchRate / (tau + delta));
        }

        /** The power at each frequency over the same samples. The filters run side by side,
            each through the same steps as alone: their chains of dependent steps overlap. */
        double goertzelPower (double coefficient, double s1, double s2)
        {
            return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / 64.0e6;
        }

        void goertzelPowers (const float* x, int count, const std::vector<double>& frequencies, std::vector<double>& powers)
        {
            constexpr size_t most = 36;
            jassert (frequencies.size() <= most);
            const auto n = std::min (most, frequencies.size());
            double coefficient[most] = {}, s1[most] = {}, s2[most] = {};
            for (size_t f = 0; f < n; ++f)
                coefficient[f] = 2.0 * std::cos (juce::MathConstants<double>::twoPi * frequencies[f] / pitchRate);

           #if defined (__SSE2__)
            // Six filters at a time, two to a register, over the block (which stays in the cache).
            for (size_t g = 0; g < n; g += 6)
            {
                __m128d c[3], a[3], b[3];
                for (size_t k = 0; k < 3; ++k)
                {
                    c[k] = _mm_loadu_pd (coefficient + g + 2 * k);
                    a[k] = b[k] = _mm_setzero_pd();
                }
                for (int i = 0; i < count; ++i)
                {
                    const auto in = _mm_set1_pd ((double) x[i]);
                    for (size_t k = 0; k < 3; ++k)
                    {
                        const auto next = _mm_sub_pd (_mm_add_pd (in, _mm_mul_pd (c[k], a[k])), b[k]);
                        b[k] = a[k];
                        a[k] = next;
                    }
                }
                for (size_t k = 0; k < 3; ++k)
                {
                    _mm_storeu_pd (s1 + g + 2 * k, a[k]);
                    _mm_storeu_pd (s2 + g + 2 * k, b[k]);
                }
            }
           #else
            for (int i = 0; i < count; ++i)
            {
                const auto in = (double) x[i];
                for (size_t f = 0; f < n; ++f)
                {
                    const auto s = in + coefficient[f] * s1[f] - s2[f];
                    s2[f] = s1[f];
                    s1[f] = s;
                }
            }
           #endif
            for (size_t f = 0; f < n; ++f)
                powers[f] = goertzelPower (coefficient[f], s1[f], s2[f]);
        }

        /** A hum block's powers: those of the 18 frequencies over the whole block, and those of
            the 6 tones over each of its 10 stretches, the same as goertzelPowers gives them.
            The filters also run over silent blocks, whose powers go unused. */
        constexpr int humBlock = 8000, humStretch = humBlock / 10;
        using StretchPowers = double[10][6];

       #if defined (__x86_64__) || defined (__i386__)
        /** All 24 filters in one pass, four to a register, each through the same steps as in
            goertzelPowers (no fused multiply-add here either): the 18 over the block, and the
            tones (lanes 18 to 23) started afresh at each stretch. */
        __attribute__ ((target ("avx"))) double humPowersAvx (const float* x, const double* frequencies, const double* tones,
                                                               double* powers, StretchPowers& stretchPowers)
        {
            double blockPower = 0.0;      // the sum of squares, in order, alongside
            alignas (32) double coefficient[24], s1[24], s2[24];
            for (int f = 0; f < 18; ++f)
                coefficient[f] = 2.0 * std::cos (juce::MathConstants<double>::twoPi * frequencies[f] / pitchRate);
            for (int t = 0; t < 6; ++t)
                coefficient[18 + t] = 2.0 * std::cos (juce::MathConstants<double>::twoPi * tones[t] / pitchRate);

            __m256d c[6], a[6], b[6];
            for (int k = 0; k < 6; ++k)
            {
                c[k] = _mm256_load_pd (coefficient + 4 * k);
                a[k] = b[k] = _mm256_setzero_pd();
            }
            for (int w = 0; w < 10; ++w)
            {
                a[4] = _mm256_blend_pd (a[4], _mm256_setzero_pd(), 0xc);
                b[4] = _mm256_blend_pd (b[4], _mm256_setzero_pd(), 0xc);
                a[5] = b[5] = _mm256_setzero_pd();
                for (int i = w * humStretch; i < (w + 1) * humStretch; ++i)
                {
                    blockPower += (double) x[i] * x[i];
                    const auto in = _mm256_set1_pd ((double) x[i]);
                    for (int k = 0; k < 6; ++k)
                    {
                        const auto next = _mm256_sub_pd (_mm256_add_pd (in, _mm256_mul_pd (c[k], a[k])), b[k]);
                        b[k] = a[k];
                        a[k] = next;
                    }
                }
                _mm256_store_pd (s1 + 16, a[4]);  _mm256_store_pd (s1 + 20, a[5]);
                _mm256_store_pd (s2 + 16, b[4]);  _mm256_store_pd (s2 + 20, b[5]);
                for (int t = 0; t < 6; ++t)
                    stretchPowers[w][t] = goertzelPower (coefficient[18 + t], s1[18 + t], s2[18 + t]);
            }
            for (int k = 0; k < 6; ++k)
            {
                _mm256_store_pd (s1 + 4 * k, a[k]);
                _mm256_store_pd (s2 + 4 * k, b[k]);
            }
            for (int f = 0; f < 18; ++f)
                powers[f] = goertzelPower (coefficient[f], s1[f], s2[f]);
            return blockPower;
        }
       #endif

        /** The block's powers, and its sum of squares (in order) as the result. */
        double humPowers (const float* x, const std::vector<double>& frequencies, const std::vector<double>& tones,
                          std::vector<double>& powers, StretchPowers& stretchPowers)
        {
            jassert (frequencies.size() == 18 && tones.size() == 6);
           #if defined (__x86_64__) || defined (__i386__)
            if (hasAvx)
                return humPowersAvx (x, frequencies.data(), tones.data(), powers.data(), stretchPowers);
           #endif
            double blockPower = 0.0;
            for (int k = 0; k < humBlock; ++k)
                blockPower += (double) x[k] * x[k];
            goertzelPowers (x, humBlock, frequencies, powers);
            std::vector<double> tonePowers (tones.size());
            for (int w = 0; w < 10; ++w)
            {
                goertzelPowers (x + w * humStretch, humStretch, tones, tonePowers);
                std::copy (tonePowers.begin(), tonePowers.end(), stretchPowers[w]);
            }
            return blockPower;
        }

        /** False on cancel (asked every minute of audio, the hum search being long for long audio). */
        struct Hum
        {
            float frequency = 0.0f, levelDb = 0.0f;
            std::array<bool, 3> harmonics {};      // which of the first three stand over their neighbours
        };

        bool findHum (const std::vector<float>& signal, Hum& hum, const ProgressCallback& progress)
        {
            constexpr int block = humBlock;
            if ((int64) signal.size() < block)
                return true;

            const double bases[] = { 50.0, 60.0 };
            double harmonic[2][3] = {}, neighbour[2][3] = {};
            int humBlocks[2] = {}, soundingBlocks = 0;

            // Per base and harmonic: the harmonic and its two neighbours 7 Hz away.
            std::vector<double> frequencies;
            for (int b = 0; b < 2; ++b)
                for (int h = 1; h <= 3; ++h)
                    for (const auto offset : { 0.0, -7.0, 7.0 })
                        frequencies.push_back (h * bases[b] + offset);
            std::vector<double> powers (frequencies.size());

            // Mains hum is a steady tone held through the file, not a note that passes: a block
            // holds hum for a base when one of its harmonics stands out there (below), and the
            // base is hum only when that holds in at least half the blocks that sound. A harmonic is weighed alone, as a voice's own harmonics crowd the upper
            // ones while the fundamental stands clear beneath it. A perfectly periodic click
            // train has harmonics on the same frequencies, but only while a hit sounds: a block
            // counts only when the harmonics keep at least a quarter of their power in 8 of its
            // 10 stretches of 100 ms (the power over a stretch scaled to that over the block).
            std::vector<double> tones;
            for (int b = 0; b < 2; ++b)
                for (int h = 1; h <= 3; ++h)
                    tones.push_back (h * bases[b]);

            for (size_t s = 0; s + block <= signal.size(); s += block)
            {
                if ((s / block) % 10 == 9 && ! reportProgress (progress, 0.9))
                    return false;

                StretchPowers stretchPowers;
                const auto blockPower = humPowers (signal.data() + s, frequencies, tones, powers, stretchPowers);
                if (blockPower <= 1.0e-9)
                    continue;
                ++soundingBlocks;

                double inStretches[2][10] = {};
                for (int w = 0; w < 10; ++w)
                    for (size_t t = 0; t < 6; ++t)
                        inStretches[t / 3][w] += stretchPowers[w][t] * 100.0;

                for (int b = 0; b < 2; ++b)
                {
                    const auto* p = powers.data() + 9 * b;
                    const auto tone = p[0] + p[3] + p[6];
                    std::sort (std::begin (inStretches[b]), std::end (inStretches[b]));
                    if (inStretches[b][2] < 0.25 * tone)
                        continue;

                    // A harmonic counts when it is 12 dB over its neighbours and, as hum, not lost
                    // in the block: its power at least 40 dB under the block's (a sine's Goertzel
                    // power being half its mean square).
                    auto stands = false;
                    for (int h = 0; h < 3; ++h)
                        stands = stands || (p[3 * h] > 16.0 * (p[3 * h + 1] + p[3 * h + 2]) / 2.0
                                            && p[3 * h] > 0.5e-4 * blockPower / block);
                    if (! stands)
                        continue;

                    ++humBlocks[b];
                    for (int h = 0; h < 3; ++h)
                    {
                        harmonic[b][h] += p[3 * h];
                        neighbour[b][h] += (p[3 * h + 1] + p[3 * h + 2]) / 2.0;
                    }
                }
            }

            for (int b = 0; b < 2; ++b)
            {
                if (2 * humBlocks[b] < soundingBlocks || humBlocks[b] == 0)
                    continue;
                auto prominence = 0.0f;
                std::array<bool, 3> standing {};
                for (int h = 0; h < 3; ++h)
                    if (harmonic[b][h] > 1.0e-12)
                    {
                        const auto over = (float) (10.0 * std::log10 (harmonic[b][h]))
                                          - (neighbour[b][h] > 0.0 ? (float) (10.0 * std::log10 (neighbour[b][h])) : -144.0f);
                        standing[(size_t) h] = over > 12.0f;
                        prominence = std::max (prominence, over);
                    }
                if (prominence > 12.0f && prominence > hum.levelDb)
                {
                    hum.levelDb = prominence;
                    hum.frequency = (float) bases[b];
                    hum.harmonics = standing;
                }
            }
            return true;
        }

        /** Work on a second thread, asked to stop and waited for however the analysis ends.
            The work gets a progress function that only says whether to go on: the caller's own
            is called on the analysing thread alone. */
        class SecondThread
        {
        public:
            explicit SecondThread (std::function<bool (const ProgressCallback&)> work)
            {
                auto task = [this, w = std::move (work)]
                {
                    return w ([this] (double) { return ! stopped.load (std::memory_order_relaxed); });
                };
                try
                {
                    result = std::async (std::launch::async, task);
                }
                catch (const std::system_error&)
                {
                    // No thread to be had: the work runs on this one when waited for.
                    result = std::async (std::launch::deferred, task);
                }
            }

            ~SecondThread()
            {
                stopped = true;
                if (result.valid() && result.wait_for (std::chrono::seconds (0)) != std::future_status::deferred)
                    result.wait();
            }

            /** The work's answer, reporting fraction while waiting; false on cancel. */
            bool wait (const ProgressCallback& progress, double fraction)
            {
                while (result.wait_for (std::chrono::milliseconds (20)) == std::future_status::timeout)
                    if (! reportProgress (progress, fraction))
                        return false;
                return result.get();
            }

        private:
            std::atomic<bool> stopped { false };
            std::future<bool> result;
        };

        /** Frames between two questions of a pass over the frames: a few milliseconds of work. */
        constexpr size_t framesPerQuestion = 4096;

        /** Where the frames' energy sits below 250 Hz: heavy when steadily enough (a hum or
            rumble bed) that the voice must be looked for above it; rumbling when the quietest
            frames are low-heavy, a bed of noise under the voice. */
        struct LowEnergy { bool heavy = false, rumbling = false; };

        /** None on cancel. */
        std::optional<LowEnergy> findLowEnergy (const std::vector<Frame>& frames, bool humFound, const ProgressCallback& goOn)
        {
            double low = 0.0, mid = 0.0;
            std::vector<float> lowLevels, midLevels;

            for (size_t n = 0; n < frames.size(); ++n)
            {
                if (n % framesPerQuestion == 0 && ! goOn (0.5))
                    return std::nullopt;
                const auto& f = frames[n];
                if (f.level <= -120.0f)
                    continue;
                const auto l = std::pow (10.0, f.bands[0] / 10.0) + std::pow (10.0, f.bands[1] / 10.0);
                low += l;
                const auto m = std::pow (10.0, f.bands[2] / 10.0) + std::pow (10.0, f.bands[3] / 10.0);
                mid += m;
                lowLevels.push_back (dbOfPower (l));
                midLevels.push_back (dbOfPower (m));
            }

            auto steady = true, lowBed = false;
            if (! lowLevels.empty())
            {
                const auto p90 = quantile (lowLevels, 0.9);
                const auto p10 = quantile (lowLevels, 0.1);
                steady = p90 - p10 < 10.0f;
                // A voice over a rumble (brown noise) lifts the middle bands but leaves the bed
                // low-heavy, and a bed within 30 dB of the voice's loudest swamps its period.
                // A hum is notched out instead.
                const auto midBed = quantile (midLevels, 0.1), loudMid = quantile (midLevels, 0.9);
                lowBed = ! humFound && p10 - midBed >= 6.0f && p10 >= loudMid - 30.0f;
            }

            return LowEnergy { mid > 0.0 && steady && dbOfPower (low) - dbOfPower (mid) >= 6.0f, mid > 0.0 && lowBed };
        }

        /** Two doubles, and two masks of all ones or none, as the repeat test compares them. */
        using Doubles = double __attribute__ ((vector_size (16)));
        using Lanes = decltype (Doubles {} < Doubles {});
        using Lane = std::remove_reference_t<decltype (Lanes {}[0])>;

       #if ! defined (__SSE2__)
        Doubles loadDoubles (const double* p) noexcept  { Doubles v; std::memcpy (&v, p, sizeof (v)); return v; }
        Lanes loadLanes (const Lane* p) noexcept        { Lanes v; std::memcpy (&v, p, sizeof (v)); return v; }
       #endif

        /** Whether the frames first .. last repeat, within a dB, what sounds one period later or
            one period earlier (a tenth of a second to two seconds) in at least three quarters of
            the frames that sound there: a steady train of
            identical hits. Speech never repeats itself so exactly. A train's period is seldom a
            whole number of frames, and a hit that falls elsewhere in its frame gives that frame
            another energy; so the 10 ms windows are measured afresh on the 8 kHz signal at
            every lag in steps of a millisecond, a hit landing within a twentieth of a frame of
            where it landed before. */
        bool repeatsItself (const std::vector<float>& signal, const std::vector<bool>& sounding, size_t first, size_t last,
                            std::vector<double>& sums)
        {
            constexpr int64 frame = 80, step = 8, shortest = 800, longest = 16000;
            const auto length = (int64) signal.size();
            const auto from = std::max<int64> (0, (int64) first * frame - longest);
            const auto to = std::min (length, (int64) last * frame + longest + frame);
            if (to - from < 2 * frame)
                return false;

            // Running sums of squares over the stretch any window of the test can reach.
            sums.resize ((size_t) (to - from + 1));
            sums[0] = 0.0;
            for (auto i = from; i < to; ++i)
                sums[(size_t) (i - from + 1)] = sums[(size_t) (i - from)] + (double) signal[(size_t) i] * signal[(size_t) i];
            const auto energy = [&] (int64 at) { return sums[(size_t) (at - from + frame)] - sums[(size_t) (at - from)]; };

            // Within a dB, compared as powers (no logarithm in the loop): two powers at the floor
            // of -144 dB are alike, one at the floor and one above it are not.
            constexpr double floorPower = 1.0e-15, below = 0.79432823472428149, above = 1.2589254117941673;
            const auto alike = [] (double a, double b)
            {
                if (a <= floorPower || b <= floorPower)
                    return a <= floorPower && b <= floorPower;
                return b >= a * below && b <= a * above;
            };

            // Every window the test can compare starts a whole number of steps after from, so
            // each one's energy and whether its frame sounds are found once, not at every lag.
            const auto frames = sounding.size();
            const auto windows = (size_t) ((to - from - frame) / step + 1);
            std::vector<double> windowEnergy (windows);
            std::vector<char> windowSounds (windows);
            for (size_t j = 0; j < windows; ++j)
            {
                const auto at = from + (int64) j * step;
                windowEnergy[j] = energy (at);
                windowSounds[j] = sounding[std::min (frames - 1, (size_t) (at / frame))] ? 1 : 0;
            }

            std::vector<int64> own;      // the window of each frame of the block that fits
            for (auto n = first; n < last; ++n)
                if ((int64) (n + 1) * frame <= to)
                    own.push_back (((int64) n * frame - from) / step);

            // One period later (else earlier) or one period earlier (else later), and in a song
            // both: the first half of a bar comes back in its second half and the second half
            // repeats the first, so a block that holds a change repeats one way up to a frame and
            // the other way after it. Looking either way at every frame bounds what any such split
            // reaches, so a lag is given up once a quarter of the block differs both ways.
            const auto whole = (int) own.size();
            const auto lastWindow = (int64) windows - 1;
            std::vector<int> laterBoth, laterSame, earlierBoth, earlierSame;      // running counts
            const auto splitRepeats = [&] (int64 shift)
            {
                laterBoth.assign (own.size() + 1, 0);
                laterSame = earlierBoth = earlierSame = laterBoth;
                for (size_t k = 0; k < own.size(); ++k)
                {
                    const auto at = own[k];
                    const auto later = at + shift <= lastWindow ? at + shift : -1, earlier = at - shift;
                    int counts[2][2] = {};
                    for (int d = 0; d < 2; ++d)
                    {
                        const auto other = d == 0 ? (later >= 0 ? later : earlier) : (earlier >= 0 ? earlier : later);
                        if (other < 0 || ! (windowSounds[(size_t) at] || windowSounds[(size_t) other]))
                            continue;
                        counts[d][0] = 1;
                        counts[d][1] = alike (windowEnergy[(size_t) at], windowEnergy[(size_t) other]) ? 1 : 0;
                    }
                    laterBoth[k + 1] = laterBoth[k] + counts[0][0];
                    laterSame[k + 1] = laterSame[k] + counts[0][1];
                    earlierBoth[k + 1] = earlierBoth[k] + counts[1][0];
                    earlierSame[k + 1] = earlierSame[k] + counts[1][1];
                }
                const auto n = own.size();
                for (size_t p = 0; p <= n; ++p)
                {
                    // Later up to p and earlier from there, or earlier up to p and later from there.
                    const int both[2] = { laterBoth[p] + earlierBoth[n] - earlierBoth[p], earlierBoth[p] + laterBoth[n] - laterBoth[p] };
                    const int same[2] = { laterSame[p] + earlierSame[n] - earlierSame[p], earlierSame[p] + laterSame[n] - laterSame[p] };
                    for (int o = 0; o < 2; ++o)
                        if (both[o] > 0 && 4 * same[o] >= 3 * both[o])
                            return true;
                }
                return false;
            };

            // The frames' windows lie ten apart, so at any lag the partners of consecutive frames
            // are every tenth window: window w is kept in row w mod 10 at column w / 10 (moved on
            // by margin columns, so that windows before the first have places), and a lag's
            // partners are read from one row in order, two frames at a time. A partner is its
            // energy, -1 at the floor and not-a-number where there is no window; with a frame's
            // bounds -1 at the floor, "alike" is then two comparisons.
            if (own.empty())
                return false;
            constexpr int64 rows = frame / step, margin = longest / step / rows + 1;
            std::vector<double> partnerEnergy, lowest, highest;
            std::vector<Lane> partnerCounts, ownSounds, ownReal;
            const auto own0 = own.front();
            const auto padded = (own.size() + 1) / 2 * 2;
            const auto columns = (size_t) ((lastWindow + longest / step) / rows + 2 * margin + (int64) padded + 2);
            partnerEnergy.assign ((size_t) rows * columns, std::numeric_limits<double>::quiet_NaN());
            partnerCounts.assign ((size_t) rows * columns, -1);
            for (size_t j = 0; j < windows; ++j)
            {
                const auto w = (int64) j + rows * margin;
                const auto at = (size_t) (w % rows) * columns + (size_t) (w / rows);
                partnerEnergy[at] = windowEnergy[j] <= floorPower ? -1.0 : windowEnergy[j];
                partnerCounts[at] = windowSounds[j] ? -1 : 0;      // one that is there, when it sounds
            }
            lowest.assign (padded, 0.0);
            highest.assign (padded, 0.0);
            ownSounds.assign (padded, 0);
            ownReal.assign (padded, 0);
            for (size_t k = 0; k < own.size(); ++k)
            {
                const auto e = windowEnergy[(size_t) own[k]];
                lowest[k] = e <= floorPower ? -1.0 : e * below;
                highest[k] = e <= floorPower ? -1.0 : e * above;
                ownSounds[k] = windowSounds[(size_t) own[k]] ? -1 : 0;
                ownReal[k] = -1;
            }

            for (auto lag = shortest; lag <= longest; lag += step)
            {
                const auto shift = lag / step;
                const auto laterAt = own0 + shift + rows * margin, earlierAt = own0 - shift + rows * margin;
                const auto laterRow = (size_t) (laterAt % rows) * columns + (size_t) (laterAt / rows);
                const auto earlierRow = (size_t) (earlierAt % rows) * columns + (size_t) (earlierAt / rows);

                // A frame misses when it counts (a partner is there, and it or every partner there
                // sounds) and neither partner is alike. Counted only where every split counts it:
                // then each miss here is a miss there. Misses only grow, so the lag is given up
                // once a quarter of the block misses, as soon as a run of frames shows it.
                auto missed = 0;
               #if defined (__SSE2__)
                const auto masks = [] (const Lane* p) { return _mm_castsi128_pd (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (p))); };
                for (size_t k = 0; k < padded; k += 2)
                {
                    const auto later = _mm_loadu_pd (partnerEnergy.data() + laterRow + k);
                    const auto earlier = _mm_loadu_pd (partnerEnergy.data() + earlierRow + k);
                    const auto low = _mm_loadu_pd (lowest.data() + k), high = _mm_loadu_pd (highest.data() + k);
                    const auto alikeEither = _mm_or_pd (_mm_and_pd (_mm_cmpge_pd (later, low), _mm_cmple_pd (later, high)),
                                                        _mm_and_pd (_mm_cmpge_pd (earlier, low), _mm_cmple_pd (earlier, high)));
                    const auto there = _mm_or_pd (_mm_cmpord_pd (later, later), _mm_cmpord_pd (earlier, earlier));
                    const auto heard = _mm_or_pd (masks (ownSounds.data() + k),
                                                  _mm_and_pd (masks (partnerCounts.data() + laterRow + k), masks (partnerCounts.data() + earlierRow + k)));
                    const auto miss = _mm_andnot_pd (alikeEither, _mm_and_pd (_mm_and_pd (there, heard), masks (ownReal.data() + k)));
                    const auto bits = _mm_movemask_pd (miss);
                    missed += (bits & 1) + (bits >> 1);
                    if ((k & 14) == 14 && 4 * missed > whole)
                        break;
                }
               #else
                Lanes misses {};
                for (size_t k = 0; k < padded; k += 2)
                {
                    const auto later = loadDoubles (partnerEnergy.data() + laterRow + k);
                    const auto earlier = loadDoubles (partnerEnergy.data() + earlierRow + k);
                    const auto low = loadDoubles (lowest.data() + k), high = loadDoubles (highest.data() + k);
                    const auto alikeEither = ((later >= low) & (later <= high)) | ((earlier >= low) & (earlier <= high));
                    const auto there = (later == later) | (earlier == earlier);
                    const auto heard = loadLanes (ownSounds.data() + k)
                                     | (loadLanes (partnerCounts.data() + laterRow + k) & loadLanes (partnerCounts.data() + earlierRow + k));
                    misses -= there & heard & loadLanes (ownReal.data() + k) & ~alikeEither;
                    if ((k & 14) == 14 || k + 2 == padded)
                    {
                        missed = (int) (misses[0] + misses[1]);
                        if (4 * missed > whole)
                            break;
                    }
                }
               #endif
                if (4 * missed <= whole && splitRepeats (shift))
                    return true;
            }
            return false;
        }

        constexpr float voicedClarity = 0.3f;

        /** False on cancel, asked before each second's block: one that looks like speech is
            tested for repeating itself, which takes a while. */
        bool classifySegments (ContentAnalysis& a, Thresholds t, bool lowHeavy, const std::vector<float>& clearest,
                               const std::vector<float>& signal, int64 start, int64 end, const ProgressCallback& goOn)
        {
            const auto& frames = a.frames;
            const auto rate = a.sampleRate;
            // The voice is what rises and falls over a steady bed (noise, a hum, a room): each
            // band's bed is its level in the quietest tenth of the frames within four seconds
            // or so, and a frame's energy is what its bands hold over their beds, so that the
            // pauses between words still dip under a bed as loud as the voice. Below 80 Hz and
            // from 10 kHz there is no voice, only hum, rumble and hiss.
            const auto bands = lowHeavy ? std::array<size_t, 2> { 2, 4 } : std::array<size_t, 2> { 1, 5 };
            std::vector<float> levels;
            std::vector<double> energy (100);
            const auto overBed = [&] (size_t first, size_t last)
            {
                const auto from = first >= 400 ? first - 400 : 0, to = std::min (frames.size(), first + 500);
                double bed[6] = {}, sum = 0.0;
                for (auto b = bands[0]; b < bands[1]; ++b)
                {
                    levels.clear();
                    for (auto n = from; n < to; ++n)
                        if (frames[n].level > -120.0f)
                            levels.push_back (frames[n].bands[b]);
                    bed[b] = levels.empty() ? 0.0 : std::pow (10.0, quantile (levels, 0.1) / 10.0);
                    sum += bed[b];
                }
                for (auto n = first; n < last; ++n)
                {
                    double over = 0.0;
                    for (auto b = bands[0]; b < bands[1]; ++b)
                        over += std::max (0.0, std::pow (10.0, frames[n].bands[b] / 10.0) - bed[b]);
                    energy[n - first] = over;
                }
                return sum;
            };

            std::vector<bool> sounding (frames.size());
            for (size_t n = 0; n < frames.size(); ++n)
                sounding[n] = frames[n].level > t.activity;
            std::vector<double> sums;

            int counts[4] = {};

            for (size_t first = 0; first < frames.size(); first += 100)
            {
                if (! goOn (0.9))
                    return false;
                const auto last = std::min (frames.size(), first + 100);
                const auto w = (int) (last - first);
                int active = 0, pitched = 0, dips = 0, overFloor = 0;
                double flatSum = 0.0, power = 0.0, meanEnergy = 0.0;
                const auto bed = overBed (first, last);

                for (auto n = first; n < last; ++n)
                {
                    power += std::pow (10.0, frames[n].level / 10.0);
                    meanEnergy += energy[n - first];
                    if (frames[n].level > t.activity)
                    {
                        ++active;
                        // The voice's share is counted among the frames whose voice bands rise
                        // over their bed, as a steady noise's own frames seldom do.
                        overFloor += energy[n - first] > 3.0 * bed ? 1 : 0;
                        flatSum += frames[n].flatness;
                        // Noise under a voice blurs its period past what a pitch needs, but
                        // a clear dip in the difference function still says voiced, as noise
                        // (pink, white, a room) never gives one.
                        if (frames[n].pitch > 0.0f || clearest[n] < voicedClarity)
                            ++pitched;
                    }
                }

                meanEnergy /= w;
                for (auto n = first; n < last; ++n)
                    if (energy[n - first] < 0.25 * meanEnergy)
                        ++dips;
                // A bed's own flutter dips too, as deep as it is: the voice must rise over the
                // bed, holding on average as much again as the bed itself.
                const auto rises = meanEnergy >= bed;

                const auto blockLevel = dbOfPower (power / w);
                const auto k = lowHeavy ? 0.05 : 0.15;
                ContentAnalysis::Kind kind;

                // Few active frames make a quiet block silent, but not a loud one: a click track's
                // hits fill a few frames a second at a level nothing else comes near. Such sparse
                // hits are never speech, which keeps going for more than a tenth of a second, nor
                // are hits that come back the same time after time, as speech's syllables don't.
                const bool sparse = active < (int) (0.1 * w);
                if (blockLevel < t.silence || (sparse && blockLevel < t.activity))
                    kind = ContentAnalysis::silence;
                else if (! sparse && rises && dips >= (int) (0.15 * w) && pitched >= (int) (k * overFloor)
                         && ! repeatsItself (signal, sounding, first, last, sums))
                    kind = ContentAnalysis::speech;
                // Noise is flat, or a bed with nothing over it and no period in it (brown noise's
                // spectrum falls too steeply to be flat).
                else if (active >= 1 && (flatSum / active > 0.3 || (! rises && pitched == 0)))
                    kind = ContentAnalysis::noise;
                else
                    kind = ContentAnalysis::music;

                const auto segStart = start + frameOffset (first, rate);
                const auto segEnd = std::max (segStart, std::min (start + frameOffset (last, rate), end));
                a.segments.push_back ({ { segStart, segEnd }, kind });
                ++counts[kind];
            }

            const auto total = (float) std::max<size_t> (1, a.segments.size());
            a.speechFraction = (float) counts[ContentAnalysis::speech] / total;
            a.musicFraction = (float) counts[ContentAnalysis::music] / total;
            a.noiseFraction = (float) counts[ContentAnalysis::noise] / total;
            a.silenceFraction = (float) counts[ContentAnalysis::silence] / total;

            if (a.noiseFraction > a.musicFraction && a.noiseFraction > a.speechFraction && a.noiseFraction > 0.0f)
                a.dominantKind = ContentAnalysis::noise;
            else if (a.musicFraction > a.speechFraction && a.musicFraction > 0.0f)
                a.dominantKind = ContentAnalysis::music;
            else if (a.speechFraction > 0.0f)
                a.dominantKind = ContentAnalysis::speech;
            else
                a.dominantKind = ContentAnalysis::silence;
            return true;
        }

        using Filter = juce::dsp::IIR::Filter<float>;

        /** The signal through each filter in turn, made a stretch of a few milliseconds' work at a
            time (an hour at 8 kHz is 115 MB, whose copy alone is long work), asking between
            stretches; none on cancel. Each filter meets the samples in order, as over the whole. */
        std::optional<std::vector<float>> filteredCopy (const std::vector<float>& signal, std::vector<Filter>& filters,
                                                        const ProgressCallback& goOn)
        {
            constexpr size_t stretch = 1 << 18;
            std::vector<float> out;
            out.reserve (signal.size());
            for (size_t from = 0; from < signal.size(); from += stretch)
            {
                if (! goOn (0.5))
                    return std::nullopt;
                const auto at = out.size();
                out.insert (out.end(), signal.begin() + (std::ptrdiff_t) from,
                            signal.begin() + (std::ptrdiff_t) std::min (signal.size(), from + stretch));
                for (auto& filter : filters)
                    for (auto i = at; i < out.size(); ++i)
                        out[i] = filter.processSample (out[i]);
            }
            return out;
        }

        void findSpeech (ContentAnalysis& a, Thresholds t, int64 start, int64 end)
        {
            const auto& frames = a.frames;
            const auto count = frames.size();
            const auto rate = a.sampleRate;
            std::vector<bool> marked (count, false);

            for (auto& segment : a.segments)
            {
                if (segment.kind != ContentAnalysis::speech)
                    continue;
                const auto first = (size_t) ((&segment - a.segments.data()) * 100);
                for (auto n = first; n < std::min (count, first + 100); ++n)
                    marked[n] = frames[n].level > t.activity;
            }

            for (size_t m = 0; m < count; ++m)
            {
                if (! marked[m])
                    continue;
                auto e = m;
                for (auto j = m + 1; j < count && j <= e + 30; ++j)
                    if (marked[j])
                        e = j;

                if (e + 1 - m >= 10)
                {
                    const auto from = start + frameOffset (m >= 5 ? m - 5 : 0, rate);
                    const auto to = std::min (start + frameOffset (std::min (e + 6, count), rate), end);
                    a.speechRanges.push_back ({ from, std::max (from, to) });
                }
                m = e;
            }

            double power = 0.0;
            int active = 0;
            std::vector<float> pitches;
            size_t r = 0;

            for (size_t n = 0; n < count; ++n)
            {
                const auto position = start + frameOffset (n, rate);
                while (r < a.speechRanges.size() && a.speechRanges[r].getEnd() <= position)
                    ++r;
                if (r == a.speechRanges.size() || ! a.speechRanges[r].contains (position)
                    || frames[n].level <= t.activity)
                    continue;
                power += std::pow (10.0, frames[n].level / 10.0);
                ++active;
                if (frames[n].pitch > 0.0f)
                    pitches.push_back (frames[n].pitch);
            }

            if (active > 0)
                a.speechLevelDb = dbOfPower (power / active);

            if (pitches.size() >= 20)
            {
                const auto medianRank = (pitches.size() - 1) / 2;
                std::nth_element (pitches.begin(), pitches.begin() + (std::ptrdiff_t) medianRank, pitches.end());
                a.pitchMedian = pitches[medianRank];
                a.pitchLow = quantile (pitches, 0.1);
                a.pitchHigh = quantile (pitches, 0.9);
                a.voice = a.pitchMedian < 165.0f ? ContentAnalysis::lower : ContentAnalysis::higher;
            }
        }
    }

    std::optional<ContentAnalysis> ContentAnalysis::analyse (const EditList& audio, juce::Range<juce::int64> requested,
                                                             const ProgressCallback& progress,
                                                             const juce::StringArray& channelNames)
    {
        const auto start = std::max<int64> (0, requested.getStart());
        const auto end = std::max (start, std::min (std::max<int64> (0, audio.getLength()), requested.getEnd()));
        const auto total = end - start;
        const auto rate = audio.getSampleRate();
        const auto channels = audio.getNumChannels();

        ContentAnalysis a;
        a.range = { start, end };
        a.sampleRate = rate;

        if (total < 1 || ! (rate > 0.0) || channels < 1)
            return a;
        if (! reportProgress (progress, 0.0))
            return std::nullopt;

        const auto frameLength = 0.01 * rate;
        const auto frameCount = (size_t) std::ceil ((double) total / frameLength - 1.0e-9);
        a.frames.resize (frameCount);

        LoudnessMeter meter (channels, rate);
        meter.setSpeakers (channelNames);

        FrameSpectrum spectrum (rate);
        a.windowSeconds = spectrum.getSize() / rate;

        // With a second core the work is shared by two threads: the 8 kHz signal and the hum
        // in it need nothing from the first pass, and the frames' spectra need only the audio,
        // so a second thread makes the signal and finds the hum while this one measures the
        // levels and loudness; then both take the spectra in runs of frames, each run reading
        // its audio afresh. On one core the first pass measures the spectra as it goes, and the
        // signal is made after it. Either way every value is computed alike, to the bit.
        const auto concurrent = usableCores() >= 2;
        std::optional<std::vector<float>> signal;
        Hum hum;
        constexpr size_t spectraRun = 1000;
        std::atomic<size_t> nextSpectra { 0 };
        const auto spectraRuns = [&] (FrameSpectrum& frameSpectrum, const ProgressCallback& goOn)
        {
            juce::AudioBuffer<float> runBuffer (channels, blockSize);
            std::vector<float> runMono ((size_t) blockSize);
            for (auto first = nextSpectra++ * spectraRun; first < frameCount; first = nextSpectra++ * spectraRun)
            {
                if (! goOn (0.25 + 0.25 * (double) first / (double) frameCount))
                    return false;
                measureSpectra (audio, start, total, first, std::min (frameCount, first + spectraRun),
                                a.frames, frameSpectrum, runBuffer, runMono);
            }
            return true;
        };
        std::optional<SecondThread> second;
        if (concurrent)
            second.emplace ([&] (const ProgressCallback& goOn)
            {
                signal = resampleForPitch (readMono (audio, start, end), total, rate, goOn);
                if (! signal.has_value() || ! findHum (*signal, hum, goOn))
                    return false;
                FrameSpectrum own (rate);
                return spectraRuns (own, goOn);
            });
        const auto firstPassShare = concurrent ? 0.25 : 0.5;

        // First pass: levels, clips, DC, loudness, and on one core the spectrum of every frame.
        juce::AudioBuffer<float> buffer (channels, blockSize);
        std::vector<float> mono ((size_t) blockSize);
        std::vector<ChannelLevels> states ((size_t) channels);
        double squaresTotal = 0.0, frameSum = 0.0;
        size_t frame = 0;
        int64 k = 0, frameStartK = 0;
        auto boundary = frameOffset (1, rate);

        // One block of the first pass; its mono mix is left in mono. False on cancel.
        // The frame that ends at k: its level, and on one core its spectrum once the samples
        // since pushed (count of them) are in.
        const auto closeFrame = [&] (const float* pushed, int count)
        {
            if (! concurrent)
                spectrum.push (pushed, count);
            if (frame < frameCount)
            {
                a.frames[frame].level = dbOfPower (frameSum / (double) std::max<int64> (1, k - frameStartK));
                if (! concurrent)
                    spectrum.measure (a.frames[frame]);
            }
            frameSum = 0.0;
            frameStartK = k;
            ++frame;
            boundary = frameOffset (frame + 1, rate);
        };

        // One block of the first pass; its mono mix is left in mono. False on cancel.
        const auto firstPassBlock = [&] (int64 blockStart, int count)
        {
            audio.read (buffer, 0, blockStart, count);
            mixToMono (buffer, mono.data(), count);

           #if defined (__SSE2__)
            if (channels == 2)
            {
                // Stereo: the channels' measures and the frames' sums go alongside the loudness
                // filters, whose chains of dependent steps leave the processor room for them.
                // Both channels' sums side by side in one register, each in its own order; the
                // clip runs, which need a sample near full scale, are followed one at a time.
                const auto* x = buffer.getReadPointer (0);
                const auto* y = buffer.getReadPointer (1);
                const auto* m = mono.data();
                auto sums = _mm_setzero_pd(), squares = sums;
                auto peaks = _mm_set_pd ((double) states[1].peak, (double) states[0].peak);
                const auto magnitudeMask = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL));
                const auto nearFull = _mm_set1_pd ((double) 0.9999f);
                auto sum = frameSum;
                auto at = k, next = boundary;
                int pushed = 0;
                const auto nearClip = [&] (int i) __attribute__ ((noinline))
                {
                    for (int c = 0; c < 2; ++c)
                    {
                        auto& state = states[(size_t) c];
                        const auto* channel = c == 0 ? x : y;
                        if (i > 0)
                            state.previous = channel[i - 1];
                        state.followClip (channel[i], a.clipCount);
                    }
                };
                const auto frameEnds = [&] (int i) __attribute__ ((noinline))
                {
                    k = at;
                    closeFrame (m + pushed, i + 1 - pushed);
                    next = boundary;
                    pushed = i + 1;
                };
                meter.process (buffer, count, [&] (int i) __attribute__ ((always_inline))
                {
                    const auto s = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (x + i), _mm_load_ss (y + i)));
                    sums = _mm_add_pd (sums, s);
                    squares = _mm_add_pd (squares, _mm_mul_pd (s, s));
                    const auto magnitude = _mm_and_pd (s, magnitudeMask);
                    peaks = _mm_max_pd (magnitude, peaks);
                    if (_mm_movemask_pd (_mm_cmpnlt_pd (magnitude, nearFull)) != 0)
                        nearClip (i);
                    else
                        states[0].run = states[1].run = 0;
                    sum += (double) m[i] * m[i];
                    if (++at == next || at == total)
                    {
                        frameSum = sum;
                        frameEnds (i);
                        sum = 0.0;
                    }
                });
                frameSum = sum;
                k = at;
                if (! concurrent)
                    spectrum.push (m + pushed, count - pushed);

                double blockSums[2], blockSquares[2], blockPeaks[2];
                _mm_storeu_pd (blockSums, sums);
                _mm_storeu_pd (blockSquares, squares);
                _mm_storeu_pd (blockPeaks, peaks);
                for (size_t c = 0; c < 2; ++c)
                {
                    auto& state = states[c];
                    state.total += blockSums[c];
                    squaresTotal += blockSquares[c];
                    state.peak = (float) blockPeaks[c];
                    state.previous = buffer.getSample ((int) c, count - 1);
                }
                return reportProgress (progress, std::min (1.0, firstPassShare * (double) (blockStart - start) / (double) total));
            }
           #endif

            meter.process (buffer, count);

            // Two channels at a time where there are two: their sums are chains of dependent
            // additions, which overlap when side by side (each channel's in its own order).
            // Each channel's state is a local copy for the block, so that it stays in registers.
            for (int c = 0; c < channels; c += 2)
            {
                auto first = states[(size_t) c];
                const auto* x = buffer.getReadPointer (c);
                if (c + 1 < channels)
                {
                    auto second = states[(size_t) c + 1];
                    const auto* y = buffer.getReadPointer (c + 1);
                    for (int i = 0; i < count; ++i)
                    {
                        first.add (x[i], a.clipCount);
                        second.add (y[i], a.clipCount);
                    }
                    states[(size_t) c + 1] = second;
                }
                else
                {
                    for (int i = 0; i < count; ++i)
                        first.add (x[i], a.clipCount);
                }
                states[(size_t) c] = first;
            }
            for (auto& state : states)
            {
                state.total += state.sum;
                squaresTotal += state.squares;
                state.sum = state.squares = 0.0;
            }

            // The block in runs that end at frame boundaries.
            for (int i = 0; i < count;)
            {
                const auto n = (int) std::min<int64> ({ (int64) (count - i), boundary - k, total - k });
                frameSum = addSquares (frameSum, mono.data() + i, n);
                k += n;
                i += n;
                if (k == boundary || k == total)
                    closeFrame (mono.data() + i - n, n);
                else if (! concurrent)
                    spectrum.push (mono.data() + i - n, n);
            }

            return reportProgress (progress, std::min (1.0, firstPassShare * (double) (blockStart - start) / (double) total));
        };

        if (concurrent)
        {
            for (auto blockStart = start; blockStart < end; blockStart += blockSize)
                if (! firstPassBlock (blockStart, (int) std::min<int64> (blockSize, end - blockStart)))
                    return std::nullopt;
        }
        else
        {
            // On one core the file is read once: the converter to 8 kHz takes its input from the
            // first pass's mono mix as each block is measured.
            auto next = start;
            int held = 0, given = 0;
            bool cancelled = false;
            const auto nextBlock = [&]
            {
                held = (int) std::min<int64> (blockSize, end - next);
                given = 0;
                cancelled = ! firstPassBlock (next, held);
                next += held;
                return ! cancelled;
            };
            const MonoSource fromFirstPass = [&] (float* destination, int maxFrames) -> int
            {
                if (given == held && (next >= end || ! nextBlock()))
                    return 0;
                const auto n = std::min (maxFrames, held - given);
                std::copy (mono.data() + given, mono.data() + given + n, destination);
                given += n;
                return n;
            };
            // The converter asks only whether to go on; the first pass reports how far it is.
            signal = resampleForPitch (fromFirstPass, total, rate, [&] (double) { return ! cancelled; });
            while (! cancelled && next < end)
                nextBlock();
            if (cancelled || ! signal)
                return std::nullopt;
        }

        if (concurrent && ! (spectraRuns (spectrum, [&] (double f) { return reportProgress (progress, f); })
                             && second->wait (progress, 0.5)))
            return std::nullopt;

        // The per-block sums join in the order one pass over the blocks, channel by channel,
        // would have added them.
        float peak = 0.0f;
        for (const auto& state : states)
            peak = std::max (peak, state.peak);
        a.peakDb = peak > 0.0f ? std::max (20.0f * std::log10 (peak), -144.0f) : -144.0f;
        a.rmsDb = dbOfPower (squaresTotal / ((double) total * channels));
        a.crestDb = a.peakDb - a.rmsDb;
        a.integratedLufs = meter.getIntegrated();
        a.maxShortTermLufs = meter.getMaxShortTerm();
        for (const auto& state : states)
            a.dcOffset = std::max (a.dcOffset, (float) std::abs (state.total / (double) total));

        // The hum is found before any pitch: a steady hum is no voice, and its harmonics are
        // taken out of the signal the voice is read from, where the hum's period would
        // otherwise be the clearest one (a voice over a 60 Hz hum read 60 Hz).
        if (! concurrent && ! findHum (*signal, hum, [&] (double) { return reportProgress (progress, 0.5); }))
            return std::nullopt;

        const ProgressCallback ask = [&] (double fraction) { return reportProgress (progress, fraction); };
        const auto low = findLowEnergy (a.frames, hum.frequency > 0.0f, ask);
        if (! low)
            return std::nullopt;
        const auto lowHeavy = low->heavy;
        const auto highPassed = lowHeavy || low->rumbling;
        const auto notched = hum.frequency > 0.0f && ! lowHeavy;

        // A copy only when it is filtered: an hour at 8 kHz is 115 MB.
        std::vector<Filter> filters;
        if (highPassed)
        {
            const auto coefficients = juce::dsp::IIR::Coefficients<float>::makeHighPass (pitchRate, 250.0f);
            filters.emplace_back (coefficients);
            filters.emplace_back (coefficients);
        }
        else if (notched)
        {
            for (size_t h = 0; h < hum.harmonics.size(); ++h)
                if (hum.harmonics[h])
                    // 5 Hz wide at 50 Hz: mains drifts by a fraction of a hertz, a voice moves far more.
                    filters.emplace_back (juce::dsp::IIR::Coefficients<float>::makeNotch (
                        pitchRate, hum.frequency * (float) (h + 1), 10.0f * (float) (h + 1)));
        }
        std::vector<float> filtered;
        if (! filters.empty())
        {
            auto made = filteredCopy (*signal, filters, ask);
            if (! made)
                return std::nullopt;
            filtered = std::move (*made);
        }
        const auto& pitchSignal = highPassed || notched ? filtered : *signal;

        const auto thresholds = activityThresholds (a.frames);
        std::vector<float> clearest (frameCount, 1.0f);
        // Whether frame n is examined for a pitch, and if so its pitch: frames are independent.
        const auto pitchFrame = [&] (size_t n)
        {
            if (a.frames[n].level < thresholds.activity)
                return false;
            const auto centre = roundHalfAway (((double) n + 0.5) * 0.01 * pitchRate);
            if (centre < 240 || centre + 240 > (int64) pitchSignal.size())
                return false;
            // A frame that was almost all hum (a pause inside speech) has no voice to read: what the
            // notches leave of the hum would still give its period.
            if (notched)
            {
                double before = 0.0, after = 0.0;
                for (auto i = centre - 160; i < centre + 160; ++i)
                {
                    before += (double) (*signal)[(size_t) i] * (*signal)[(size_t) i];
                    after += (double) filtered[(size_t) i] * filtered[(size_t) i];
                }
                if (after < 0.1 * before)
                    return true;
            }
            a.frames[n].pitch = pitchAt (pitchSignal.data() + centre - 240, clearest[n]);
            return true;
        };

        if (concurrent)
        {
            // Two threads take runs of 256 frames in turn; each frame is written by one of them.
            constexpr size_t run = 256;
            std::atomic<size_t> nextRun { 0 };
            const auto pitchRuns = [&] (const ProgressCallback& goOn)
            {
                for (auto first = nextRun++ * run; first < frameCount; first = nextRun++ * run)
                {
                    if (! goOn (std::min (1.0, 0.5 + 0.4 * (double) first / (double) frameCount)))
                        return false;
                    for (auto n = first; n < std::min (frameCount, first + run); ++n)
                        pitchFrame (n);
                }
                return true;
            };
            SecondThread other (pitchRuns);
            if (! pitchRuns ([&] (double fraction) { return reportProgress (progress, fraction); })
                || ! other.wait (progress, 0.9))
                return std::nullopt;
        }
        else
        {
            // Asked every 256 frames, examined or not: a run of quiet frames may hold a few loud ones.
            for (size_t n = 0; n < frameCount; ++n)
            {
                if (n % 256 == 0 && ! reportProgress (progress, std::min (1.0, 0.5 + 0.4 * (double) n / (double) frameCount)))
                    return std::nullopt;
                pitchFrame (n);
            }
        }
        a.humFrequency = hum.frequency;
        a.humLevelDb = hum.levelDb;

        {
            std::vector<float> levels;
            for (auto& f : a.frames)
                if (f.level > -120.0f)
                    levels.push_back (f.level);
            a.noiseFloorDb = levels.empty() ? -144.0f : quantile (levels, 0.1);
        }

        if (! classifySegments (a, thresholds, lowHeavy, clearest, pitchSignal, start, end, ask))
            return std::nullopt;
        findSpeech (a, thresholds, start, end);

        double bandSums[6] = {}, bandTotal = 0.0;
        for (size_t n = 0; n < frameCount; ++n)
        {
            if (n % framesPerQuestion == 0 && ! ask (0.9))
                return std::nullopt;
            const auto& f = a.frames[n];
            if (f.level <= thresholds.silence)
                continue;
            for (size_t i = 0; i < 6; ++i)
            {
                const auto p = std::pow (10.0, f.bands[i] / 10.0);
                bandSums[i] += p;
                bandTotal += p;
            }
        }
        for (size_t i = 0; i < 6; ++i)
            a.bandBalance[i] = bandTotal > 0.0 ? dbOfPower (bandSums[i] / bandTotal) : -144.0f;

        reportProgress (progress, 1.0);
        return a;
    }
}
