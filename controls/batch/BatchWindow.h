#pragma once

#include "app/AppContext.h"
#include "assistant/AssistantReply.h"
#include "script/Batch.h"
#include "script/ScriptCatalogue.h"
#include "controls/ShortcutForwarder.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace varn
{
    namespace detail
    {
        /** Built before the editor that shows it. */
        struct ScriptDocumentHolder
        {
            juce::CodeDocument scriptDocument;
        };
    }

    /** The batch script's text editor: a "Settings for This Line..." item heads its menu.
        A code editor keeps its text by line, so a long script costs a keystroke, a caret move
        or a paint only what the lines on screen cost. Positions are character indexes, as in
        a text editor; onTextChange comes asynchronously after each change. */
    class ScriptEditor : private detail::ScriptDocumentHolder,
                         public juce::CodeEditorComponent,
                         private juce::CodeDocument::Listener,
                         private juce::AsyncUpdater
    {
    public:
        ScriptEditor();
        ~ScriptEditor() override;

        std::function<void()> onSettings, onTextChange, onFocusLost;

        juce::String getText() const                     { return scriptDocument.getAllContent(); }
        /** Replaces the text (not undoable), caret at the start; onTextChange only when asked. */
        void setText (const juce::String& text, bool sendTextChangeMessage = true);
        void setCaretPosition (int index);
        void moveCaretToEnd();
        juce::String getHighlightedText() const          { return getTextInRange (getHighlightedRegion()); }
        int getTextIndexAt (juce::Point<int> point) const { return getPositionAt (point.x, point.y).getPosition(); }
        /** The caret's line, counted from 0, as the document keeps it. */
        int getCaretLineNumber() const                   { return getCaretPos().getLineNumber(); }

        void mouseDown (const juce::MouseEvent& event) override;
        bool keyPressed (const juce::KeyPress& key) override;
        void focusLost (FocusChangeType cause) override;
        void lookAndFeelChanged() override;
        void addPopupMenuItems (juce::PopupMenu& menu, const juce::MouseEvent* event) override;
        void performPopupMenuAction (int menuItemId) override;

        static constexpr int settingsItemId = 386929;

    private:
        void codeDocumentTextInserted (const juce::String&, int) override;
        void codeDocumentTextDeleted (int, int) override;
        void handleAsyncUpdate() override;

        bool quiet = false;

        JUCE_DECLARE_NON_COPYABLE (ScriptEditor)
    };

    //==============================================================================
    /** The searchable list of the script's commands, by section; adding one calls onAdd. */
    class StepList : public juce::Component,
                     public juce::ListBoxModel
    {
    public:
        explicit StepList (const ProcessRegistry& registry);

        std::function<void (const Script::CatalogueEntry&)> onAdd;

        struct Row
        {
            juce::String section;   // a header's text; empty for a step
            int index = -1;         // the step's catalogue entry; -1 for a header
        };

        void filter();
        void addSelected();

        juce::TextEditor& getSearchField() noexcept     { return search; }
        juce::ListBox& getList() noexcept               { return list; }
        const std::vector<Row>& getRows() const noexcept { return rows; }

        void resized() override;
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void selectedRowsChanged (int lastRowSelected) override;
        void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
        void returnKeyPressed (int lastRowSelected) override;
        juce::String getTooltipForRow (int row) override;

    private:
        std::vector<Script::CatalogueEntry> catalogue;
        std::vector<Row> rows;
        juce::TextEditor search;
        juce::ListBox list;
        juce::TextButton addButton;

        JUCE_DECLARE_NON_COPYABLE (StepList)
    };

    //==============================================================================
    /** "Batch File Processor": one script over many audio files, with where the results go,
        the run's progress and its log. The application keeps one, hidden when closed. */
    class BatchWindow : public juce::DocumentWindow
    {
    public:
        struct Callbacks
        {
            std::function<juce::String()> getHistoryScript;
            std::function<void (const juce::File&, std::vector<ScriptStep>)> openAndRun;
        };

        BatchWindow (AppContext& context, Callbacks callbacks);
        ~BatchWindow() override;

        void show();
        void addFiles (const juce::Array<juce::File>& files);
        bool isRunning() const;
        void closeButtonPressed() override;
        void visibilityChanged() override;
        /** Ctrl+W closes the window; the program's other shortcuts work from here. */
        bool keyPressed (const juce::KeyPress& key) override;

        class Panel;
        Panel& getPanel() noexcept                  { return *panel; }

    private:
        ShortcutForwarder shortcuts;
        std::unique_ptr<Panel> panel;

        JUCE_DECLARE_WEAK_REFERENCEABLE (BatchWindow)
        JUCE_DECLARE_NON_COPYABLE (BatchWindow)
    };

    //==============================================================================
    class BatchWindow::Panel : public juce::Component,
                               public juce::FileDragAndDropTarget,
                               public juce::ListBoxModel,
                               private juce::Timer
    {
    public:
        Panel (AppContext& context, Callbacks callbacks);
        ~Panel() override;

        struct Entry
        {
            juce::File file;
            juce::String subPath;
            int state = 0;          // 0 waiting, 1 working, 2 done, 3 not done
            juce::String message;
            juce::String remark;    // what a done file's damaged input lacked
        };

        double progress = 0.0;      // what the progress bar shows, 0 to 1

        // files and settings
        /** Files are added at once; folders are searched on a thread of their own, and when
            files come from folders below an added one, the user is asked first, with their
            number. */
        void addFiles (const juce::Array<juce::File>& files);
        void addItems (const std::vector<Batch::Item>& items);
        bool isListingFolders() const noexcept      { return foldersBeingListed > 0; }
        void chooseFiles (bool folders);
        void removeSelected();
        void clear();
        void itemsChanged();
        void updateButtons();
        void updateBitDepths();
        BatchSettings getSettings() const;
        void applySettings (const BatchSettings& settings);
        void remember();
        void chooseFolder();
        void chooseLogFile();

        // the script
        /** Shows what the batch rules say of the script: at once for a short one, from a
            thread for a long one. */
        void checkScript();
        struct Check
        {
            std::vector<Script::Error> problems;
            size_t steps = 0;
            bool needsTranscript = false;
        };
        static Check checkText (const juce::String& text, const ProcessRegistry& registry, Script::LineCache& cache);
        void showCheck (const Check& check);
        /** Up to this many characters the script is checked on the message thread. */
        static constexpr int checkHereChars = 20000;
        std::optional<std::vector<ScriptStep>> getSteps();
        juce::Range<int> getCaretLine (juce::String& lineText) const;
        int getCaretLineNumber() const;
        void insertLine (const juce::String& text);
        void addStep (const Script::CatalogueEntry& entry);
        void editLine();
        void useHistory();
        juce::File scriptFolder() const;
        void openScript();
        void saveScript();
        void tryIt();

        // the assistant's rewrites of lines Varn can't read
        void rewriteLine();
        void rewriteLater (int lineIndex);
        void rewritten (const juce::String& line, const std::optional<juce::StringArray>& lines, const juce::String& message);
        int getPendingRewrites() const noexcept       { return pendingRewrites; }
        /** The caret's watch and the progress run only while the window shows. */
        void setWatching (bool shouldWatch);

        /** How a line goes to the assistant's model, on a job thread; tests put a fake here. */
        using AskModel = std::function<std::optional<AssistantReply> (const juce::String& line,
                                                                       const std::function<bool()>& keepGoing,
                                                                       juce::String& error)>;
        AskModel askModel;
        static AskModel makeAskModel (LanguageModel& model);
        /** The rewrite helps with the first problem: a line the language can't read. */
        static bool canRewrite (const std::vector<Script::Error>& problems);

        // running
        void run();
        void start (std::vector<Batch::Item> items, std::vector<juce::File> outputs,
                    std::vector<ScriptStep> steps, BatchSettings settings);
        void started (int index);
        void finished (int index, const Batch::Result& result);
        void allFinished();
        void writeLogFile();
        void saveLog();
        bool isRunning() const;
        void stop();

        // for the window, tests and pictures
        const std::vector<Entry>& getEntries() const noexcept   { return entries; }
        const juce::StringArray& getLogLines() const noexcept   { return logLines; }
        juce::String getStatusText() const                      { return statusLabel.getText(); }
        
        juce::Label fileHeader, stepsHeader, scriptHeader, settingsHeader;
        juce::Label saveLabel, inLabel, suffixLabel, asLabel, logLabel;
        juce::Label folderLabel, logFileLabel, checkLabel, statusLabel;
        juce::ToggleButton logToggle;
        juce::ListBox fileList;
        StepList stepList;
        ScriptEditor scriptEditor;
        juce::TextEditor suffixField;
        juce::ComboBox destinationMenu, formatMenu, bitDepthMenu;
        juce::ProgressBar progressBar;
        juce::TextButton addFilesButton, addFolderButton, removeButton, clearButton,
                         historyButton, rewriteButton, settingsButton, openButton, saveButton,
                         folderButton, logFileButton, tryButton, runButton, saveLogButton;

        void paint (juce::Graphics&) override;
        void resized() override;
        bool isInterestedInFileDrag (const juce::StringArray& files) override;
        void filesDropped (const juce::StringArray& files, int x, int y) override;
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void selectedRowsChanged (int lastRowSelected) override;
        void deleteKeyPressed (int lastRowSelected) override;
        juce::String getTooltipForRow (int row) override;

        class Worker;

    private:
        void timerCallback() override;
        void showStatus (const juce::String& text, juce::Colour colour, bool asTooltip = false);
        void writeLines (const juce::File& file, bool& ok) const;

        AppContext& context;
        Callbacks callbacks;
        std::vector<Entry> entries;
        juce::File folder;
        juce::StringArray logLines;
        juce::File runLogFile;
        Batch::Tally tally;         // the last run's outcomes
        std::unique_ptr<Worker> worker;
        std::unique_ptr<juce::FileChooser> chooser;
        struct SharedLineCache
        {
            std::mutex lock;
            Script::LineCache lines;      // the script's lines as last checked
        };
        std::shared_ptr<SharedLineCache> lineCache = std::make_shared<SharedLineCache>();
        int checkGeneration = 0;
        std::shared_ptr<std::atomic<int>> checkGenerationShared = std::make_shared<std::atomic<int>> (0);
        juce::ThreadPool checkPool { 1 };
        juce::StringArray askedLines;
        int lastCaretLine = -1;
        int lastCaretPosition = -1;
        bool textChangedSinceTick = true, scriptNeedsRemembering = false;
        int pendingRewrites = 0;
        juce::ThreadPool rewritePool { 1 };
        juce::ThreadPool listPool { 1 };
        int foldersBeingListed = 0;
        void folderListed (const juce::Array<juce::File>& added, const std::vector<Batch::Item>& items);
        juce::String statusText;
        juce::File logFile;
        std::shared_ptr<const AudioFileIO::Formats> formats;   // the offered save formats when built

        JUCE_DECLARE_WEAK_REFERENCEABLE (Panel)
        JUCE_DECLARE_NON_COPYABLE (Panel)
    };

    //==============================================================================
    /** The thread that runs the batch, one file after another; everything but its progress
        reaches the panel through the message thread. */
    class BatchWindow::Panel::Worker : public juce::Thread
    {
    public:
        Worker (Panel& panel, std::vector<Batch::Item> items, std::vector<juce::File> outputs,
                std::vector<ScriptStep> steps, BatchSettings settings);
        ~Worker() override;

        std::atomic<double> progress { 0.0 };

        void run() override;
        void post (std::function<void (Panel&)> call);

    private:
        juce::WeakReference<Panel> panel;
        AppContext& context;
        Clip clipboard;
        std::vector<Batch::Item> items;
        std::vector<juce::File> outputs;
        std::vector<ScriptStep> steps;
        BatchSettings settings;
        Batch::Formats formats;
    };
}
