// One live-find update of the Threshold dialog for a one-hour 48 kHz file of short bursts
// (0.2 s of a 1 kHz sine every second, 3600 sounds): the sounds found on the levels measured
// once, shown in the waveform and the waveform painted into an image, as the level slider
// moves. Run under xvfb-run; VARN_BENCH_SECONDS shortens the file for a quick run,
// VARN_BENCH_FADE_MS fades each burst in.

#include "app/AppContext.h"
#include "document/FileWorkspace.h"
#include "editor/DocumentEditor.h"
#include "processing/repair/FrameLevels.h"
#include "processing/repair/Threshold.h"
#include "DisplaySupport.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
    using namespace varn;

    // Only builds a path: the caller creates the file or folder. The millisecond time in the name
    // keeps one run's leftovers apart from the next run's.
    juce::File temporary (const juce::String& name)
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("varn-bench-" + name + "-" + juce::String (juce::Time::currentTimeMillis()));
    }

    void liveFindUpdate (benchmark::State& bench)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        test::prepareDisplay();
        const auto folder = temporary ("home");
        folder.createDirectory();
        // Set before AppContext is built, so that whatever looks up these variables lands in the
        // throwaway home and not in the user's own folders. The final 1 overwrites values already
        // set.
        for (auto* variable : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
            setenv (variable, folder.getChildFile (variable).getFullPathName().toRawUTF8(), 1);

        const auto text = juce::SystemStats::getEnvironmentVariable ("VARN_BENCH_SECONDS", {});
        // Text that is not a number reads as 0 and is raised to 1, so the repeat count below
        // cannot go negative.
        const auto seconds = text.isNotEmpty() ? std::max (1, text.getIntValue()) : 3600;
        const auto file = temporary ("bursts").withFileExtension ("wav");
        juce::ChildProcess sox;
        // VARN_BENCH_FADE_MS gives each burst a fade-in: soft onsets rise over many samples.
        const auto fade = juce::SystemStats::getEnvironmentVariable ("VARN_BENCH_FADE_MS", {}).getIntValue();
        juce::StringArray command { "sox", "-n", "-r", "48000", "-b", "16", "-c", "1", file.getFullPathName(),
                                    "synth", "0.2", "sine", "1000" };
        // The fade is given in seconds: 5 ms becomes 0.005. The 0.2 is where the burst ends, and
        // the last 0 leaves its end without a fade-out.
        if (fade > 0)
            command.addArray ({ "fade", "q", juce::String (fade / 1000.0), "0.2", "0" });
        // The 0.8 s of silence fills each burst up to one second. sox counts the repeats after the
        // first playing, so 3600 seconds need 3599.
        command.addArray ({ "pad", "0", "0.8", "repeat", juce::String (seconds - 1) });
        if (! sox.start (command)
            || ! sox.waitForProcessToFinish (-1) || sox.getExitCode() != 0)
            std::abort();

        {
            auto context = std::make_unique<AppContext>();
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            auto workspace = FileWorkspace::open (file, formats);
            if (workspace == nullptr)
                std::abort();
            workspace->buildPeaks ({});
            auto document = std::make_unique<Document> (EditList::fromWorkspace (workspace), MarkerList());
            auto editor = std::make_unique<DocumentEditor> (*context, std::move (document));
            editor->setSize (1920, 1080);
            auto& waveform = editor->waveform;

            const auto audio = editor->getDocument().getState()->audio;
            const auto measureStart = std::chrono::steady_clock::now();
            // Measured once over the whole file and outside the loop; each later search reuses
            // these levels and changes only the threshold.
            const auto levels = FrameLevels::measure (audio, { 0, audio.getLength() }, false, {});
            const std::chrono::duration<double, std::milli> measured = std::chrono::steady_clock::now() - measureStart;
            // Paints once before the timing starts, so that one-time costs of a first paint do not
            // fall on the first iteration.
            benchmark::DoNotOptimize (waveform.createComponentSnapshot (waveform.getLocalBounds()));

            size_t found = 0;
            double findTime = 0.0;
            int step = 0;
            for (auto _ : bench)
            {
                Threshold::Settings settings;
                // Steps from -40 dB in halves: step 0 gives -40, step 59 gives -10.5, and step 60
                // would start again at -40.
                settings.level = -40.0f + 0.5f * (float) (step++ % 60);     // the slider moving
                const auto start = std::chrono::steady_clock::now();
                auto ranges = Threshold::find (audio, levels, settings);
                const auto foundAt = std::chrono::steady_clock::now();
                // The count has to be taken here, because the next line moves the ranges away.
                found = ranges.size();
                waveform.showFound (std::move (ranges), true);
                benchmark::DoNotOptimize (waveform.createComponentSnapshot (waveform.getLocalBounds()));
                const auto end = std::chrono::steady_clock::now();
                findTime += std::chrono::duration<double> (foundAt - start).count();
                // The reported time spans search, display and painting; findTime holds the search
                // alone, so that find_ms can show its share.
                bench.SetIterationTime (std::chrono::duration<double> (end - start).count());
            }
            bench.counters["sounds"] = (double) found;
            bench.counters["measure_ms"] = measured.count();   // once, as the dialog opens
            bench.counters["rises_per_frame"] = (double) levels.rises.size() / (double) std::max<size_t> (levels.levels.size(), 1);
            bench.counters["find_ms"] = findTime * 1000.0 / (double) std::max<juce::int64> (1, bench.iterations());
            // The editor was given a reference to the context, so it must go first. Both are gone
            // before the files they may use are deleted.
            editor.reset();
            context.reset();
        }
        file.deleteFile();
        folder.deleteRecursively();
    }
}

// Sixty iterations take the slider through each of its 60 levels exactly once.
BENCHMARK (liveFindUpdate)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (60);
