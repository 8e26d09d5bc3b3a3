// The three-band parametric EQ over a long stereo programme (default one hour,
// VARN_BENCH_SECONDS to change): the DSP alone, and the whole render from an edit list
// into a scratch file. Reports the real-time factor of each.

#include <benchmark/benchmark.h>

#include "document/EditList.h"
#include "document/ScratchSpace.h"
#include "document/Workspace.h"
#include "processing/EffectProcesses.h"
#include "processing/RenderProcess.h"

#include <cstdlib>

namespace
{
    // Two benchmarks start from the same seeded minute of stereo noise and the same band settings,
    // and differ in what they time. One runs the filter sections directly over samples in memory;
    // the other appends that minute repeatedly to an edit list and sends the list through the
    // renderer. Both round the requested length up to whole minutes and use the rounded length for
    // their counters, so the two figures can be compared.
    constexpr double rate = 48000.0;

    double seconds()
    {
        const char* value = std::getenv ("VARN_BENCH_SECONDS");
        // Text that is not a number parses as 0 and is raised to 1 second, which the benchmarks
        // then round up to one minute.
        return value != nullptr ? juce::jmax (1.0, std::atof (value)) : 3600.0;
    }

    juce::NamedValueSet threeBands()
    {
        juce::NamedValueSet p;
        p.set ("lowShelfGain", 3.0);
        p.set ("mid1Gain", -4.0);
        p.set ("highShelfGain", 2.0);
        return p;
    }

    juce::AudioBuffer<float> minuteOfNoise()
    {
        juce::AudioBuffer<float> b (2, (int) rate * 60);
        // The fixed seed gives the same samples on each run, between -0.25 and 0.25.
        juce::Random random (1);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);
        return b;
    }

    void eqDsp (benchmark::State& state)
    {
        auto minute = minuteOfNoise();
        auto sections = varn::makeParametricEQ (threeBands(), rate);
        // Each channel filters with its own copies of the sections, so nothing a section keeps
        // between calls passes from left to right.
        std::vector<std::vector<varn::Biquad>> perChannel (2, sections);
        const int minutes = (int) std::ceil (seconds() / 60.0);

        for (auto _ : state)
            for (int m = 0; m < minutes; ++m)
                for (int c = 0; c < 2; ++c)
                    for (auto& s : perChannel[(size_t) c])
                        s.process (minute.getWritePointer (c), minute.getNumSamples());

        // The library multiplies this by the iteration count and divides by wall time: 3600 s of
        // audio processed in 2 s reads as 1800.
        state.counters["realtime"] = benchmark::Counter (minutes * 60.0, benchmark::Counter::kIsIterationInvariantRate);
    }

    void eqRender (benchmark::State& state)
    {
        auto workspace = std::make_shared<varn::MemoryWorkspace> (minuteOfNoise(), rate);
        varn::EditList programme (2, rate);
        const int minutes = (int) std::ceil (seconds() / 60.0);
        for (int m = 0; m < minutes; ++m)
            programme.append (varn::EditList::fromWorkspace (workspace));

        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("varn-effect-bench");
        varn::ScratchSpace scratch (folder);

        for (auto _ : state)
        {
            varn::ParametricEQ eq;
            juce::String error;
            auto result = varn::renderProcess (eq, threeBands(), programme, { 0, programme.getLength() }, scratch, {}, error);
            benchmark::DoNotOptimize (result);
        }

        folder.deleteRecursively();
        state.counters["realtime"] = benchmark::Counter (minutes * 60.0, benchmark::Counter::kIsIterationInvariantRate);
    }
}

BENCHMARK (eqDsp)->Unit (benchmark::kSecond)->UseRealTime()->Iterations (1);
BENCHMARK (eqRender)->Unit (benchmark::kSecond)->UseRealTime()->Iterations (1);
