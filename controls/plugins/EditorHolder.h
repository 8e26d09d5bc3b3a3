#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace varn
{
    /** Takes keyboard focus away from every child of `root` except text editors (depth first,
        `root` itself left alone), so the program's shortcuts keep working while a plug-in
        editor has the mouse. */
    void keepKeyboardForShortcuts (juce::Component& root);

    /** The plug-in's name, followed by its format in parentheses unless it is a built-in
        effect ("AU" for Audio Units). */
    juce::String nameWithFormat (juce::AudioPluginInstance& plugin);

    /** Deletes a plug-in's editor the way its processor expects: told first, then gone. */
    void deleteEditor (std::unique_ptr<juce::AudioProcessorEditor>& editor);

    /** A plug-in's editor under a 30-pixel strip with the slot's settings menu button and its
        bypass button. The holder is at least 300 wide; it follows an editor that resizes
        itself, and a resizable editor follows the holder. It never owns the editor. A 4 Hz
        refresh keeps the settings label and the bypass state current. Message thread only. */
    class EditorHolder : public juce::Component,
                         private juce::ComponentListener,
                         private juce::Timer
    {
    public:
        /** What the strip asks of its slot; an empty function counts as no menu, no name,
            false, or doing nothing. */
        struct Callbacks
        {
            std::function<juce::PopupMenu()> settingsMenu;
            std::function<juce::String()> settingsName;
            std::function<bool()> isBypassed;
            std::function<void()> toggleBypassed;
            std::function<bool()> isAllBypassed;
            std::function<void()> toggleBypassAll;
        };

        static constexpr int stripHeight = 30;
        static constexpr int minimumWidth = 300;

        static inline const juce::Colour stripColour { 0xff25262a };
        static inline const juce::Colour lineColour { 0xff34363b };
        static inline const juce::Colour bypassColour { 0xff4f7cff };
        static inline const juce::Colour allBypassedColour { 0xffe8a33d };

        EditorHolder (juce::Component& editor, Callbacks callbacks);
        ~EditorHolder() override;

        /** Brings the labels, colours and bypass state up to date. */
        void refresh();

        void paint (juce::Graphics&) override;
        void resized() override;

        juce::Component& editor;
        Callbacks callbacks;
        juce::TextButton settingsButton, bypassButton;

    private:
        void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
        void timerCallback() override { refresh(); }
        void fitEditor();

        bool resizing = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorHolder)
    };
}
