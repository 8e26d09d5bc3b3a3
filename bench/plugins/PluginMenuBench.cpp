// A slot's plug-in menu over 2,000 known effects against JUCE's KnownPluginList::addToMenu of
// the same list: warm (the cached menu structure reused) and cold (rebuilt every time).
#include "app/AppContext.h"
#include "controls/plugins/PluginUI.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
    struct Setting
    {
        Setting()
        {
            const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("varn-menu-bench");
            for (const char* name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
                setenv (name, root.getChildFile (name).getFullPathName().toRawUTF8(), 1);

            context = std::make_unique<varn::AppContext>();
            const char* const categories[] = { "Fx|Dynamics", "Fx|EQ", "Fx|Reverb", "Fx|Delay", "Fx|Modulation", "Fx|Distortion", "Fx" };
            for (int maker = 0; maker < 100; ++maker)
                for (int n = 0; n < 20; ++n)
                {
                    juce::PluginDescription d;
                    d.name = d.descriptiveName = "Effect " + juce::String (n) + (n % 3 == 0 ? " Stereo" : "");
                    d.manufacturerName = "Maker " + juce::String (maker);
                    d.pluginFormatName = maker % 4 == 0 ? "LV2" : "VST3";
                    d.category = categories[(maker + n) % 7];
                    d.fileOrIdentifier = "/plugins/" + d.manufacturerName + "/" + d.name + ".vst3";
                    d.uniqueId = d.deprecatedUid = maker * 100 + n;
                    d.numInputChannels = d.numOutputChannels = 2;
                    context->knownPluginList.addType (d);
                }
            ui = std::make_unique<varn::PluginUI> (*context);
        }

        juce::ScopedJuceInitialiser_GUI juce;
        std::unique_ptr<varn::AppContext> context;
        std::unique_ptr<varn::PluginUI> ui;
    };

    Setting& setting()
    {
        static Setting s;
        return s;
    }

    void insertMenuWarm (benchmark::State& state)
    {
        auto& s = setting();
        s.context->options.pluginsByCategory = state.range (0) != 0;
        s.ui->createInsertMenu (0);
        for (auto _ : state)
            benchmark::DoNotOptimize (s.ui->createInsertMenu (0));
    }

    void insertMenuCold (benchmark::State& state)
    {
        auto& s = setting();
        s.context->options.pluginsByCategory = state.range (0) != 0;
        for (auto _ : state)
        {
            ++s.ui->listChanges;
            benchmark::DoNotOptimize (s.ui->createInsertMenu (0));
        }
    }

    void juceAddToMenu (benchmark::State& state)
    {
        auto& s = setting();
        const auto sort = state.range (0) != 0 ? juce::KnownPluginList::sortByCategory : juce::KnownPluginList::sortByManufacturer;
        for (auto _ : state)
        {
            juce::PopupMenu menu;
            juce::KnownPluginList::addToMenu (menu, s.context->knownPluginList.getTypes(), sort);
            benchmark::DoNotOptimize (menu);
        }
    }
}

// Argument 0: grouped by format and maker; 1: by category.
BENCHMARK (insertMenuWarm)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (insertMenuCold)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (juceAddToMenu)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
