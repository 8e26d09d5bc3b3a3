#pragma once

#include "analysis/BackgroundAnalyser.h"
#include "analysis/BackgroundTranscriber.h"
#include "app/CommandTable.h"
#include "document/Document.h"
#include "document/TimedCallback.h"
#include "editor/BakedTransport.h"
#include "editor/DocumentAssistant.h"
#include "editor/DocumentCommandContext.h"
#include "editor/DocumentPlayback.h"
#include "editor/DocumentSaver.h"
#include "editor/DocumentTools.h"
#include "editor/EditorJobFlags.h"
#include "editor/JobQueue.h"
#include "editor/PaneEdge.h"
#include "editor/SelectionHistory.h"
#include "editor/SettleTimer.h"
#include "editor/StatusWidgets.h"
#include "operations/Change.h"
#include "operations/ProcessOperation.h"
#include "controls/CommandStatusWatch.h"
#include "controls/plugins/AutomationWriter.h"
#include "script/ScriptStep.h"
#include "controls/CommandMenuButton.h"
#include "controls/ViewButtons.h"
#include "views/AmplitudeScale.h"
#include "views/OverviewView.h"
#include "views/TimeRuler.h"
#include "views/TimelineView.h"
#include "views/TrackHeaders.h"
#include "views/WaveformView.h"
#include "views/inspector/AnnotationLaneView.h"
#include "views/inspector/Inspector.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <deque>
#include <optional>

namespace varn
{
    class AppContext;

    /** The controller of one open document and the content of one document tab: it owns the
        document, every view of it (time line, lanes, rulers, overview, track headers,
        annotation lanes, Inspector), the document's background analyser and transcriber, its
        automation writer and two one-thread job queues, and it is the first command target
        while its tab is in front.

        Message thread only. Background jobs hold a weak reference to the editor and the
        shared job flags, never the editor itself, and come back through asynchronous calls
        that do nothing once the editor is gone. The destructor stops every job and thread
        before any view, and the document last.
    */
    class DocumentEditor : public juce::Component,
                           public juce::ApplicationCommandTarget,
                           public juce::FileDragAndDropTarget,
                           private Document::Listener,
                           private juce::ChangeListener,
                           private juce::Timer
    {
    public:
        using int64 = juce::int64;
        using Range = juce::Range<juce::int64>;

        /** Where the view was when a selection was recorded. */
        struct HistoryView
        {
            double viewStart = 0.0;
            double samplesPerPixel = 1.0;
        };
        using JobFlags = EditorJobFlags;

        DocumentEditor (AppContext& context, std::unique_ptr<Document> document);
        ~DocumentEditor() override;

        class TrackScroller;
        class ScrollBarListener;

        //==============================================================================
        // Set by the main window when it adopts the editor; called only when set.
        std::function<void()> onClose;
        std::function<void (juce::StringArray)> onOpenFiles;
        std::function<void (std::unique_ptr<Document>)> onNewDocument;
        std::function<void (juce::File, std::vector<ScriptStep>)> onOpenWithSteps;
        std::function<void()> onShowInspector;

        //==============================================================================
        void updateStatus();
        /** A passing word after the status line's format details, gone after that many milliseconds. */
        void showStatusNote (const juce::String& text, int milliseconds);
        void updateAnalysisDisplay();
        void applyOptions();
        /** The analyser's problems of the kinds shown, in its order. */
        std::vector<Problem> getShownProblems();
        /** The Inspector width clamped to 290 .. max (290, width / 3). */
        int getInspectorWidth() const;
        /** The overview's height for a main area of that height. */
        int getOverviewHeight (int mainAreaHeight) const;
        void updateScrollBar();
        void updateTrackScroll();

        void recordSelection();
        void stepSelectionHistory (bool forward);

        bool wantsTrackHeaders() const;
        void toggleTrackHeadersHere();
        void showTrackHeadersHere (bool shown);
        void setInspectorShown (bool shown);
        void showInspectorFor (const juce::String& section, const std::function<void (Inspector&)>& action);
        void nudgeTranscript (double seconds);
        void layoutTranscriptNudge (juce::Rectangle<int> laneArea);

        void transcribe();
        void startTranscribing (const SpeechRecognizer::Model& model, int source);
        void updateTranscriptStatus();
        void maybeTranscribeAutomatically();
        /** A main transcript is being made, queued, or will be made automatically. */
        bool isMainTranscriptComing() const;
        void maybeAnalyseOnOpen();
        void reAnalyzeNow();
        /** Tells that a Re-Analyze of audio that is not music ran, once its analysis is back. */
        void reanalysisArrived();
        void findSongStructureNow();
        // Tempo, re-analysis and song structure (DocumentEditorMusicAnalysis.cpp)
        /** Finds the tempo of the first minute of the selection or the document with a progress
            window and sets it in one step carrying the script line, unless the document changed
            meanwhile; onFound hears whether the selection was searched. */
        void analyzeTempo (const juce::String& scriptLine = {}, std::function<void (bool fromSelection)> onFound = {});
        void guessTempo();
        void reAnalyze();
        void findSongStructure();
        /** Runs `then` at once, or once the coming transcript of the main audio has arrived. */
        void afterTranscript (std::function<void()> then);
        /** Keeps the main audio's chords and keys in the chord cache while it is the file's audio. */
        void saveChords() const;

        /** The assistant choices as (value, label) pairs. */
        std::vector<std::pair<juce::String, juce::String>> getAssistantModels() const;

        Document& getDocument() noexcept                    { return *document; }
        BackgroundAnalyser& getAnalyser() noexcept          { return analyser; }
        const std::shared_ptr<JobFlags>& getJobFlags() const noexcept  { return jobFlags; }

        //==============================================================================
        // Commands and clipboard

        /** How the clipboard goes into the document: over the selection, inserted at its
            start, or over the clip's length from its start. */
        enum class PasteMode { Paste, Insert, Replace };

        /** Centres the time line on the position at the current zoom. */
        void goTo (int64 position);
        /** Two pixels a sample, around the position. */
        void zoomToSample (int64 position);

        /** Copies the selection to the application clipboard (file audio through a background
            copy into scratch), its transcript text to the system clipboard, then calls the
            continuation once the clipboard holds the clip. */
        void copyToClipboard (std::function<void()> continuation);
        void pasteFromClipboard (PasteMode mode);
        /** Cut: copies, then erases the range taken now, if the document is still as it was. */
        void cutToClipboard();

        void setSelectionDialog (int field);
        void nudgeLoop (bool forward, bool toZeroCrossing);
        /** Runs one script line as one undo step; shows why when it does not parse or fails. */
        void runLine (const juce::String& line);
        /** Runs steps on a private copy with progress and Cancel, then puts each step that
            changed something as an undo step of its own, named after its line, while the
            document is still as it was; a first "open" goes to the application. The answer
            tells what was done; for the assistant's own runs, which touch no files, it alone
            tells why a step failed. */
        void runScript (std::vector<ScriptStep> steps, bool fromAssistant = false);
        /** True, after showing why, while only some channels of the main audio are selected. */
        bool refuseOnSomeChannels (const juce::String& actionName);

        //==============================================================================
        // Running a change (DocumentEditorCommandEdits.cpp)

        using ProcessTargets = varn::ProcessTargets;

        /** The one road for a change: makes the change from the current snapshot on a worker
            with progress and Cancel, commits it over that snapshot, and shows a failure or a
            refusal under errorTitle (default "Unable to {name}"). Playback is left running: a
            caller that must not play over the change stops the transport itself. afterCommit
            runs once the step is in; afterwards runs last on every ending. */
        enum class OperationEnd { committed, nothingToDo, notApplied };     // notApplied: failed, cancelled or refused
        void runOperation (Change change, std::function<void()> afterCommit = {}, const juce::String& errorTitle = {},
                           std::function<void (OperationEnd)> afterwards = {});

        //==============================================================================
        void paint (juce::Graphics&) override;
        void resized() override;

        //==============================================================================
        // Document commands (DocumentEditorCommands.cpp, DocumentEditorCommandRows.cpp)

        using CommandContext = DocumentCommandContext;

        /** One document command: id, name, keys, category, the rule that enables it (null:
            whenever no run is under way), the method it calls, and its name where that follows
            the state. */
        using CommandRow = varn::CommandRow<DocumentEditor, CommandContext>;

        /** Every document command, one row each in menu order: what getAllCommands,
            getCommandInfo and perform read. */
        static const std::vector<CommandRow>& getCommandRows();
        /** The row of that command, or null. */
        static const CommandRow* findCommandRow (juce::CommandID id);
        CommandContext makeCommandContext() const;

        //==============================================================================
        // What the command rows call (DocumentEditorNavigation.cpp, DocumentEditorCommandEdits.cpp)

        /** An insertion point there, brought into view when it lies outside. */
        void moveInsertionPoint (int64 position);
        /** An insertion point there, centred. */
        void placeInsertionPointAndGo (int64 position);
        void stepToMarker (const CommandContext& c, bool forward);
        /** To the next or previous section between markers, or extends the selection by one;
            in a text field, moves the focus instead. */
        void stepToSection (const CommandContext& c, bool forward, bool extend);
        void askForTimeToGoTo (double rate, int64 from);
        /** Scrolls by 90 % of the view per page, negative to the left. */
        void scrollByPage (double pages);
        void zoomOutAll();
        void zoomVertically (float factor);
        void stopPlaying();
        /** Stops; when already stopped, goes to the start. */
        void stopAndGoToStart();
        /** Stops and selects from the selection's start to where playback was. */
        void stopAndExtendSelection (Range selection);

        void newDocumentFromSelection (Range selection);
        /** Deletes by the tool: blocks (move), shown automation points (pencil), else audio. */
        void deleteSelection (const CommandContext& c);
        void silenceSelection (Range selection);
        void askToInsertSilence (double rate);
        void cropToSelection (Range selection);
        void loopSelection (Range selection);
        /** A marker at the play position while this document plays, else at the selection's start. */
        void addMarkerHere (const CommandContext& c);
        void addRegionOver (Range selection);
        /** The loop tuner on the loop, or on the selection when there is none. */
        void tuneLoop (const CommandContext& c);
        void addEmptyTrack (const CommandContext& c, int channels);
        void chooseTrackFiles();
        /** Renders the audio through the inserts into the document, one undo step. */
        void bounce();
        /** Removes the transcript shown, stopping its run when one is under way. */
        void removeTranscript();

        juce::ApplicationCommandTarget* getNextCommandTarget() override;
        void getAllCommands (juce::Array<juce::CommandID>&) override;
        void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo&) override;
        bool perform (const InvocationInfo&) override;

        bool isInterestedInFileDrag (const juce::StringArray&) override     { return true; }
        void filesDropped (const juce::StringArray& files, int x, int y) override;

        //==============================================================================
        // The members, in construction order.
        bool trackHeadersHere = false;
        bool trackHeadersChosen = false;
        bool problemsLaneShown = true;
        int markerLaneHeight = 18;
        juce::TextButton nudgeEarlierButton { juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")) };
        juce::TextButton nudgeLaterButton { "+" };
        int lastTrackScroll = 0;
        bool trackScrollerShown = false;

        AppContext& context;
        const std::unique_ptr<Document> document;
        TimelineView timeline;
        bool processing = false;
        DocumentPlayback playback { *this };

        juce::Label statusLabel;
        juce::String statusNote;            // a passing word after the format line ("Re-analyzed: nothing changed")
        juce::uint32 statusNoteUntil = 0;   // when it goes, in milliseconds of the millisecond counter; 0 when none
        ClickLabel levelLabel;
        ClickLabel rateLabel;
        SelectionReadout selectionReadout;
        UnitsButton unitsButton;
        ViewButtons viewButtons;
        ViewButtons inspectorButtons;

        OverviewView overview;
        OverviewEdge overviewEdge { *this };
        InspectorEdge inspectorEdge { *this };
        int inspectorWidth = 290;
        float overviewShare = 0.25f;
        int mainHeight = 0;
        TimeRuler ruler;
        CommandMenuButton tracksButton;
        TrackHeaders trackHeaders;
        Inspector inspector;
        DocumentAssistant assistant { *this };
        DocumentSaver saver { *this };
        DocumentTools tools { *this };
        std::unique_ptr<Document> previewDocument;
        std::unique_ptr<juce::KeyListener> shortcutForwarder;
        std::unique_ptr<juce::Component> pluginWindow;
        std::unique_ptr<AutomationWriter> automationWriter;
        const std::shared_ptr<JobFlags> jobFlags { std::make_shared<JobFlags>() };
        JobQueue previewPool { "Process Preview" };
        AmplitudeScale amplitudeScale;
        WaveformView waveform;
        AnnotationLaneView annotationLanes;
        float maxLevel = 0.0f;
        bool maxLevelKnown = false;
        juce::ScrollBar scrollBar { false };
        std::unique_ptr<TrackScroller> trackScroller;
        std::unique_ptr<juce::FileChooser> fileChooser;
        std::unique_ptr<ScrollBarListener> scrollBarListener;

        juce::String transcriptCacheKey;
        EditList transcriptCacheAudio;
        bool autoTranscriptionDone = false;
        std::deque<int> pendingTranscriptions;
        struct TranscriptStatus
        {
            int source = -2;
            bool hasTranscript = false;
            juce::String text;
        } lastTranscriptStatus;
        bool analyseOnOpenDone = false;

        BackgroundTranscriber transcriber;
        BackgroundAnalyser analyser;
        std::array<bool, 5> shownProblems { true, true, true, true, true };
        std::optional<BakedTransport> bakedTransport;
        double lastPitch = 0.0;
        bool reanalysing = false;
        // The state a Re-Analyze of audio that is not music ran on, until its content analysis is back.
        Document::StatePtr reanalysedState;
        JobQueue analysePool { "Analyze on Open" };
        SelectionHistory<HistoryView> selectionHistory;
        bool steppingHistory = false;
        SettleTimer settleTimer;
        TimedCallback commandsAfterDrag;

    private:
        //==============================================================================
        void documentChanged (Document&) override;
        void selectionChanged (Document&) override;
        void fileChanged (Document&) override;
        void changeListenerCallback (juce::ChangeBroadcaster*) override;
        void timerCallback() override;
        /** Ticks the status, the heard position and the busy sign again: the editor ticks only
            while something it shows moves (playing, a status note, the analysis, the overviews
            that the level waits for) and is woken by every change that may start one. */
        void wake();
        bool isMoving() const;
        std::unique_ptr<CommandStatusWatch> commandsWatch;

        void wireCallbacks();
        void loadCachedAnalysis();
        void commandStatusChanged();

        friend class DocumentAssistant;
        friend class DocumentPlayback;
        friend class DocumentSaver;
        friend class DocumentTools;

        JUCE_DECLARE_WEAK_REFERENCEABLE (DocumentEditor)
        JUCE_DECLARE_NON_COPYABLE (DocumentEditor)
    };
}
