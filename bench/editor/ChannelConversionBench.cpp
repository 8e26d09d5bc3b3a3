// Convert to Mono (Mix of Both Channels) of one hour of 48 kHz stereo file audio through the
// editor's conversion job, from the call to the committed step, against
// `sox in.wav -e floating-point -b 32 -c 1 out.wav` on the same file in the same run.
// Run under xvfb-run; VARN_BENCH_SECONDS shortens the hour for a quick run.

#include "app/AppContext.h"
#include "document/FileWorkspace.h"
#include "editor/DocumentEditor.h"
#include "DisplaySupport.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace juce
{
    // Defined inside JUCE but not in its public headers, so it is declared here by hand. Namespace
    // and signature must match JUCE's own for the program to link.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    using namespace varn;

    // Only makes up a path and creates nothing. The time in milliseconds keeps separate runs
    // apart.
    juce::File scratchFile (const juce::String& name, const juce::String& extension)
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("varn-conversion-" + name + "-" + juce::String (juce::Time::currentTimeMillis()))
            .withFileExtension (extension);
    }

    // The first argument is the program itself. The wait has no limit, and the result is true only
    // if sox started, ended and returned 0.
    bool runSox (const juce::StringArray& arguments)
    {
        juce::ChildProcess sox;
        return sox.start (arguments) && sox.waitForProcessToFinish (-1) && sox.getExitCode() == 0;
    }

    /** A context in folders of its own and an hour of stereo pink noise. */
    struct Bench
    {
        // Declared first so that JUCE is running before the other members are made and is shut
        // down after they are gone.
        juce::ScopedJuceInitialiser_GUI gui;
        const juce::File home = scratchFile ("home", {});
        std::unique_ptr<AppContext> context;
        const juce::File hour = scratchFile ("hour", "wav");

        Bench()
        {
            test::prepareDisplay();
            home.createDirectory();
            // These have to be set before the context is created below, so that it finds the
            // bench's own folders and not the user's.
            for (auto* variable : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
                setenv (variable, home.getChildFile (variable).getFullPathName().toRawUTF8(), 1);
            context = std::make_unique<AppContext>();
            // Unset means a full hour. Text that is not a number reads as 0 and is raised to one
            // second, so sox is never asked for an empty file.
            const auto text = juce::SystemStats::getEnvironmentVariable ("VARN_BENCH_SECONDS", "3600");
            if (! runSox ({ "sox", "-n", "-r", "48000", "-b", "16", "-c", "2", hour.getFullPathName(),
                            "synth", juce::String (std::max (1, text.getIntValue())), "pinknoise", "vol", "0.5" }))
                std::abort();
        }

        ~Bench()
        {
            // The context goes before the folder it was given is deleted.
            context.reset();
            hour.deleteFile();
            home.deleteRecursively();
        }
    };

    Bench& bench()
    {
        static Bench instance;
        return instance;
    }

    // Delivers queued messages between checks, so that work posted to this thread can run; a plain
    // blocking wait would hold it up. It sleeps 1 ms only when the queue is empty, which is also
    // about how late the end may be noticed. There is no time limit.
    void waitWhile (const std::function<bool()>& busy)
    {
        while (busy())
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }

    void convertToMono (benchmark::State& state)
    {
        auto& b = bench();
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        for (auto _ : state)
        {
            // A conversion changes the document, so each round needs a new workspace and editor.
            // Both are made before the clock is read and are not timed.
            auto workspace = FileWorkspace::open (b.hour, formats);
            if (workspace == nullptr)
                std::abort();
            DocumentEditor editor (*b.context, std::make_unique<Document> (EditList::fromWorkspace (workspace), MarkerList()));
            const auto start = std::chrono::steady_clock::now();
            editor.tools.runChannelConversion (1, -1);
            // The flag must already be set when the call above returns, or the wait would end at
            // once.
            waitWhile ([&editor] { return editor.processing; });
            state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
            // Checked after the time is taken. It stops the run if the conversion did not happen,
            // so a round that did nothing cannot pass as a fast one.
            if (editor.getDocument().getState()->audio.getNumChannels() != 1)
                std::abort();
        }
    }

    void soxPeer (benchmark::State& state)
    {
        const auto out = scratchFile ("mono", "wav");
        for (auto _ : state)
        {
            const auto start = std::chrono::steady_clock::now();
            if (! runSox ({ "sox", bench().hour.getFullPathName(), "-e", "floating-point", "-b", "32", "-c", "1", out.getFullPathName() }))
                std::abort();
            state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
            // Removed after the time is taken, so every round writes a new file and the deletion
            // is not counted.
            out.deleteFile();
        }
    }
}

// Manual time counts only what SetIterationTime reports; otherwise opening the file and building
// the editor would be included. The rounds are fixed at three because each handles up to an hour
// of audio.
BENCHMARK (convertToMono)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (soxPeer)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);
