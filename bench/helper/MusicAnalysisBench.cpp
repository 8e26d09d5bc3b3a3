// Analyses five minutes of 16-bit stereo music (the file the application hands the program)
// for rhythm, structure and key, at 44.1 kHz and at 48 kHz (which adds the rate conversion).
// The peer is Debian's `aubio beat` on the 44.1 kHz file (beats only), as processor time of the
// child; the figure to meet is 10 s on one core.

#include <benchmark/benchmark.h>

#include "helper/MusicUnderstandingSession.h"

#include <cmath>

#include <sys/resource.h>

namespace
{
    constexpr double seconds = 300.0;

    juce::File folder()
    {
        auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("varn-music-analysis-bench");
        dir.createDirectory();
        return dir;
    }

    struct Cleanup { ~Cleanup() { folder().deleteRecursively(); } } cleanup;

    /** Thirty-second sections in turn: triads with a click at 120 BPM, then noise with a
        low thump at 100 BPM, each time in another key. */
    juce::File musicFile (double rate)
    {
        const auto file = folder().getChildFile ("music-" + juce::String ((int) rate) + ".wav");
        if (file.existsAsFile())
            return file;

        const auto length = (int) (seconds * rate);
        juce::AudioBuffer<float> audio (2, length);
        juce::Random random (7);
        const int cadence[4][3] = { { 0, 4, 7 }, { 5, 9, 12 }, { 7, 11, 14 }, { 0, 4, 7 } };

        for (int i = 0; i < length; ++i)
        {
            const double t = i / rate;
            const int section = (int) (t / 30.0);
            float s = 0.0f;

            if (section % 2 == 0)
            {
                const int* chord = cadence[(int) (t / 0.5) % 4];
                for (int n = 0; n < 3; ++n)
                {
                    const double f = 261.63 * std::pow (2.0, (chord[n] + section) / 12.0);
                    s += 0.1f * (float) (std::sin (juce::MathConstants<double>::twoPi * f * t)
                                         + 0.5 * std::sin (juce::MathConstants<double>::twoPi * 2.0 * f * t));
                }
                if (std::fmod (t, 0.5) < 0.01)
                    s += 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * t);
            }
            else
            {
                s = 0.2f * (random.nextFloat() * 2.0f - 1.0f);
                const double beat = std::fmod (t, 0.6);
                if (beat < 0.08)
                    s += 0.5f * (float) (std::exp (-beat * 40.0) * std::sin (juce::MathConstants<double>::twoPi * 60.0 * beat));
            }

            audio.setSample (0, i, s);
            audio.setSample (1, i, 0.8f * s);
        }

        juce::WavAudioFormat wav;
        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 16, {}, 0));
        if (writer != nullptr)
        {
            stream.release();
            writer->writeFromAudioSampleBuffer (audio, 0, length);
        }
        return file;
    }

    void analyseFiveMinutes (benchmark::State& state)
    {
        const auto file = musicFile ((double) state.range (0));

        for (auto _ : state)
        {
            juce::String error;
            auto session = varn::MusicUnderstandingSession::create (file, error);
            auto result = session != nullptr ? session->analyze ({ varn::AnalysisType::rhythm,
                                                                   varn::AnalysisType::structure,
                                                                   varn::AnalysisType::key }, error)
                                             : std::nullopt;
            if (! result.has_value())
            {
                state.SkipWithError (error.toRawUTF8());
                break;
            }
            benchmark::DoNotOptimize (result);
        }
        state.counters["x real time"] = benchmark::Counter (seconds * (double) state.iterations(),
                                                            benchmark::Counter::kIsRate);
    }

    // One analysis alone on the 44.1 kHz file (0 rhythm, 1 structure, 2 key): where the time goes.
    void analyseOneKind (benchmark::State& state)
    {
        const auto file = musicFile (44100.0);
        const varn::AnalysisType kinds[] = { varn::AnalysisType::rhythm, varn::AnalysisType::structure, varn::AnalysisType::key };
        for (auto _ : state)
        {
            juce::String error;
            auto session = varn::MusicUnderstandingSession::create (file, error);
            auto result = session != nullptr ? session->analyze ({ kinds[state.range (0)] }, error) : std::nullopt;
            if (! result.has_value())
            {
                state.SkipWithError (error.toRawUTF8());
                break;
            }
            benchmark::DoNotOptimize (result);
        }
    }

    double childCpuSeconds()
    {
        rusage usage {};
        getrusage (RUSAGE_CHILDREN, &usage);
        return (double) usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1.0e-6
             + (double) usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1.0e-6;
    }

    void aubioBeat (benchmark::State& state)
    {
        const auto file = musicFile (44100.0);
        for (auto _ : state)
        {
            const auto before = childCpuSeconds();
            juce::ChildProcess aubio;
            if (! aubio.start (juce::StringArray { "aubio", "beat", file.getFullPathName() }, juce::ChildProcess::wantStdOut))
            {
                state.SkipWithError ("cannot start aubio");
                break;
            }
            benchmark::DoNotOptimize (aubio.readAllProcessOutput());
            aubio.waitForProcessToFinish (-1);
            state.SetIterationTime (childCpuSeconds() - before);
        }
    }
}

BENCHMARK (aubioBeat)->UseManualTime()->Unit (benchmark::kSecond)->Iterations (3);
BENCHMARK (analyseOneKind)->DenseRange (0, 2)->Unit (benchmark::kSecond)->Iterations (2);
BENCHMARK (analyseFiveMinutes)->Arg (44100)->Arg (48000)->Unit (benchmark::kSecond)->Iterations (3);
