// The SHA-256 of a large file (default 1 GiB, VARN_BENCH_MIB to change), as the AI tools'
// downloads are checked, by AISetup::sha256Of and by sha256sum on the same file in the same
// run. The digests must agree; ours should take no longer than sha256sum.

#include <benchmark/benchmark.h>

#include "analysis/AISetup.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace
{
    juce::int64 fileMiB()
    {
        // Text that isn't a number parses as 0 and is raised to 1 MiB.
        const char* value = std::getenv ("VARN_BENCH_MIB");
        return value != nullptr ? std::max<juce::int64> (1, std::atoll (value)) : 1024;
    }

    juce::File folder()
    {
        auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("varn-digest-bench");
        dir.createDirectory();
        return dir;
    }

    // Destroyed at normal exit, taking the test file with it.
    struct Cleanup { ~Cleanup() { folder().deleteRecursively(); } } cleanup;

    const juce::File& testFile()
    {
        // Built once, on the first call, so both benchmarks hash the same bytes; each calls this
        // before its timed loop, which keeps the writing out of the times.
        static const juce::File file = []
        {
            auto f = folder().getChildFile ("model.bin");
            juce::FileOutputStream out (f);
            // FileOutputStream appends to an existing file, so one left by an interrupted run is
            // emptied first.
            out.setPosition (0);
            out.truncate();
            // 2^18 values of 4 bytes are 1,048,576 bytes, the 1 MiB written per pass.
            juce::HeapBlock<juce::uint32> block (1 << 18);
            // The fixed seed gives the same contents, and so the same digest, for a given size on
            // every run.
            juce::Random random (7);
            for (juce::int64 mib = 0; mib < fileMiB(); ++mib)
            {
                for (int i = 0; i < (1 << 18); ++i)
                    block[i] = (juce::uint32) random.nextInt();
                out.write (block.get(), (size_t) 1 << 20);
            }
            return f;
        }();
        return file;
    }

    // Keeps both results beyond their benchmarks, so that the second can be compared with the
    // first.
    juce::String& digest (bool ours)
    {
        static juce::String values[2];
        return values[ours ? 0 : 1];
    }

    void ours (benchmark::State& state)
    {
        const auto& file = testFile();
        for (auto _ : state)
        {
            const auto start = std::chrono::steady_clock::now();
            digest (true) = varn::AISetup::sha256Of (file);
            state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        }
        state.SetLabel (digest (true).toStdString());
    }

    void sha256sum (benchmark::State& state)
    {
        const auto& file = testFile();
        for (auto _ : state)
        {
            const auto start = std::chrono::steady_clock::now();
            juce::ChildProcess child;
            if (! child.start (juce::StringArray { "sha256sum", file.getFullPathName() }))
            {
                state.SkipWithError ("sha256sum did not start");
                return;
            }
            // Blocks until the tool closes its output, so the time covers its whole run, process
            // start included. The digest is the text before the first space; the file name follows
            // it.
            digest (false) = child.readAllProcessOutput().upToFirstOccurrenceOf (" ", false, false);
            state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        }
        state.SetLabel (digest (false) == digest (true) ? "same digest" : "DIGESTS DIFFER");
    }
}

// Registered first, because sha256sum compares its result with the digest this one stores.
BENCHMARK (ours)->Name ("sha256/varn")->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (sha256sum)->Name ("sha256/sha256sum")->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
