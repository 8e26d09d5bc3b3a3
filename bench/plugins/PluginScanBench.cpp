// The out-of-process scanner against JUCE's in-process PluginDirectoryScanner, over one folder
// of 40 copies of the test plug-in. Each repetition scans fresh copies, so neither side finds
// a module it loaded before. This binary is its own scan worker.
#include "plugins/PluginScanner.h"

#include "TestPaths.h"

#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
    using namespace varn;

    constexpr int copies = 40;

    /** A fresh folder of copies of the test plug-in, each bundle's module named as JUCE looks
        for it. */
    struct Copies
    {
        Copies()
        {
            static int made = 0;
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("varn-scan-bench-" + juce::String (juce::Time::getCurrentTime().toMilliseconds())
                                        + "-" + juce::String (made++));
            const juce::File bundle (test::testGainBundle());
            const auto module = bundle.getChildFile ("Contents").findChildFiles (juce::File::findDirectories, false)[0];
            for (int i = 0; i < copies; ++i)
            {
                const auto name = "TestGain" + juce::String (i).paddedLeft ('0', 2);
                const auto target = folder.getChildFile (name + ".vst3").getChildFile ("Contents").getChildFile (module.getFileName());
                target.createDirectory();
                module.getChildFile ("TestGain.so").copyFileTo (target.getChildFile (name + ".so"));
            }
        }

        ~Copies() { folder.deleteRecursively(); }

        juce::File folder;
    };

    int scan (juce::KnownPluginList& list, const juce::File& folder)
    {
        juce::VST3PluginFormat format;
        {
            juce::PluginDirectoryScanner scanner (list, format, juce::FileSearchPath (folder.getFullPathName()), true, {});
            juce::String name;
            while (scanner.scanNextFile (true, name)) {}
        }
        return list.getNumTypes();
    }

    void run (benchmark::State& state, bool outOfProcess)
    {
        for (auto _ : state)
        {
            state.PauseTiming();
            Copies files;
            juce::KnownPluginList list;
            if (outOfProcess)
                list.setCustomScanner (PluginScanner::createOutOfProcessScanner());
            state.ResumeTiming();

            const auto found = scan (list, files.folder);

            state.PauseTiming();
            if (found != copies)
                state.SkipWithError ("not every copy was found");
            state.ResumeTiming();
        }
    }

    void OutOfProcessScanner (benchmark::State& state) { run (state, true); }
    void InProcessDirectoryScanner (benchmark::State& state) { run (state, false); }

    BENCHMARK (OutOfProcessScanner)->Iterations (1)->Repetitions (5)->Unit (benchmark::kMillisecond)->UseRealTime();
    BENCHMARK (InProcessDirectoryScanner)->Iterations (1)->Repetitions (5)->Unit (benchmark::kMillisecond)->UseRealTime();
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (argv[i]);
    if (PluginScanner::runAsWorkerIfRequested (arguments.joinIntoString (" ")))
    {
        juce::MessageManager::getInstance()->runDispatchLoop();
        return 0;
    }

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
