// Opening and saving long files against the command-line tools, and building an overview
// against a plain min/max loop over the mapped file. One hour of 48 kHz 24-bit stereo by
// default; VARN_BENCH_SECONDS makes it shorter.

#include "audio/AudioFileIO.h"
#include "document/FileWorkspace.h"

#include <benchmark/benchmark.h>

namespace
{
    // Generates a long noise WAV and a FLAC copy of it with sox, then times opening, saving and
    // overview building against command-line tools and a hand-written loop on the same files. The
    // files, the scratch space and the file reader are function-local statics, made on first use
    // and shared by the benchmarks. That first use falls outside the timed parts, so whichever
    // benchmark runs first doesn't pay for the generation. Everything written lies in one
    // temporary folder, which is removed when the program ends.
    constexpr double rate = 48000.0;
    constexpr int channels = 2;

    juce::int64 benchFrames()
    {
        const auto seconds = juce::SystemStats::getEnvironmentVariable ("VARN_BENCH_SECONDS", "3600").getIntValue();
        // The cast applies to rate alone, so the product is a 64-bit integer: 48000 * 3600 =
        // 172800000. Text that isn't a number reads as 0 and is raised to 1 second.
        return (juce::int64) rate * juce::jmax (1, seconds);
    }

    struct Files
    {
        Files()
        {
            folder.createDirectory();
            // The -n means no input file; synth makes the noise for the given number of seconds.
            // The quotes keep a path with spaces in one piece.
            const auto cmd = "sox -n -r 48000 -b 24 -c 2 \"" + wav.getFullPathName() + "\" synth "
                           + juce::String ((double) benchFrames() / rate) + " pinknoise gain -6";
            std::system (cmd.toRawUTF8());
            std::system (("sox \"" + wav.getFullPathName() + "\" \"" + flac.getFullPathName() + "\"").toRawUTF8());
            std::system ("sync");   // no write-back of the fresh files during the measurements
        }

        ~Files() { folder.deleteRecursively(); }

        // Must stay the first member, because the ones below are initialised from it in order of
        // declaration. The time in the name keeps separate runs apart.
        const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getChildFile ("varn-audio-bench-" + juce::String (juce::Time::currentTimeMillis()));
        const juce::File wav = folder.getChildFile ("hour.wav");
        const juce::File flac = folder.getChildFile ("hour.flac");
        varn::ScratchSpace scratch { folder.getChildFile ("scratch") };
    };

    Files& files()
    {
        static Files instance;
        return instance;
    }

    varn::AudioFileIO& io()
    {
        static varn::AudioFileIO instance;
        return instance;
    }

    void run (benchmark::State& state, const juce::String& command)
    {
        // The time includes starting the shell and the tool, as a user of the command line would
        // see it.
        for (auto _ : state)
            if (std::system (command.toRawUTF8()) != 0)
                state.SkipWithError ("the command failed");
    }

    void openDocument (benchmark::State& state, const juce::File& file)
    {
        for (auto _ : state)
        {
            juce::String error;
            // The document goes out of scope at the end of each pass, so closing it is timed too,
            // and the next pass opens the file afresh.
            auto document = io().open (file, files().scratch, {}, error);

            if (document == nullptr)
                state.SkipWithError (error.toRawUTF8());
        }
    }

    void openWavInPlace (benchmark::State& state)       { openDocument (state, files().wav); }
    void openFlacIntoScratch (benchmark::State& state)  { openDocument (state, files().flac); }

    void flacDecode (benchmark::State& state)
    {
        // The -c sends the decoded audio to standard output, which is thrown away, so no disk
        // writing is measured.
        run (state, "flac -s -d -c \"" + files().flac.getFullPathName() + "\" > /dev/null");
    }

    void soxDecodeFlac (benchmark::State& state)
    {
        // The output type must be given, since /dev/null has no extension for sox to take it from.
        run (state, "sox \"" + files().flac.getFullPathName() + "\" -t f32 /dev/null");
    }

    void saveAs (benchmark::State& state, const juce::String& format, const juce::String& extension)
    {
        juce::String error;
        // Opened once before the loop, so only the saving is timed.
        auto document = io().open (files().wav, files().scratch, {}, error);
        // Starts from the settings of the opened file and changes just format and depth; the other
        // fields stay as they were read.
        auto settings = document->fileSettings;
        settings.format = format;
        settings.bitDepth = 24;
        const auto target = files().folder.getChildFile ("saved" + extension);

        for (auto _ : state)
            if (! io().save (*document->getState(), settings, target, {}, error))
                state.SkipWithError (error.toRawUTF8());

        // An hour of 24-bit stereo is about 1 GB as WAV, so the result is removed here instead of
        // at the end of the program.
        target.deleteFile();
    }

    // The format names are those that JUCE's own WAV and FLAC classes report; the extension only
    // names the target file.
    void saveWav24 (benchmark::State& state)  { saveAs (state, "WAV file", ".wav"); }
    void saveFlac (benchmark::State& state)   { saveAs (state, "FLAC file", ".flac"); }

    void soxWav24 (benchmark::State& state)
    {
        run (state, "sox \"" + files().wav.getFullPathName() + "\" -b 24 \"" + files().folder.getChildFile ("sox.wav").getFullPathName() + "\"");
    }

    void soxFlac (benchmark::State& state)
    {
        run (state, "sox \"" + files().wav.getFullPathName() + "\" \"" + files().folder.getChildFile ("sox.flac").getFullPathName() + "\"");
    }

    void overviewBuild (benchmark::State& state)
    {
        for (auto _ : state)
        {
            // Opening stays outside the measurement. Each pass takes a fresh workspace, so the
            // peaks are built on a new object instead of one that went through an earlier pass.
            state.PauseTiming();
            auto workspace = varn::FileWorkspace::open (files().wav, io());
            state.ResumeTiming();
            workspace->buildPeaks ({});
            benchmark::DoNotOptimize (workspace->getPeaks().getRange (0, 0, 10));
        }

        // Counts the whole file for each pass, as the plain loop does, so the two byte rates
        // compare directly.
        state.SetBytesProcessed (state.iterations() * files().wav.getSize());
    }

    // The plain loop: decode 24-bit frames from the mapped file and keep min and max per 256.
    void plainMinMaxLoop (benchmark::State& state)
    {
        juce::MemoryMappedFile map (files().wav, juce::MemoryMappedFile::readOnly);
        const auto* bytes = static_cast<const juce::uint8*> (map.getData());
        const size_t dataStart = 44, frameBytes = 6;
        const auto frames = (juce::int64) ((map.getSize() - dataStart) / frameBytes);
        // Four floats a block: minimum and maximum of the left channel, then of the right. The + 1
        // makes room for a partial last block: 1000 frames give 3 + 1 = 4 blocks, the last
        // covering frames 768 to 999.
        std::vector<float> peaks ((size_t) (frames / 256 + 1) * 4);

        for (auto _ : state)
        {
            for (juce::int64 block = 0; block * 256 < frames; ++block)
            {
                // The start values lie far outside the sample range of -1 to 1, so the first frame
                // replaces them.
                float lo[2] = { 1e9f, 1e9f }, hi[2] = { -1e9f, -1e9f };
                const auto end = juce::jmin (frames, (block + 1) * 256);

                for (auto f = block * 256; f < end; ++f)
                {
                    const auto* p = bytes + dataStart + (size_t) f * frameBytes;

                    for (int c = 0; c < 2; ++c, p += 3)
                    {
                        // The three little-endian bytes go into the upper 24 bits, which puts the
                        // sample's sign bit at the top of the 32-bit integer. Bytes 00 00 40
                        // become 0x40000000 and give 0.5; 00 00 80 become the lowest integer and
                        // give -1.
                        const auto v = (float) (juce::int32) (((juce::uint32) p[0] << 8) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 24))
                                       * (1.0f / 2147483648.0f);
                        lo[c] = juce::jmin (lo[c], v);
                        hi[c] = juce::jmax (hi[c], v);
                    }
                }

                for (int c = 0; c < 2; ++c)
                {
                    // Block 3, right channel: the minimum goes to 3 * 4 + 2 = 14 and the maximum
                    // to 15.
                    peaks[(size_t) block * 4 + (size_t) c * 2] = lo[c];
                    peaks[(size_t) block * 4 + (size_t) c * 2 + 1] = hi[c];
                }
            }

            benchmark::DoNotOptimize (peaks.data());
        }

        state.SetBytesProcessed (state.iterations() * files().wav.getSize());
    }
}

// Wall-clock time is needed throughout, because the tools work in child processes whose CPU time
// isn't counted for this one.
BENCHMARK (openWavInPlace)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);
BENCHMARK (openFlacIntoScratch)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
BENCHMARK (flacDecode)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
BENCHMARK (soxDecodeFlac)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
BENCHMARK (saveWav24)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
BENCHMARK (soxWav24)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
BENCHMARK (saveFlac)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
BENCHMARK (soxFlac)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
BENCHMARK (overviewBuild)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
BENCHMARK (plainMinMaxLoop)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
