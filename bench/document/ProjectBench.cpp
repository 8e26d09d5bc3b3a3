// Saving and loading a large project: 100 tracks of 1000 segments, 10,000 markers and a lane
// of 50,000 words, against Python's json.load of the same file (timed inside Python, so its
// start-up is not counted).

#include "document/FileWorkspace.h"
#include "document/Project.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int segmentsPerTrack = 1000, segmentFrames = 100, sourceFrames = 400000;
    constexpr juce::int64 length = (juce::int64) segmentsPerTrack * segmentFrames;

    // The data that the three benchmarks share: a folder with one source file, and the contents to
    // be saved. Building it also leaves the path of the project file ready, but the file itself is
    // first written by a benchmark.
    struct LargeProject
    {
        LargeProject()
        {
            folder.createDirectory();
            formats.registerBasicFormats();

            const auto wavFile = folder.getChildFile ("Source.wav");
            {
                juce::WavAudioFormat wav;
                std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (wavFile.createOutputStream().release(),
                                                                                      rate, 1, 16, {}, 0));
                juce::AudioBuffer<float> silence (1, sourceFrames);
                silence.clear();
                writer->writeFromAudioSampleBuffer (silence, 0, sourceFrames);
            }

            const std::shared_ptr<const varn::Workspace> source = varn::FileWorkspace::open (wavFile, formats);
            auto& state = contents.state;

            // Builds a list whose segments jump about in the source. With salt 0 they start at 0,
            // 15,838, 31,676 and so on, wrapping at 399,900: i = 26 gives 411,788 and so 11,888.
            // The modulus leaves room for a whole segment before the end of the source. No segment
            // starts where the one before it ended, so none merely continues its neighbour.
            const auto scattered = [&] (int salt)
            {
                varn::EditList list (1, rate);

                for (int i = 0; i < segmentsPerTrack; ++i)
                    list.append ({ source, ((juce::int64) (i * 2 + salt) * 7919) % (sourceFrames - segmentFrames), segmentFrames });

                return list;
            };

            state.audio = scattered (0);

            // The salt differs for each track, and the main audio uses 0, so no two lists begin at
            // the same frame.
            for (int t = 1; t <= 100; ++t)
                state.tracks.push_back ({ t, "Track " + juce::String (t), scattered (t), {} });

            // The tracks got ids 1 to 100 by hand, so the counter has to be moved past them or the
            // next track would repeat an id.
            state.nextTrackId = 101;

            // One marker every 10 frames, from 0 to 99,990, stays within the 1000 * 100 = 100,000
            // frames of audio.
            for (int i = 0; i < 10000; ++i)
                state.markers.addMarker (i * 10, "Marker " + juce::String (i), i % 2 == 0);

            std::vector<varn::Annotation> words;

            for (int i = 0; i < 50000; ++i)
                words.push_back ({ { i * 2, i * 2 + 1 }, "word" + juce::String (i % 977), 0.75f });

            state.annotations.addLane ("Transcript", varn::AnnotationLane::Kind::transcript, std::move (words), 0);
        }

        ~LargeProject()     { folder.deleteRecursively(); }

        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("varn-bench-project-" + juce::String (juce::Time::currentTimeMillis()));
        // Initialised from folder, so it must stay declared after it.
        juce::File project = folder.getChildFile ("Large.varn");
        juce::AudioFormatManager formats;
        varn::Project::Contents contents;
    };

    // Built on first use. Each benchmark calls this before its loop, which keeps the set-up out of
    // the times.
    LargeProject& large()
    {
        static LargeProject instance;
        return instance;
    }

    void saveProject (benchmark::State& state)
    {
        auto& p = large();
        juce::String error;

        for (auto _ : state)
            if (! varn::Project::save (p.project, p.contents, {}, error, false))
                state.SkipWithError (error.toRawUTF8());

        // Read after the loop, from the last file saved, in units of a million bytes.
        state.counters["MB"] = (double) p.project.getSize() / 1e6;
    }

    void loadProject (benchmark::State& state)
    {
        auto& p = large();
        juce::String error;

        // When only this benchmark is selected, saveProject has not run and there is no file yet.
        // Writing it here is not timed.
        if (! p.project.existsAsFile())
            varn::Project::save (p.project, p.contents, {}, error, false);

        for (auto _ : state)
        {
            // Empty contents mean that the load failed, with the reason in error. The result dies
            // at the end of each pass, so freeing the project is part of the time.
            auto result = varn::Project::load (p.project, p.formats, {}, {});

            if (! result.contents)
                state.SkipWithError (result.error.toRawUTF8());

            benchmark::DoNotOptimize (result);
        }
    }

    void pythonJsonLoad (benchmark::State& state)
    {
        auto& p = large();
        juce::String error;

        if (! p.project.existsAsFile())
            varn::Project::save (p.project, p.contents, {}, error, false);

        const juce::String script = "import json, time; t = time.perf_counter(); json.load(open('"
                                  + p.project.getFullPathName() + "', encoding='utf-8')); print(time.perf_counter() - t)";

        for (auto _ : state)
        {
            juce::ChildProcess python;

            if (! python.start (juce::StringArray { "python3", "-c", script }))
            {
                state.SkipWithError ("python3 not found");
                // Skips the rest of the pass, which would read the output of a process that did
                // not start.
                break;
            }

            // Waits for Python to finish; the script prints nothing but the seconds it measured
            // around json.load.
            const auto seconds = python.readAllProcessOutput().trim().getDoubleValue();
            state.SetIterationTime (seconds);
        }
    }
}

BENCHMARK (saveProject)->Unit (benchmark::kMillisecond);
BENCHMARK (loadProject)->Unit (benchmark::kMillisecond);
// Manual time makes the library use the seconds Python reported instead of the wall time of the
// loop.
BENCHMARK (pythonJsonLoad)->Unit (benchmark::kMillisecond)->UseManualTime();
