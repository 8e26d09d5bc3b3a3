#pragma once

#include "app/AppHost.h"
#include "app/CommandTable.h"
#include "app/look/VarnLookAndFeel.h"
#include "script/ScriptStep.h"
#include "ui/RecordingDestination.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace varn
{
    class SettingsWindow;
    struct CommandLine;
    class SetupWindow;
    class AppContext;
    class Document;
    class DocumentEditor;
    class EditList;
    class FloatingBars;
    class FloatingSections;
    class FocusLog;
    class ModalDismissal;
    class ActivateOnClick;
    class PointerWatch;
    class InstanceChannel;
    class QuitSignals;
    class Inspector;
    class KeyboardShortcuts;
    class MainMenu;
    class MainWindow;
    class PluginUI;
    class RecordWindow;
    class HelpWindow;
    class BatchWindow;
    class WindowMenuBar;
    class Workspace;

    /** The application object of Varn: comes up in one of three modes (scan worker, headless
        plug-in scan, interactive), owns the AppContext and every long-lived window, answers
        the application commands as the last command target, keeps the main windows and opens
        documents into them. Goes down in a fixed order: documents first (through the quit
        request), the context last. Message thread only. */
    class VarnApplication final : public juce::JUCEApplication,
                                  public AppHost
    {
    public:
        VarnApplication();
        ~VarnApplication() override;

        static VarnApplication* getInstance();

        //==============================================================================
        const juce::String getApplicationName() override;
        const juce::String getApplicationVersion() override;
        bool moreThanOneInstanceAllowed() override { return true; }

        void initialise (const juce::String& commandLine) override;
        void shutdown() override;
        void systemRequestedQuit() override;
        void anotherInstanceStarted (const juce::String& commandLine) override;

        AppContext* getContext() const noexcept { return context.get(); }

        //==============================================================================
        // What the shell does for the parts below it (VarnApplicationHost.cpp)
        Document* getCurrentDocument() override;
        juce::ApplicationCommandTarget* getCommandTarget() override;
        void sharedInsertsChanged (bool shared) override;
        bool isAnyOtherWindowUp() override;
        bool showStatusNote (const juce::String& text) override;
        bool hasInsertWindows() override;
        void forgetInserts (InsertChain& chain) override;
        void restoreInserts (std::shared_ptr<InsertChain> chain, const juce::var& setup, const juce::File& file) override;
        juce::var getInsertsSetup (InsertChain& chain) override;
        void browseInsert (int slot, juce::Rectangle<int> screenArea) override;
        std::optional<juce::PopupMenu> createInsertMenu (int slot) override;
        std::optional<juce::PopupMenu> createInsertSetMenu() override;
        void toggleInsertEditor (int slot) override;
        bool isInsertEditorShown (int slot) override;
        void moveInsert (int fromSlot, int toSlot) override;
        bool canFloatSections() override;
        void placeSection (const juce::String& key, juce::Point<int> screenPoint) override;
        void dragSection (const juce::String& key, juce::Point<int> from, juce::Point<int> to, bool finished) override;

        //==============================================================================
        // Commands
        juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
        void getAllCommands (juce::Array<juce::CommandID>& commands) override;
        void getCommandInfo (juce::CommandID commandId, juce::ApplicationCommandInfo& info) override;
        bool perform (const InvocationInfo& info) override;

        /** One application command: id, name, keys, category, the rule that enables it (null:
            always), the method it calls, and its tick or name where they follow the state. */
        using CommandRow = varn::CommandRow<VarnApplication, AppContext>;
        /** The application's fixed commands, one row each in menu order. */
        static const std::vector<CommandRow>& getCommandRows();
        /** Each insert slot's editor and bypass, and one per Inspector section. */
        static juce::Array<juce::CommandID> getGeneratedCommands();
        /** Fills the name, category and keys of a generated command; false for any other id. */
        static bool describeGeneratedCommand (juce::CommandID id, juce::ApplicationCommandInfo& info);
        /** Fills the name, category and keys of any command of the application's or a
            document's table, or a generated one; false for any other id (the processes too). */
        static bool describeAnyCommand (juce::CommandID id, juce::ApplicationCommandInfo& info);
        /** The command whose English menu name is the name, compared as the guide's links
            are (any case, no trailing dots; "Preferences" is "Settings"); 0 for none. */
        static int findCommandByName (const juce::String& name);

        void registerCommands();
        void restoreKeyboardShortcuts();
        void saveKeyboardShortcuts();
        void setPlainShortcutsSuspended (bool suspend);
        /** Runs every registered command whose English name, spaces removed, equals the name
            (any case); returns how many ran. */
        int runDebugCommand (const juce::String& name);

        //==============================================================================
        // Windows
        /** A document is addressed across windows as (window, tab index). */
        struct DocumentRef
        {
            MainWindow* window = nullptr;
            int index = -1;
        };
        std::vector<DocumentRef> getAllDocuments() const;
        int getNumDocuments() const { return (int) getAllDocuments().size(); }
        Document* getDocument (const DocumentRef& ref) const;

        MainWindow& createWindow (bool restoreState);
        /** Told of every main window as it is made. */
        static inline std::function<void (MainWindow&)> windowMadeForTesting;
        void addWindow (std::unique_ptr<Document> document);
        void removeWindow (MainWindow& window);
        /** The front window, else the first; makes one when there is none. */
        MainWindow& frontWindow();
        /** The front window, else the first, or null. */
        MainWindow* findFrontWindow() const;
        DocumentEditor* getFrontEditor() const;
        Document* getFrontDocument() const;
        std::vector<DocumentEditor*> getAllEditors() const;
        Inspector* getInspectorAt (juce::Point<int> screenPoint) const;
        void closeAllWindows (std::function<void (bool)> done, size_t index = 0);
        const std::vector<std::unique_ptr<MainWindow>>& getMainWindows() const noexcept { return mainWindows; }

        /** Where a new window goes: the candidate when the area holds it, else moved to the
            area's corner plus 24 when it sticks out right or below, then kept inside. */
        static juce::Rectangle<int> placeInside (juce::Rectangle<int> candidate, juce::Rectangle<int> area);

        /** The visible main windows that are neither minimised nor full screen, in list order,
            the front one moved to the end. */
        std::vector<MainWindow*> getArrangeableWindows() const;
        /** The user area of the front window's display, less the floating bars. */
        juce::Rectangle<int> getArrangeArea() const;
        /** Arrange the arrangeable windows; the front one ends on top with the focus. */
        void tileWindows();
        void cascadeWindows();

        /** Scans every plug-in format's usual folders, printing what it finds. */
        void scanPluginsHeadless();

        //==============================================================================
        // Documents
        bool openFiles (const CommandLine& line);
        void openFile (const juce::File& file, std::vector<ScriptStep> steps = {});
        void openProject (const juce::File& file, std::map<juce::File, juce::File> replacements,
                          std::vector<ScriptStep> steps);
        void openSurroundSet (const std::vector<juce::File>& files, std::vector<ScriptStep> steps);
        void runOnCurrent (std::vector<ScriptStep> steps);
        void newDocument (int numChannels);
        void showOpenDialog();
        /** Files whose loading has started and not ended. */
        const juce::Array<juce::File>& getFilesBeingOpened() const noexcept { return filesBeingOpened; }

        //==============================================================================
        // Shared inserts
        void switchInsertsSharing (bool share);
        void restoreSharedInserts();
        void keepSharedInserts();
        /** The file that stands for the shared chain: "Shared Inserts" beside the settings. */
        juce::File getSharedInsertsFile() const;

        //==============================================================================
        // Tool windows and menu items
        void toggleInspectorSection (const juce::String& key);
        /** Shows where a command is in the menus, as a pop-up under its menu's title. */
        void showMenuItem (int commandId);
        /** A finished recording: into the front document when asked and it fits (one undo step
            "Record"), else a new document, saved first when the destination names a file. */
        void recordingFinished (std::shared_ptr<const Workspace> workspace, const RecordingDestination& destination);
        /** Recordings being written to their files in the background. */
        int getRecordingSavesRunning() const noexcept { return recordingSavesRunning; }
        /** The one Record window, made on first use and kept until quitting. */
        void showRecordWindow();
        RecordWindow* getRecordWindow() const noexcept { return recordWindow.get(); }
        /** The one help window, made when first needed, at a topic (an anchor or the beginning
            of a heading; empty leaves its page as it was). */
        void showGuide (const juce::String& topic);
        HelpWindow* getHelpWindow() const noexcept { return helpWindow.get(); }
        /** The one batch window, made on first use; its history is the front document's. */
        void showBatchWindow();
        BatchWindow* getBatchWindow() const noexcept { return batchWindow.get(); }
        /** A modal window with every signal display, fed from the audio in a loop from its
            middle (at most 30 s in). */
        void showSignalTestWindow (const EditList& audio);
        /** The settings window at a page; until it exists, the "toolbar" page in a window of its own. */
        void showSettings (const juce::String& page);
        /** The one Settings window, made on first use. */
        SettingsWindow& getSettingsWindow();
        /** The one AI Setup window, made on first use and kept (closing hides it). */
        void showSetupWindow();
        SetupWindow* getSetupWindow() const noexcept { return setupWindow.get(); }
        /** The palettes of torn-off Inspector sections. */
        FloatingSections* getFloatingSections() const noexcept { return floatingSections.get(); }

        /** Finds the path of menu titles down to a command, "Varn 8" first for the application
            menu; empty when no menu holds it. The holder, when given, gets a copy of the menu
            whose item it is. */
        juce::StringArray findMenuPath (int commandId, juce::PopupMenu* holder = nullptr);
        /** What showMenuItem pops up: every item of the menu that holds the command, under a
            header with the path unless the pop-up opens under the title of the top-level menu
            that holds it; for a command in no menu, its name and its first key. */
        juce::PopupMenu buildMenuItemPopup (int commandId, bool underTitle);

        //==============================================================================
        // Debug scenes
        /** Sets up the test scene of that name (windows, a plug-in, a job, a scan or a probe);
            an unknown name does nothing. */
        void showDebugDialog (const juce::String& name);

    private:
        /** The quit once no window is modal: a recording becomes a document, then every window
            closes (asking about unsaved documents) and the program ends. */
        void closeAllAndQuit();
        class CallbackTimer;

        void arrangeWindows (bool tile);
        /** Runs the call after the delay while this run of the program is still up. */
        void callLater (int milliseconds, std::function<void (VarnApplication&)> call);
        /** Whether a window of the program other than the main windows and the palettes is up. */
        static bool isAnyWindowUpBesideTheMainOnes();
        void askForUsageConsentWhenAlone();
        void runProgressTest();
        void runScanFileTest();
        void logPluginCategories();
        void loadDebugPlugin (const juce::String& query);

        void installWindowHooks (MainWindow& window);
        void placeWindow (MainWindow& window, juce::Rectangle<int> candidate);
        void showDocument (const DocumentRef& ref);
        void showAbout();
        void toggleTrackHeaders();
        void browseApplyPlugin();
        void scheduleDeferredCalls (const CommandLine& line, bool openedFiles);
        void countUse (const juce::String& name);
        void keepUnsavedRecording (std::unique_ptr<Document> document);
        juce::PopupMenu buildApplicationMenu();
        void removeSaveLeftovers();

        std::unique_ptr<KeyboardShortcuts> shortcuts;
        VarnLookAndFeel lookAndFeel;
        std::unique_ptr<InstanceChannel> instanceChannel;
        // A terminated program ends as a quit does: from the log's start to its end.
        std::unique_ptr<QuitSignals> quitSignals;
        std::unique_ptr<AppContext> context;
        /** Deferred start-up calls hold it weakly, so none reaches a later instance. */
        std::shared_ptr<int> deferredCallsToken = std::make_shared<int> (0);
        std::unique_ptr<PluginUI> pluginUI;
        std::unique_ptr<MainMenu> menuBar;
        std::unique_ptr<WindowMenuBar> windowMenuBar;
        std::vector<std::unique_ptr<MainWindow>> mainWindows;
        std::unique_ptr<RecordWindow> recordWindow;
        std::unique_ptr<HelpWindow> helpWindow;
        std::unique_ptr<BatchWindow> batchWindow;
        int recordingSavesRunning = 0;
        bool quitAfterRecordingSaves = false;
        std::unique_ptr<SettingsWindow> settingsWindow;
        std::unique_ptr<SetupWindow> setupWindow;
        std::unique_ptr<FloatingBars> floatingBars;
        std::unique_ptr<FloatingSections> floatingSections;
        std::unique_ptr<PointerWatch> tips;
        std::unique_ptr<CallbackTimer> screenWatch;
        std::unique_ptr<FocusLog> focusLog;
        std::unique_ptr<ModalDismissal> modalDismissal;
        std::unique_ptr<ActivateOnClick> activateOnClick;
        juce::String screensText;
        MainWindow* front = nullptr;
        juce::Array<juce::File> filesBeingOpened;
        std::unique_ptr<juce::FileChooser> fileChooser;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VarnApplication)
    };
}
