#pragma once

#include "controls/ShortcutForwarder.h"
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
        ManagerWindow (AppContext& context, std::unique_ptr<ManagerContent> content);

        void closeButtonPressed() override;
        /** Escape and Ctrl+W close the window; the program's other shortcuts work from here. */
        bool keyPressed (const juce::KeyPress& key) override;

    private:
        ShortcutForwarder shortcuts;

        JUCE_DECLARE_NON_COPYABLE (ManagerWindow)
    };
}
