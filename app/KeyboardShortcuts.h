#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn
{
    class ProcessRegistry;

    /** Keeps the user's keyboard shortcuts in the settings, and takes the plain ones (keys
        without Cmd, Ctrl or Alt) away while a system panel or modal window has the keyboard.

        The settings value "keyboardShortcuts" is the mapping set's difference from the
        default keys as one line of XML. A mapping of a process command also names its
        process by id, because process commands are numbered by registry position, which can
        change between versions: the shortcut follows the process, not the number.

        Listens to the mapping set and saves every change, except while it restores or
        switches mappings itself and while plain shortcuts are suspended. Message thread only. */
    class KeyboardShortcuts final : private juce::ChangeListener
    {
    public:
        static constexpr const char* settingsKey = "keyboardShortcuts";

        KeyboardShortcuts (juce::ApplicationCommandManager& commands, const ProcessRegistry& registry,
                           juce::PropertySet& settings);
        ~KeyboardShortcuts() override;

        /** Starts listening and puts back the saved shortcuts; an empty or unparsable value
            leaves the defaults. Call once every command is registered. */
        void restore();
        /** Writes the shortcuts into the settings (nothing while restoring or suspended). */
        void save();

        void setPlainShortcutsSuspended (bool suspend);
        bool arePlainShortcutsSuspended() const noexcept { return suspendedMappings != nullptr; }

        //==============================================================================
        /** The mapping set's differences from the defaults, with the "process" attributes. */
        static std::unique_ptr<juce::XmlElement> createXml (juce::KeyPressMappingSet& mappings,
                                                            const ProcessRegistry& registry);
        /** Saved text turned back into mappings for the current registry: each mapping that
            names a process points at that process's command, or at 0 when it is gone. */
        static std::unique_ptr<juce::XmlElement> parse (const juce::String& text, const ProcessRegistry& registry);

        /** The key as it is written in a shortcut: X11 reports Shift with a symbol key as the
            shifted symbol ("Ctrl+Shift+}"), while shortcuts name the key itself
            ("Ctrl+Shift+]"). Keys without Shift, or not a shifted symbol, come back unchanged. */
        static juce::KeyPress withUnshiftedSymbol (const juce::KeyPress& key);
        /** The command of the key press, looked up as typed and then as written in shortcuts;
            0 when neither is mapped. */
        static juce::CommandID findCommand (const juce::KeyPressMappingSet& mappings, const juce::KeyPress& key);

    private:
        void changeListenerCallback (juce::ChangeBroadcaster*) override;
        void restoreQuietly (const juce::XmlElement& xml);

        juce::ApplicationCommandManager& commands;
        const ProcessRegistry& registry;
        juce::PropertySet& settings;
        bool restoring = false, listening = false;
        std::unique_ptr<juce::XmlElement> suspendedMappings;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardShortcuts)
    };
}
