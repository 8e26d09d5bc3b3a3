// Click finding over ten minutes (VARN_BENCH_SECONDS to change) of 48 kHz 16-bit stereo
// music-like audio with ten planted one-sample clicks: ClickRepair::findObvious reading the
// file in place, against ffmpeg's adeclick filter on the same file (it detects and also
// repairs). Reports how many planted clicks each finds.

#include <benchmark/benchmark.h>

#include "document/EditList.h"
#include "document/FileWorkspace.h"
#include "effects/ClickRepair.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int channels = 2;

    // At least ten seconds, whatever the variable says, so that the ten clicks stay about a second
    // or more apart.
    double fileSeconds()
    {
        const char* value = std::getenv ("VARN_BENCH_SECONDS");
        return value != nullptr ? juce::jmax (10.0, std::atof (value)) : 600.0;
    }

    juce::File folder()
    {
        auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("varn-click-bench");
        dir.createDirectory();
        return dir;
    }

    struct Cleanup { ~Cleanup() { folder().deleteRecursively(); } } cleanup;

    // Ten minutes give 28,800,000 frames. Click 0 then falls at 1,440,000, a twentieth of the way
    // in, and each further one a tenth of the file plus 17 frames later.
    juce::int64 totalFrames() { return (juce::int64) (fileSeconds() * rate); }

    // Where the clicks go: spread evenly, away from the ends.
    juce::int64 clickPosition (int k) { return totalFrames() * (2 * k + 1) / 20 + 17 * k; }

    // A few tones with moving levels near -12 dBFS, a faint noise floor, and ten clicks.
    const juce::File& testFile()
    {
        // Written once, on the first call; both finders then get the same file.
        static const juce::File file = []
        {
            auto f = folder().getChildFile ("music.wav");
            juce::WavAudioFormat wav;
            auto stream = f.createOutputStream();
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.release(), rate, channels, 16, {}, 0));
            const double tones[] = { 196.0, 293.7, 440.0, 659.3 };
            const double twoPi = juce::MathConstants<double>::twoPi;
            juce::AudioBuffer<float> block (channels, 65536);
            juce::uint32 seed = 12345;

            for (juce::int64 p = 0; p < totalFrames(); p += 65536)
            {
                const int n = (int) std::min<juce::int64> (65536, totalFrames() - p);

                for (int i = 0; i < n; ++i)
                {
                    const double t = (double) (p + i) / rate;
                    for (int c = 0; c < channels; ++c)
                    {
                        double sum = 0.0;
                        for (int k = 0; k < 4; ++k)
                            sum += (0.75 + 0.25 * std::sin (twoPi * (0.3 + 0.2 * k) * t + k)) * std::sin (twoPi * tones[k] * t + 0.7 * c + k);
                        // A small generator of its own, relying on unsigned overflow to wrap. The
                        // fixed seed gives the same noise on every run, and stepping it for each
                        // channel makes left and right differ.
                        seed = seed * 1664525u + 1013904223u;
                        // Four tones of at most 1 each, times 0.0625, peak at 0.25, or -12 dBFS.
                        // The top 24 bits of the seed, divided by 8388608 and less 1, lie between
                        // -1 and 1, which puts the noise at 1e-4, or -80 dBFS.
                        block.setSample (c, i, (float) (0.0625 * sum) + 1.0e-4f * ((float) (seed >> 8) / 8388608.0f - 1.0f));
                    }
                }

                for (int k = 0; k < 10; ++k)
                {
                    // Turns the position in the file into one in this block; the check below lets
                    // each click land in exactly one block. Click 0 of a ten-minute file falls in
                    // the block from 1,376,256, at offset 63,744. Even clicks go left and odd ones
                    // right, growing from 0.1 to 0.28.
                    const auto at = clickPosition (k) - p;
                    if (at >= 0 && at < n)
                        block.setSample (k % 2, (int) at, block.getSample (k % 2, (int) at) + 0.1f + 0.02f * k);
                }

                writer->writeFromAudioSampleBuffer (block, 0, n);
            }
            return f;
        }();
        return file;
    }

    int ours()
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        // Opening the file happens within the time measured by findClicks, as it does for the
        // ffmpeg process.
        const auto list = varn::EditList::fromWorkspace (varn::FileWorkspace::open (testFile(), formats));
        const auto clicks = varn::ClickRepair::findObvious (list, { 0, list.getLength() }, {});

        int planted = 0;
        for (int k = 0; k < 10; ++k)
            for (const auto& click : clicks)
                if (click.range.contains (clickPosition (k)))
                    ++planted;

        std::printf ("varn: %d clicks found, %d of 10 planted\n", (int) clicks.size(), planted);
        return planted;
    }

    int ffmpeg()
    {
        juce::ChildProcess process;
        // The null output throws the repaired audio away, so no encoding or writing is timed.
        process.start (juce::StringArray { "ffmpeg", "-nostats", "-hide_banner", "-i", testFile().getFullPathName(),
                                           "-af", "adeclick", "-f", "null", "-" });
        // Collects the error stream too, where ffmpeg writes its log, and returns only when the
        // process has closed its output, so the timing covers the whole run.
        const auto output = process.readAllProcessOutput();
        const auto line = output.fromLastOccurrenceOf ("Detected clicks in", true, false).upToFirstOccurrenceOf ("\n", false, false);
        std::printf ("ffmpeg: %s\n", line.toRawUTF8());
        // Takes the number that follows "in"; getIntValue stops at the first character that is not
        // a digit. This is ffmpeg's own total, not matched against the planted positions as in
        // ours.
        return line.fromFirstOccurrenceOf ("in", false, false).trim().getIntValue();
    }

    template <int (*Find)()>
    void findClicks (benchmark::State& state)
    {
        // Makes the file before the clock starts; otherwise the first finder to run would be
        // charged for writing it.
        testFile();
        for (auto _ : state)
        {
            const auto start = std::chrono::steady_clock::now();
            const int found = Find();
            state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
            state.counters["found"] = found;
        }
        // This counter kind multiplies by the iterations and divides by the time taken, giving
        // seconds of audio per second: 600 s searched in 2 s shows as 300.
        state.counters["realtime"] = benchmark::Counter (fileSeconds(), benchmark::Counter::kIsIterationInvariantRate);
    }
}

BENCHMARK_TEMPLATE (findClicks, ours)->Name ("clicks/varn")->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK_TEMPLATE (findClicks, ffmpeg)->Name ("clicks/ffmpeg")->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
