// Batch::run of "normalize to -1 dB" over files of 60 s, 48 kHz stereo 24-bit, into a folder,
// against sox doing the same per file (`sox in.wav -b 24 out.wav gain -n -1`). The files are
// made once by sox in a temporary folder; VARN_BATCH_BENCH_FILES sets how many (100).

#include "audio/AudioFileIO.h"
#include "document/Clip.h"
#include "document/ScratchSpace.h"
#include "effects/builtins/BuiltInPlugin.h"
#include "processing/ProcessRegistry.h"
#include "script/Batch.h"

#include <benchmark/benchmark.h>

namespace
{
    // Input files and sox helpers shared by both benchmarks. The folder is not emptied, so inputs
    // and results stay for the next run.
    struct Files
    {
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("varn-batch-bench");
        std::vector<juce::File> inputs;

        Files()
        {
            // Text that is not a number converts to 0 and is raised to 1, so there is always a
            // first input for the peak checks to read.
            const auto count = juce::jmax (1, juce::SystemStats::getEnvironmentVariable ("VARN_BATCH_BENCH_FILES", "100").getIntValue());
            folder.getChildFile ("in").createDirectory();
            for (int i = 0; i < count; ++i)
            {
                const auto file = folder.getChildFile ("in").getChildFile ("take " + juce::String (i + 1) + ".wav");
                // Only missing files are made. Each is a sine of its own pitch, 200 Hz for take 1
                // and 1,190 Hz for take 100, peaking at -8 dB, so normalizing to -1 dB has to add
                // 7 dB.
                if (! file.existsAsFile())
                    run ({ "sox", "-n", "-r", "48000", "-b", "24", "-c", "2", file.getFullPathName(), "synth", "60",
                           "sine", juce::String (200 + 10 * i), "vol", "-8dB" });
                inputs.push_back (file);
            }
        }

        // Returns the command's output and error text together, because sox prints its statistics
        // on the error stream. Empty text means that the command did not start; the exit code is
        // not looked at.
        static juce::String run (const juce::StringArray& command)
        {
            juce::ChildProcess child;
            if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
                return {};
            // Reading comes before waiting: a child that fills its pipe would otherwise block
            // while this side waits for it to end.
            auto text = child.readAllProcessOutput();
            child.waitForProcessToFinish (120000);
            return text;
        }

        // Takes the number after sox's label, about 0.891 for a peak of -1 dB. If the label is
        // missing, the text is empty and the result is 0, which batchRun treats as no measurement.
        static double peakOf (const juce::File& file)
        {
            return run ({ "sox", file.getFullPathName(), "-n", "stat" })
                .fromFirstOccurrenceOf ("Maximum amplitude:", false, false).trim().getDoubleValue();
        }
    };

    Files& files()
    {
        // Built at the first call, by whichever benchmark runs first and before its timed loop.
        static Files f;
        return f;
    }

    void batchRun (benchmark::State& state)
    {
        auto& f = files();
        varn::BuiltInPlugin::installInPluginHosting();
        auto registry = varn::ProcessRegistry::createWithBuiltIns();
        varn::ScratchSpace scratch (f.folder.getChildFile ("scratch"));
        varn::Clip clipboard;
        varn::AudioFileIO io;
        varn::ScriptRunner::Environment environment { &registry, &scratch, &clipboard, &io };
        juce::String error;
        // Parsed once, outside the loop, so the timing covers the batch runs and not the reading
        // of the script line.
        const auto step = varn::Script::parseLine ("normalize to -1 dB", registry, error);
        varn::BatchSettings settings;
        settings.folder = f.folder.getChildFile ("varn");
        settings.bitDepth = 24;
        const auto formats = io.getFormats();
        const auto started = juce::Time::getMillisecondCounterHiRes();
        for (auto _ : state)
            for (const auto& input : f.inputs)
            {
                const auto output = varn::Batch::getOutputFile ({ input, {} }, settings, formats->saveFormats);
                const auto result = varn::Batch::run (input, output, { *step }, settings, environment, {}, formats->saveFormats);
                if (! result.done)
                    state.SkipWithError (result.reason.toRawUTF8());
            }
        // Divides by the files of one pass, which is right because the benchmark is fixed at one
        // iteration: 6,000 ms over 100 files gives 60.
        state.counters["ms/file"] = (juce::Time::getMillisecondCounterHiRes() - started) / (double) f.inputs.size();
        const auto ours = Files::peakOf (settings.folder.getChildFile (f.inputs.front().getFileName()));
        // This file is left by soxRun. Without it the peak reads 0 and the comparison below is
        // passed over.
        const auto theirs = Files::peakOf (f.folder.getChildFile ("sox").getChildFile (f.inputs.front().getFileName()));
        state.counters["peak"] = ours;
        // A difference of 0.001 near 0.891 is about 0.01 dB, so both sides must have reached
        // practically the same level.
        if (theirs > 0.0 && std::abs (ours - theirs) > 0.001)
            state.SkipWithError ("the peaks differ from sox's");
    }

    void soxRun (benchmark::State& state)
    {
        auto& f = files();
        const auto out = f.folder.getChildFile ("sox");
        out.createDirectory();
        const auto started = juce::Time::getMillisecondCounterHiRes();
        // One sox process per file, one after another, so starting the process is part of the time
        // per file.
        for (auto _ : state)
            for (const auto& input : f.inputs)
                Files::run ({ "sox", input.getFullPathName(), "-b", "24", out.getChildFile (input.getFileName()).getFullPathName(),
                              "gain", "-n", "-1" });
        state.counters["ms/file"] = (juce::Time::getMillisecondCounterHiRes() - started) / (double) f.inputs.size();
        state.counters["peak"] = Files::peakOf (out.getChildFile (f.inputs.front().getFileName()));
    }
}

// Benchmarks run in the order they are registered, and batchRun compares its peak with a file
// soxRun writes, so soxRun stays first.
BENCHMARK (soxRun)->Unit (benchmark::kSecond)->UseRealTime()->Iterations (1);
BENCHMARK (batchRun)->Unit (benchmark::kSecond)->UseRealTime()->Iterations (1);
