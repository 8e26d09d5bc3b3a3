// The neural dereverb on generated full-size weights (513 bins, 512 hidden units, two GRU
// layers: the shape of the built-in network) over 48 kHz stereo noise, as an insert would
// run it: process() in device-sized blocks.
//   DereverbLoad/512: the mean cost of a 512-frame block as a share of one core.
//   DereverbWorstCall/N: the process() calls at N frames in which a network frame ran (a
//   frame lands whole in one call, so small blocks see its full cost): median, 99th
//   percentile and longest, against N's budget.

#include <benchmark/benchmark.h>

#include "effects/NeuralDereverb.h"

#include "DereverbWeightsFile.h"

#include <algorithm>
#include <chrono>
#include <vector>
#include <random>

namespace
{
    using varn::NeuralDereverb;
    constexpr double rate = 48000.0;

    const std::shared_ptr<const NeuralDereverb::Weights>& fullSizeWeights()
    {
        static const auto weights = []
        {
            const auto block = varn::test::DereverbWeightsFile::random (513, 512, 2, 0.05, 11).bytes();
            return NeuralDereverb::readWeights (block.getData(), block.getSize());
        }();
        return weights;
    }

    juce::AudioBuffer<float> stereoNoise (int frames)
    {
        std::mt19937 engine (3);
        std::normal_distribution<float> normal (0.0f, 0.1f);
        juce::AudioBuffer<float> audio (2, frames);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                audio.setSample (c, i, normal (engine));
        return audio;
    }

    void DereverbLoad (benchmark::State& state)
    {
        const int block = (int) state.range (0);
        NeuralDereverb engine (fullSizeWeights());
        engine.prepare (rate, 2);
        auto audio = stereoNoise (48000);
        int start = 0;

        for (auto _ : state)
        {
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, block);
            engine.process (view, 0, block);
            start = (start + block) % (48000 - block);
            benchmark::ClobberMemory();
        }

        // Seconds of audio per block, so that the rate counter reads as the share of a core.
        state.counters["core"] = benchmark::Counter ((double) state.iterations() * block / rate,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    void DereverbWorstCall (benchmark::State& state)
    {
        const int block = (int) state.range (0), hop = 256;
        NeuralDereverb engine (fullSizeWeights());
        engine.prepare (rate, 2);
        auto audio = stereoNoise (10 * 48000);
        std::vector<double> frameCalls;   // the calls in which a network frame ran

        for (auto _ : state)
        {
            for (int start = 0; start + block <= audio.getNumSamples(); start += block)
            {
                juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, block);
                const auto begin = std::chrono::steady_clock::now();
                engine.process (view, 0, block);
                const double ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - begin).count();
                if ((start + block) / hop > start / hop)
                    frameCalls.push_back (ms);
            }
        }

        std::sort (frameCalls.begin(), frameCalls.end());
        const auto at = [&] (double fraction) { return frameCalls[(size_t) (fraction * (double) (frameCalls.size() - 1))]; };
        state.counters["budget_ms"] = 1000.0 * block / rate;
        state.counters["median_ms"] = at (0.5);
        state.counters["p99_ms"] = at (0.99);
        state.counters["worst_ms"] = frameCalls.back();
    }
}

BENCHMARK (DereverbLoad)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (DereverbWorstCall)->Arg (64)->Arg (128)->Arg (256)->Arg (512)->Iterations (1)->Unit (benchmark::kMillisecond);
