// Content analysis of a long stereo file (default one hour, VARN_BENCH_SECONDS to change, or the
// file VARN_BENCH_FILE names) read in place, against ffmpeg's ebur128 filter on the same file; the tempo finder (findBeat over
// the first minute plus refine over ten minutes) against `aubio tempo` on a ten-minute file;
// and song structure of 4 and 20 minutes with the peak memory it adds.

#include <benchmark/benchmark.h>

#include "analysis/SongStructure.h"
#include "processing/analysis/ContentAnalysis.h"
#include "processing/analysis/TempoEstimator.h"
#include "document/EditList.h"
#include "document/FileWorkspace.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <optional>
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
        process.waitForProcessToFinish (-1);   // reaped, so its processor time counts below
        return 0.0;
    }

    /** Processor time (user and system) of this process and of its finished children. */
    double processorSeconds()
    {
        double total = 0.0;
        for (const auto who : { RUSAGE_SELF, RUSAGE_CHILDREN })
        {
            rusage usage {};
            getrusage (who, &usage);
            for (const auto& t : { usage.ru_utime, usage.ru_stime })
                total += (double) t.tv_sec + (double) t.tv_usec * 1.0e-6;
        }
        return total;
    }

    /** Wall time as the iteration time, and the processor time of ours or the tool's as
        "cpu_s": on a shared machine the wall time carries what other work took from us. */
    template <typename Work>
    void timed (benchmark::State& state, Work work)
    {
        double cpu = 0.0;
        for (auto _ : state)
        {
            const auto cpuStart = processorSeconds();
            const auto start = std::chrono::steady_clock::now();
            work();
            state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
            cpu += processorSeconds() - cpuStart;
        }
        state.counters["cpu_s"] = benchmark::Counter (cpu, benchmark::Counter::kAvgIterations);
    }

    /** The content benchmarks' file: VARN_BENCH_FILE when set (a file made beforehand, kept),
        else the programme above. */
    juce::File contentFile()
    {
        if (const char* given = std::getenv ("VARN_BENCH_FILE"))
            return juce::File (given);
        return makeFile ("hour.wav", fileSeconds());
    }

    /** A hash of every value of the analysis, bit for bit: a faster analysis must give the same. */
    juce::String fingerprint (const varn::ContentAnalysis& a)
    {
        juce::uint64 hash = 14695981039346656037ull;
        const auto add = [&hash] (const auto& value)
        {
            const auto* bytes = reinterpret_cast<const unsigned char*> (&value);
            for (size_t i = 0; i < sizeof (value); ++i)
                hash = (hash ^ bytes[i]) * 1099511628211ull;
        };
        for (const auto& f : a.frames)
        {
            add (f.level); add (f.pitch); add (f.bands); add (f.flatness);
        }
        for (const auto& segment : a.segments)
        {
            add (segment.range); add (segment.kind);
        }
        for (const auto& range : a.speechRanges)
            add (range);
        for (const auto value : { a.peakDb, a.rmsDb, a.crestDb, a.integratedLufs, a.maxShortTermLufs, a.noiseFloorDb,
                                  a.speechLevelDb, a.dcOffset, a.speechFraction, a.musicFraction, a.noiseFraction,
                                  a.silenceFraction, a.pitchMedian, a.pitchLow, a.pitchHigh, a.humFrequency, a.humLevelDb })
            add (value);
        add (a.clipCount); add (a.dominantKind); add (a.voice); add (a.bandBalance); add (a.windowSeconds);
        return juce::String::toHexString ((juce::int64) hash);
    }

    void contentOurs (benchmark::State& state)
    {
        const auto file = contentFile();
        const auto list = inPlace (file);
        std::optional<varn::ContentAnalysis> result;
        timed (state, [&] { result = varn::ContentAnalysis::analyse (list, { 0, list.getLength() }, {}, {}); });
        if (result)
        {
            state.SetLabel ("fingerprint " + fingerprint (*result).toStdString());
            state.counters["lufs"] = result->integratedLufs;
        }
    }

    void contentFfmpeg (benchmark::State& state)
    {
        const auto file = contentFile();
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

    /** A "Vm…" line of /proc/self/status in MB; 0 where there is none. */
    double statusMegabytes (const char* key)
    {
        juce::StringArray lines;
        lines.addLines (juce::File ("/proc/self/status").loadFileAsString());
        for (auto& line : lines)
            if (line.startsWith (juce::String (key) + ":"))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() / 1024.0;
        return 0.0;
    }

    void structure (benchmark::State& state)
    {
        const auto minutes = (double) state.range (0);
        const auto list = inPlace (makeFile (juce::String (minutes) + "min.wav", minutes * 60.0));
        varn::SongStructure::Settings settings;
        settings.tempo = 120.0;
        // The process's peak starts again from what it holds now (Linux), so the peak below is
        // this analysis's own, whatever ran before it in the process.
        if (const auto fd = ::open ("/proc/self/clear_refs", O_WRONLY); fd >= 0)
        {
            [[maybe_unused]] const auto written = ::write (fd, "5", 1);
            ::close (fd);
        }
        const auto before = statusMegabytes ("VmRSS");
        timed (state, [&] { state.counters["sections"] = (double) varn::SongStructure::analyse (list, { 0, list.getLength() }, settings, {}).size(); });
        const auto peak = statusMegabytes ("VmHWM");
        state.counters["peakMB"] = peak;
        state.counters["addedMB"] = peak - before;
    }
}

BENCHMARK (contentOurs)->Name ("content/varn")->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (contentFfmpeg)->Name ("content/ffmpeg-ebur128")->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (tempoOurs)->Name ("tempo/varn")->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (tempoAubio)->Name ("tempo/aubio")->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (structure)->Name ("structure/minutes")->Arg (4)->Arg (20)->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
