#pragma once

#include "controls/plugins/BackgroundScan.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace varn
{
    /** The strip at the bottom of the Plug-In Manager while a background scan runs: which file
        is being checked and for how long, how far the scan has come, Stop, and, while a plug-in
        keeps the scan waiting, why that may be with buttons to skip it. Hidden without a scan.
        Message thread only. */
    class PluginUI::ScanStrip : public juce::Component,
                                private juce::Timer
    {
    public:
        /** `source` gives the running scan or null; `stop` is what Stop does. */
        ScanStrip (std::function<BackgroundScan*()> source, std::function<void()> stop);
        ~ScanStrip() override;

        /** 0 while hidden, 132 with the waiting note, else 64. */
        int getWantedHeight() const;
        /** Called when the wanted height changes. */
        std::function<void()> onHeightChange;
        /** The file the scanner waits for; the scanner's own, replaced by tests. */
        std::function<juce::String()> waitedFor;

        /** What the timer does every 250 ms: follows the scan's progress and waiting. */
        void update();

        void resized() override;
        void paint (juce::Graphics&) override;

        juce::Label status, note;
        double shownProgress = 0.0;
        juce::ProgressBar bar { shownProgress };
        juce::TextButton stopButton, skipButton, skipAnyButton;

    private:
        void timerCallback() override    { update(); }

        std::function<BackgroundScan*()> source;
        int laidOutHeight = -1;

        JUCE_DECLARE_NON_COPYABLE (ScanStrip)
    };
}
