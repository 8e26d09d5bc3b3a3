// Renders GAIN (-3 dB), NORM and REVS over a WAV file of 48 kHz stereo float and runs the same
// work through sox on the same file in the same run. VARN_BENCH_MINUTES sets the file's length
// (60 by default).

#include "document/EditList.h"
#include "document/FileWorkspace.h"
#include "document/ScratchSpace.h"
#include "processing/ProcessRegistry.h"
#include "processing/RenderProcess.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
    // Pairs of benchmarks put one of our processes beside the matching sox effect, both reading
    // one shared noise file that is written on first use. Our side opens the file as a workspace
    // and renders its whole length into a scratch space; the sox side starts a child process that
    // reads the file and writes another. The sox times therefore include starting the program and
    // its file handling. Errors on either side are reported through the benchmark state.
    constexpr double rate = 48000.0;

    juce::File benchFolder()
    {
        // The static initialiser runs once, so what an earlier run left is cleared on the first
        // call only. Clearing on each call would delete the input file between benchmarks.
        static const auto folder = []
        {
            auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("varn-process-bench");
            f.deleteRecursively();
            f.createDirectory();
            return f;
        }();
        return folder;
    }

    // Noise at about -6 dBFS, written once per run in 64k-frame blocks.
    const juce::File& inputFile()
    {
        static const auto file = []
        {
            // Zero, negative or non-numeric values end up as one minute.
            const auto minutes = juce::jmax (1, juce::SystemStats::getEnvironmentVariable ("VARN_BENCH_MINUTES", "60").getIntValue());
            const auto total = (juce::int64) (minutes * 60 * rate);
            const auto f = benchFolder().getChildFile ("in.wav");

            juce::WavAudioFormat wav;
            // The writer is local to this lambda, so it is destroyed, which completes the WAV
            // header and closes the file, before any caller gets the path. At 32 bits JUCE writes
            // float samples.
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (f), rate, 2, 32, {}, 0));
            juce::AudioBuffer<float> block (2, 65536);
            juce::Random random (42);

            for (juce::int64 p = 0; p < total; p += block.getNumSamples())
            {
                // The last block is usually short: 60 minutes is 172,800,000 frames, or 2636 full
                // blocks and one of 47,104.
                const auto count = (int) std::min<juce::int64> (block.getNumSamples(), total - p);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < count; ++i)
                        block.setSample (c, i, (random.nextFloat() - 0.5f));
                writer->writeFromAudioSampleBuffer (block, 0, count);
            }

            return f;
        }();
        return file;
    }

    void renderOurs (benchmark::State& state, const char* id, double gain)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        const auto workspace = varn::FileWorkspace::open (inputFile(), formats);
        if (workspace == nullptr)
        {
            state.SkipWithError ("the input file cannot be opened");
            return;
        }

        const auto source = varn::EditList::fromWorkspace (workspace);
        const auto registry = varn::ProcessRegistry::createWithBuiltIns();
        juce::NamedValueSet params;
        params.set ("gain", gain);

        for (auto _ : state)
        {
            // The scratch space and the process are created anew in each iteration, so their setup
            // and teardown count towards the time.
            varn::ScratchSpace scratch (benchFolder().getChildFile ("scratch"));
            auto process = registry.create (id);
            juce::String error;
            auto result = varn::renderProcess (*process, params, source, { 0, source.getLength() }, scratch, {}, error);

            if (! result)
                state.SkipWithError (error.toRawUTF8());
        }

        // A frame is two channels of 4-byte floats, hence 8 bytes; an hour of input counts as
        // 1,382,400,000 bytes.
        state.SetBytesProcessed ((int64_t) state.iterations() * workspace->getLength() * 8);
    }

    void runSox (benchmark::State& state, juce::StringArray effect)
    {
        const auto out = benchFolder().getChildFile ("sox-out.wav");

        for (auto _ : state)
        {
            juce::StringArray args { "sox", inputFile().getFullPathName(), out.getFullPathName() };
            args.addArray (effect);

            juce::ChildProcess sox;
            // The checks run in order, so the exit code is read only after sox has started and
            // finished within an hour. With no stream flags its output is not captured, and no
            // pipe needs draining during the wait.
            if (! sox.start (args, 0) || ! sox.waitForProcessToFinish (3600 * 1000) || sox.getExitCode() != 0)
                state.SkipWithError ("sox failed");

            out.deleteFile();
        }
    }

    void varnGain (benchmark::State& s)    { renderOurs (s, "GAIN", -3.0); }
    void soxGain (benchmark::State& s)     { runSox (s, { "gain", "-3" }); }
    void varnNormalize (benchmark::State& s) { renderOurs (s, "NORM", 0.0); }
    // In sox, gain with -n normalises the level, which makes it the counterpart of NORM.
    void soxNormalize (benchmark::State& s)  { runSox (s, { "gain", "-n" }); }
    void varnReverse (benchmark::State& s) { renderOurs (s, "REVS", 0.0); }
    void soxReverse (benchmark::State& s)  { runSox (s, { "reverse" }); }
}

BENCHMARK (varnGain)->Unit (benchmark::kSecond)->UseRealTime()->Iterations (1);
BENCHMARK (soxGain)->Unit (benchmark::kSecond)->UseRealTime()->Iterations (1);
BENCHMARK (varnNormalize)->Unit (benchmark::kSecond)->UseRealTime()->Iterations (1);
BENCHMARK (soxNormalize)->Unit (benchmark::kSecond)->UseRealTime()->Iterations (1);
BENCHMARK (varnReverse)->Unit (benchmark::kSecond)->UseRealTime()->Iterations (1);
BENCHMARK (soxReverse)->Unit (benchmark::kSecond)->UseRealTime()->Iterations (1);
