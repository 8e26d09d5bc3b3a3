#pragma once

#include "controls/plugins/PluginUI.h"

#include <atomic>
#include <mutex>

namespace varn
{
    /** A scan of plug-in folders on its own thread, "Plug-in scan", while the program goes on
        working. Instruments are left out unless the "scanInstruments" option is on; files
        found stay in the known list when the scan is stopped. Destroying it stops it. */
    class PluginUI::BackgroundScan : private juce::Thread
    {
    public:
        BackgroundScan (AppContext& context, const juce::Array<juce::AudioPluginFormat*>& formats);
        ~BackgroundScan() override;

        /** An instrument-only VST3 bundle (by its module information) or Audio Unit identifier. */
        static bool isInstrument (const juce::String& fileOrIdentifier);

        void setProgress (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier, double progress);

        AppContext& context;
        const int startCount;
        const bool skipInstruments;
        std::vector<std::pair<juce::AudioPluginFormat*, juce::FileSearchPath>> jobs;
        std::mutex lock;
        juce::String currentName;
        double progress = 0.0;
        juce::uint32 currentSince = 0;
        std::atomic<bool> finished { false };
        std::atomic<int> skipped { 0 };

    private:
        void run() override;
    };
}
