/*
 * Eight offline effects and level tools, each rendering a whole source into a writer. Rappify,
 * Modulate, ReverseBoomerang, Panner and AmplitudeFit change one block at a time through
 * renderClassicBlocks. RMSNormalize and HarmonicRotate run their own loops, as they need
 * look-ahead or overlapping frames, and DeclipperProcess hands over to Declipper. What has to run
 * on across blocks, such as a previous sample or a limiter gain, lives outside the block loop or
 * callback.
 */
#include "processing/ClassicProcesses.h"
#include "platform/FFT.h"

#include "document/Localization.h"
#include "document/Progress.h"
#include "document/WorkspaceWriter.h"
#include "processing/repair/Declipper.h"
#include "processing/Convolution.h"
#include "processing/ProcessRegistry.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <numbers>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;

        // Each getInfo calls this for a function-local static, so the info is built once and the
        // returned reference is shared by all instances. In the parameter entries below, the sixth
        // value equals the fallback that render passes to getParam; keep the two in step. For a
        // choice list, the value is the index that render tests.
        ProcessInfo classicInfo (const char* id, const char* title, const char* category,
                                 std::vector<ParameterSpec> parameters, std::vector<ProcessInfo::Preset> presets = {})
        {
            auto info = ProcessInfo::builtIn (id, title, category);
            info.parameters = std::move (parameters);
            info.presets = std::move (presets);
            return info;
        }

        // The classic processes' blocks report the frames done. An empty source succeeds at once.
        bool renderClassicBlocks (const EditList& source, int blockSize, WorkspaceWriter& writer,
                                  const ProgressCallback& progress, const BlockChange& change)
        {
            const int64 length = source.getLength();
            if (length < 1)
                return true;

            juce::AudioBuffer<float> block (std::max (source.getNumChannels(), 1),
                                            (int) std::min<int64> (blockSize, length));
            return renderInBlocks (source, block, writer, progress, change,
                                   [length] (int64 start, int frames) { return (double) (start + frames) / (double) length; });
        }
    }

    //==============================================================================
    const ProcessInfo& Rappify::getInfo() const
    {
        static const ProcessInfo info = classicInfo ("RAPY", "Rappify...", "Effects", {
            { "amount", "Amount", "%", 0, 100, 50, 1 },
        });
        return info;
    }

    bool Rappify::render (const EditList& source, const juce::NamedValueSet& params,
                          WorkspaceWriter& writer, const ProgressCallback& progress)
    {
        const float a = (float) (getParam (params, "amount", 50.0) / 100.0);
        // One input sample per channel, carried over so that the result doesn't depend on the
        // block size. It starts at zero, so the first sample only gets its dry part.
        std::vector<float> previous ((size_t) source.getNumChannels(), 0.0f);

        return renderClassicBlocks (source, 8192, writer, progress, [&] (juce::AudioBuffer<float>& block, int n, int64)
        {
            for (int c = 0; c < source.getNumChannels(); ++c)
            {
                float* x = block.getWritePointer (c);
                float last = previous[(size_t) c];

                for (int i = 0; i < n; ++i)
                {
                    const float input = x[i];
                    // Mixes the sample with its product with the input before it. At 50 %, 0.8
                    // after 0.5 gives 0.4 + 0.5 * 0.8 * 0.5 = 0.6.
                    x[i] = (1.0f - a) * input + a * input * last;
                    last = input;
                }

                previous[(size_t) c] = last;
            }
        });
    }

    //==============================================================================
    const ProcessInfo& Modulate::getInfo() const
    {
        static const ProcessInfo info = classicInfo ("MODU", "Modulate...", "Effects", {
            { "source", "Modulator", "", 0, 1, 1, 1, { "The clipboard", "A sine tone" } },
            { "frequency", "Tone", "Hz", 1, 5000, 440, 1 },
            { "amount", "Amount", "%", 0, 100, 50, 1 },
        }, {
            ProcessInfo::Preset::make ("Tremolo (6 Hz)", { { "source", 1 }, { "frequency", 6 }, { "amount", 50 } }),
            ProcessInfo::Preset::make ("Ring modulator (440 Hz)", { { "source", 1 }, { "frequency", 440 }, { "amount", 100 } }),
            ProcessInfo::Preset::make ("Robot (60 Hz)", { { "source", 1 }, { "frequency", 60 }, { "amount", 100 } }),
            ProcessInfo::Preset::make ("With the clipboard", { { "source", 0 }, { "amount", 50 } }),
        });
        return info;
    }

    bool Modulate::render (const EditList& source, const juce::NamedValueSet& params,
                           WorkspaceWriter& writer, const ProgressCallback& progress)
    {
        if (source.getLength() < 1)
            return true;

        const double rate = source.getSampleRate();
        // Choosing the clipboard while impulse is empty falls back to the sine tone instead of
        // failing.
        const bool useClipboard = (int) getParam (params, "source", 1.0) == 0 && impulse.getLength() > 0;
        const float u = (float) (getParam (params, "amount", 50.0) / 100.0);
        const double frequency = getParam (params, "frequency", 440.0);

        juce::AudioBuffer<float> modulator;

        if (useClipboard)
        {
            modulator = Convolution::readImpulse (impulse, rate);
            if (modulator.getNumSamples() < 1 || modulator.getNumChannels() < 1)
                return false;
        }

        const int64 modLength = modulator.getNumSamples();

        return renderClassicBlocks (source, 8192, writer, progress, [&] (juce::AudioBuffer<float>& block, int n, int64 start)
        {
            for (int c = 0; c < source.getNumChannels(); ++c)
            {
                float* x = block.getWritePointer (c);
                // A modulator with fewer channels repeats its last one: a mono clipboard drives
                // every channel.
                const float* m = useClipboard ? modulator.getReadPointer (std::min (c, modulator.getNumChannels() - 1))
                                              : nullptr;

                for (int i = 0; i < n; ++i)
                {
                    // The position in the whole selection, not in the block, keeps the tone's
                    // phase and the loop of a short modulator unbroken at block edges.
                    const int64 p = start + i;
                    const float o = m != nullptr ? m[p % modLength]
                                                 : (float) std::sin (2.0 * std::numbers::pi * frequency * (double) p / rate);
                    // The gain is (1 - u) + o * u. At 50 % a sine moves it between 0 and 1, a
                    // tremolo; at 100 % it is o itself, a ring modulation that also flips the
                    // sign.
                    x[i] = (1.0f - u) * x[i] + o * (x[i] * u);
                }
            }
        });
    }

    //==============================================================================
    const ProcessInfo& ReverseBoomerang::getInfo() const
    {
        static const ProcessInfo info = classicInfo ("BOOM", "Reverse Boomerang...", "Effects", {
            { "amount", "Reversed Copy", "%", 0, 100, 50, 1 },
        });
        return info;
    }

    bool ReverseBoomerang::render (const EditList& source, const juce::NamedValueSet& params,
                                   WorkspaceWriter& writer, const ProgressCallback& progress)
    {
        const float a = (float) juce::jlimit (0.0, 1.0, getParam (params, "amount", 50.0) / 100.0);
        const int64 length = source.getLength();
        juce::AudioBuffer<float> mirrored (std::max (source.getNumChannels(), 1), (int) std::min<int64> (65536, std::max<int64> (length, 1)));

        return renderClassicBlocks (source, 65536, writer, progress, [&] (juce::AudioBuffer<float>& block, int n, int64 s)
        {
            mirrored.clear();
            // Reads the n frames that mirror this block about the middle. With 100000 frames the
            // first block, 65536 long, reads from 34464 on, and x[0] meets frame 99999.
            source.read (mirrored, 0, length - s - n, n);

            for (int c = 0; c < source.getNumChannels(); ++c)
            {
                float* x = block.getWritePointer (c);
                const float* y = mirrored.getReadPointer (c);

                // y is read backwards, so frame s + k is mixed with frame length - 1 - s - k. At
                // 50 % the result is the same played either way.
                for (int k = 0; k < n; ++k)
                    x[k] = (1.0f - a) * x[k] + a * y[n - 1 - k];
            }
        });
    }

    //==============================================================================
    const ProcessInfo& Panner::getInfo() const
    {
        static const ProcessInfo info = classicInfo ("PANR", "Panner...", "Gain", {
            { "from", "Start", "%", -100, 100, -100, 1 },
            { "to", "End", "%", -100, 100, 100, 1 },
            { "shape", "Shape", "", 0, 1, 0, 1, { "Straight", "Smooth" } },
            { "constant", "Volume", "", 0, 1, 0, 1, { "Kept constant", "Balance (far side down)" } },
        });
        return info;
    }

    juce::String Panner::getProblem (const EditList& source) const
    {
        // The same condition makes render return false without a message, so this is where the
        // reason is given as text.
        if (source.getNumChannels() == 2)
            return {};

        return tr ("The Panner moves sound between the left and right channels, so it needs stereo audio. "
                   "Convert to stereo first.");
    }

    bool Panner::render (const EditList& source, const juce::NamedValueSet& params,
                         WorkspaceWriter& writer, const ProgressCallback& progress)
    {
        if (source.getNumChannels() != 2)
            return false;

        const double from = getParam (params, "from", -100.0) / 100.0;
        const double to = getParam (params, "to", 100.0) / 100.0;
        // The smooth shape follows a half cosine, slow at both ends: a quarter of the way through
        // it has covered 0.146 of the distance, and in the middle exactly half.
        const bool smooth = (int) getParam (params, "shape", 0.0) == 1;
        const bool balance = (int) getParam (params, "constant", 0.0) == 1;
        const int64 length = source.getLength();

        return renderClassicBlocks (source, 8192, writer, progress, [&] (juce::AudioBuffer<float>& block, int n, int64 start)
        {
            float* left = block.getWritePointer (0);
            float* right = block.getWritePointer (1);

            for (int i = 0; i < n; ++i)
            {
                // Divides by length - 1 so that the last frame lands on the end position; a single
                // frame would make that 0 / 0 and takes the start instead.
                double q = length == 1 ? 0.0 : (double) (start + i) / (double) (length - 1);
                if (smooth)
                    q = 0.5 - 0.5 * std::cos (std::numbers::pi * q);

                const double p = juce::jlimit (-1.0, 1.0, from + (to - from) * q);

                if (balance)
                {
                    // The near side keeps its level and only the far side drops: p = 0.5 gives 0.5
                    // left and 1 right.
                    left[i] *= (float) std::min (1.0 - p, 1.0);
                    right[i] *= (float) std::min (1.0 + p, 1.0);
                }
                else
                {
                    // Maps p from -1..1 to an angle of 0..90 degrees. The squares of the two gains
                    // add up to 2 throughout, and sqrt2 lets the centre pass unchanged; fully to
                    // one side, that channel is 3 dB up.
                    const double theta = (p + 1.0) * std::numbers::pi / 4.0;
                    left[i] *= (float) (std::cos (theta) * std::numbers::sqrt2);
                    right[i] *= (float) (std::sin (theta) * std::numbers::sqrt2);
                }
            }
        });
    }

    //==============================================================================
    const ProcessInfo& DeclipperProcess::getInfo() const
    {
        static const ProcessInfo info = classicInfo ("DCLP", "Declipper...", "Repair", {
            { "sensitivity", "Sensitivity", "%", 0, 100, 50, 1 },
            { "saturation", "Saturation", "%", 0, 100, 50, 1 },
            { "smoothing", "Smoothing", "%", 1, 100, 50, 1 },
            { "makeup", "Gain After", "dB", -24, 12, 0, 0.1 },
            { "ceiling", "Ceiling", "dB", -24, 0, 0, 0.1 },
        }, {
            ProcessInfo::Preset::make ("Gentle", { { "sensitivity", 30 }, { "saturation", 30 }, { "smoothing", 50 } }),
            ProcessInfo::Preset::make ("Typical", { { "sensitivity", 50 }, { "saturation", 50 }, { "smoothing", 50 } }),
            ProcessInfo::Preset::make ("Heavy clipping", { { "sensitivity", 80 }, { "saturation", 70 }, { "smoothing", 70 }, { "makeup", -3 } }),
        });
        return info;
    }

    bool DeclipperProcess::render (const EditList& source, const juce::NamedValueSet& params,
                                   WorkspaceWriter& writer, const ProgressCallback& progress)
    {
        // The percentages go over as fractions and the decibels as they are. Soft clipping has no
        // parameter here and is always on.
        Declipper::Settings settings;
        settings.sensitivity = (float) (getParam (params, "sensitivity", 50.0) / 100.0);
        settings.saturation = (float) (getParam (params, "saturation", 50.0) / 100.0);
        settings.smoothing = (float) (getParam (params, "smoothing", 50.0) / 100.0);
        settings.makeup = (float) getParam (params, "makeup", 0.0);
        settings.ceiling = (float) getParam (params, "ceiling", 0.0);
        settings.softClip = true;
        return Declipper::render (source, settings, writer, progress);
    }

    //==============================================================================
    const ProcessInfo& RMSNormalize::getInfo() const
    {
        static const ProcessInfo info = classicInfo ("NRMS", "Normalize (RMS)...", "Gain", {
            { "rms", "RMS Level", "dB", -40, 0, -18, 0.1 },
            { "ceiling", "Peak Ceiling", "dB", -12, 0, -1, 0.1 },
        });
        return info;
    }

    bool RMSNormalize::render (const EditList& source, const juce::NamedValueSet& params,
                               WorkspaceWriter& writer, const ProgressCallback& progress)
    {
        constexpr int blockSize = 65536;
        const int64 length = source.getLength();
        const int channels = source.getNumChannels();

        if (length < 1)
            return true;

        // Pass 1: the mean square over every sample of every channel.
        juce::AudioBuffer<float> block (std::max (channels, 1), (int) std::min<int64> (blockSize, length));
        double sum = 0.0;

        for (int64 s = 0; s < length; s += blockSize)
        {
            const int n = (int) std::min<int64> (blockSize, length - s);
            block.clear();
            source.read (block, 0, s, n);

            if (! block.hasBeenCleared())
                for (int c = 0; c < channels; ++c)
                {
                    const float* x = block.getReadPointer (c);
                    for (int i = 0; i < n; ++i)
                        sum += (double) x[i] * x[i];
                }

            if (! reportProgress (progress, 0.3 * (double) s / (double) length))
                return false;
        }

        // All channels are pooled into one mean, so they share one gain and keep their balance.
        const double meanSquare = sum / (double) std::max<int64> (1, length * channels);
        float b = 1.0f;

        // Audio at or below -140 dB counts as silence and keeps a gain of 1, which also keeps
        // log10 away from zero.
        if (meanSquare > 1.0e-14)
        {
            // The 10 fits a mean square, where an amplitude would take 20. A mean square of 0.01
            // is -20 dB, so a target of -18 gives g = 2 and b = 1.26.
            const double g = getParam (params, "rms", -18.0) - 10.0 * std::log10 (meanSquare);
            b = g <= -100.0 ? 0.0f : (float) std::pow (10.0, g / 20.0);
        }

        const double ceilingDb = getParam (params, "ceiling", -1.0);
        const float ceiling = ceilingDb <= -100.0 ? 0.0f : (float) std::pow (10.0, ceilingDb / 20.0);

        // Pass 2: the gain with a look-ahead limiter (instant attack, 80 ms release).
        const double rate = source.getSampleRate();
        const float release = (float) std::exp (-1.0 / (rate * 0.08));
        // 1.5 ms, which is 66 samples at 44100 Hz, and at least 1 since the ramp below divides by
        // it.
        const int lookahead = std::max (1, (int) std::lround (rate * (double) 0.0015f));
        const auto slice = progressSlice (progress, 0.3, 0.7);

        juce::AudioBuffer<float> window (std::max (channels, 1), (int) std::min<int64> (blockSize, length) + lookahead);
        std::vector<float> need ((size_t) window.getNumSamples()), target ((size_t) window.getNumSamples());
        float o = 1.0f;

        for (int64 s = 0; s < length; s += blockSize)
        {
            const int n = (int) std::min<int64> (blockSize, length - s);
            // Each block also looks at the first samples of the next one, so a peak just past the
            // edge is seen in time. Only n frames are scaled and written; the extra ones are read
            // afresh for the next block.
            const int total = n + lookahead;
            window.clear();
            source.read (window, 0, s, total);

            bool limited = false;

            for (int i = 0; i < total; ++i)
            {
                float v = 0.0f;
                for (int c = 0; c < channels; ++c)
                    v = std::max (v, std::abs (window.getSample (c, i)));

                const float level = b * v;
                // The factor that brings this frame's loudest channel, after b, just to the
                // ceiling: with a ceiling of 0.5, a level of 0.8 needs 0.625.
                need[(size_t) i] = level > ceiling ? ceiling / level : 1.0f;
                limited = limited || need[(size_t) i] < 1.0f;
            }

            for (int i = 0; i < n; ++i)
            {
                float t = 1.0f;

                // With nothing over the ceiling in the window all targets are 1, so the costly
                // scan of lookahead + 1 steps per frame can be left out.
                if (limited)
                    for (int j = 0; j <= lookahead; ++j)
                    {
                        const float x = need[(size_t) (i + j)];
                        // A peak that needs x pulls the target down in a straight line, from 1 at
                        // lookahead frames before it to x at the peak itself. With lookahead 66
                        // and x = 0.5, the target is 0.75 when the peak is 33 frames away. The
                        // lowest of the ramps wins.
                        if (x < 1.0f)
                            t = std::min (t, x + (1.0f - x) * (float) j / (float) lookahead);
                    }

                target[(size_t) i] = t;
            }

            for (int i = 0; i < n; ++i)
            {
                // Lets o recover towards 1 and then caps it at the target. As the target is never
                // above need, the scaled frame stays at or under the ceiling apart from rounding.
                o = std::min ((1.0f - o) * (1.0f - release) + o, target[(size_t) i]);

                for (int c = 0; c < channels; ++c)
                    window.getWritePointer (c)[i] *= o * b;
            }

            if (! writer.write (window, 0, n))
                return false;

            if (slice && ! slice ((double) (s + n) / (double) length))
                return false;
        }

        return true;
    }

    //==============================================================================
    const ProcessInfo& HarmonicRotate::getInfo() const
    {
        static const ProcessInfo info = classicInfo ("HROT", "Harmonic Rotate...", "Effects", {
            { "amount", "Rotate By", "%", 0, 100, 10, 0.1 },
            { "parts", "Rotate", "", 0, 2, 0, 1, { "Real and imaginary", "Real only", "Imaginary only" } },
            { "window", "Window", "", 0, 2, 0, 1, { "512 samples", "1024 samples", "2048 samples" } },
        });
        return info;
    }

    bool HarmonicRotate::render (const EditList& source, const juce::NamedValueSet& params,
                                 WorkspaceWriter& writer, const ProgressCallback& progress)
    {
        const int64 length = source.getLength();
        if (length < 1)
            return true;

        const int w = juce::jlimit (0, 2, (int) getParam (params, "window", 0.0));
        // N is the frame length, M the number of bins from zero to half the sample rate, and R the
        // hop, so four frames overlap at each point. The 512 setting gives H = 256, M = 257 and R
        // = 128.
        const int N = 512 << w, H = N / 2, M = H + 1, R = N / 4;
        // 10 % of 257 bins is 25.7, rounded to 26. The clamp matters at 100 %, where a shift by
        // all 257 bins would come round to no change; it stops at 256.
        const int shift = juce::jlimit (0, H, (int) std::nearbyint (getParam (params, "amount", 10.0) / 100.0 * M));
        const int mode = (int) getParam (params, "parts", 0.0);
        const bool moveReal = mode != 2, moveImaginary = mode != 1;

        FFT fft (9 + w);
        std::vector<float> window ((size_t) N);
        for (int i = 0; i < N; ++i)
            window[(size_t) i] = 0.5f - 0.5f * std::cos (2.0f * juce::MathConstants<float>::pi * (float) i / (float) N);

        const int channels = std::max (source.getNumChannels(), 1);
        juce::AudioBuffer<float> frame (channels, N), accumulator (channels, N + R), out (channels, R);
        accumulator.clear();
        std::vector<float> a ((size_t) (2 * N)), b ((size_t) (2 * N));

        int64 written = 0;

        // Starts N - R before the audio so that the first R output frames also get all four
        // overlapping windows. The loop has no end condition; it returns once length frames are
        // written.
        for (int64 p = R - N;; p += R)
        {
            frame.clear();
            source.read (frame, 0, p, N);

            for (int c = 0; c < source.getNumChannels(); ++c)
            {
                const float* x = frame.getReadPointer (c);
                std::fill (a.begin(), a.end(), 0.0f);
                for (int i = 0; i < N; ++i)
                    a[(size_t) i] = x[i] * window[(size_t) i];

                fft.performRealOnlyForwardTransform (a.data(), true);
                // b starts as a copy so that a part that isn't moved stays where it was, while the
                // moves below read from the untouched a.
                b = a;

                for (int k = 0; k < M; ++k)
                {
                    // Bin k takes the value of bin k + shift, and what runs off the top starts
                    // again at zero: with shift 26 and M 257, bin 230 reads 256 and bin 231 reads
                    // 0. So the spectrum moves down and its lowest bins come out at the top.
                    const int j = (shift + k) % M;
                    if (moveReal)
                        b[(size_t) (2 * k)] = a[(size_t) (2 * j)];
                    if (moveImaginary)
                        b[(size_t) (2 * k + 1)] = a[(size_t) (2 * j + 1)];
                }

                fft.performRealOnlyInverseTransform (b.data());

                // Squared Hann windows at a quarter hop overlap-add to 1.5.
                float* acc = accumulator.getWritePointer (c);
                // Windowing again after the inverse transform fades out the jumps that moved bins
                // can leave at the frame edges.
                for (int i = 0; i < N; ++i)
                    acc[i] += b[(size_t) i] * window[(size_t) i] * 0.6666667f;
            }

            // Frames that start before zero only fill the accumulator. From p = 0 on, its first R
            // frames have had all four windows and can go out.
            if (p >= 0)
            {
                const int n = (int) std::min<int64> (length - written, R);
                for (int c = 0; c < channels; ++c)
                    out.copyFrom (c, 0, accumulator, c, 0, n);

                if (! writer.write (out, 0, n))
                    return false;

                written += n;
            }

            for (int c = 0; c < channels; ++c)
            {
                float* acc = accumulator.getWritePointer (c);
                // Moves the accumulator on by one hop. The ranges overlap, so this has to be
                // memmove and not memcpy; the R frames freed at the end are cleared for the next
                // additions.
                std::memmove (acc, acc + R, sizeof (float) * (size_t) N);
                std::fill (acc + N, acc + N + R, 0.0f);
            }

            if (! reportProgress (progress, (double) written / (double) length))
                return false;

            if (written >= length)
                return true;
        }
    }

    //==============================================================================
    const ProcessInfo& AmplitudeFit::getInfo() const
    {
        static const ProcessInfo info = classicInfo ("AMPF", "Amplitude Fit...", "Gain", {
            { "target", "Fit To", "", 0, 1, 0, 1, { "A steady level", "The clipboard's loudness" } },
            { "level", "Level", "dB", -60, 0, -20, 0.5 },
            { "window", "Smoothness", "ms", 5, 2000, 200, 5 },
            { "boost", "Most Boost", "dB", 0, 40, 12, 0.5 },
            { "cut", "Most Cut", "dB", 0, 60, 24, 0.5 },
            { "floor", "Leave Below", "dB", -90, -20, -50, 1 },
        }, {
            ProcessInfo::Preset::make ("Even out speech", { { "target", 0 }, { "level", -20 }, { "window", 300 }, { "boost", 12 }, { "cut", 12 } }),
            ProcessInfo::Preset::make ("Gentle leveling", { { "target", 0 }, { "level", -18 }, { "window", 1000 }, { "boost", 6 }, { "cut", 6 } }),
            ProcessInfo::Preset::make ("Follow the clipboard", { { "target", 1 }, { "window", 50 }, { "boost", 24 }, { "cut", 40 } }),
        });
        return info;
    }

    // Gives one level in dB per hop, pooled over the channels. An empty result means empty audio
    // or a stop, which is why render also checks the source length.
    std::vector<float> AmplitudeFit::levels (const EditList& audio, int hop,
                                             const ProgressCallback& progress, double span)
    {
        const int64 length = audio.getLength();
        hop = std::max (hop, 1);
        const int64 count = (length + hop - 1) / hop;
        const int channels = audio.getNumChannels();
        std::vector<float> result;
        result.reserve ((size_t) count);

        // Read many frames at once; the chunk is a whole number of hops.
        const int framesPerChunk = std::max (1, 65536 / hop);
        juce::AudioBuffer<float> chunk (std::max (channels, 1), framesPerChunk * hop);

        for (int64 first = 0; first < count; first += framesPerChunk)
        {
            const int64 chunkStart = first * hop;
            const int chunkLength = (int) std::min<int64> ((int64) framesPerChunk * hop, length - chunkStart);
            chunk.clear();
            audio.read (chunk, 0, chunkStart, chunkLength);

            for (int64 i = first; i < std::min (count, first + framesPerChunk); ++i)
            {
                const int offset = (int) (i * hop - chunkStart);
                const int f = (int) std::min<int64> (hop, length - i * hop);
                double sum = 0.0;

                for (int c = 0; c < channels; ++c)
                {
                    const float* x = chunk.getReadPointer (c, offset);
                    for (int k = 0; k < f; ++k)
                        sum += (double) x[k] * x[k];
                }

                // The small term turns silence into -120 dB instead of minus infinity. Dividing by
                // channels * f, not by a full hop, keeps a short last hop from reading too low.
                result.push_back ((float) (10.0 * std::log10 (sum / std::max (1, channels * f) + 1.0e-12)));

                if (i % 256 == 0 && ! reportProgress (progress, span * (double) i / (double) count))
                    return {};
            }
        }

        return result;
    }

    // A moving average over up to 2 * radius + 1 values, done with running sums so that the time
    // doesn't grow with the radius.
    std::vector<float> AmplitudeFit::smooth (const std::vector<float>& values, int radius)
    {
        const int n = (int) values.size();
        std::vector<float> out ((size_t) n);
        std::vector<double> prefix ((size_t) n + 1, 0.0);

        for (int i = 0; i < n; ++i)
            prefix[(size_t) i + 1] = prefix[(size_t) i] + values[(size_t) i];

        for (int i = 0; i < n; ++i)
        {
            // At the ends the range shrinks and the division uses the real count, so the edges
            // aren't pulled towards zero: with radius 2, the first value averages three.
            const int lo = std::max (0, i - radius), hi = std::min (n - 1, i + radius);
            out[(size_t) i] = (float) ((prefix[(size_t) hi + 1] - prefix[(size_t) lo]) / (hi - lo + 1));
        }

        return out;
    }

    bool AmplitudeFit::render (const EditList& source, const juce::NamedValueSet& params,
                               WorkspaceWriter& writer, const ProgressCallback& progress)
    {
        const double rate = source.getSampleRate();
        const bool follow = (int) getParam (params, "target", 0.0) == 1;

        keepRenderError (follow && impulse.getLength() == 0
                           ? tr ("Amplitude Fit follows the loudness of what's on the clipboard: copy some audio first, or fit to a steady level.")
                           : juce::String());
        if (follow && impulse.getLength() == 0)
            return false;

        const double windowMs = getParam (params, "window", 200.0);
        // The hop is a quarter of the window, at most 10 ms and at least 16 frames. At 44100 Hz,
        // 200 ms gives a hop of 441 and a radius of 8820 / 441 * 0.5 = 10, so 21 levels are
        // averaged.
        const int hop = std::max (16, (int) (rate * std::min (windowMs, 40.0) / 4000.0));
        const int radius = std::max (1, (int) (rate * windowMs / 1000.0 / hop * 0.5));

        auto S = levels (source, hop, progress, 0.3);
        if (S.empty() && source.getLength() > 0)
            return false;

        // Averages power and not decibels, so a loud hop weighs by its energy and the result is
        // the level of the whole stretch.
        const auto smoothPower = [radius] (std::vector<float>& dB)
        {
            for (auto& v : dB)
                v = std::pow (10.0f, v / 10.0f);
            dB = smooth (dB, radius);
            for (auto& v : dB)
                v = 10.0f * std::log10 (v + 1.0e-12f);
        };

        smoothPower (S);
        const size_t n = S.size();
        std::vector<float> T (n, (float) getParam (params, "level", -20.0));

        if (follow && n > 0)
        {
            // Cuts the clipboard into about as many hops as the source has, whatever its length,
            // so the same radius smooths the same share of both. A short clip stops at 16 frames
            // per hop and gives fewer levels.
            const int clipHop = std::max (16, (int) (impulse.getLength() / (int64) std::max<size_t> (1, n)));
            auto C = levels (impulse, clipHop, {}, 0.0);
            smoothPower (C);

            // Stretches the clip's contour over the whole source: with 100 levels in S and 50 in
            // C, j = 50 reads level 25. The min guards the last index.
            for (size_t j = 0; j < n; ++j)
                T[j] = C[std::min (C.size() - 1, (size_t) ((double) j / (double) n * (double) C.size()))];

            // Only the contour's shape counts: the two share their 95th percentile.
            const auto percentile = [] (std::vector<float> x)
            {
                if (x.empty())
                    return 0.0f;
                std::sort (x.begin(), x.end());
                return x[(size_t) ((double) (x.size() - 1) * 0.95)];
            };

            // Lines T up with S near the top of their ranges, so a quiet clipboard doesn't turn
            // the whole source down, and a few stray peaks don't set the offset.
            const float offset = percentile (S) - percentile (T);
            for (auto& t : T)
                t += offset;
        }

        const float boost = (float) getParam (params, "boost", 12.0);
        const float cut = (float) getParam (params, "cut", 24.0);
        const float floorDb = (float) getParam (params, "floor", -50.0);
        std::vector<float> g (n);

        for (size_t i = 0; i < n; ++i)
        {
            // The distance to the target, held within the limits: a level of -40 dB with a target
            // of -20 asks for 20 dB and gets 12 at the default boost.
            g[i] = juce::jlimit (-cut, boost, T[i] - S[i]);
            // Below the floor no boost is given, so background noise isn't raised, but a cut still
            // goes through. The floor plays no part when following the clipboard.
            if (! follow && S[i] < floorDb && g[i] > 0.0f)
                g[i] = 0.0f;
        }

        // Smoothed once more, over half the radius, because the limits and the floor can leave
        // sharp steps in the gain.
        const auto G = smooth (g, std::max (1, radius / 2));
        const auto last = (int64) G.size() - 1;

        return renderClassicBlocks (source, 8192, writer, progressSlice (progress, 0.3, 0.7),
                                    [&] (juce::AudioBuffer<float>& block, int count, int64 start)
        {
            for (int k = 0; k < count; ++k)
            {
                // Each gain belongs to the middle of its hop. With a hop of 440, frame 220 is x =
                // 0, frame 660 is x = 1, and frame 440 takes the average of the two gains in dB.
                const double x = ((double) (start + k) - hop * 0.5) / hop;
                const int64 i = juce::jlimit<int64> (0, last, (int64) std::floor (x));
                const int64 j = std::min (i + 1, last);
                // Before the first middle x is negative and t clamps to 0; from the last one on i
                // and j are equal, so the end gains are held.
                const double t = juce::jlimit (0.0, 1.0, x - (double) i);
                const double gainDb = G[(size_t) i] + t * (G[(size_t) j] - G[(size_t) i]);
                const float factor = gainDb > -100.0 ? (float) std::pow (10.0, gainDb / 20.0) : 0.0f;

                for (int c = 0; c < source.getNumChannels(); ++c)
                    block.getWritePointer (c)[k] *= factor;
            }
        });
    }

    //==============================================================================
    void addClassicProcesses (ProcessRegistry& registry)
    {
        // A new process in this group needs its own line here to be registered; the order is
        // independent of the definitions above.
        registry.add<Rappify>();
        registry.add<HarmonicRotate>();
        registry.add<Modulate>();
        registry.add<AmplitudeFit>();
        registry.add<DeclipperProcess>();
        registry.add<RMSNormalize>();
        registry.add<ReverseBoomerang>();
        registry.add<Panner>();
    }
}
