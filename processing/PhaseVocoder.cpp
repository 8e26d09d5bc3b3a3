/*
 * Stretches or shortens audio by analysing overlapping frames every Ha samples and laying their
 * resynthesis down every Hs samples. Each hop goes through the same three calls per channel, in
 * this order: analyse turns the newest input into a magnitude and a frequency per bin,
 * resynthesise adds sound to the accumulator, and takeHop removes the finished samples. Without a
 * pitch shift the bins go back through an inverse FFT; with one, a bank of table oscillators plays
 * them. All channels read one Shared block, while phases and buffers belong to each channel and
 * carry over from hop to hop.
 */
#include "processing/PhaseVocoder.h"
#include "platform/FFT.h"

#include "document/Localization.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace varn
{
    namespace
    {
        constexpr int tableSize = 8192;
        constexpr double twoPi = juce::MathConstants<double>::twoPi;
        constexpr double pi = juce::MathConstants<double>::pi;

        // Rounds the synthesis hop to whole samples, so the ratio really used is Hs / Ha: 1.5 with
        // a hop of 128 gives 192, but 1.003 gives 128 and no stretch at all.
        int hopFor (double lengthRatio, int analysisHop)
        {
            return juce::jmax (1, (int) std::llround (juce::jlimit (0.05, 20.0, lengthRatio) * analysisHop));
        }

        // The % operator keeps the sign of a, and frame origins start below zero: -3 modulo 8 must
        // give slot 5, not -3.
        juce::int64 nonNegativeModulo (juce::int64 a, juce::int64 m)
        {
            const auto r = a % m;
            return r < 0 ? r + m : r;
        }

        // Settings and tables common to all channels: N is the FFT length, half the index of the
        // Nyquist bin, W the window length, Ha and Hs the analysis and synthesis hops in samples.
        struct Shared
        {
            int N, half, W, Ha, Hs;
            double rate, pitchFactor;
            bool pitchShift;
            std::vector<double> analysisWindow, synthesisWindow, cosine;
        };

        /** One channel's running state: input ring, output accumulator and per-bin phases. */
        class Channel
        {
        public:
            // Reads the rate, hops and pitch factor at once, so those must be set in Shared
            // beforehand. The oscillator scale turns Hz into table entries per sample: at 48000 Hz
            // and an octave up, a 1000 Hz bin steps about 341.3 entries. The bin limit for that
            // octave with N = 1024 is 512 / 2 = 256.
            explicit Channel (const Shared& s)
                : sh (s), fft (juce::roundToInt (std::log2 (s.N))),
                  binHz (s.rate / s.N),
                  deviationScale (s.rate / (twoPi * s.Ha)),
                  synthesisScale (twoPi * s.Hs / s.rate),
                  oscillatorScale (s.pitchFactor * tableSize / s.rate),
                  oscillatorBins (s.pitchFactor > 1.0 ? (int) (s.half / s.pitchFactor) : s.half),
                  ring ((size_t) s.W), accumulator ((size_t) s.W), work ((size_t) (2 * s.N)),
                  magnitude ((size_t) s.half + 1), frequency ((size_t) s.half + 1), previousPhase ((size_t) s.half + 1),
                  synthesisPhase ((size_t) s.half + 1), previousAmplitude ((size_t) s.half + 1),
                  previousIncrement ((size_t) s.half + 1), oscillatorPhase ((size_t) s.half + 1)
            {
            }

            // Expects exactly Ha new samples and the absolute time of the frame's first sample.
            // Magnitudes and frequencies stay in the members for resynthesise to pick up.
            void analyse (const float* input, juce::int64 origin)
            {
                // The history slides down rather than wrapping, so index 0 is the oldest sample
                // and lines up with the start of the window.
                std::move (ring.begin() + sh.Ha, ring.end(), ring.begin());
                for (int i = 0; i < sh.Ha; ++i)
                    ring[(size_t) (sh.W - sh.Ha + i)] = input[i];

                // Every sample lands at its absolute time modulo N, so bin phases refer to absolute time.
                std::fill (work.begin(), work.end(), 0.0f);
                // Adding matters when W exceeds N, because several samples then share a slot: with
                // 8192 and 1024, eight of them do.
                for (int k = 0; k < sh.W; ++k)
                    work[(size_t) nonNegativeModulo (k + origin, sh.N)] += (float) (ring[(size_t) k] * sh.analysisWindow[(size_t) k]);

                fft.performRealOnlyForwardTransform (work.data(), true);

                for (int j = 0; j <= sh.half; ++j)
                {
                    const double re = work[(size_t) (2 * j)] / (double) sh.N;
                    const double im = work[(size_t) (2 * j + 1)] / (double) sh.N;
                    const double m = std::hypot (re, im);
                    double d = 0.0;
                    // A silent bin has no meaningful phase, so it keeps the last one and reads as
                    // its centre frequency.
                    if (m > 0.0)
                    {
                        const double phase = std::atan2 (im, re);
                        // The difference is wrapped into -pi..pi: going from 3.0 to -3.0 counts as
                        // +0.283, not -6. No expected advance is subtracted, since absolute-time
                        // placement already holds a tone at the bin centre to a constant phase.
                        d = std::remainder (phase - previousPhase[(size_t) j], twoPi);
                        previousPhase[(size_t) j] = phase;
                    }
                    magnitude[(size_t) j] = m;
                    // Turns the phase change over Ha samples into Hz. At 48000 Hz with N = 1024
                    // and Ha = 128, a change of pi / 4 is 46.875 Hz, exactly one bin.
                    frequency[(size_t) j] = j * binHz + d * deviationScale;
                }
            }

            void resynthesise (juce::int64 synthesisOrigin)
            {
                if (sh.pitchShift)
                    oscillate();
                else
                    rephase (synthesisOrigin);
            }

            // Moves the finished hop out and makes room for the next one.
            void takeHop (float* output, bool keep)
            {
                // With keep false the hop is dropped but the accumulator still moves on, which
                // keeps later frames aligned during the lead-in.
                if (keep)
                    for (int k = 0; k < sh.Hs; ++k)
                        output[k] = (float) accumulator[(size_t) k];

                std::move (accumulator.begin() + sh.Hs, accumulator.end(), accumulator.begin());
                std::fill (accumulator.end() - sh.Hs, accumulator.end(), 0.0);
            }

        private:
            void rephase (juce::int64 origin)
            {
                for (int j = 0; j <= sh.half; ++j)
                {
                    // Only the offset from the bin centre is summed, in Hz; synthesisScale then
                    // turns it into radians per synthesis hop. The centre's own rotation comes
                    // from reading the frame at its absolute origin below.
                    synthesisPhase[(size_t) j] += frequency[(size_t) j] - j * binHz;
                    const double angle = synthesisPhase[(size_t) j] * synthesisScale;
                    const double m = magnitude[(size_t) j] * sh.N;
                    work[(size_t) (2 * j)] = (float) (m * std::cos (angle));
                    // The lowest and the Nyquist bin of a real signal have no imaginary part.
                    work[(size_t) (2 * j + 1)] = (j == 0 || j == sh.half) ? 0.0f : (float) (m * std::sin (angle));
                }

                fft.performRealOnlyInverseTransform (work.data());

                // The frame is read as periodic with length N, so a window longer than N runs
                // through it several times.
                for (int k = 0; k < sh.W; ++k)
                    accumulator[(size_t) k] += work[(size_t) nonNegativeModulo (k + origin, sh.N)] * sh.synthesisWindow[(size_t) k];
            }

            // Amplitude and frequency glide linearly across the hop; bins that would pass the
            // Nyquist frequency once shifted stay silent.
            void oscillate()
            {
                for (int j = 0; j < oscillatorBins; ++j)
                {
                    const double newAmplitude = magnitude[(size_t) j];
                    const double newIncrement = frequency[(size_t) j] * oscillatorScale;
                    double amp = previousAmplitude[(size_t) j];
                    double inc = previousIncrement[(size_t) j];
                    double ph = oscillatorPhase[(size_t) j];
                    const double incStep = (newIncrement - inc) / sh.Hs;
                    const double ampStep = (newAmplitude - amp) / sh.Hs;

                    // Each sample uses the values before their step, so the glide starts exactly
                    // where the last hop ended. The first hop rises from zero, and the carried
                    // phase avoids a jump between hops.
                    for (int k = 0; k < sh.Hs; ++k)
                    {
                        // Multiplying by N undoes the division made in analyse. The phase is cut
                        // down to a whole table index, without interpolation.
                        accumulator[(size_t) k] += amp * sh.N * sh.cosine[(size_t) ph];
                        ph += inc;
                        while (ph >= tableSize) ph -= tableSize;
                        while (ph < 0.0) ph += tableSize;
                        inc += incStep;
                        amp += ampStep;
                    }

                    previousAmplitude[(size_t) j] = newAmplitude;
                    previousIncrement[(size_t) j] = newIncrement;
                    oscillatorPhase[(size_t) j] = ph;
                }
            }

            // A reference, so the Shared block must outlive the channel.
            const Shared& sh;
            FFT fft;
            const double binHz, deviationScale, synthesisScale, oscillatorScale;
            const int oscillatorBins;
            std::vector<double> ring, accumulator;
            std::vector<float> work;
            std::vector<double> magnitude, frequency, previousPhase, synthesisPhase,
                                previousAmplitude, previousIncrement, oscillatorPhase;
        };

        // Starts both windows from the same Hamming shape and scales them so that analysis
        // followed by resynthesis keeps its level. Needs N, W and Hs to be set.
        void makeWindows (Shared& s)
        {
            const int W = s.W;
            s.analysisWindow.resize ((size_t) W);
            s.synthesisWindow.resize ((size_t) W);
            for (int i = 0; i < W; ++i)
                s.analysisWindow[(size_t) i] = s.synthesisWindow[(size_t) i] = 0.54 - 0.46 * std::cos (twoPi * i / (W - 1));

            const bool longWindow = W > s.N;
            if (longWindow)
                for (int i = 0; i < W; ++i)
                {
                    const double v = i - (W - 1) / 2.0;
                    // The exact centre, which exists only for an odd W, is left alone: the sinc is
                    // 1 there and the formula would divide zero by zero. Its other zeros lie N
                    // samples apart for analysis and Hs apart for synthesis.
                    if (v != 0.0)
                    {
                        const double x = pi * v / s.N, y = pi * v / s.Hs;
                        s.analysisWindow[(size_t) i] *= std::sin (x) / x;
                        s.synthesisWindow[(size_t) i] *= std::sin (y) / y;
                    }
                }

            double sum = 0.0;
            for (auto a : s.analysisWindow)
                sum += a;
            // The analysis window ends up summing to 2, because a real sine puts only half its
            // amplitude into the positive-frequency bin.
            for (auto& a : s.analysisWindow)
                a *= 2.0 / sum;
            for (auto& w : s.synthesisWindow)
                w *= longWindow ? sum / 2.0 : 2.0 / sum;

            if (! longWindow)
            {
                // Both windows are equal at this point, so the sum of squares at hop spacing is
                // the gain of the overlapping frames. Dividing by it brings that gain back to 1.
                double e = 0.0;
                for (int k = 0; k * s.Hs < W; ++k)
                    e += s.synthesisWindow[(size_t) (k * s.Hs)] * s.synthesisWindow[(size_t) (k * s.Hs)];
                for (auto& w : s.synthesisWindow)
                    w /= e;
            }
        }
    }

    //==============================================================================
    juce::int64 PhaseVocoder::getOutputLength (juce::int64 inputLength, const Settings& settings)
    {
        const int ha = juce::jmax (1, settings.fftSize / 8);
        const int hs = hopFor (settings.lengthRatio, ha);
        // Uses the rounded hop instead of the requested ratio: 1000 samples with hops of 192 and
        // 128 give 1500.
        return (juce::int64) std::llround ((double) inputLength * hs / ha);
    }

    bool PhaseVocoder::render (const EditList& source, const Settings& settings, WorkspaceWriter& writer,
                               const ProgressCallback& progress, juce::String& error)
    {
        error.clear();
        Shared s;
        s.N = juce::nextPowerOfTwo (juce::jlimit (256, 16384, settings.fftSize));
        s.half = s.N / 2;
        s.Ha = s.N / 8;
        s.Hs = hopFor (settings.lengthRatio, s.Ha);
        s.W = settings.windowSize < s.half ? s.half : juce::jmin (settings.windowSize, 32768);
        s.rate = source.getSampleRate();
        s.pitchFactor = std::pow (2.0, settings.pitchSemitones / 12.0);
        // Exactly zero semitones selects the inverse FFT path; 12 semitones give a factor of 2.
        s.pitchShift = settings.pitchSemitones != 0.0;

        const auto n = source.getLength();
        const auto outputLength = (juce::int64) std::llround ((double) n * s.Hs / s.Ha);
        if (outputLength < 1)
        {
            error = tr ("Select some audio for the Phase Vocoder.");
            return false;
        }

        makeWindows (s);
        s.cosine.resize (tableSize);
        for (int i = 0; i < tableSize; ++i)
            s.cosine[(size_t) i] = std::cos (twoPi * i / tableSize);

        const int channels = juce::jmax (1, source.getNumChannels());
        std::vector<std::unique_ptr<Channel>> state;
        for (int c = 0; c < channels; ++c)
            state.push_back (std::make_unique<Channel> (s));

        juce::AudioBuffer<float> inputBlock (channels, s.Ha);
        juce::AudioBuffer<float> outputBlock (channels, s.Hs);
        inputBlock.clear();

        juce::int64 inPos = 0, written = 0;
        // The first frame starts almost a whole window before the audio, so only its last Ha
        // samples hold input. S is the same time scaled by Hs / Ha.
        juce::int64 A = -s.W;
        juce::int64 S = ((juce::int64) s.Hs * -s.W) / s.Ha;

        for (;;)
        {
            // Past the end of the source this falls to 0 and silence is fed in, which pushes out
            // the sound still held in the ring and accumulator.
            const int c = (int) juce::jlimit ((juce::int64) 0, (juce::int64) s.Ha, n - inPos);
            if (! inputBlock.hasBeenCleared())
                inputBlock.clear();
            if (c > 0)
                source.read (inputBlock, 0, inPos, c);

            const auto previousS = S;
            A += s.Ha;
            S += s.Hs;

            // The inverse FFT path keeps hops once the accumulator starts at time zero or later.
            // The oscillators write only its first Hs samples, so they have their own test, on the
            // position before the step.
            const bool skip = s.pitchShift ? (previousS + s.W < 0) : (S < 0);
            for (int ch = 0; ch < channels; ++ch)
            {
                auto& channel = *state[(size_t) ch];
                channel.analyse (inputBlock.getReadPointer (ch), A);
                channel.resynthesise (S);
                channel.takeHop (outputBlock.getWritePointer (ch), ! skip);
            }

            if (! skip)
            {
                // Trims the last hop so that the total is exactly outputLength: with 100 samples
                // left and a hop of 192, 100 are written.
                const int m = (int) juce::jmin (outputLength - written, (juce::int64) s.Hs);
                if (! writer.write (outputBlock, 0, m))
                {
                    error = "Varn couldn't write to the scratch disk. It may be full.";
                    return false;
                }
                written += m;
            }

            if ((A / s.Ha) % 64 == 0 && ! reportProgress (progress, (double) written / (double) outputLength))
            {
                error.clear();
                return false;
            }

            inPos += s.Ha;
            if (written >= outputLength)
                return true;
        }
    }
}
