// Exports a long stereo document as MP3 at 320 kbps through our road (a temporary 32-bit float
// WAV, then FFmpeg) against running Debian's ffmpeg directly on the document's WAV file, in one
// run: `ffmpeg -i in.wav -c:a libmp3lame -b:a 320k out.mp3`. VARN_BENCH_SECONDS sets the length
// (default one hour). The figure that matters is our overhead over the direct encode.

#include <benchmark/benchmark.h>

#include "audio/AudioFileIO.h"
#include "platform/ToolProcess.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace
{
    using namespace varn;

    // Writes a long float WAV, opens it as a document and exports it as MP3 twice per pass: once
    // with ffmpeg run directly on the WAV, once through AudioFileIO with the same ffmpeg binary.
    // Only our export is reported as the benchmark's time; the direct run, the share of the first
    // stage and the overhead in percent are counters. A failure at any step skips the benchmark
    // with a message. The temporary folder is deleted when the program ends, after such an early
    // return too.
    constexpr double rate = 48000.0;

    // An unreadable or negative value ends up as 1 second, since atof gives 0 for text that isn't
    // a number.
    double fileSeconds()
    {
        const char* value = std::getenv ("VARN_BENCH_SECONDS");
        return value != nullptr ? juce::jmax (1.0, std::atof (value)) : 3600.0;
    }

    juce::File folder()
    {
        auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("varn-export-bench");
        dir.createDirectory();
        return dir;
    }

    struct Cleanup { ~Cleanup() { folder().deleteRecursively(); } } cleanup;

    /** Two tones a channel and a little noise, written in blocks as a 32-bit float WAV. */
    bool writeInput (const juce::File& file, juce::int64 frames)
    {
        // JUCE opens an existing file for appending, so a leftover input would otherwise stay in
        // front of the new data.
        file.deleteFile();
        auto stream = file.createOutputStream();
        juce::WavAudioFormat wav;
        // The stream is lent with get() at first: the writer takes it over only if it is created.
        // On failure the unique_ptr still deletes the stream; on success the release() below
        // prevents a second deletion.
        std::unique_ptr<juce::AudioFormatWriter> writer (stream != nullptr ? wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0)
                                                                           : nullptr);
        if (writer == nullptr)
            return false;

        stream.release();
        juce::Random random (7);
        juce::AudioBuffer<float> block (2, 65536);

        for (juce::int64 start = 0; start < frames; start += block.getNumSamples())
        {
            const auto n = (int) juce::jmin ((juce::int64) block.getNumSamples(), frames - start);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                {
                    // Time comes from the absolute frame, so the tones run on across block borders
                    // without a jump in phase.
                    const auto t = (double) (start + i) / rate;
                    // The left channel carries 220 Hz, the right 330 Hz, and both carry 3520 Hz.
                    // The peak is at most 0.3 + 0.2 + 0.005 = 0.505, so nothing clips.
                    block.setSample (c, i, (float) (0.3 * std::sin (2 * juce::MathConstants<double>::pi * (220.0 + 110 * c) * t)
                                                    + 0.2 * std::sin (2 * juce::MathConstants<double>::pi * 3520.0 * t)
                                                    + 0.01 * (random.nextFloat() - 0.5f)));
                }

            if (! writer->writeFromAudioSampleBuffer (block, 0, n))
                return false;
        }

        return true;
    }

    // Failure is reported as -1, a duration the steady clock can't give, so one number carries
    // both time and success.
    double secondsOf (const std::function<bool()>& work)
    {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = work();
        const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
        return ok ? taken.count() : -1.0;
    }

    void exportMp3 (benchmark::State& state)
    {
        const juce::File ffmpeg ("/usr/bin/ffmpeg");
        const auto input = folder().getChildFile ("in.wav");

        // The check for ffmpeg comes first, so without it the long input, about 1.4 GB for an
        // hour, isn't written at all.
        if (! ffmpeg.existsAsFile() || ! writeInput (input, (juce::int64) (fileSeconds() * rate)))
        {
            state.SkipWithError ("no ffmpeg, or the input could not be written");
            return;
        }

        AudioFileIO io;
        io.setFFmpeg (ffmpeg);
        ScratchSpace scratch (folder().getChildFile ("scratch"));
        juce::String error;
        const auto document = io.open (input, scratch, {}, error);

        if (document == nullptr)
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }

        FileSettings settings;
        settings.format = "MP3";
        settings.quality = 4;   // 320 kbps

        for (auto _ : state)
        {
            const auto peer = secondsOf ([&]
            {
                // With the log level at error a successful run prints nothing, so any text counts
                // as failure, as does an empty result. The -y lets a peer.mp3 left from before be
                // overwritten, and -nostdin keeps ffmpeg from reading the terminal. The limit is
                // one day in milliseconds, 86400000, which fits an int.
                const auto output = ToolProcess::runToEnd ({ ffmpeg.getFullPathName(), "-hide_banner", "-nostdin", "-loglevel", "error",
                                                             "-y", "-i", input.getFullPathName(), "-c:a", "libmp3lame", "-b:a", "320k",
                                                             folder().getChildFile ("peer.mp3").getFullPathName() },
                                                           24 * 3600 * 1000);
                return output.has_value() && output->trim().isEmpty();
            });

            double wavSeconds = 0.0;
            const auto ours = secondsOf ([&]
            {
                const auto begin = std::chrono::steady_clock::now();
                return io.save (*document->getState(), settings, folder().getChildFile ("ours.mp3"), [&] (double p)
                {
                    // The first progress report above 0.4 fixes this time, and the test for zero
                    // keeps later reports from replacing it. It stays 0 if no report goes past
                    // 0.4.
                    if (p > 0.4 && wavSeconds == 0.0)
                        wavSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - begin).count();
                    // Returned on every report, so the export is never asked to stop from here.
                    return true;
                }, error);
            });

            if (peer <= 0.0 || ours <= 0.0)
            {
                state.SkipWithError ("an export failed");
                return;
            }

            state.SetIterationTime (ours);
            state.counters["ffmpeg_s"] = peer;
            state.counters["ours_s"] = ours;
            state.counters["wav_s"] = wavSeconds;
            // With 40 s for the direct run and 44 s for ours this gives 10; a negative value means
            // that ours was quicker.
            state.counters["overhead_pct"] = 100.0 * (ours - peer) / peer;
        }
    }
}

// Manual time is needed because each pass also runs the direct encode, which must not count
// towards ours.
BENCHMARK (exportMp3)->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
