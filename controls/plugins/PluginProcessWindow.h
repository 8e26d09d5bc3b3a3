#pragma once

#include "platform/gui/PluginKeys.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace varn
{
    /** A plug-in applied once to a document's selection: its editor with Preview, Apply and
        Cancel under it. The window knows no document; everything it does to the outside goes
        through its callbacks. Every preview turned on is turned off again before the window
        goes. The owner deletes the window from `closed`. Message thread only. */
    class PluginProcessWindow : public juce::DocumentWindow
    {
    public:
        struct Callbacks
        {
            /** Preview on (true) or off (false) with this instance. */
            std::function<void (juce::AudioPluginInstance&, bool)> preview;
            /** Takes the configured instance to apply it to the selection. */
            std::function<void (std::unique_ptr<juce::AudioPluginInstance>)> apply;
            /** Posted after the window finished. */
            std::function<void()> closed;
            juce::KeyListener* keyListener = nullptr;
        };

        /** The editor with the button row under it. */
        class Content : public juce::Component
        {
        public:
            static constexpr int buttonRowHeight = 52;
            static constexpr int minimumWidth = 420;

            explicit Content (PluginProcessWindow& window);
            ~Content() override;

            void paint (juce::Graphics&) override;
            void resized() override;
            void childBoundsChanged (juce::Component* child) override;

            PluginProcessWindow& window;
            std::unique_ptr<juce::AudioProcessorEditor> editor;
            std::unique_ptr<PluginKeys> keys;
            juce::TextButton previewButton, applyButton, cancelButton;

        private:
            void fitEditor();
        };

        PluginProcessWindow (std::unique_ptr<juce::AudioPluginInstance> plugin, Callbacks callbacks);
        ~PluginProcessWindow() override;

        void setPreviewing (bool on);
        void stopPreview();
        /** Ends the window: preview off, hidden, content gone, and with `apply` the instance
            handed over. */
        void finish (bool apply);
        void closeButtonPressed() override { finish (false); }

        bool isPreviewing() const noexcept { return previewing; }
        /** Null once the instance was handed to `apply`. */
        juce::AudioPluginInstance* getPlugin() const noexcept { return plugin.get(); }

    private:
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        Callbacks callbacks;
        bool previewing = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessWindow)
    };
}
