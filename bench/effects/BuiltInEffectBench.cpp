// Ten minutes (VARN_BENCH_SECONDS to change, VARN_BENCH_INPUT for a file of one's own) of 48 kHz
// stereo float WAV through Brimtone-6 with six bell bands, file to file (a FileWorkspace read in 512-frame blocks, processBlock, a scratch
// writer), against sox's six `equalizer` stages on the same file; then the difference of the two
// outputs; Kelvane-1 (-20 dB, 4:1, 10/100 ms) against sox's `compand` with the same curve and
// times; and Kelvane-3's real-time factor over the same file.

#include <benchmark/benchmark.h>

#include "document/FileWorkspace.h"
#include "document/ScratchSpace.h"
#include "document/WorkspaceWriter.h"
#include "effects/builtins/BuiltInPlugin.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int channels = 2, blockSize = 512;

    struct Bell { double frequency, q, gain; };
    // Both makeBrimtone and soxEqualizer read this table, so a change here reaches both sides of
    // the comparison. makeBrimtone counts to a fixed six, so the number of rows must stay in step
    // with it.
    const Bell bells[] = { { 80.0, 1.2, 4.0 }, { 250.0, 2.0, -3.0 }, { 800.0, 0.8, 2.5 },
                           { 2500.0, 3.0, -5.0 }, { 6000.0, 1.5, 3.0 }, { 12000.0, 0.7, -2.0 } };

    // Text that is not a number reads as 0 and is raised to one second, which keeps the generated
    // file from being empty.
    double fileSeconds()
    {
        const char* value = std::getenv ("VARN_BENCH_SECONDS");
        return value != nullptr ? juce::jmax (1.0, std::atof (value)) : 600.0;
    }

    juce::File folder()
    {
        auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("varn-builtin-effect-bench");
        dir.createDirectory();
        return dir;
    }

    // Built before main, so it is destroyed after the function-local statics, among them the
    // scratch space that lives inside this folder. A file named by VARN_BENCH_INPUT is not copied
    // here.
    struct Cleanup { ~Cleanup() { folder().deleteRecursively(); } } cleanup;

    juce::AudioFormatManager& formats()
    {
        // Shared by all callers and filled on the first call only; the count check keeps the
        // formats from being registered twice.
        static juce::AudioFormatManager manager;
        if (manager.getNumKnownFormats() == 0)
            manager.registerBasicFormats();
        return manager;
    }

    const juce::File& input()
    {
        // The lambda runs once, on the first call, so every benchmark in the process reads the
        // same file.
        static const juce::File file = [] {
            // VARN_BENCH_INPUT names a WAV to use as it is, so that a whole run of the program
            // can be timed beside sox on the same file.
            if (const char* given = std::getenv ("VARN_BENCH_INPUT"); given != nullptr && *given != 0)
                return juce::File (given);
            auto f = folder().getChildFile ("in.wav");
            juce::WavAudioFormat wav;
            // The format writer takes over the released stream. It is destroyed as the lambda
            // returns, which completes the WAV header before anyone opens the file. 32 bits makes
            // JUCE write float samples.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (f.createOutputStream().release(), rate, channels, 32, {}, 0));
            // Noise and two tones a channel, well below full scale so that no stage clips.
            juce::Random random (1);
            // A fixed seed gives the same noise on each run, so that results can be compared
            // between runs.
            juce::AudioBuffer<float> block (channels, 65536);
            const auto frames = (juce::int64) (fileSeconds() * rate);
            for (juce::int64 done = 0; done < frames;)
            {
                const int n = (int) std::min<juce::int64> (65536, frames - done);
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < n; ++i)
                    {
                        // Time is counted from the start of the file and not of the block, so the
                        // tones run on without a jump at block edges.
                        const double t = (double) (done + i) / rate;
                        // The peaks add up to at most 0.025 + 0.1 + 0.05 = 0.175. Even if the
                        // three boosts (4, 2.5 and 3 dB) met at one frequency, 9.5 dB would raise
                        // that to only about 0.52.
                        block.setSample (c, i, (float) (0.05 * (random.nextDouble() - 0.5)
                                                        + 0.1 * std::sin (juce::MathConstants<double>::twoPi * (c == 0 ? 220.0 : 330.0) * t)
                                                        + 0.05 * std::sin (juce::MathConstants<double>::twoPi * (c == 0 ? 3100.0 : 7000.0) * t)));
                    }
                writer->writeFromAudioSampleBuffer (block, 0, n);
                done += n;
            }
            return f;
        }();
        return file;
    }

    std::unique_ptr<varn::BuiltInPlugin> makeBrimtone()
    {
        auto effect = varn::BuiltInPlugin::create ("Brimtone-6");
        for (int n = 1; n <= 6; ++n)
        {
            // Parameter names count from 1 and the table from 0: n = 3 sets b3Freq from bells[2],
            // 800 Hz.
            const auto& bell = bells[n - 1];
            const auto band = "b" + juce::String (n);
            effect->set (band + "Shape", 1.0f);
            effect->set (band + "Freq", (float) bell.frequency);
            effect->set (band + "Q", (float) bell.q);
            effect->set (band + "Gain", (float) bell.gain);
        }
        return effect;
    }

    // Through an effect from the file to a scratch workspace; the seconds it took.
    double renderThrough (varn::BuiltInPlugin& effect, std::shared_ptr<const varn::Workspace>& output, juce::String& error)
    {
        // The clock starts before the file is opened, because the time taken for sox also includes
        // its opening, reading and writing.
        const auto started = std::chrono::steady_clock::now();
        auto workspace = varn::FileWorkspace::open (input(), formats());
        // Static, so that one scratch space serves all the renders and outlives the workspaces
        // handed back through output.
        static varn::ScratchSpace scratch (folder().getChildFile ("scratch"));
        auto writer = scratch.createWriter (channels, rate);
        if (workspace == nullptr || writer == nullptr)
        {
            // Failure is told through error alone; the 0.0 is no measurement, so callers must look
            // at error before they use the seconds.
            error = "cannot open the input or the scratch file";
            return 0.0;
        }

        effect.setPlayConfigDetails (channels, channels, rate, blockSize);
        // Must come before the first processBlock, and promises blocks of at most 512 frames,
        // which the loop keeps to.
        effect.prepareToPlay (rate, blockSize);
        juce::AudioBuffer<float> block (channels, blockSize);
        juce::MidiBuffer midi;
        const auto length = workspace->getLength();
        for (juce::int64 position = 0; position < length; position += blockSize)
        {
            const int n = (int) std::min<juce::int64> (blockSize, length - position);
            // Shrinks the block for a short last read without reallocating. One second is 48000
            // frames: 93 full blocks and one of 384, and the effect must not see stale frames
            // after those 384.
            block.setSize (channels, n, false, false, true);
            workspace->read (block, 0, position, n);
            // Works in place: the same block is read, processed and written. Blocks must go
            // through in file order, since filters and envelopes carry their state from one to the
            // next.
            effect.processBlock (block, midi);
            if (! writer->write (block, 0, n))
            {
                error = "scratch write failed";
                return 0.0;
            }
        }
        // Finishing the writer is part of the timed work. The output is set only here, so it stays
        // null after an error.
        output = writer->finish();
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    }

    juce::StringArray soxEqualizer()
    {
        juce::StringArray effects;
        // The q suffix tells sox that the width is a Q factor. The first bell becomes an equalizer
        // at 80 Hz with width 1.2q and a gain of 4 dB.
        for (const auto& bell : bells)
            effects.addArray ({ "equalizer", juce::String (bell.frequency), juce::String (bell.q) + "q", juce::String (bell.gain) });
        return effects;
    }

    // Attack and decay are in seconds, and 6 is the soft knee in dB. The points keep levels up to
    // -20 dB as they are and take 0 dB to -15: 20 dB more in gives 5 dB more out, which is 4:1.
    // Keep this in step with makeKelvane1.
    const juce::StringArray soxCompand { "compand", "0.01,0.1", "6:-90,-90,-20,-20,0,-15" };

    double runSox (const juce::File& out, const juce::StringArray& effects, juce::String& error)
    {
        // Removes the output of an earlier run, so that a failed sox cannot leave an old file to
        // be compared.
        out.deleteFile();
        juce::StringArray command { "sox", input().getFullPathName(), "-e", "floating-point", out.getFullPathName() };
        command.addArray (effects);

        // Started only after the command is built, because the call to input() above may still
        // have to write the whole test file.
        const auto started = std::chrono::steady_clock::now();
        juce::ChildProcess sox;
        if (! sox.start (command, juce::ChildProcess::wantStdErr))
        {
            error = "cannot start sox";
            return 0.0;
        }
        // Reads until sox closes its error stream, so this is also the wait for it to end; the
        // clock is stopped after it and the exit code read last.
        const auto messages = sox.readAllProcessOutput();
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        if (sox.getExitCode() != 0)
            error = "sox failed: " + messages;
        return seconds;
    }

    // The energy of the difference against the energy of sox's output, in dB.
    double differenceDb (const varn::Workspace& ours, const juce::File& soxOutput)
    {
        // An output that is missing or of another length gives 0 dB, which reads as a difference
        // as large as the signal itself and so cannot pass for a match.
        auto theirs = varn::FileWorkspace::open (soxOutput, formats());
        if (theirs == nullptr || theirs->getLength() != ours.getLength())
            return 0.0;

        double difference = 0.0, signal = 0.0;
        juce::AudioBuffer<float> a (channels, 65536), b (channels, 65536);
        for (juce::int64 position = 0; position < ours.getLength(); position += 65536)
        {
            const int n = (int) std::min<juce::int64> (65536, ours.getLength() - position);
            ours.read (a, 0, position, n);
            theirs->read (b, 0, position, n);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                {
                    // Widened to double before subtracting, so that the tiny differences are not
                    // rounded to float first.
                    const double d = (double) a.getSample (c, i) - b.getSample (c, i);
                    difference += d * d;
                    signal += (double) b.getSample (c, i) * b.getSample (c, i);
                }
        }
        // The floors keep silence from dividing by zero and identical outputs from taking the
        // logarithm of zero. A difference holding 1e-10 of the signal's energy gives -100 dB.
        return 10.0 * std::log10 (std::max (difference, 1.0e-300) / std::max (signal, 1.0e-300));
    }

    // Carries the time of the sox run over to the Brimtone run. Zero means that sox has not run,
    // and time_vs_sox is then 0.
    double soxSeconds = 0.0;

    void brimtoneAgainstSox (benchmark::State& state, bool ours)
    {
        const auto soxOutput = folder().getChildFile ("sox.wav");
        for (auto _ : state)
        {
            juce::String error;
            double seconds = 0.0;
            std::shared_ptr<const varn::Workspace> output;
            if (ours)
            {
                // Built outside renderThrough, so creating the effect and setting its bands is not
                // timed.
                auto effect = makeBrimtone();
                seconds = renderThrough (*effect, output, error);
            }
            else
            {
                seconds = runSox (soxOutput, soxEqualizer(), error);
            }
            if (error.isNotEmpty())
            {
                // The loop has to be left after SkipWithError, and before the seconds are used, as
                // they mean nothing here.
                state.SkipWithError (error.toRawUTF8());
                return;
            }
            state.SetIterationTime (seconds);

            if (ours)
            {
                state.counters["time_vs_sox"] = soxSeconds > 0.0 ? seconds / soxSeconds : 0.0;
                // Reads the sox.wav left behind by the sox run. The iteration time is already set,
                // so the comparison costs the result nothing.
                state.counters["difference_dB"] = differenceDb (*output, soxOutput);
            }
            else
            {
                soxSeconds = seconds;
            }
            state.counters["x_realtime"] = fileSeconds() / seconds;
        }
    }

    std::unique_ptr<varn::BuiltInPlugin> makeKelvane1()
    {
        auto effect = varn::BuiltInPlugin::create ("Kelvane-1");
        effect->set ("b1Threshold", -20.0f);
        effect->set ("b1Ratio", 4.0f);
        effect->set ("b1Attack", 10.0f);
        effect->set ("b1Release", 100.0f);
        return effect;
    }

    // Does for the compressor pair what soxSeconds does for the equalizers; kept apart so that
    // neither pair is measured against the other's sox time.
    double compandSeconds = 0.0;

    void kelvane1AgainstSox (benchmark::State& state, bool ours)
    {
        const auto soxOutput = folder().getChildFile ("compand.wav");
        for (auto _ : state)
        {
            juce::String error;
            double seconds = 0.0;
            std::shared_ptr<const varn::Workspace> output;
            if (ours)
            {
                auto effect = makeKelvane1();
                seconds = renderThrough (*effect, output, error);
            }
            else
            {
                seconds = runSox (soxOutput, soxCompand, error);
            }
            if (error.isNotEmpty())
            {
                state.SkipWithError (error.toRawUTF8());
                return;
            }
            state.SetIterationTime (seconds);
            if (ours)
                state.counters["time_vs_sox"] = compandSeconds > 0.0 ? seconds / compandSeconds : 0.0;
            else
                compandSeconds = seconds;
            state.counters["x_realtime"] = fileSeconds() / seconds;
        }
    }

    void kelvane3 (benchmark::State& state)
    {
        // There is no sox run to compare with, so only the speed is reported. A new effect is made
        // for each iteration, so no state carries over.
        for (auto _ : state)
        {
            juce::String error;
            std::shared_ptr<const varn::Workspace> output;
            auto effect = varn::BuiltInPlugin::create ("Kelvane-3");
            effect->set ("b1Threshold", -30.0f);
            effect->set ("b2Threshold", -30.0f);
            effect->set ("b3Threshold", -30.0f);
            const double seconds = renderThrough (*effect, output, error);
            if (error.isNotEmpty())
            {
                state.SkipWithError (error.toRawUTF8());
                return;
            }
            state.SetIterationTime (seconds);
            state.counters["x_realtime"] = fileSeconds() / seconds;
        }
    }
}

// sox first, so that Brimtone can state its time against it.
BENCHMARK_CAPTURE (brimtoneAgainstSox, sox, false)->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK_CAPTURE (brimtoneAgainstSox, brimtone, true)->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
// Registered ahead of its partner for the same reason: benchmarks run in the order of
// registration, and compandSeconds must be set first.
BENCHMARK_CAPTURE (kelvane1AgainstSox, sox, false)->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK_CAPTURE (kelvane1AgainstSox, kelvane1, true)->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (kelvane3)->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
