// One paint of the waveform lanes (1920 x 600) of a three-hour 48 kHz stereo document opened
// in place with its overview complete, fully zoomed out, at 256 and at 0.5 samples a pixel;
// one paint of the overview strip (1920 x 60) with its mix columns computed (cold) and reused
// (warm); against juce::AudioThumbnail::drawChannels of the same file at 1920 x 600, its
// thumbnail fully built. VARN_BENCH_SECONDS shortens the document for a quick run.

#include "app/look/ContentColours.h"
#include "document/FileWorkspace.h"
#include "views/OverviewDrawing.h"
#include "views/WaveformDrawing.h"

#include <benchmark/benchmark.h>
#include <juce_audio_utils/juce_audio_utils.h>

namespace
{
    using namespace varn;

    constexpr int width = 1920, height = 600, overviewHeight = 60;

    // Registers the basic formats on the first call; the count check keeps later calls from
    // registering them twice. The reference stays valid until static destruction.
    juce::AudioFormatManager& formats()
    {
        static juce::AudioFormatManager manager;
        if (manager.getNumKnownFormats() == 0)
            manager.registerBasicFormats();
        return manager;
    }

    // Unset or empty gives 10800 seconds. Text that is not a number reads as 0 and is raised to 1,
    // as are negative values, so sox is asked for at least one second.
    int seconds()
    {
        const auto text = juce::SystemStats::getEnvironmentVariable ("VARN_BENCH_SECONDS", {});
        return text.isNotEmpty() ? std::max (1, text.getIntValue()) : 3 * 3600;
    }

    /** The pink-noise file made by sox once per run, its document and its built overview. */
    struct LongDocument
    {
        // The time in milliseconds keeps runs started at different moments from sharing a file.
        const juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                    .getChildFile ("varn-bench-long-" + juce::String (juce::Time::currentTimeMillis()) + ".wav");
        std::unique_ptr<Document> document;

        LongDocument()
        {
            juce::ChildProcess sox;
            // 48000 frames of two 16-bit samples are 192000 bytes a second, so the full three
            // hours take about 2.07 GB in the temporary directory.
            const juce::StringArray args { "sox", "-n", "-r", "48000", "-b", "16", "-c", "2", file.getFullPathName(),
                                           "synth", juce::String (seconds()), "pinknoise", "vol", "0.5" };
            // A timeout of -1 waits however long sox takes, and the exit code is read only after
            // it has finished. If sox is absent or fails there is nothing to measure, so the run
            // stops here.
            if (! sox.start (args) || ! sox.waitForProcessToFinish (-1) || sox.getExitCode() != 0)
                std::abort();

            auto workspace = FileWorkspace::open (file, formats());
            if (workspace == nullptr)
                std::abort();

            // Built before the document is made from the workspace, so that the paints measure
            // drawing and not the building of peaks.
            workspace->buildPeaks ({});
            document = std::make_unique<Document> (EditList::fromWorkspace (workspace), MarkerList());
        }

        ~LongDocument()
        {
            // The document goes first because it reads the file in place; some platforms refuse to
            // delete a file that is still open.
            document.reset();
            file.deleteFile();
        }
    };

    // Builds the document on the first call and shares it afterwards. The benchmarks call this
    // before their timed loops, so the cost of making the file is not measured. The format manager
    // finishes construction before this instance does, so it is destroyed after it.
    LongDocument& longDocument()
    {
        static LongDocument instance;
        return instance;
    }

    // Times the lanes plus the selection at one zoom. A samplesPerPixel of 0 means the whole
    // document across the width: 10800 s at 48 kHz is 518400000 samples, or 270000 to each of the
    // 1920 pixels.
    void paintLanes (benchmark::State& bench, double samplesPerPixel)
    {
        auto& document = *longDocument().document;
        const auto state = document.getState();
        const auto mixer = document.getMixer()->snapshot();
        const auto length = state->audio.getLength();

        TimelineView timeline;
        timeline.setDocumentLength (length);
        timeline.setWidth (width);
        timeline.setView ((double) length * 0.5, samplesPerPixel > 0 ? samplesPerPixel : (double) length / width);

        const juce::Rectangle<int> bounds (width, height);
        // The top 18 rows are kept out of the lanes, leaving them 582 of the 600; the same 18 is
        // passed to the scene below.
        const auto lanes = layoutTrackLanes (*state, bounds.withTrimmedTop (18), 0);
        const WaveformDrawing::Scene scene { *state, *state, mixer, lanes, timeline, bounds, 18, {}, nullptr };
        // Declared outside the loop, so whatever the buffers hold carries over from one paint to
        // the next instead of being set up again.
        WaveformDrawing::Buffers buffers;
        juce::Image image (juce::Image::ARGB, width, height, true);

        for (auto _ : bench)
        {
            juce::Graphics g (image);
            benchmark::DoNotOptimize (WaveformDrawing::paintLanes (g, scene, buffers));
            WaveformDrawing::paintSelection (g, scene, document);
        }
    }

    void waveformZoomedOut (benchmark::State& bench)        { paintLanes (bench, 0.0); }
    void waveformAt256 (benchmark::State& bench)            { paintLanes (bench, 256.0); }
    void waveformAtHalfASample (benchmark::State& bench)    { paintLanes (bench, 0.5); }

    // Cold recomputes the mix columns inside the timed loop before each paint; warm goes on
    // drawing the columns computed once before it. The difference between the two results is
    // therefore the cost of computeMix.
    void paintOverview (benchmark::State& bench, bool cold)
    {
        auto& document = *longDocument().document;
        const auto state = document.getState();
        const auto length = state->audio.getLength();
        const ContentColours colours;
        const std::vector<OverviewDrawing::Range> silences;
        TimelineView timeline;
        timeline.setDocumentLength (length);
        timeline.setWidth (width);

        WaveformSummary::Columns mix;
        // These columns are what the warm paints draw. They are computed with a default mixer
        // argument, while the cold path overwrites them using the document's own mixer snapshot.
        WaveformSummary::computeMix (*state, {}, 0.0, (double) length / width, width, mix);
        juce::Image image (juce::Image::ARGB, width, overviewHeight, true);

        for (auto _ : bench)
        {
            if (cold)
                WaveformSummary::computeMix (*state, document.getMixer()->snapshot(), 0.0, (double) length / width, width, mix);

            juce::Graphics g (image);
            const OverviewDrawing::Scene scene { *state, document, mix, silences, true, colours, true, true, timeline, -1.0f };
            OverviewDrawing::paint (g, image.getBounds(), scene);
        }
    }

    void overviewCold (benchmark::State& bench)     { paintOverview (bench, true); }
    void overviewWarm (benchmark::State& bench)     { paintOverview (bench, false); }

    // The peer: a fully built thumbnail of the same file, drawn whole at the same size.
    void thumbnailPeer (benchmark::State& bench)
    {
        // Declared before the thumbnail, which refers to the cache and so has to be destroyed
        // first.
        juce::AudioThumbnailCache cache (1);
        // 256 source samples go into one thumbnail point, so the full document has 2025000 points,
        // about 1055 for each pixel drawn.
        juce::AudioThumbnail thumbnail (256, formats(), cache);
        // The thumbnail takes ownership of the source, so it is not deleted here.
        thumbnail.setSource (new juce::FileInputSource (longDocument().file));
        // Loading runs on the cache's background thread. Without this wait the first paints would
        // draw a partly filled thumbnail and come out too fast.
        while (! thumbnail.isFullyLoaded())
            juce::Thread::sleep (20);

        juce::Image image (juce::Image::ARGB, width, height, true);
        for (auto _ : bench)
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colours::black);
            g.setColour (juce::Colours::blue);
            thumbnail.drawChannels (g, image.getBounds(), 0.0, thumbnail.getTotalLength(), 1.0f);
        }
    }
}

BENCHMARK (waveformZoomedOut)->Unit (benchmark::kMillisecond);
BENCHMARK (waveformAt256)->Unit (benchmark::kMillisecond);
BENCHMARK (waveformAtHalfASample)->Unit (benchmark::kMillisecond);
BENCHMARK (overviewCold)->Unit (benchmark::kMillisecond);
BENCHMARK (overviewWarm)->Unit (benchmark::kMillisecond);
BENCHMARK (thumbnailPeer)->Unit (benchmark::kMillisecond);
