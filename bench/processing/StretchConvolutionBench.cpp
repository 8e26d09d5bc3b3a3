// Time stretching and convolution against their command-line peers on the same files, in one
// run: three minutes of stereo music-like audio stretched to 200 % and raised 7 semitones
// (ours: TimeStretch; peer: Debian's `rubberband -3`), and five minutes of stereo convolved
// with the longest synthetic room (ours: Convolution; peer: `ffmpeg -af afir`).
// VARN_BENCH_SECONDS shortens both inputs for a quick run.

#include "document/EditList.h"
#include "document/FileWorkspace.h"
#include "document/ScratchSpace.h"
#include "processing/Convolution.h"
#include "processing/Spaces.h"
#include "processing/TimeStretch.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
    // One rate for the music, the room impulse, the WAV headers and the scratch writers, so the
    // room and the audio it is convolved with match sample for sample.
    constexpr double rate = 48000.0;

    juce::File benchFolder()
    {
        // The initialiser runs once per process: the first call wipes what an earlier run left and
        // makes an empty folder, and later calls get the same path. Files that musicFile and
        // roomFile find there were therefore made in this run, by the current generator.
        static const auto folder = []
        {
            auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("varn-stretch-bench");
            f.deleteRecursively();
            f.createDirectory();
            return f;
        }();
        return folder;
    }

    int secondsOr (int fallback)
    {
        // An unset variable reads as empty text, which converts to 0, and so do words; zero and
        // negative numbers also give the fallback. With 10 set, both the 180 s and the 300 s input
        // become 10 s.
        const auto s = juce::SystemStats::getEnvironmentVariable ("VARN_BENCH_SECONDS", {}).getIntValue();
        return s > 0 ? s : fallback;
    }

    void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer)
    {
        juce::WavAudioFormat wav;
        // The writer takes ownership of the stream and completes the file when it is destroyed at
        // the end of this function. juce::FileOutputStream starts at the end of an existing file,
        // so callers write only files that are not there yet.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate,
                                                                              (unsigned) buffer.getNumChannels(), 32, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    /** Chords of decaying harmonic notes, a new chord every half second, with a little noise. */
    juce::File musicFile (int seconds)
    {
        // The length is part of the name, so the 180 s and 300 s inputs are kept apart, while
        // benchmarks asking for the same length share one file.
        const auto file = benchFolder().getChildFile ("music-" + juce::String (seconds) + ".wav");
        if (file.existsAsFile())
            return file;

        const int frames = (int) (seconds * rate);
        juce::AudioBuffer<float> music (2, frames);
        music.clear();
        // A fixed seed gives the same noise, and so the same input, in every run.
        juce::Random random (7);
        const double roots[] = { 220.0, 246.9, 196.0, 174.6, 261.6, 293.7 };
        const int chord = (int) (rate / 2);

        // k counts chords and start is the chord's first frame: chord 3 starts at 72,000 and takes
        // root 174.6. A whole number of seconds holds exactly two chords each, so the last one is
        // not cut short.
        for (int start = 0, k = 0; start < frames; start += chord, ++k)
            for (double ratio : { 1.0, 1.26, 1.5 })
            {
                const double f0 = roots[k % 6] * ratio;
                // The highest note is 293.7 x 1.5 = 440.6 Hz, whose 8th harmonic is about 3,524
                // Hz, so the 20 kHz limit only matters if roots or harmonics are raised.
                for (int h = 1; h <= 8 && f0 * h < 20000.0; ++h)
                    for (int i = 0; i < chord && start + i < frames; ++i)
                    {
                        const double t = i / rate;
                        // The 1/h amplitudes of eight harmonics add up to at most 0.05 x 2.72, so
                        // three notes stay under 0.41 and the mix cannot clip. By the end of its
                        // half second a note has decayed to e^-1.5, about 0.22 of its start.
                        const double v = 0.05 / h * std::exp (-3.0 * t) * std::sin (juce::MathConstants<double>::twoPi * f0 * h * t);
                        music.addSample (0, start + i, (float) v);
                        // Even harmonics are quieter on the right, so the two channels differ and
                        // the file is not mono in disguise.
                        music.addSample (1, start + i, (float) (v * (h % 2 ? 1.0 : 0.8)));
                    }
            }

        // The noise lies within 0.001 of zero and is drawn one channel after the other, so each
        // channel gets its own.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                music.addSample (c, i, 0.002f * (random.nextFloat() - 0.5f));

        writeWav (file, music);
        return file;
    }

    juce::File roomFile()
    {
        const auto file = benchFolder().getChildFile ("cathedral.wav");
        // Uses the last entry of getAll at the shared rate, exactly as varnConvolve does, so
        // ffmpeg gets the same impulse.
        if (! file.existsAsFile())
            writeWav (file, varn::Spaces::make (varn::Spaces::getAll().back(), rate));
        return file;
    }

    // Gives an empty optional when the workspace cannot be opened. Callers open their source ahead
    // of the timed loop, so this cost is not measured.
    std::optional<varn::EditList> open (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        const auto workspace = varn::FileWorkspace::open (file, formats);
        if (workspace == nullptr)
            return {};
        return varn::EditList::fromWorkspace (workspace);
    }

    void runTool (benchmark::State& state, const juce::StringArray& args, const juce::File& out)
    {
        for (auto _ : state)
        {
            juce::ChildProcess tool;
            // Flags of 0 leave the tool's output uncaptured, so no pipe has to be drained while
            // waiting. The limit is one hour. The tests run in order: the exit code is asked only
            // once the process has finished.
            if (! tool.start (args, 0) || ! tool.waitForProcessToFinish (3600 * 1000) || tool.getExitCode() != 0)
                state.SkipWithError (("failed: " + args.joinIntoString (" ")).toRawUTF8());
            out.deleteFile();
        }
    }

    //==============================================================================
    void varnStretch (benchmark::State& state)
    {
        const auto source = open (musicFile (secondsOr (180)));
        varn::TimeStretch::Settings settings;
        // Twice the length and 7 semitones up, the same request as "-t 2 -p 7" in the rubberband
        // commands; change them together.
        settings.lengthRatio = 2.0;
        settings.pitchSemitones = 7.0;

        for (auto _ : state)
        {
            // Made inside the loop, so each iteration writes to a new scratch space and pays for
            // setting it up, as a tool pays for its output file.
            varn::ScratchSpace scratch (benchFolder().getChildFile ("scratch"));
            auto writer = scratch.createWriter (2, rate);
            juce::String error;
            // finish() is called only after a successful render, and its time counts as part of
            // the job.
            if (! varn::TimeStretch::render (*source, settings, *writer, {}, error) || writer->finish() == nullptr)
                state.SkipWithError (error.toRawUTF8());
        }
    }

    void rubberbandStretch (benchmark::State& state)
    {
        const auto out = benchFolder().getChildFile ("rubberband-out.wav");
        // The arguments are built before runTool starts timing, so generating the music file is
        // not measured. The tool's own reading and writing of files is.
        runTool (state, { "rubberband", "-q", "-3", "-t", "2", "-p", "7", musicFile (secondsOr (180)).getFullPathName(), out.getFullPathName() }, out);
    }

    void rubberbandRealTimeStretch (benchmark::State& state)
    {
        const auto out = benchFolder().getChildFile ("rubberband-rt-out.wav");
        // Differs from the run above only in -R, rubberband's real-time mode, and in the output
        // name.
        runTool (state, { "rubberband", "-q", "-3", "-R", "-t", "2", "-p", "7", musicFile (secondsOr (180)).getFullPathName(), out.getFullPathName() }, out);
    }

    // Both of our convolution benchmarks run through here, so they differ in nothing but the
    // impulse. The caller has built it already, outside the timing.
    void convolveWith (benchmark::State& state, const juce::AudioBuffer<float>& room)
    {
        const auto source = open (musicFile (secondsOr (300)));

        for (auto _ : state)
        {
            varn::ScratchSpace scratch (benchFolder().getChildFile ("scratch"));
            auto writer = scratch.createWriter (2, rate);
            juce::String error;
            if (! varn::Convolution::render (*source, room, { 1.0f, 0.0f, true, true }, *writer, {}, error) || writer->finish() == nullptr)
                state.SkipWithError (error.toRawUTF8());
        }
    }

    void varnConvolve (benchmark::State& state)
    {
        convolveWith (state, varn::Spaces::make (varn::Spaces::getAll().back(), rate));
    }

    // The same render with a one-frame impulse: the cost of reading and writing alone.
    void varnConvolveOneFrame (benchmark::State& state)
    {
        // Convolving with a single sample of 1.0 changes nothing, so the time varnConvolve takes
        // beyond this one is the price of the long impulse.
        juce::AudioBuffer<float> unit (2, 1);
        unit.clear();
        unit.setSample (0, 0, 1.0f);
        unit.setSample (1, 0, 1.0f);
        convolveWith (state, unit);
    }

    void ffmpegConvolve (benchmark::State& state)
    {
        const auto out = benchFolder().getChildFile ("afir-out.wav");
        // afir takes the signal from the first input and the impulse from the second, so the order
        // of the two -i arguments matters. -nostdin and -y keep ffmpeg from waiting for an answer.
        runTool (state, { "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", musicFile (secondsOr (300)).getFullPathName(),
                          "-i", roomFile().getFullPathName(), "-lavfi", "afir=dry=0:wet=1", "-c:a", "pcm_f32le", out.getFullPathName() }, out);
    }
}

// Wall time is used throughout because a tool's work happens in a child process, outside this
// process's CPU time. One iteration is enough for jobs this long.
BENCHMARK (varnStretch)->Unit (benchmark::kSecond)->UseRealTime()->Iterations (1);
BENCHMARK (rubberbandStretch)->Unit (benchmark::kSecond)->UseRealTime()->Iterations (1);
BENCHMARK (rubberbandRealTimeStretch)->Unit (benchmark::kSecond)->UseRealTime()->Iterations (1);
BENCHMARK (varnConvolve)->Unit (benchmark::kSecond)->UseRealTime()->Iterations (1);
BENCHMARK (varnConvolveOneFrame)->Unit (benchmark::kSecond)->UseRealTime()->Iterations (1);
BENCHMARK (ffmpegConvolve)->Unit (benchmark::kSecond)->UseRealTime()->Iterations (1);
