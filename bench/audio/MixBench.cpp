// Mix::read of 32 stereo tracks, each with a volume and a pan envelope, in 512-frame blocks
// as playback reads them; the real-time factor is the audio's duration over the time taken.
// "checksum" is a hash of every output bit of one pass: a speed-up must leave it as it was.

#include "audio/Mix.h"
#include "document/Workspace.h"

#include <benchmark/benchmark.h>

#include <bit>

namespace
{
    // Builds a document of a main track and 32 more, each with its own noise, gain and envelopes,
    // and reads the mix from start to end in playback-sized blocks. One untimed pass hashes the
    // output, then the timed passes repeat the same calls and only count frames. The inputs come
    // from fixed seeds and formulas, so the hash can be compared between builds.
    constexpr double rate = 48000.0;
    constexpr int blockFrames = 512;
    // 480000 / 512 is 937.5, so a pass makes 938 calls and the last one asks for 256 frames beyond
    // the end.
    constexpr int lengthFrames = 48000 * 10;

    varn::EditList noiseList (int channels, int frames, int seed)
    {
        juce::AudioBuffer<float> b (channels, frames);
        juce::Random random (seed);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                b.setSample (c, i, random.nextFloat() * 0.2f - 0.1f);
        return varn::EditList::fromWorkspace (std::make_shared<const varn::MemoryWorkspace> (std::move (b), rate));
    }

    void mixOf32Tracks (benchmark::State& bench)
    {
        varn::DocumentState state (noiseList (2, lengthFrames, 1), {});
        varn::Mix::Controls controls;
        for (int t = 1; t <= 32; ++t)
        {
            state.tracks.push_back ({ t, "Track " + juce::String (t), noiseList (2, lengthFrames, t + 1), {} });
            // Keyed by the track's id, as controls is below, so the ids 1 to 32 must match in all
            // three places.
            auto& automation = state.automation.bySource[t];
            for (juce::int64 p = 0; p < lengthFrames; p += 4800)
            {
                // One point every 0.1 s, with values from -9 to 2; adding t shifts the pattern
                // from track to track. For p = 48000 and t = 5, 15 % 12 = 3 gives -6.
                automation.volume.add ({ p, (float) ((p / 4800 + t) % 12) - 9.0f });
                // The pan points lie 1200 frames after the volume points, so the two envelopes
                // never bend at the same frame. The same example gives 15 % 9 = 6, so 0.5.
                automation.pan.add ({ p + 1200, (float) ((p / 4800 + t) % 9) / 4.0f - 1.0f });
            }
            controls[t].gain = 0.5f;
        }
        state.nextTrackId = 33;

        juce::AudioBuffer<float> out (2, blockFrames), scratch;
        juce::uint64 checksum = 14695981039346656037ull;
        for (juce::int64 position = 0; position < lengthFrames; position += blockFrames)
        {
            varn::Mix::read (state, controls, out, 0, position, blockFrames, scratch, nullptr, nullptr);
            // The hash depends on the order of the samples, so this loop order is part of the
            // result. Hashing the bits rather than the values even tells 0 from -0.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockFrames; ++i)
                    checksum = (checksum ^ std::bit_cast<juce::uint32> (out.getSample (c, i))) * 1099511628211ull;
        }

        juce::int64 frames = 0;
        for (auto _ : bench)
        {
            for (juce::int64 position = 0; position < lengthFrames; position += blockFrames)
                varn::Mix::read (state, controls, out, 0, position, blockFrames, scratch, nullptr, nullptr);
            frames += lengthFrames;
            benchmark::DoNotOptimize (out.getReadPointer (0));
        }
        bench.counters["realtime_x"] = benchmark::Counter ((double) frames / rate, benchmark::Counter::kIsRate);
        // Counters are doubles, which can't hold every 64-bit integer; the remainder is small
        // enough to be shown exactly.
        bench.counters["checksum"] = (double) (checksum % 1000000007ull);
    }
}

BENCHMARK (mixOf32Tracks)->Unit (benchmark::kMillisecond)->UseRealTime();
