#pragma once

#include "controls/plugins/ScanStrip.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace varn
{
    /** The Plug-In Manager's content: the class library's list of known plug-ins above the
        scan strip, which takes the height it wants at the bottom. Every scan started from the
        list's options menu runs in the background. */
    class PluginUI::ManagerContent : public juce::Component
    {
    public:
        ManagerContent (PluginUI& ui, std::unique_ptr<juce::PluginListComponent> list);

        /** The options menu: background scans, instruments in scans, then the list's own items. */
        juce::PopupMenu createOptionsMenu();
        void showOptions();

        void paint (juce::Graphics&) override;
        void resized() override;

        PluginUI& ui;
        std::unique_ptr<juce::PluginListComponent> list;
        ScanStrip strip;

        JUCE_DECLARE_NON_COPYABLE (ManagerContent)
    };

    /** The Plug-In Manager's window: closed by its button or Escape, then deleted. */
    class PluginUI::ManagerWindow : public juce::DocumentWindow
    {
    public:
        explicit ManagerWindow (std::unique_ptr<ManagerContent> content);

        void closeButtonPressed() override;
        bool keyPressed (const juce::KeyPress& key) override;

        JUCE_DECLARE_NON_COPYABLE (ManagerWindow)
    };
}
