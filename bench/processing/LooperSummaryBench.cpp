// computeMix of 2000 columns over a two-hour 48 kHz stereo document (main audio of 40 edits and
// one track), zoomed out over the whole length and zoomed in at 100 samples a column; and the
// perpetual looper on its longest input, two minutes of 48 kHz stereo.

#include "document/DocumentState.h"
#include "document/EditList.h"
#include "document/ScratchSpace.h"
#include "document/WorkspaceWriter.h"
#include "processing/PerpetualLooper.h"
#include "processing/WaveformSummary.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

namespace
{
    using int64 = juce::int64;
    // Two subjects are timed here: drawing columns for a long document, and rendering a loop. The
    // drawing benchmarks share one document, built on first use from a workspace that computes its
    // samples on demand, so hours of audio need no file and no sample memory. The looper benchmark
    // instead synthesises a real buffer, wraps it in an edit list and renders it through a scratch
    // writer. Building the inputs happens before the timed loops.
    constexpr double rate = 48000.0;

    // Two hours of a cheap synthetic signal, made as it is read, with its overview built.
    class SyntheticWorkspace final : public varn::Workspace
    {
    public:
        SyntheticWorkspace (int channels, int64 frames) : Workspace (channels, rate, frames) {}

        juce::String getDescription() const override { return "synthetic"; }

        void readInRange (float* const* dest, int64 start, int numFrames) const override
        {
            for (int c = 0; c < getNumChannels(); ++c)
                for (int i = 0; i < numFrames; ++i)
                {
                    // A sample depends only on its frame and channel, so overlapping or repeated
                    // reads agree whatever their order. Bits 8 to 23 of the product give 0 to
                    // 65535, scaled to -0.5 up to just below 0.5. Frame 1 of channel 0 yields
                    // 14201, or about -0.283.
                    const auto k = (uint64_t) (start + i) * 2654435761u + (uint64_t) c * 97u;
                    dest[c][i] = (float) ((k >> 8) & 0xffff) / 65536.0f - 0.5f;
                }
        }
    };

    const varn::DocumentState& twoHourDocument()
    {
        static const auto state = []
        {
            const int64 length = (int64) (2 * 3600 * rate);
            // The extra 1,000,000 frames leave room for the random offsets below. Each segment is
            // 8,640,000 frames long, and the last can start at most 999,999 frames late, so it
            // still ends inside the workspace.
            auto workspace = std::make_shared<SyntheticWorkspace> (2, length + 1000000);
            workspace->buildPeaks ({});

            varn::EditList main (2, rate);
            juce::Random random (5);
            for (int i = 0; i < 40; ++i)
                main.append (varn::Segment { workspace, random.nextInt (1000000) + (int64) i * (length / 40), length / 40 });

            varn::DocumentState s (main, {});
            varn::Track track;
            track.id = 1;
            // The track plays the second half of the main audio first and then the first half, so
            // at a given time it reads a different part of the workspace from the main audio.
            track.audio = main.extract ({ 0, length / 2 }).insert (0, main.extract ({ length / 2, length }));
            s.tracks.push_back (track);
            s.nextTrackId = 2;
            return s;
        }();
        return state;
    }

    void computeMix (benchmark::State& state, bool zoomedOut)
    {
        const auto& document = twoHourDocument();
        const double length = (double) document.audio.getLength();
        const int columns = 2000;
        // Zoomed out, a column covers 345,600,000 / 2000 = 172,800 samples. Zoomed in, the 2000
        // columns span 200,000 samples starting at frame 127,872,000, which falls within a single
        // segment of the main audio.
        const double spc = zoomedOut ? length / columns : 100.0;
        const double start = zoomedOut ? 0.0 : length * 0.37;
        varn::WaveformSummary::Columns out;

        for (auto _ : state)
        {
            const bool complete = varn::WaveformSummary::computeMix (document, {}, start, spc, columns, out);
            benchmark::DoNotOptimize (complete);
        }
    }

    void looper (benchmark::State& state)
    {
        const int frames = (int) (120 * rate);
        juce::AudioBuffer<float> buffer (2, frames);
        double phase = 0.0;
        for (int i = 0; i < frames; ++i)
        {
            const double x = 0.4 * std::sin (phase) + 0.2 * std::sin (2 * phase) + 0.1 * std::sin (3 * phase);
            buffer.setSample (0, i, (float) x);
            buffer.setSample (1, i, (float) (0.8 * x));
            // The frequency swings between 193 and 199 Hz five times a second, so the phase is
            // accumulated step by step; multiplying the current frequency by the elapsed time
            // would give a different pitch.
            phase += 2.0 * std::numbers::pi * (196.0 + 3.0 * std::sin (2.0 * std::numbers::pi * 5.0 * i / rate)) / rate;
        }

        const auto input = varn::EditList::fromWorkspace (std::make_shared<varn::MemoryWorkspace> (std::move (buffer), rate));
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("varn-looper-bench");
        folder.deleteRecursively();

        for (auto _ : state)
        {
            // The writer is declared after the scratch space it came from, so it is destroyed
            // first in each iteration.
            varn::ScratchSpace scratch (folder);
            auto writer = scratch.createWriter (2, rate);
            juce::String error;
            if (! varn::PerpetualLooper::render (input, { (int64) (30 * rate), (int64) (90 * rate) }, {}, *writer, {}, error))
                state.SkipWithError (error.toRawUTF8());
        }

        // A plain rate is only divided by time, so the 120 seconds are multiplied by the iteration
        // count here.
        state.counters["realTimeFactor"] = benchmark::Counter (120.0 * (double) state.iterations(),
                                                               benchmark::Counter::kIsRate);
        folder.deleteRecursively();
    }
}

BENCHMARK_CAPTURE (computeMix, zoomedOut, true)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (computeMix, zoomedIn, false)->Unit (benchmark::kMillisecond);
BENCHMARK (looper)->Unit (benchmark::kSecond)->UseRealTime()->Iterations (1);
