// Delete of one second in the middle of a three-hour 48 kHz stereo document opened in place
// with its overview complete, in a 1920 x 1080 editor: from the command to the end of the
// next full paint of the editor into an image. Beside it, the background copy of one hour of
// file audio into scratch against `sox in.wav -e floating-point -b 32 out.wav` on the same
// file. Run under xvfb-run; VARN_BENCH_SECONDS shortens the long document for a quick run.

#include "app/AppContext.h"
#include "app/CommandTable.h"
#include "document/FileWorkspace.h"
#include "editor/DocumentEditor.h"
#include "DisplaySupport.h"

#include <benchmark/benchmark.h>

#include <chrono>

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

    juce::File makeNoise (int length)
    {
        const auto file = temporary ("noise").withFileExtension ("wav");
        juce::ChildProcess sox;
        const juce::StringArray args { "sox", "-n", "-r", "48000", "-b", "16", "-c", "2", file.getFullPathName(),
                                       "synth", juce::String (length), "pinknoise", "vol", "0.5" };
        if (! sox.start (args) || ! sox.waitForProcessToFinish (-1) || sox.getExitCode() != 0)
            std::abort();
        return file;
    }

    /** The GUI, a context in folders of its own, the files, and an editor of the long one. */
    struct Setting
    {
        juce::ScopedJuceInitialiser_GUI gui;
        const juce::File folder = temporary ("home");
        std::unique_ptr<AppContext> context;
        juce::File longFile, hourFile;

        Setting()
        {
            test::prepareDisplay();
            folder.createDirectory();
            for (auto* variable : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
                setenv (variable, folder.getChildFile (variable).getFullPathName().toRawUTF8(), 1);
            context = std::make_unique<AppContext>();
            longFile = makeNoise (seconds (3 * 3600));
            hourFile = makeNoise (std::min (3600, seconds (3600)));
        }

        ~Setting()
        {
            context.reset();
            longFile.deleteFile();
            hourFile.deleteFile();
            folder.deleteRecursively();
        }

        std::unique_ptr<DocumentEditor> open (const juce::File& file)
        {
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            auto workspace = FileWorkspace::open (file, formats);
            if (workspace == nullptr)
                std::abort();
            workspace->buildPeaks ({});
            auto document = std::make_unique<Document> (EditList::fromWorkspace (workspace), MarkerList());
            auto editor = std::make_unique<DocumentEditor> (*context, std::move (document));
            editor->setSize (1920, 1080);
            return editor;
        }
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

    void deleteToRepaint (benchmark::State& bench)
    {
        auto editor = setting().open (setting().longFile);
        auto& document = editor->getDocument();
        const auto length = document.getState()->audio.getLength();
        const juce::Range<juce::int64> second (length / 2, length / 2 + 48000);
        benchmark::DoNotOptimize (editor->createComponentSnapshot (editor->getLocalBounds()));
        pump (100);

        for (auto _ : bench)
        {
            document.setSelection (second);
            const auto start = std::chrono::steady_clock::now();
            editor->perform (juce::ApplicationCommandTarget::InvocationInfo (CommandIds::deleteSelection));
            benchmark::DoNotOptimize (editor->createComponentSnapshot (editor->getLocalBounds()));
            bench.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());

            document.undo();
            benchmark::DoNotOptimize (editor->createComponentSnapshot (editor->getLocalBounds()));
            pump (5);
        }
    }

    void copyAnHour (benchmark::State& bench)
    {
        auto editor = setting().open (setting().hourFile);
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

    void soxPeer (benchmark::State& bench)
    {
        const auto out = temporary ("float").withFileExtension ("wav");
        for (auto _ : bench)
        {
            const auto start = std::chrono::steady_clock::now();
            juce::ChildProcess sox;
            if (! sox.start (juce::StringArray { "sox", setting().hourFile.getFullPathName(), "-e", "floating-point", "-b", "32",
                                                 out.getFullPathName() })
                || ! sox.waitForProcessToFinish (-1))
                std::abort();
            bench.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
            out.deleteFile();
        }
    }
}

BENCHMARK (deleteToRepaint)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (copyAnHour)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (soxPeer)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);
