// The insert chain's realtime path against the same plug-in instances called directly, over
// 10 minutes of 48 kHz audio (VARN_BENCH_SECONDS shortens it), at 64- and 512-frame blocks:
//   Zam: stereo through zam-plugins' ZamCompX2 (LV2) in slot 0, slots 1 to 7 empty, against
//        that instance's processBlock;
//   Surround: 5.1 through a stereo-only TestGain (three instances: L R, Ls Rs, C fed twice, LFE
//        dry) against the three instances called on their channels directly.
#include "plugins/InsertChain.h"
#include "plugins/PluginSettings.h"

#include "PluginTestSupport.h"

#include <benchmark/benchmark.h>

namespace
{
    using namespace varn;
    using Set = juce::AudioChannelSet;

    juce::int64 totalFrames()
    {
        const auto seconds = juce::SystemStats::getEnvironmentVariable ("VARN_BENCH_SECONDS", "600").getIntValue();
        return (juce::int64) juce::jmax (1, seconds) * 48000;
    }

    std::unique_ptr<juce::AudioPluginInstance> make (test::TestPluginHost& h, const juce::String& name,
                                                     std::initializer_list<std::pair<const char*, const char*>> settings = {})
    {
        juce::String error;
        auto plugin = h.create (name, 48000, error);
        if (plugin == nullptr)
            return nullptr;
        for (const auto& [setting, text] : settings)
            PluginSettings::set (*plugin, setting, text, error);
        return plugin;
    }

    void noise (juce::AudioBuffer<float>& buffer)
    {
        juce::Random random (7);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);
    }

    struct Plugins
    {
        test::TestPluginHost host;
        bool ready = false;

        Plugins()
        {
            ready = host.add (test::testGainPath()) && host.add ("urn:zamaudio:ZamCompX2");
            InsertChain::setPluginHost (&host);
        }
    };

    // Made on first use and gone before JUCE shuts down (main), since the VST3 host's module
    // cache must go while JUCE still runs.
    std::unique_ptr<Plugins> loaded;

    Plugins& plugins()
    {
        if (loaded == nullptr)
            loaded = std::make_unique<Plugins>();
        return *loaded;
    }

    //==============================================================================
    void zam (benchmark::State& state, bool throughChain)
    {
        auto& p = plugins();
        if (! p.ready)
        {
            state.SkipWithError ("ZamCompX2 (zam-plugins) or TestGain is missing");
            return;
        }
        const int block = (int) state.range (0);
        juce::AudioBuffer<float> buffer (2, block);
        noise (buffer);
        juce::MidiBuffer midi;

        InsertChain chain;
        std::unique_ptr<juce::AudioPluginInstance> direct;
        juce::AudioPluginInstance* plugin = nullptr;
        if (throughChain)
        {
            chain.prepareToPlay (48000, block);
            chain.setPlugin (0, make (p.host, "ZamCompX2"));
            plugin = chain.getPlugin (0);
        }
        else
        {
            direct = make (p.host, "ZamCompX2");
            direct->prepareToPlay (48000, block);
            plugin = direct.get();
        }
        const auto frames = totalFrames();
        for (auto _ : state)
        {
            for (juce::int64 done = 0; done < frames; done += block)
            {
                if (throughChain)
                    chain.process (buffer, 0, block);
                else
                    plugin->processBlock (buffer, midi);
            }
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
    }

    void surround (benchmark::State& state, bool throughChain)
    {
        auto& p = plugins();
        if (! p.ready)
        {
            state.SkipWithError ("TestGain is missing");
            return;
        }
        const int block = (int) state.range (0);
        juce::AudioBuffer<float> buffer (6, block);
        noise (buffer);
        juce::MidiBuffer midi;

        InsertChain chain;
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> direct;
        std::vector<juce::AudioBuffer<float>> work;
        if (throughChain)
        {
            chain.setChannels (6, { Set::left, Set::right, Set::centre, Set::LFE, Set::leftSurround, Set::rightSurround });
            chain.prepareToPlay (48000, block);
            chain.setPlugin (0, make (p.host, "TestGain", { { "Channels", "Stereo" }, { "Gain", "-3" } }));
        }
        else
        {
            for (int i = 0; i < 3; ++i)
            {
                direct.push_back (make (p.host, "TestGain", { { "Channels", "Stereo" }, { "Gain", "-3" } }));
                direct.back()->prepareToPlay (48000, block);
                work.emplace_back (2, block);
            }
        }
        // The direct calls feed each instance its channels as a host must: pairs copied into
        // and out of a stereo buffer, the centre into both sides and averaged back.
        const int pairs[3][2] = { { 0, 1 }, { 4, 5 }, { 2, 2 } };
        const auto frames = totalFrames();
        for (auto _ : state)
        {
            for (juce::int64 done = 0; done < frames; done += block)
            {
                if (throughChain)
                {
                    chain.process (buffer, 0, block);
                    continue;
                }
                for (int i = 0; i < 3; ++i)
                {
                    auto& w = work[(size_t) i];
                    w.copyFrom (0, 0, buffer, pairs[i][0], 0, block);
                    w.copyFrom (1, 0, buffer, pairs[i][1], 0, block);
                    direct[(size_t) i]->processBlock (w, midi);
                    buffer.copyFrom (pairs[i][0], 0, w, 0, 0, block);
                    if (pairs[i][0] == pairs[i][1])
                    {
                        buffer.addFrom (pairs[i][0], 0, w, 1, 0, block);
                        buffer.applyGain (pairs[i][0], 0, block, 0.5f);
                    }
                    else
                    {
                        buffer.copyFrom (pairs[i][1], 0, w, 1, 0, block);
                    }
                }
            }
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
    }
}

BENCHMARK_CAPTURE (zam, Direct, false)->Arg (64)->Arg (512)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (zam, Chain, true)->Arg (64)->Arg (512)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (surround, Direct, false)->Arg (64)->Arg (512)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (surround, Chain, true)->Arg (64)->Arg (512)->Unit (benchmark::kMillisecond)->Iterations (1);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceRunning; // hosting needs the message thread: this one
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (loaded != nullptr)
        InsertChain::setPluginHost (nullptr);
    loaded.reset();
    return 0;
}
