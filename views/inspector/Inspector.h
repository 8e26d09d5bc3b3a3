#pragma once

#include "processing/analysis/ContentAnalysis.h"
#include "app/InspectorLayout.h"
#include "document/Document.h"
#include "effects/Problem.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <optional>

namespace varn
{
    class AppContext;

    /** The side panel of one document editor: a scrolling column of sections (selection,
        markers and regions, file and tempo, inserts, history, and the analysis sections as
        they are built) stacked in the order of the shared InspectorLayout. Title bars
        collapse a section on a click, reorder it by a drag inside the panel and tear it out
        into a floating palette by a drag beyond it; a palette hovering over the panel opens a
        gap and docks there.

        The sections never change the document behind the editor's back in ways the editor
        must know of: actions leave through the callbacks below, which the document editor
        binds, and results come back through the setters. The Inspector owns its sections
        also while one floats in a palette. Message thread only.
    */
    class Inspector : public juce::Component,
                      public Document::Listener,
                      public juce::ChangeListener
    {
    public:
        class Section;
        class RefreshButton;
        class SelectionSection;
        class MarkerSection;
        class FileSection;
        class InsertsSection;
        class HistorySection;
        class AnalysisSection;
        class ProblemsSection;
        class SignalSection;
        class MovieSection;
        class AskSection;
        class TranscriptSection;
        class GenerateSection;

        /** What the Generate section asks the editor to make. */
        struct GenerateRequest
        {
            juce::String prompt, avoid;
            int placement = 0;      // 0 replace the selection, 1 layer on a new track, 2 fill (remove a sound)
            int versions = 1;       // 1 to 3
        };

        using int64 = juce::int64;
        using Range = juce::Range<juce::int64>;

        //==============================================================================
        /** The palette every section shares. */
        static inline const juce::Colour panelColour  { 0xff1c1e22 };
        static inline const juce::Colour headerColour { 0xff25262a };
        static inline const juce::Colour labelColour  { 0xff9aa4af };
        static inline const juce::Colour textColour   { 0xffe9eef7 };
        static inline const juce::Colour accentColour { 0xff4f7cff };

        /** Size 12; a value (true) left-aligned in textColour, a caption right-aligned in labelColour. */
        static void styleLabel (juce::Label& label, bool value);
        /** Size 12.5, indents 6 and 4, the text selected when the field takes the focus. */
        static void styleEditor (juce::TextEditor& editor);

        //==============================================================================
        Inspector (AppContext& context, Document& document);
        ~Inspector() override;

        //==============================================================================
        std::function<void (const GenerateRequest&)> onGenerate;
        std::function<void (int version)> onAuditionVersion;
        std::function<void (int version)> onUseVersion;
        std::function<void (const juce::String& request)> onAsk;
        std::function<void (Problem::Kind, bool shown)> onShowProblemKind;
        std::function<void (std::optional<Problem::Kind>)> onFixProblems;
        std::function<void (const juce::String& model)> onAssistantModel;
        std::function<void (bool before)> onCompare;
        std::function<void()> onKeepChanges;
        std::function<void()> onUndoChanges;
        std::function<void (Range)> onSelectWords;
        /** Selects a range and scrolls it into view (markers and regions). */
        std::function<void (Range)> onSelectRange;
        std::function<void (int64)> onShowPosition;
        std::function<std::optional<int64>()> getPausedPosition;
        std::function<void()> onSelectionSettled;
        std::function<void (const std::vector<Range>&)> onShowMatches;
        std::function<void()> onDeleteSelection;
        std::function<void()> onTranscribe;
        std::function<void()> onAnalyzeTempo;
        std::function<void()> onReanalyze;
        /** Gives the keyboard back to the document editor; every section control calls it. */
        std::function<void()> onReturnFocus;

        //==============================================================================
        /** The sections in display order, hidden and floating ones included. */
        std::vector<Section*> getSections() const;
        /** The section of a key that takes part in this panel, else null. */
        Section* findSection (const juce::String& key) const;
        void layoutSections (bool animate);
        /** Refreshes every section from the document, then lays them out. */
        void refresh();

        /** Writes the layout into the options when any list differs, and tells the menus. */
        void setLayout (const InspectorLayout& layout);
        void showSection (const juce::String& key);
        /** Expands a docked section and scrolls it into view. */
        void revealSection (const juce::String& key);

        //==============================================================================
        // Floating sections: the palettes hold them, the Inspector keeps owning them.

        /** The section of a floating key, marked floating and sized for its palette; else null. */
        Section* getFloatingSection (const juce::String& key);
        /** For a section: at least 220 wide and its preferred height tall. Others are left alone. */
        static void setFloatingSize (juce::Component& component, int width, int height);
        static int getMinimumFloatingHeight (const juce::Component& component);
        bool isOver (juce::Point<int> screenPoint) const;
        /** Shows (or moves) the gap where a palette over the panel would dock; none removes it. */
        void showDropAt (std::optional<juce::Point<int>> screenPoint, int height);
        void dropSection (const juce::String& key, juce::Point<int> screenPoint);

        //==============================================================================
        void editMarker (int id, bool focusName);
        void editRegion (int id, bool focusName);
        void showMarkerAt (int64 position);
        void showRegionSelected (Range range);
        void showMarkerOrRegion (MarkerSection& section, int id, bool focusName);

        void setAnalysis (std::shared_ptr<const ContentAnalysis> analysis, bool stale);
        void setProblems (const std::vector<Problem>& problems, bool listening, bool speechFound,
                          const std::array<bool, 5>& shownKinds);
        void setAnalysisBusy (bool busy);
        void setHeardPosition (std::optional<int64> position);
        void setAssistantModels (const std::vector<std::pair<juce::String, juce::String>>& choices,
                                 const juce::String& current);
        /** None hides the before/after choice; true shows the before side as chosen. */
        void setAskComparison (std::optional<bool> before);
        void setAskResult (const juce::String& text);
        void setAskRequest (const juce::String& text);
        void setGenerating (bool busy, const juce::String& status);
        void setResults (int count, const juce::String& note);
        /** Fills the Generate section's fields and returns the request they make. */
        GenerateRequest prepareGenerate (const juce::String& prompt, const juce::String& avoid);
        void setTranscriptStatus (const juce::String& text);
        /** Shows the Transcript section, searches it for the text and selects the first match. */
        void searchTranscript (const juce::String& text);

        juce::Viewport& getViewport() noexcept              { return viewport; }
        juce::Component& getColumn() noexcept               { return column; }
        std::optional<std::pair<int, int>> getDropGap() const { return dropGap; }

        //==============================================================================
        void documentChanged (Document&) override;
        void selectionChanged (Document&) override;
        void fileChanged (Document&) override;
        void changeListenerCallback (juce::ChangeBroadcaster*) override;
        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        struct DragImage;

        bool isMovie() const;
        const InspectorLayout& getLayout() const;
        void wireControls (juce::Component& parent);
        void saveCollapsed();
        void headerDragged (Section& section, const juce::MouseEvent& event);
        void headerDropped (Section& section, const juce::MouseEvent& event);
        void cancelTearOff();
        void updateTranscript();
        int getDropIndex (juce::Point<int> screenPoint) const;
        static void setCollapsed (Section& section, bool collapsed);

        //==============================================================================
        std::optional<juce::StringArray> dragOrder;
        Section* tornSection = nullptr;
        std::unique_ptr<DragImage> dragImage;
        std::optional<std::pair<int, int>> dropGap;     // index, height

        // The transcript last shown. The state is kept so that the lane's address cannot be
        // reused by a later state's lane while it is compared.
        int shownTranscriptSource = -1;
        const AnnotationLane* shownTranscript = nullptr;
        juce::int64 shownTranscriptWords = 0;
        Document::StatePtr shownTranscriptState;

        AppContext& context;
        Document& document;
        juce::Viewport viewport;
        juce::Component column;

        std::unique_ptr<SelectionSection> selectionSection;
        std::unique_ptr<MarkerSection> markerSection;
        std::unique_ptr<MarkerSection> regionSection;
        std::unique_ptr<FileSection> fileSection;
        std::unique_ptr<InsertsSection> insertsSection;
        std::unique_ptr<HistorySection> historySection;
        std::unique_ptr<AnalysisSection> analysisSection;
        std::unique_ptr<ProblemsSection> problemsSection;
        std::unique_ptr<SignalSection> signalSection;
        std::unique_ptr<MovieSection> movieSection;
        std::unique_ptr<AskSection> askSection;
        std::unique_ptr<TranscriptSection> transcriptSection;
        std::unique_ptr<GenerateSection> generateSection;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Inspector)
    };
}
