// Playback cost of 32 stereo tracks with volume and pan envelopes at 512-frame blocks, 48 kHz:
// the mix that the read-ahead thread makes for each block, and the device callback of the
// transport's chain, each as a fraction of the block's duration (10.7 ms). The peer is JUCE's
// MixerAudioSource over 32 memory sources, which mixes the same audio without any controls.

#include "audio/DocumentAudioSource.h"
#include "audio/Transport.h"
#include "tests/audio/TransportProbe.h"
#include "document/Workspace.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

namespace
{
    using namespace varn;

    // Times single 512-frame blocks of three paths over the same 32 noise tracks: the document
    // mix, JUCE's plain mixer, and the transport's device callback. Each benchmark collects the
    // seconds of every block itself, and report turns them into a mean and a worst fraction of the
    // block's duration. The track audio is generated once and shared, and the two document paths
    // use the same envelopes. The program has its own main, because JUCE must be initialised
    // before the benchmarks run.
    constexpr double rate = 48000;
    constexpr int block = 512;
    constexpr int tracks = 32;
    constexpr int length = (int) rate * 10;

    juce::AudioBuffer<float> noise (int seed)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> b (2, length);
        // Peaks stay within 0.05, so 32 tracks at full gain add up to 1.6 at the most.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                b.setSample (c, i, 0.05f * (2.0f * random.nextFloat() - 1.0f));
        return b;
    }

    const std::vector<juce::AudioBuffer<float>>& trackAudio()
    {
        static const auto audio = []
        {
            std::vector<juce::AudioBuffer<float>> v;
            for (int t = 0; t < tracks; ++t)
                v.push_back (noise (t + 1));
            return v;
        }();
        return audio;
    }

    std::shared_ptr<const DocumentState> documentWithTracks()
    {
        // The main audio is silent but as long as the tracks, so it adds no sound of its own to
        // the mix.
        juce::AudioBuffer<float> silence (2, length);
        silence.clear();
        auto state = std::make_shared<DocumentState> (
            EditList::fromWorkspace (std::make_shared<const MemoryWorkspace> (silence, rate)), MarkerList());
        for (int t = 0; t < tracks; ++t)
        {
            Track track;
            track.id = t + 1;
            track.audio = EditList::fromWorkspace (std::make_shared<const MemoryWorkspace> (trackAudio()[(size_t) t], rate));
            state->tracks.push_back (track);
            auto& automation = state->automation.bySource[track.id];
            // Eleven points, one a second, so that the last falls exactly on the end at frame
            // 480000. They are appended directly and must therefore be made in ascending order.
            // The volume runs through 0, -3, -6 and -9; the pan swaps sides at each point.
            for (int s = 0; s <= 10; ++s)
            {
                automation.volume.points.push_back ({ (juce::int64) (s * rate), (float) (-3 * (s % 4)) });
                automation.pan.points.push_back ({ (juce::int64) (s * rate), (s % 2 == 0 ? -0.5f : 0.5f) });
            }
        }
        return state;
    }

    void report (benchmark::State& state, const std::vector<double>& seconds)
    {
        // 512 / 48000 is about 10.67 ms, so a block that takes 1.07 ms counts as 0.1. A worst
        // fraction above 1 is a block that took longer than it plays. The list must not be empty,
        // as the mean divides by its size.
        const double blockSeconds = block / rate;
        double sum = 0, worst = 0;
        for (auto s : seconds)
        {
            sum += s;
            worst = std::max (worst, s);
        }
        state.counters["mean_fraction"] = sum / (double) seconds.size() / blockSeconds;
        state.counters["worst_fraction"] = worst / blockSeconds;
    }

    double now()
    {
        return juce::Time::getMillisecondCounterHiRes() * 0.001;
    }

    void BM_DocumentMix32StereoTracksWithEnvelopes (benchmark::State& state)
    {
        DocumentAudioSource source;
        source.setState (documentWithTracks());
        source.setRange ({ 0, length });
        source.setRoutes ({ OutputRoute { {}, { 0, 1 } } });
        source.setOutputSpeakers (Speakers::standardFor (2));
        source.insertChannels = 2; // as in playback: the main mix goes through the insert channels
        // 2000 blocks are 1024000 frames, more than twice the length of the document, so the range
        // has to repeat to keep the mix busy.
        source.setLooping (true);
        juce::AudioBuffer<float> buffer (6, block);
        std::vector<double> seconds;
        for (auto _ : state)
        {
            const double t0 = now();
            source.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, block));
            // The time is taken before the vector grows, so a reallocation doesn't count towards
            // the block.
            seconds.push_back (now() - t0);
            benchmark::DoNotOptimize (buffer.getReadPointer (0)[7]);
        }
        report (state, seconds);
    }

    void BM_JuceMixer32Sources (benchmark::State& state)
    {
        juce::MixerAudioSource mixer;
        std::vector<std::unique_ptr<juce::MemoryAudioSource>> sources;
        for (int t = 0; t < tracks; ++t)
        {
            auto copy = trackAudio()[(size_t) t];
            // The first true makes the source copy the samples, which it needs because the local
            // buffer dies at the end of this pass; the second makes it loop, as the run is longer
            // than the audio.
            sources.push_back (std::make_unique<juce::MemoryAudioSource> (copy, true, true));
            // False leaves ownership with the vector. The vector is destroyed before the mixer,
            // hence the removeAllInputs at the end.
            mixer.addInputSource (sources.back().get(), false);
        }
        mixer.prepareToPlay (block, rate);
        juce::AudioBuffer<float> buffer (2, block);
        std::vector<double> seconds;
        for (auto _ : state)
        {
            const double t0 = now();
            mixer.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, block));
            seconds.push_back (now() - t0);
            benchmark::DoNotOptimize (buffer.getReadPointer (0)[7]);
        }
        report (state, seconds);
        mixer.removeAllInputs();
    }

    void BM_DeviceCallbackOfTheChain (benchmark::State& state)
    {
        juce::AudioDeviceManager manager; // no device: the benchmark plays the chain itself
        Transport transport (manager, nullptr);
        // No device is open to prepare the chain, so it is done by hand before play, with the
        // block size and rate used below.
        TransportProbe::deviceSource (transport).prepareToPlay (block, rate);
        Document doc (*documentWithTracks());
        transport.play (doc, { 0, length }, true, 0, {});
        juce::AudioBuffer<float> device (2, block);
        std::vector<double> seconds;
        for (auto _ : state)
        {
            // Lies before t0, so the pause isn't part of the measured block.
            juce::Thread::sleep (1); // the read-ahead thread keeps ahead, as on a real device
            const double t0 = now();
            TransportProbe::deviceSource (transport).getNextAudioBlock (juce::AudioSourceChannelInfo (&device, 0, block));
            seconds.push_back (now() - t0);
        }
        report (state, seconds);
        // The document is declared after the transport and so destroyed first; the transport has
        // to be told before that happens.
        transport.documentClosing (doc);
        TransportProbe::deviceSource (transport).releaseResources();
    }
}

BENCHMARK (BM_DocumentMix32StereoTracksWithEnvelopes)->Unit (benchmark::kMicrosecond)->Iterations (2000);
BENCHMARK (BM_JuceMixer32Sources)->Unit (benchmark::kMicrosecond)->Iterations (2000);
// The library's own wall-clock figure for this one includes the 1 ms sleep of each pass; the
// fractions don't.
BENCHMARK (BM_DeviceCallbackOfTheChain)->Unit (benchmark::kMicrosecond)->Iterations (1000);

int main (int argc, char** argv)
{
    // Declared first so that it outlives the benchmark run; the transport and device manager need
    // JUCE's message system for as long as they exist.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
