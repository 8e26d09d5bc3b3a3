// The crackle finder and the problem finder's click search on steady noise, which holds no
// crackle: ten minutes (VARN_BENCH_SECONDS to change) of 44.1 kHz 16-bit stereo Gaussian white,
// pink and brown noise (-20, -18 and -18 dBFS RMS), read in place from the WAV file.
// Reports the processor seconds per audio hour of ClickRepair::findCrackle at the problem
// finder's 25 dB and of the whole ClickRepair::findObvious, and how many marks each leaves
// (none is right). A fourth file, pink noise at -40 dBFS with 40 planted crackle bursts, tells
// how many of those are found. The noise is made here: sox's generator wraps round at full
// scale now and then, and leaves real clicks. VARN_BENCH_SHOW=1 prints where each mark is.

#include <benchmark/benchmark.h>

#include "document/EditList.h"
#include "document/FileWorkspace.h"
#include "effects/ClickRepair.h"
#include "SignalTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <map>

namespace
{
    constexpr double rate = 44100.0;

    double fileSeconds()
    {
        const char* value = std::getenv ("VARN_BENCH_SECONDS");
        return value != nullptr ? juce::jmax (10.0, std::atof (value)) : 600.0;
    }

    juce::File folder()
    {
        auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("varn-crackle-bench");
        dir.createDirectory();
        return dir;
    }

    struct Cleanup { ~Cleanup() { folder().deleteRecursively(); } } cleanup;

    double threadSeconds()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
    }

    const int burstCount = 40;
    int bursts = 0;     // planted: those that would cross a minute's end are left out

    // Where the planted bursts start: spread evenly, away from the ends.
    juce::int64 burstPosition (int k, juce::int64 length) { return length * (2 * k + 1) / (2 * burstCount) + 37 * k; }

    juce::File noiseFile (varn::test::NoiseColour colour, double levelDb, bool crackle)
    {
        static std::map<juce::String, juce::File> made;
        const auto name = juce::String ((int) colour) + "-" + juce::String (-levelDb) + (crackle ? "-crackle" : "") + ".wav";
        if (auto found = made.find (name); found != made.end())
            return found->second;

        // Written a minute at a time (an hour of stereo floats would be 1.3 GB) from one stream
        // a channel, at the gain that gives the first minute its level.
        const auto file = folder().getChildFile (name);
        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), rate, 2, 16, {}, 0));
        const auto length = (juce::int64) (fileSeconds() * rate);
        const int minute = (int) (60 * rate);
        std::vector<varn::test::NoiseStream> streams { { colour, 1 }, { colour, 2 } };
        double gain = 0.0;
        juce::AudioBuffer<float> audio (2, minute);
        for (juce::int64 at = 0; at < length; at += minute)
        {
            const int n = (int) std::min<juce::int64> (minute, length - at);
            std::vector<double> values ((size_t) n);
            for (int c = 0; c < 2; ++c)
            {
                double sum = 0.0;
                for (auto& v : values)
                {
                    v = streams[(size_t) c].next();
                    sum += v * v;
                }
                if (c == 0 && at == 0)
                    gain = std::pow (10.0, levelDb / 20.0) / std::sqrt (sum / n);
                for (int i = 0; i < n; ++i)
                    audio.setSample (c, i, (float) (gain * values[(size_t) i]));
            }
            if (crackle)
            {
                // Bursts of 5 to 20 samples of alternating spikes 0.05 to 0.2 in size, in one
                // channel or both.
                for (int k = 0; k < burstCount; ++k)
                {
                    const auto p = burstPosition (k, length) - at;
                    if (p < 0 || p + 20 >= n)
                        continue;
                    const int samples = 5 + (k * 7) % 16;
                    ++bursts;
                    for (int c = 0; c < 2; ++c)
                        if (k % 3 == 2 || c == k % 2)
                            for (int i = 0; i < samples; ++i)
                                audio.setSample (c, (int) p + i, audio.getSample (c, (int) p + i)
                                                                   + (i % 2 == 0 ? 1.0f : -1.0f) * (0.05f + 0.15f * (float) ((k * 13) % 10) / 9.0f));
                }
            }
            writer->writeFromAudioSampleBuffer (audio, 0, n);
        }
        made[name] = file;
        return file;
    }

    varn::EditList open (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        return varn::EditList::fromWorkspace (varn::FileWorkspace::open (file, formats));
    }

    void run (benchmark::State& state, varn::test::NoiseColour colour, double levelDb, bool crackle, bool obvious)
    {
        const auto list = open (noiseFile (colour, levelDb, crackle));
        const juce::Range<juce::int64> all { 0, list.getLength() };
        for (auto _ : state)
        {
            const auto started = threadSeconds();
            const auto found = obvious ? varn::ClickRepair::findObvious (list, all, {})
                                       : varn::ClickRepair::findCrackle (list, all, 25.0f, {});
            const auto seconds = threadSeconds() - started;
            state.SetIterationTime (seconds);
            state.counters["cpu s per hour"] = seconds * 3600.0 / fileSeconds();
            state.counters["marks"] = (double) found.size();
            if (std::getenv ("VARN_BENCH_SHOW") != nullptr)
                for (const auto& click : found)
                {
                    juce::AudioBuffer<float> around (2, 64);
                    list.read (around, 0, click.range.getStart() - 32, 64);
                    std::printf ("mark at %lld, largest nearby %.3f\n", (long long) click.range.getStart(),
                                 std::max (around.getMagnitude (0, 0, 64), around.getMagnitude (1, 0, 64)));
                }
            if (std::getenv ("TMPDBG") != nullptr)
                for (const auto& click : found)
                {
                    juce::AudioBuffer<float> b (2, 24);
                    list.read (b, 0, click.range.getStart() - 8, 24);
                    juce::String line;
                    for (int c = 0; c < 2; ++c) { line << (click.channels[(size_t) c] ? "*" : " ") << c << ":"; for (int i = 0; i < 24; ++i) line << " " << juce::String (b.getSample (c, i), 3); line << "\n"; }
                    std::printf ("at %lld-%lld\n%s", (long long) click.range.getStart(), (long long) click.range.getEnd(), line.toRawUTF8());
                }
            if (crackle)
            {
                const auto minute = (juce::int64) (60 * rate);
                int planted = 0;
                for (int k = 0; k < burstCount; ++k)
                {
                    const auto at = burstPosition (k, list.getLength());
                    if (at % minute + 20 >= minute)
                        continue;
                    planted += std::any_of (found.begin(), found.end(), [&] (const auto& click)
                                            { return click.range.intersects ({ at, at + 5 }); }) ? 1 : 0;
                }
                state.counters["planted found"] = planted;
                state.counters["planted"] = bursts;
            }
        }
    }
}

using varn::test::NoiseColour;
#define VARN_CRACKLE_BENCH(name, colour, level, planted) \
    BENCHMARK_CAPTURE (run, name/crackle, colour, level, planted, false)->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond); \
    BENCHMARK_CAPTURE (run, name/obvious, colour, level, planted, true)->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);

VARN_CRACKLE_BENCH (white, NoiseColour::white, -20.0, false)
VARN_CRACKLE_BENCH (pink, NoiseColour::pink, -18.0, false)
VARN_CRACKLE_BENCH (brown, NoiseColour::brown, -18.0, false)
VARN_CRACKLE_BENCH (pinkWithCrackle, NoiseColour::pink, -40.0, true)
