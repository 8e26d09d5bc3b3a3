// Delete of one second in the middle of a three-hour 48 kHz stereo document opened in place
// with its overview complete, in a 1920 x 1080 editor on a window of its own: from the command
// to the end of the window's next paint of what the Delete asked to repaint. Beside it, the
// background copy of one hour of file audio into scratch against `sox in.wav -e floating-point -b 32 out.wav` on the same
// file, and the save of one hour with one stereo track at unity as 24-bit WAV (the mix into
// scratch, then the file) against `sox -m -v 1 main.wav -v 1 track.wav -b 24 out.wav`. Run
// under xvfb-run; VARN_BENCH_SECONDS shortens the documents for a quick run, and
// VARN_BENCH_KEEP names a folder where the generated files are kept for the next run.

// Brings in JUCE's X window system, to wait for a window's paint to be answered.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/AppContext.h"
#include "app/CommandTable.h"
#include "document/FileSettings.h"
#include "document/FileWorkspace.h"
#include "editor/DocumentEditor.h"
#include "DisplaySupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <optional>

namespace juce
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    using namespace varn;

    int seconds (int fallback)
    {
        const auto text = juce::SystemStats::getEnvironmentVariable ("VARN_BENCH_SECONDS", {});
        return text.isNotEmpty() ? std::max (1, text.getIntValue()) : fallback;
    }

    juce::File temporary (const juce::String& name)
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("varn-bench-" + name + "-" + juce::String (juce::Time::currentTimeMillis()));
    }

    /** The folder that keeps generated files between runs, if one is named. */
    juce::File keptFolder()
    {
        const auto path = juce::SystemStats::getEnvironmentVariable ("VARN_BENCH_KEEP", {});
        return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    }

    juce::File makeNoise (int length, const juce::String& name)
    {
        const auto kept = keptFolder();
        const auto keptFile = kept.getChildFile (name + "-" + juce::String (length) + ".wav");
        if (kept != juce::File() && keptFile.existsAsFile())
            return keptFile;

        // Written under another name and moved in whole, so that a run stopped midway
        // leaves no short file behind for the next one.
        const auto file = temporary ("noise").withFileExtension ("wav");
        juce::ChildProcess sox;
        const juce::StringArray args { "sox", "-n", "-r", "48000", "-b", "16", "-c", "2", file.getFullPathName(),
                                       "synth", juce::String (length), "pinknoise", "vol", "0.5" };
        if (! sox.start (args) || ! sox.waitForProcessToFinish (-1) || sox.getExitCode() != 0)
            std::abort();
        if (kept != juce::File() && kept.createDirectory() && file.moveFileTo (keptFile))
            return keptFile;
        return file;
    }

    /** The GUI, a context in folders of its own, the files, and an editor of the long one. */
    struct Setting
    {
        juce::ScopedJuceInitialiser_GUI gui;
        const juce::File folder = temporary ("home");
        std::unique_ptr<AppContext> context;

        /** The three-hour file and the two one-hour files, made when first asked for. */
        const juce::File& longFile()  { return made (longNoise, seconds (3 * 3600), "long"); }
        const juce::File& hourFile()  { return made (hourNoise, std::min (3600, seconds (3600)), "hour"); }
        const juce::File& trackFile() { return made (trackNoise, std::min (3600, seconds (3600)), "track"); }

        Setting()
        {
            test::prepareDisplay();
            folder.createDirectory();
            for (auto* variable : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
                setenv (variable, folder.getChildFile (variable).getFullPathName().toRawUTF8(), 1);
            context = std::make_unique<AppContext>();
        }

        ~Setting()
        {
            context.reset();
            for (auto* file : { &longNoise, &hourNoise, &trackNoise })
                if (keptFolder() == juce::File() || ! file->isAChildOf (keptFolder()))
                    file->deleteFile();
            folder.deleteRecursively();
        }

        static EditList inPlace (const juce::File& file)
        {
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            auto workspace = FileWorkspace::open (file, formats);
            if (workspace == nullptr)
                std::abort();
            workspace->buildPeaks ({});
            return EditList::fromWorkspace (workspace);
        }

        std::unique_ptr<DocumentEditor> open (const juce::File& file)
        {
            auto document = std::make_unique<Document> (inPlace (file), MarkerList());
            auto editor = std::make_unique<DocumentEditor> (*context, std::move (document));
            editor->setSize (1920, 1080);
            return editor;
        }

    private:
        const juce::File& made (juce::File& file, int length, const juce::String& name)
        {
            if (file == juce::File())
                file = makeNoise (length, name);
            return file;
        }

        juce::File longNoise, hourNoise, trackNoise;
    };

    Setting& setting()
    {
        static Setting instance;
        return instance;
    }

    void pump (int ms)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (juce::Time::getMillisecondCounter() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }

    double threadSeconds()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
    }

    double processSeconds()
    {
        timespec now {};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
        return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
    }

    /** Runs the message loop until the editor's content analysis of the opened document is
        done and the program's other threads have gone quiet (under 2 ms of CPU in 100 ms),
        for at most two minutes: on one core their work would be timed with the Delete's. */
    void waitForQuiet (DocumentEditor& editor)
    {
        const auto end = juce::Time::getMillisecondCounter() + 120000;
        while (juce::Time::getMillisecondCounter() < end)
        {
            const auto others = processSeconds() - threadSeconds();
            pump (100);
            const auto& analyser = editor.getAnalyser();
            if (! analyser.isBusy() && ! analyser.isAnalysing() && processSeconds() - threadSeconds() - others < 0.002)
                return;
        }
    }

    /** Puts a component on a window of its own and paints what it asked to repaint, as the
        window does at the display's next refresh: the class library's peer clears those areas
        of its shared-memory image, paints them and sends them to the X server. */
    struct WindowPainter
    {
        explicit WindowPainter (juce::Component& c) : component (c)
        {
            component.setTopLeftPosition (0, 0);
            component.addToDesktop (0);
            component.setVisible (true);
            settle();
        }

        ~WindowPainter()
        {
            component.removeFromDesktop();
        }

        /** Lets queued work and the frame timer's paints run until the last paint is answered:
            the peer skips a paint while the one before is still on its way. */
        void settle()
        {
            pump (5);
            const auto end = juce::Time::getMillisecondCounter() + 2000;
            while (paintPending() && juce::Time::getMillisecondCounter() < end)
                pump (1);
        }

        void paint()
        {
            component.getPeer()->performAnyPendingRepaintsNow();
        }

        bool paintPending() const
        {
            auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
            auto* peer = component.getPeer();
            return windowSystem != nullptr && peer != nullptr
                   && windowSystem->getNumPaintsPendingForWindow ((::Window) (juce::pointer_sized_uint) peer->getNativeHandle()) > 0;
        }

        juce::Component& component;
    };

    void deleteToRepaint (benchmark::State& bench)
    {
        auto editor = setting().open (setting().longFile());
        auto& document = editor->getDocument();
        const auto length = document.getState()->audio.getLength();
        WindowPainter painter (*editor);
        waitForQuiet (*editor);
        painter.settle();

        double cpu = 0.0, worst = 0.0, worstCpu = 0.0;
        juce::int64 round = 0;
        int unpainted = 0;

        for (auto _ : bench)
        {
            // A second a little further on each time: what an earlier round computed for the
            // audio after its Delete must not serve this one, as it never would in use.
            const auto at = length / 2 + 4801 * round++;
            document.setSelection ({ at, at + 48000 });
            painter.settle();
            const auto start = std::chrono::steady_clock::now();
            const auto cpuStart = threadSeconds();
            editor->perform (juce::ApplicationCommandTarget::InvocationInfo (CommandIds::deleteSelection));
            painter.paint();
            const auto roundCpu = threadSeconds() - cpuStart;
            const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            cpu += roundCpu;
            worst = std::max (worst, wall);
            worstCpu = std::max (worstCpu, roundCpu);
            bench.SetIterationTime (wall);
            // A paint on its way to the server: the Delete's areas were painted, not skipped.
            unpainted += painter.paintPending() ? 0 : 1;

            document.undo();
            painter.settle();
        }

        // The message thread's own CPU time for the timed part, in ms: less sensitive to a
        // loaded machine than the wall time.
        bench.counters["thread_cpu_ms"] = benchmark::Counter (cpu * 1000.0 / (double) bench.iterations());
        // A frame is missed by the worst Delete, not the mean one.
        bench.counters["worst_ms"] = benchmark::Counter (worst * 1000.0);
        bench.counters["worst_thread_cpu_ms"] = benchmark::Counter (worstCpu * 1000.0);
        if (unpainted > 0)
            bench.counters["unpainted"] = benchmark::Counter ((double) unpainted);
    }

    void copyAnHour (benchmark::State& bench)
    {
        auto editor = setting().open (setting().hourFile());
        auto& context = *setting().context;
        auto& document = editor->getDocument();
        document.setSelection ({ 0, document.getState()->audio.getLength() });

        for (auto _ : bench)
        {
            context.clipboard = Clip();
            const auto start = std::chrono::steady_clock::now();
            editor->copyToClipboard ({});
            while (context.clipboard.audio.getLength() == 0)
                pump (2);
            bench.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
            context.clipboard = Clip();
            pump (50);
        }
    }

    double runSox (const juce::StringArray& arguments)
    {
        const auto start = std::chrono::steady_clock::now();
        juce::ChildProcess sox;
        if (! sox.start (arguments) || ! sox.waitForProcessToFinish (-1) || sox.getExitCode() != 0)
            std::abort();
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    void saveAnHourWithATrack (benchmark::State& bench)
    {
        auto editor = setting().open (setting().hourFile());
        editor->getDocument().addTrack ("Track", Setting::inPlace (setting().trackFile()), false);
        const auto out = temporary ("saved").withFileExtension ("wav");
        FileSettings settings;
        settings.bitDepth = 24;

        for (auto _ : bench)
        {
            std::optional<bool> saved;
            const auto start = std::chrono::steady_clock::now();
            // A copy, so that every round saves the same document with its track.
            editor->saver.writeFile (out, settings, true, false, [&saved] (bool ok) { saved = ok; }, false, {}, {});
            while (! saved.has_value())
                pump (2);
            bench.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
            if (! *saved)
                std::abort();
            out.deleteFile();
            pump (50);
        }
    }

    void soxMixPeer (benchmark::State& bench)
    {
        const auto out = temporary ("mixed").withFileExtension ("wav");
        for (auto _ : bench)
        {
            bench.SetIterationTime (runSox ({ "sox", "-m", "-v", "1", setting().hourFile().getFullPathName(), "-v", "1",
                                              setting().trackFile().getFullPathName(), "-b", "24", out.getFullPathName() }));
            out.deleteFile();
        }
    }

    void soxPeer (benchmark::State& bench)
    {
        const auto out = temporary ("float").withFileExtension ("wav");
        for (auto _ : bench)
        {
            bench.SetIterationTime (runSox ({ "sox", setting().hourFile().getFullPathName(), "-e", "floating-point", "-b", "32",
                                              out.getFullPathName() }));
            out.deleteFile();
        }
    }
}

BENCHMARK (deleteToRepaint)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (copyAnHour)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (soxPeer)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (saveAnHourWithATrack)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (soxMixPeer)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);
