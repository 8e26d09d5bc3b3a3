// Content analysis of a long stereo file (default one hour, VARN_BENCH_SECONDS to change) read
// in place, against ffmpeg's ebur128 filter on the same file; the tempo finder (findBeat over
// the first minute plus refine over ten minutes) against `aubio tempo` on a ten-minute file;
// and song structure of 4 and 20 minutes with the peak memory it adds.

#include <benchmark/benchmark.h>

#include "analysis/SongStructure.h"
#include "analysis/core/ContentAnalysis.h"
#include "analysis/core/TempoEstimator.h"
#include "document/EditList.h"
#include "document/FileWorkspace.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>

namespace
{
    constexpr double rate = 48000.0;

    double fileSeconds()
    {
        const char* value = std::getenv ("VARN_BENCH_SECONDS");
        return value != nullptr ? juce::jmax (1.0, std::atof (value)) : 3600.0;
    }

    juce::File folder()
    {
        auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("varn-analysis-bench");
        dir.createDirectory();
        return dir;
    }

    struct Cleanup { ~Cleanup() { folder().deleteRecursively(); } } cleanup;

    /** 16-bit stereo music-like programme: a beat every half second over a held chord whose
        level moves slowly, so every stage of the analysis has work. */
    juce::File makeFile (const juce::String& name, double seconds)
    {
        auto f = folder().getChildFile (name);
        if (f.existsAsFile())
            return f;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (f.createOutputStream().release(), rate, 2, 16, {}, 0));
        const auto total = (juce::int64) (seconds * rate);
        juce::AudioBuffer<float> block (2, 65536);
        juce::uint32 seed = 12345;
        for (juce::int64 p = 0; p < total; p += 65536)
        {
            const int n = (int) std::min<juce::int64> (65536, total - p);
            for (int i = 0; i < n; ++i)
            {
                const auto t = (double) (p + i) / rate;
                const auto age = std::fmod (t, 0.5);
                seed = seed * 1664525u + 1013904223u;
                const auto noise = (float) (seed >> 8) / 8388608.0f - 1.0f;
                const auto chord = (float) (std::sin (t * 1643.8) + std::sin (t * 2071.0) + std::sin (t * 2463.0)) / 3.0f;
                const auto gain = (float) std::pow (10.0, (-12.0 + 6.0 * std::sin (t * 0.05)) / 20.0);
                const auto sample = gain * (0.4f * chord + 0.6f * noise * (float) std::exp (-age * 40.0));
                block.setSample (0, i, sample);
                block.setSample (1, i, sample * 0.9f);
            }
            writer->writeFromAudioSampleBuffer (block, 0, n);
        }
        return f;
    }

    varn::EditList inPlace (const juce::File& file)
    {
        static juce::AudioFormatManager formats;
        if (formats.getNumKnownFormats() == 0)
            formats.registerBasicFormats();
        return varn::EditList::fromWorkspace (varn::FileWorkspace::open (file, formats));
    }

    double runTool (const juce::StringArray& command)
    {
        juce::ChildProcess process;
        process.start (command);
        process.readAllProcessOutput();
        return 0.0;
    }

    template <typename Work>
    void timed (benchmark::State& state, Work work)
    {
        for (auto _ : state)
        {
            const auto start = std::chrono::steady_clock::now();
            work();
            state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        }
    }

    void contentOurs (benchmark::State& state)
    {
        const auto file = makeFile ("hour.wav", fileSeconds());
        const auto list = inPlace (file);
        timed (state, [&] { benchmark::DoNotOptimize (varn::ContentAnalysis::analyse (list, { 0, list.getLength() }, {}, {})); });
    }

    void contentFfmpeg (benchmark::State& state)
    {
        const auto file = makeFile ("hour.wav", fileSeconds());
        timed (state, [&] { runTool ({ "ffmpeg", "-nostats", "-hide_banner", "-i", file.getFullPathName(), "-af", "ebur128", "-f", "null", "-" }); });
    }

    void tempoOurs (benchmark::State& state)
    {
        const auto list = inPlace (makeFile ("ten.wav", 600.0));
        timed (state, [&]
        {
            auto beat = varn::TempoEstimator::findBeat (list, { 0, (juce::int64) (60 * rate) });
            if (beat)
                benchmark::DoNotOptimize (varn::TempoEstimator::refine (list, { 0, list.getLength() }, *beat));
            state.counters["bpm"] = beat ? beat->tempo : 0.0;
        });
    }

    void tempoAubio (benchmark::State& state)
    {
        const auto file = makeFile ("ten.wav", 600.0);
        timed (state, [&] { runTool ({ "aubio", "tempo", "-B", "2048", "-H", "256", "-i", file.getFullPathName() }); });
    }

    void structure (benchmark::State& state)
    {
        const auto minutes = (double) state.range (0);
        const auto list = inPlace (makeFile (juce::String (minutes) + "min.wav", minutes * 60.0));
        varn::SongStructure::Settings settings;
        settings.tempo = 120.0;
        rusage before {};
        getrusage (RUSAGE_SELF, &before);
        timed (state, [&] { state.counters["sections"] = (double) varn::SongStructure::analyse (list, { 0, list.getLength() }, settings, {}).size(); });
        rusage after {};
        getrusage (RUSAGE_SELF, &after);
        state.counters["peakMB"] = (double) after.ru_maxrss / 1024.0;
    }
}

BENCHMARK (contentOurs)->Name ("content/varn")->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (contentFfmpeg)->Name ("content/ffmpeg-ebur128")->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (tempoOurs)->Name ("tempo/varn")->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (tempoAubio)->Name ("tempo/aubio")->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (structure)->Name ("structure/minutes")->Arg (4)->Arg (20)->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
