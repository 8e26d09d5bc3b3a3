// Converts a long 44.1 kHz stereo file to 48 kHz with each of our engines and with the sox
// command line on the same file, then measures each one's aliasing and noise floor on a
// swept sine. VARN_BENCH_SECONDS sets the file's length (default one hour).

#include <benchmark/benchmark.h>

#include "processing/Resampler.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace
{
    using varn::Resampler;

    // Each engine converts the same long file under a stopwatch, then converts a sine sweep whose
    // output is analysed off the clock. The sweep's frequency is known at every moment, so energy
    // found elsewhere in the spectrum counts as aliasing or noise. All engines go through one
    // dispatcher that takes an input and an output file, so file reading and writing are part of
    // each measured time. The sox run leaves its time in a shared variable for the later runs,
    // which makes the registration order matter.
    constexpr double fromRate = 44100.0, toRate = 48000.0;
    constexpr int channels = 2;

    // The value system selects Resampler::create and portable selects Resampler::createPortable;
    // sox runs the external program.
    enum class Engine { sox, system, portable };

    double fileSeconds()
    {
        const char* value = std::getenv ("VARN_BENCH_SECONDS");
        return value != nullptr ? juce::jmax (1.0, std::atof (value)) : 3600.0;
    }

    juce::File folder()
    {
        auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("varn-resampler-bench");
        // The folder is created on each call, so callers can write into it without checking that
        // it exists.
        dir.createDirectory();
        return dir;
    }

    // The destructor of this global runs when the program exits normally and removes the WAV files
    // together with their folder.
    struct Cleanup { ~Cleanup() { folder().deleteRecursively(); } } cleanup;

    std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
    }

    std::unique_ptr<juce::AudioFormatWriter> createWav (const juce::File& file, double rate, int numChannels)
    {
        // JUCE opens an existing file for appending, so an old file has to go first or the new WAV
        // data would land behind it.
        file.deleteFile();
        juce::WavAudioFormat wav;
        auto stream = file.createOutputStream();
        if (stream == nullptr)
            return {};
        auto* writer = wav.createWriterFor (stream.get(), rate, (unsigned) numChannels, 32, {}, 0);
        // The writer owns the stream once it has been created. If creation fails, the stream is
        // still held here and is closed on return.
        if (writer != nullptr)
            stream.release();
        return std::unique_ptr<juce::AudioFormatWriter> (writer);
    }

    /** A logarithmic sweep from f0 to f1 over seconds; its phase and instantaneous frequency. */
    struct Sweep
    {
        double f0 = 20.0, f1 = 21000.0, seconds = 20.0;
        // The growth rate per second: ln (21000 / 20) / 20 is about 0.348, so the frequency
        // reaches about 648 Hz halfway, at 10 s.
        double k() const { return std::log (f1 / f0) / seconds; }
        // The phase is the integral of frequencyAt from 0 to t. The two must stay matched, because
        // measureFloor looks for the tone where frequencyAt says it is.
        double valueAt (double t) const { return 0.5 * std::sin (juce::MathConstants<double>::twoPi * f0 / k() * (std::exp (k() * t) - 1.0)); }
        double frequencyAt (double t) const { return f0 * std::exp (k() * t); }
    };

    // The callback receives the absolute frame and the channel. Within a block it is called for
    // all frames of one channel before the next, so it must not rely on frames arriving in time
    // order. A failure returns false and leaves the partly written file in place.
    bool writeSignal (const juce::File& file, double rate, juce::int64 frames, const std::function<double (juce::int64, int)>& sample)
    {
        auto writer = createWav (file, rate, channels);
        if (writer == nullptr)
            return false;

        juce::AudioBuffer<float> block (channels, 65536);
        for (juce::int64 done = 0; done < frames;)
        {
            const int n = (int) std::min<juce::int64> (65536, frames - done);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    block.setSample (c, i, (float) sample (done + i, c));
            if (! writer->writeFromAudioSampleBuffer (block, 0, n))
                return false;
            done += n;
        }
        return true;
    }

    const juce::File& longInput()
    {
        // The file is written once and then reused, so the engines convert identical input and the
        // cost of making it stays outside the timed section.
        static const juce::File file = [] {
            auto f = folder().getChildFile ("long.wav");
            // Two tones a channel and a little noise: the content does not change the cost.
            juce::Random random (1);
            writeSignal (f, fromRate, (juce::int64) (fileSeconds() * fromRate), [&] (juce::int64 i, int c) {
                const double t = (double) i / fromRate;
                return 0.3 * std::sin (juce::MathConstants<double>::twoPi * (c == 0 ? 440.0 : 1234.5) * t)
                     + 0.2 * std::sin (juce::MathConstants<double>::twoPi * (c == 0 ? 9000.0 : 15000.0) * t)
                     + 0.01 * (random.nextDouble() - 0.5);
            });
            return f;
        }();
        return file;
    }

    bool convertWithOurs (Engine engine, const juce::File& in, const juce::File& out, juce::String& error)
    {
        auto reader = openWav (in);
        auto writer = createWav (out, toRate, channels);
        if (reader == nullptr || writer == nullptr)
        {
            error = "cannot open the files";
            return false;
        }

        juce::AudioBuffer<float> readBuffer (channels, Resampler::inputBlockSize);
        juce::int64 position = 0;
        // Hands the resampler its next input and returns the number of frames delivered; 0 means
        // the end of the file or a failed read. A request must not exceed inputBlockSize, the
        // capacity of readBuffer. The lambda holds references to the reader, buffer and position,
        // so they are declared before the resampler and outlive it.
        auto input = [&] (float* const* dest, int maxFrames) {
            const int n = (int) std::min<juce::int64> (maxFrames, reader->lengthInSamples - position);
            if (n <= 0 || ! reader->read (&readBuffer, 0, n, position, true, true))
                return 0;
            for (int c = 0; c < channels; ++c)
                std::copy_n (readBuffer.getReadPointer (c), n, dest[c]);
            position += n;
            return n;
        };

        auto resampler = engine == Engine::system ? Resampler::create (channels, fromRate, toRate, input)
                                                  : Resampler::createPortable (channels, fromRate, toRate, input);

        const auto length = Resampler::convertLength (reader->lengthInSamples, fromRate, toRate);
        juce::AudioBuffer<float> block (channels, 65536);
        // The loop is driven by the expected output length, not by the resampler running dry, so a
        // successful conversion writes exactly that many frames.
        for (juce::int64 done = 0; done < length;)
        {
            const int n = (int) std::min<juce::int64> (65536, length - done);
            const int got = resampler->process (block.getArrayOfWritePointers(), n);
            if (resampler->getError().isNotEmpty())
            {
                error = resampler->getError();
                return false;
            }
            // When fewer than n frames arrive, the rest is silenced; otherwise the block would
            // repeat samples from the previous round.
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::clear (block.getWritePointer (c) + got, n - got);
            if (! writer->writeFromAudioSampleBuffer (block, 0, n))
            {
                error = "write failed";
                return false;
            }
            done += n;
        }
        return true;
    }

    bool convertWithSox (const juce::File& in, const juce::File& out, juce::String& error)
    {
        out.deleteFile();
        juce::ChildProcess sox;
        // The rate is spelled out as text and has to change together with toRate, which the sweep
        // analysis assumes for the output.
        const juce::StringArray command { "sox", in.getFullPathName(), "-r", "48000", out.getFullPathName(), "rate", "-v" };
        if (! sox.start (command, juce::ChildProcess::wantStdErr))
        {
            error = "cannot start sox";
            return false;
        }
        // Reading until sox closes its error stream keeps the pipe from filling up and stalling
        // it, and supplies the text for the message below.
        const auto messages = sox.readAllProcessOutput();
        if (sox.getExitCode() != 0)
        {
            error = "sox failed: " + messages;
            return false;
        }
        return true;
    }

    bool convert (Engine engine, const juce::File& in, const juce::File& out, juce::String& error)
    {
        return engine == Engine::sox ? convertWithSox (in, out, error) : convertWithOurs (engine, in, out, error);
    }

    // Sums the power series of the modified Bessel function I0, deriving each term from the one
    // before. For z = 2 the terms are 1, 1, 0.25 and so on, towards 2.28. At z = 20, the largest
    // value used here, terms shrink after k = 10, so 200 steps are ample.
    double kaiserI0 (double z)
    {
        double sum = 1, term = 1;
        for (int k = 1; k < 200; ++k) { term *= (z / (2.0 * k)) * (z / (2.0 * k)); sum += term; }
        return sum;
    }

    /** Worst and mean ratio, in dB, of the energy away from the sweep's instantaneous
        frequency to the energy near it, over Kaiser-windowed (beta 20) frames. */
    std::pair<double, double> measureFloor (const std::vector<double>& signal, double rate, const Sweep& sweep)
    {
        // At 48 kHz a bin is 11.72 Hz wide, so the guard adds about 141 Hz on either side of the
        // sweep. It has to be wider than the window's main lobe, about 6.4 bins each way at beta
        // 20, or the tone's own skirt would count as noise.
        constexpr int size = 4096, hop = 2048, guardBins = 12;
        std::vector<double> window (size);
        for (int i = 0; i < size; ++i)
        {
            const double a = 2.0 * i / (size - 1) - 1.0;
            window[(size_t) i] = kaiserI0 (20.0 * std::sqrt (1.0 - a * a)) / kaiserI0 (20.0);
        }

        auto* frame = fftw_alloc_real (size);
        auto* spectrum = fftw_alloc_complex (size / 2 + 1);
        // The plan is tied to these two arrays, so each execution below reads frame and overwrites
        // spectrum.
        auto plan = fftw_plan_dft_r2c_1d (size, frame, spectrum, FFTW_ESTIMATE);
        const double binHz = rate / size;

        double worst = 0, total = 0;
        int frames = 0;
        // Half a second is left out at both ends, where the sweep starts and stops abruptly. The
        // limit is written as a sum because subtracting from an unsigned size would wrap around
        // for a short signal.
        for (auto start = (size_t) (0.5 * rate); start + size + (size_t) (0.5 * rate) < signal.size(); start += hop)
        {
            for (int i = 0; i < size; ++i)
                frame[i] = signal[start + (size_t) i] * window[(size_t) i];
            fftw_execute (plan);

            // The tone moves during a frame, so the near band runs from its frequency at the start
            // to that at the end. A frame starting at 10 s sweeps from 648 to 668 Hz, bins 55 to
            // 57, and the guard widens this to 43 to 69. Early in the sweep low is negative, which
            // simply takes in the bins from 0.
            const int low = (int) std::floor (sweep.frequencyAt ((double) start / rate) / binHz) - guardBins;
            const int high = (int) std::ceil (sweep.frequencyAt ((double) (start + size) / rate) / binHz) + guardBins;
            double near = 0, away = 0;
            for (int b = 0; b <= size / 2; ++b)
            {
                const double power = spectrum[b][0] * spectrum[b][0] + spectrum[b][1] * spectrum[b][1];
                (b >= low && b <= high ? near : away) += power;
            }
            // The tiny lower bound avoids a division by zero on a silent frame.
            const double ratio = away / std::max (near, 1.0e-300);
            worst = std::max (worst, ratio);
            total += ratio;
            ++frames;
        }

        fftw_destroy_plan (plan);
        fftw_free (frame);
        fftw_free (spectrum);
        // The ratios are powers, hence the factor 10: 1e-12 becomes -120 dB. The clamp keeps a
        // zero ratio at -300 dB instead of minus infinity, and the mean is taken before the
        // conversion to decibels.
        const auto db = [] (double r) { return 10.0 * std::log10 (std::max (r, 1.0e-30)); };
        return { db (worst), db (total / std::max (1, frames)) };
    }

    std::pair<double, double> sweepFloor (Engine engine)
    {
        const Sweep sweep;
        const auto in = folder().getChildFile ("sweep.wav"), out = folder().getChildFile ("sweep-48k.wav");
        juce::String error;
        if (! writeSignal (in, fromRate, (juce::int64) (sweep.seconds * fromRate),
                           [&] (juce::int64 i, int) { return sweep.valueAt ((double) i / fromRate); })
            || ! convert (engine, in, out, error))
            return { 0.0, 0.0 };

        auto reader = openWav (out);
        // Only the left channel is read, since writeSignal gave both channels the same sweep.
        juce::AudioBuffer<float> buffer (1, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, false);
        std::vector<double> signal (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
        return measureFloor (signal, toRate, sweep);
    }

    // Stays 0 until the sox benchmark has succeeded; time_vs_sox then reports 0 in place of a
    // ratio.
    double soxSeconds = 0;

    void convertLongFile (benchmark::State& state, Engine engine)
    {
        const auto& in = longInput();
        const auto out = folder().getChildFile ("long-48k.wav");
        double seconds = 0;

        for (auto _ : state)
        {
            juce::String error;
            const auto started = std::chrono::steady_clock::now();
            const bool ok = convert (engine, in, out, error);
            // The clock spans the whole conversion, including opening, decoding and writing the
            // files, as it does for the sox process.
            seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
            if (! ok)
            {
                state.SkipWithError (error.toRawUTF8());
                return;
            }
            state.SetIterationTime (seconds);
        }

        // Stored before the counters are filled in, so the sox run itself reports a ratio of 1.
        if (engine == Engine::sox)
            soxSeconds = seconds;

        // The sweep conversion runs after the timed loop and adds nothing to the measured time.
        const auto [worst, mean] = sweepFloor (engine);
        state.counters["x_realtime"] = fileSeconds() / seconds;
        state.counters["time_vs_sox"] = soxSeconds > 0 ? seconds / soxSeconds : 0.0;
        state.counters["floor_worst_dB"] = worst;
        state.counters["floor_mean_dB"] = mean;
        out.deleteFile();
    }
}

// sox first, so that the others can state their time against it.
BENCHMARK_CAPTURE (convertLongFile, sox, Engine::sox)->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
// With manual time the library reports the value given to SetIterationTime, here for a single
// conversion of the long file.
BENCHMARK_CAPTURE (convertLongFile, system, Engine::system)->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK_CAPTURE (convertLongFile, portable, Engine::portable)->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
