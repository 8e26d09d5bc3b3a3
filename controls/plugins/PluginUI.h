#pragma once

#include "document/TimedCallback.h"
#include "controls/CommandStatusWatch.h"
#include "plugins/PluginRestoreGuard.h"
#include "controls/plugins/EditorWindow.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace varn
{
    class AppContext;
    class InsertChain;

    /** The user-interface side of plug-in hosting: which insert chain is in force (the front
        document's own or the shared one), the restoring of saved inserts behind the crash
        guard, insert sets and kept inserts. The parts below the shell reach it only through
        the context's host (AppHost), which the shell implements by calling it.

        The application owns exactly one, built right after the context and destroyed before
        it. Asynchronous steps (posted calls, box callbacks, plug-in creations) hold a weak
        reference to it and weak pointers to their chains, and do nothing once either is gone.
        Message thread only. */
    class PluginUI : public juce::ChangeListener,
                     public juce::Timer
    {
    public:
        explicit PluginUI (AppContext& context);
        ~PluginUI() override;

        //==============================================================================
        /** The chain in force, after bringing the shown chain up to date. */
        InsertChain* chain();
        void watchChain (InsertChain& chain);
        void chainChanged();
        /** Drops every trace of a chain that goes away. */
        void forgetChain (InsertChain& chain);

        /** Moves a slot's plug-in, and the front document's automation of it, as one undo step. */
        void moveInsert (int from, int to);
        void removePlugin (int slot);
        /** Before a slot's plug-in is removed or replaced: drops its automation from the front
            document, unless the replacement is the same plug-in. */
        void forgetAutomation (int slot, const juce::PluginDescription* replacement);

        //==============================================================================
        // Editor windows, one per slot of the shown chain.
        using EditorWindow = varn::EditorWindow;

        /** Opens the slot's editor window, or flips the visibility of the one it has. */
        void toggleEditor (int slot);
        bool isEditorShowing (int slot) const;
        /** The "windows" array: slot and place of every window shown (or hidden only while the
            program is in the background). */
        juce::var getEditorWindows();
        /** Shows exactly the listed slots' windows, at their places when those lie on a display. */
        void setEditorWindows (const juce::var& windows);
        /** The chain's setup with its editor-window placement, when it has one. */
        juce::var getSetupWithWindows (const InsertChain& chain);

        //==============================================================================
        // Plug-in menus and insertion.

        /** The known effects in menu order, cached until the known list or the grouping
            option changes. */
        struct PluginMenus
        {
            struct Entry
            {
                juce::String group, subgroup, name;
                std::shared_ptr<const juce::PluginDescription> description;
            };

            int listVersion = -1;
            bool byCategory = false;
            int numKnown = 0;
            std::vector<Entry> entries;
            std::map<juce::String, std::vector<std::shared_ptr<const juce::PluginDescription>>> byKey;
        };

        const PluginMenus& getPluginMenus();
        /** The popup menu of one insert slot of the current chain. */
        juce::PopupMenu createInsertMenu (int slot);
        /** Built-ins, mda, favourites, recent plug-ins and all plug-ins grouped; `current` is ticked. */
        void addEffects (juce::PopupMenu& menu, const juce::PluginDescription& current,
                         std::function<void (const juce::PluginDescription&)> onChosen);
        void browseInsert (int slot, juce::Rectangle<int> area, const juce::String& searchText);
        void quickInsert();
        void browseApply (std::function<void (const juce::PluginDescription&)> onChosen);
        /** Where the browser opens when no slot button gives a place. */
        static juce::Rectangle<int> getBrowserArea();
        /** Creates the plug-in and puts it into the slot of the chain in force now. */
        void loadPlugin (int slot, const juce::PluginDescription& description);
        /** The Plug-In Manager: the known list with its scans. */
        void showPluginManager();

        //==============================================================================
        // Background scans, on a thread of their own while the user goes on working.
        class BackgroundScan;
        class ScanStrip;
        class ManagerContent;
        class ManagerWindow;
        /** Scans the formats (every scannable one when empty); nothing while a scan exists. */
        void startScan (juce::Array<juce::AudioPluginFormat*> formats);
        void stopScan();
        /** Every 250 ms: at the scan's end, says how many plug-ins were added. */
        void checkScan();
        void showScanResult (const juce::String& message, const juce::String& report);
        /** At start-up: scans in the background when the plug-in folders hold anything new
            since the last scan that ran to its end (every folder, the first time). The
            folders are looked at on a thread of their own; a scan that adds nothing ends
            quietly. Off while the setting "scanNewPlugInFolders" is false. */
        void scanNewFolders();
        /** What the formats' plug-in folders hold: a text that changes when a plug-in is
            added, removed or updated there. Reads the disk; any thread. */
        static juce::String describeFolders (const std::vector<juce::FileSearchPath>& paths);
        static constexpr const char* foldersSeenKey = "plugInFoldersSeen";

        //==============================================================================
        // Restoring inserts behind the crash guard.

        /** Loads a document's saved setup into its chain, asking first when the last run died
            while doing so. */
        void restoreInserts (std::shared_ptr<InsertChain> chain, const juce::var& setup, const juce::File& file);
        /** What reopens the setup's editor windows once it is loaded; empty when it has none. */
        std::function<void()> reopenWindows (const std::shared_ptr<InsertChain>& chain, const juce::var& setup);
        /** Creates a setup's plug-ins into the chain with a crash note in place. Only plug-ins
            the known list holds (same format and file or identifier) and built-in effects are
            created; any other is kept as a missing slot and reported once at the end. */
        void loadInserts (std::shared_ptr<InsertChain> chain, const juce::var& setup, const juce::File& file,
                          bool notifyRestored, std::function<void()> onDone);
        /** Guards the first second of play through a chain that holds hosted plug-ins. */
        void watchFirstPlay (const std::shared_ptr<InsertChain>& chain, const juce::File& file);
        void checkFirstPlays();

        //==============================================================================
        // Kept inserts of audio files opened alone.
        static void keepInserts (const juce::File& audioFile, const juce::var& setup);
        static juce::var loadKeptInserts (const juce::File& audioFile);

        //==============================================================================
        // Settings of the plug-in in a slot: saved settings, built-in presets, programs.
        void addSettingsItems (juce::PopupMenu& menu, int slot);
        juce::String getSettingsName (int slot);
        void setSettingsName (int slot, const juce::String& name);
        /** The "Save Settings" dialog. */
        void saveSettings (int slot);

        //==============================================================================
        // Insert sets.
        void addInsertSetItems (juce::PopupMenu& menu);
        juce::String getInsertSetName();
        void setInsertSetName (const InsertChain& chain, const juce::String& name);
        /** The "Save Insert Set" dialog; nothing when the current chain has no insert. */
        void saveInsertSet();
        void loadInsertSet (const juce::String& name);

        /** A name in double quotes, as messages show it. */
        static juce::String quoted (const juce::String& text);

        //==============================================================================
        void changeListenerCallback (juce::ChangeBroadcaster* source) override;
        void timerCallback() override;
        void applyFloating();

        //==============================================================================
        struct FirstPlay
        {
            std::weak_ptr<InsertChain> chain;
            juce::File file;
            juce::int64 startPosition = 0, lastPosition = 0;
            juce::uint32 lastChangeMs = 0;
        };

        AppContext& context;
        int listChanges = 0;
        InsertChain* shownChain = nullptr;
        std::vector<std::weak_ptr<InsertChain>> watchedChains;
        // The front document, and so the chain in force, changes with the focus or the tab.
        std::unique_ptr<CommandStatusWatch> frontWatch;
        std::map<const InsertChain*, juce::var> savedWindows, pendingWindows;
        std::shared_ptr<PluginRestoreGuard> restoreGuard;
        std::vector<FirstPlay> firstPlays;
        std::vector<std::weak_ptr<InsertChain>> firstPlayChains;
        TimedCallback firstPlayCheck;
        bool floatingWindows = true;
        std::array<std::unique_ptr<EditorWindow>, 8> editorWindows;
        std::array<bool, 8> hiddenInBackground {};
        PluginMenus pluginMenus;
        juce::Component::SafePointer<juce::DocumentWindow> managerWindow;
        std::unique_ptr<BackgroundScan> scan;
        TimedCallback scanTick;
        /** The report box of the last end-of-scan alert. */
        std::unique_ptr<juce::TextEditor> reportEditor;
        /** Set while the scan running is the start-up one, with the folders it covers. */
        std::optional<juce::String> foldersBeingScanned;
        std::vector<std::pair<std::weak_ptr<InsertChain>, juce::String>> insertSetNames;
        /** The settings last saved, loaded or chosen per plug-in instance (an identity only). */
        std::map<const juce::AudioProcessor*, juce::String> settingsNames;

    private:
        void destroyEditorWindows();
        EditorHolder::Callbacks makeEditorCallbacks (int slot);
        /** The current chain as a shared pointer, for steps that outlive this call. */
        std::shared_ptr<InsertChain> currentChain();
        void saveInsertSetNow (InsertChain* from, const juce::var& setup, const juce::var& windows, const juce::String& name);
        void saveSettingsNow (int slot, juce::AudioPluginInstance* plugin, const juce::String& name);
        void addBuiltInPresets (juce::PopupMenu& load, int slot, const juce::StringArray& presets, const juce::String& current);

        JUCE_DECLARE_WEAK_REFERENCEABLE (PluginUI)
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginUI)
    };
}
