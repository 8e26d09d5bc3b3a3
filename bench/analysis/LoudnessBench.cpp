// Integrated loudness of a long stereo file (default one hour, VARN_BENCH_SECONDS to change)
// by our meter, reading the file with the class library's WAV reader, and by ffmpeg's
// ebur128 filter on the same file. Prints both values; they must agree within 0.1 LU.

#include <benchmark/benchmark.h>

#include "processing/analysis/LoudnessMeter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cstdlib>

namespace
{
    // Writes a synthetic stereo WAV once, then times two ways of measuring its integrated
    // loudness: reading it block by block into the meter, and running ffmpeg as a child process
    // whose printed summary is parsed. Both go through the integrated template, which makes sure
    // the file exists before its clock starts and publishes the measured value as a counter. The
    // file lives in a temporary folder that a static object deletes when the program ends.
    constexpr double rate = 48000.0;
    constexpr int channels = 2;

    // Text that atof can't read counts as 0 and so becomes 1 second, as does a negative value;
    // only an unset variable gives the full hour.
    double fileSeconds()
    {
        const char* value = std::getenv ("VARN_BENCH_SECONDS");
        return value != nullptr ? juce::jmax (1.0, std::atof (value)) : 3600.0;
    }

    juce::File folder()
    {
        auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("varn-loudness-bench");
        dir.createDirectory();
        return dir;
    }

    struct Cleanup { ~Cleanup() { folder().deleteRecursively(); } } cleanup;

    // 16-bit stereo noise whose level moves slowly over 30 dB, so both gates matter.
    const juce::File& testFile()
    {
        // Built on the first call only; later calls return the same path, so both measurements
        // read identical audio.
        static const juce::File file = []
        {
            auto f = folder().getChildFile ("programme.wav");
            juce::WavAudioFormat wav;
            auto stream = f.createOutputStream();
            // The writer owns the released stream and completes the WAV header when it is
            // destroyed, which happens before the lambda's caller can hand out the path.
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.release(), rate, channels, 16, {}, 0));
            const auto total = (juce::int64) (fileSeconds() * rate);
            juce::AudioBuffer<float> block (channels, 65536);
            // A fixed seed gives the same noise in every run of the same length, so the loudness
            // values can be compared between runs.
            juce::uint32 seed = 12345;
            float pink[2] = {};

            for (juce::int64 p = 0; p < total; p += 65536)
            {
                const int n = (int) std::min<juce::int64> (65536, total - p);
                for (int i = 0; i < n; ++i)
                {
                    const double t = (double) (p + i) / rate;
                    // The level swings around -30 dB: sin = 1 gives -15 dB (gain about 0.178), sin
                    // = -1 gives -45 dB (about 0.0056). One full swing takes 2 pi / 0.05, about
                    // 126 s, so a shorter file sees only part of it.
                    const float gain = (float) std::pow (10.0, (-30.0 + 15.0 * std::sin (t * 0.05)) / 20.0);
                    for (int c = 0; c < channels; ++c)
                    {
                        seed = seed * 1664525u + 1013904223u;
                        // The shift leaves 24 bits, which a float holds exactly; dividing by 2^23
                        // and subtracting 1 maps them to -1 up to just below 1.
                        const float w = (float) (seed >> 8) / 8388608.0f - 1.0f;
                        // A one-pole low-pass for each channel, whose state carries over from
                        // block to block. Its sum with the white part can pass full scale, hence
                        // the limit before the gain.
                        pink[c] = 0.97f * pink[c] + 0.03f * w * 8.0f;
                        block.setSample (c, i, gain * juce::jlimit (-1.0f, 1.0f, 0.5f * w + pink[c]));
                    }
                }
                writer->writeFromAudioSampleBuffer (block, 0, n);
            }
            return f;
        }();
        return file;
    }

    double ours()
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (testFile().createInputStream().release(), true));
        varn::LoudnessMeter meter (channels, rate);
        juce::AudioBuffer<float> block (channels, 65536);

        for (juce::int64 p = 0; p < reader->lengthInSamples; p += 65536)
        {
            const int n = (int) std::min<juce::int64> (65536, reader->lengthInSamples - p);
            reader->read (&block, 0, n, p, true, true);
            // The last block is usually shorter; passing n keeps the old samples behind it out of
            // the measurement.
            meter.process (block, n);
        }

        return meter.getIntegrated();
    }

    double ffmpeg()
    {
        juce::ChildProcess process;
        process.start (juce::StringArray { "ffmpeg", "-nostats", "-hide_banner", "-i", testFile().getFullPathName(),
                                           "-af", "ebur128", "-f", "null", "-" });
        const auto output = process.readAllProcessOutput();
        // The filter also logs running values with their own "I:", so the search starts at the
        // last heading, that of the summary. "I: -23.0 LUFS" is then cut to "-23.0".
        const auto summary = output.fromLastOccurrenceOf ("Integrated loudness:", false, false);
        return summary.fromFirstOccurrenceOf ("I:", false, false).trim().upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
    }

    template <double (*Measure)()>
    void integrated (benchmark::State& state)
    {
        testFile();
        for (auto _ : state)
        {
            const auto start = std::chrono::steady_clock::now();
            const double lufs = Measure();
            state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
            state.counters["LUFS"] = lufs;
        }
        // The audio's duration is divided by the manual time: 3600 s measured in 4 s shows as 900.
        state.counters["realtime"] = benchmark::Counter (fileSeconds(), benchmark::Counter::kIsIterationInvariantRate);
    }
}

BENCHMARK_TEMPLATE (integrated, ours)->Name ("integrated/varn")->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK_TEMPLATE (integrated, ffmpeg)->Name ("integrated/ffmpeg")->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
