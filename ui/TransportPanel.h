#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace varn
{
    class AppContext;

    /** The strip of playback controls under a main window's documents, and the content of the
        floating transport palette. Message thread only. */
    class TransportPanel : public juce::Component, private juce::Timer
    {
    public:
        TransportPanel (AppContext& context, std::function<juce::String()> clockText);
        ~TransportPanel() override;

        /** Whether the transport's current playback belongs to this panel's window; the
            window sets it, the floating palette leaves it empty. */
        std::function<bool()> ownsPlayback;

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        void timerCallback() override;

        AppContext& context;
        std::function<juce::String()> clockText;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransportPanel)
    };
}
