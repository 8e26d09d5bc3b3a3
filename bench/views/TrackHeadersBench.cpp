// One meter tick of the track header column: updateMeters for a document of 32 stereo tracks
// and its mix, with new levels on every tick, and the meter strips that tick repaints painted
// into an image, as the display refresh does 60 times a second. Needs a display (the column
// meters only while it is showing): run under xvfb-run.

#include "document/Workspace.h"
#include "views/TrackHeaders.h"
#include "DisplaySupport.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
    using namespace varn;

    constexpr int numTracks = 32;

    struct MeteredColumn
    {
        juce::ScopedJuceInitialiser_GUI gui;
        Document document { EditList::silence (2, 48000.0, 48000 * 60), {} };
        std::unique_ptr<TrackHeaders> headers;
        juce::Image image { juce::Image::ARGB, 176, 4000, true };
        juce::int64 position = 0;
        std::mt19937 random { 7 };

        MeteredColumn()
        {
            test::prepareDisplay();
            for (int i = 0; i < numTracks; ++i)
                document.addTrack ("Track " + juce::String (i + 1), EditList::silence (2, 48000.0, 48000 * 60), false);
            headers = std::make_unique<TrackHeaders> (document);
            headers->setSize (176, 4000);       // every header 120 px or so, all on screen
            headers->addToDesktop (0);
            headers->setVisible (true);
            headers->getHeardPosition = [this] { return std::optional<juce::int64> (position); };
            headers->getMixChannelCount = [] { return 2; };
            headers->getTrackLevels = [this] (juce::Range<juce::int64>)
            {
                std::uniform_real_distribution<float> level (0.0f, 1.0f);
                TrackHeaders::LevelMap levels;
                for (int source = 0; source <= numTracks; ++source)
                    for (int channel = 0; channel < 2; ++channel)
                        levels[{ source, channel }] = level (random);
                levels[{ std::numeric_limits<int>::min(), 0 }] = level (random);
                levels[{ std::numeric_limits<int>::min(), 1 }] = level (random);
                return levels;
            };
        }

        /** One tick and the paints it asks for; returns how many strips were painted. */
        int tick (double time)
        {
            std::vector<std::vector<float>> before;
            for (auto& header : headers->getHeaders())
                before.push_back (header->paintedLevels);

            position += 801;
            headers->updateMeters (time);

            int painted = 0;
            juce::Graphics g (image);
            for (size_t i = 0; i < headers->getHeaders().size(); ++i)
            {
                auto& header = *headers->getHeaders()[i];
                if (header.paintedLevels == before[i])
                    continue;
                juce::Graphics::ScopedSaveState saved (g);
                const auto origin = headers->getLocalPoint (&header, juce::Point<int>());
                g.setOrigin (origin);
                g.reduceClipRegion (header.getMeterArea());
                header.paintEntireComponent (g, false);
                ++painted;
            }
            return painted;
        }
    };

    void meterTick (benchmark::State& state)
    {
        MeteredColumn column;
        double time = 1.0;
        int painted = 0;
        for (auto _ : state)
        {
            time += 1.0 / 60.0;
            painted += column.tick (time);
        }
        state.counters["strips"] = benchmark::Counter ((double) painted / (double) state.iterations());
    }

    BENCHMARK (meterTick)->Unit (benchmark::kMicrosecond);
}
