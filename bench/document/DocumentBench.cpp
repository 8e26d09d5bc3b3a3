// Committing one edit of a large document: a cut in the middle of three hours of stereo with
// 100 tracks, 10,000 markers and a 50,000-word transcript. The audio is never read, so the
// workspaces only pretend to hold it.

#include "document/Document.h"

#include <benchmark/benchmark.h>

namespace
{
    using namespace varn;

    constexpr double rate = 48000.0;
    constexpr juce::int64 length = (juce::int64) rate * 3 * 3600;

    class SilentWorkspace final : public Workspace
    {
    public:
        SilentWorkspace (int channels, juce::int64 frames) : Workspace (channels, rate, frames) {}
        juce::String getDescription() const override   { return "bench"; }

        void readInRange (float* const* dest, juce::int64, int numFrames) const override
        {
            for (int c = 0; c < getNumChannels(); ++c)
                juce::FloatVectorOperations::clear (dest[c], numFrames);
        }
    };

    // One store for everything: a workspace's overview is sized by its length.
    EditList longList()
    {
        static const auto workspace = std::make_shared<const SilentWorkspace> (2, length);
        return EditList::fromWorkspace (workspace);
    }

    DocumentState makeLargeState()
    {
        DocumentState state (longList(), {});

        for (int i = 0; i < 100; ++i)
        {
            Track track;
            track.id = state.nextTrackId++;
            track.name = "Track " + juce::String (track.id);
            // A few blocks on each track, as a real session has.
            track.audio = EditList::silence (2, rate, length);

            for (int b = 0; b < 10; ++b)
                track.audio = track.audio.replace ({ b * length / 10, b * length / 10 + rate * 60 }, longList().extract ({ 0, (juce::int64) rate * 60 }));

            state.tracks.push_back (std::move (track));
        }

        for (int i = 0; i < 10000; ++i)
            state.markers.markers.push_back ({ state.markers.nextId++, i * (length / 10000), "Marker " + juce::String (i + 1), true });

        std::vector<Annotation> words;
        const auto wordLength = length / 50000;

        for (int i = 0; i < 50000; ++i)
            words.push_back ({ { i * wordLength, i * wordLength + wordLength / 2 }, "word" + juce::String (i % 100), 0.9f });

        state.annotations.addLane ("Transcript", AnnotationLane::Kind::transcript, std::move (words), 0);
        return state;
    }

    // With blend, the two 50 ms tails of the seam are rendered into scratch space; the rest
    // of every list still refers to the workspaces it came from.
    void cutInTheMiddle (benchmark::State& bench)
    {
        Document document (makeLargeState());
        ScratchSpace scratch;

        if (bench.range (0) != 0)
            document.setAppContext (nullptr, &scratch);

        juce::String error;
        const juce::Range<juce::int64> cut (length / 2, length / 2 + (juce::int64) rate);

        for (auto _ : bench)
        {
            document.erase (cut, "Delete", error);

            bench.PauseTiming();
            document.undo();
            bench.ResumeTiming();
        }

        bench.counters["tracks"] = (double) document.getState()->tracks.size();
    }

    BENCHMARK (cutInTheMiddle)->ArgName ("blend")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->MinTime (2.0);
}
