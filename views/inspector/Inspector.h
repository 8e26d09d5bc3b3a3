#pragma once

#include "analysis/core/ContentAnalysis.h"
#include "document/Document.h"
#include "effects/Problem.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <optional>

namespace varn
{
    class AppContext;

    /** The side panel of sections beside a document's lanes (file and tempo, selection,
        markers, transcript, analysis, problems, inserts, history and more). So far it keeps
        what its owner tells it and draws its frame; the sections build on these members.

        The document editor owns it, sets its visibility and every callback. Message thread only.
    */
    class Inspector : public juce::Component
    {
    public:
        Inspector (AppContext& context, Document& document);
        ~Inspector() override;

        struct GenerateRequest
        {
            juce::String prompt, avoid;
            int mode = 0;           // 0 replace the selection, 1 layer on a new track, 2 fill
            int versions = 1;
        };

        using Range = juce::Range<juce::int64>;

        //==============================================================================
        std::function<void (const GenerateRequest&)> onGenerate;
        std::function<void (int version)> onAuditionVersion;
        std::function<void (int version)> onUseVersion;
        std::function<void (const juce::String& request)> onAskRequest;
        std::function<void (Problem::Kind, bool shown)> onShowProblemKind;
        std::function<void (std::optional<Problem::Kind>)> onFixProblems;
        std::function<void (const juce::String& model)> onAssistantModelChosen;
        std::function<void (bool showBefore)> onCompare;
        std::function<void()> onKeepChanges;
        std::function<void()> onRevertChanges;
        /** Selects a range, from the sections and from a search's found range. */
        std::function<void (Range)> onSelectRange;
        std::function<void (Range)> onSelectFoundRange;
        std::function<void (juce::int64)> onShowPosition;
        std::function<std::optional<juce::int64>()> getPausedPosition;
        std::function<void()> onSelectionSettled;
        std::function<void (const std::vector<Range>&)> onFoundRanges;
        std::function<void()> onDelete;
        std::function<void()> onTranscribe;
        std::function<void()> onAnalyzeTempo;
        std::function<void()> onReAnalyze;
        std::function<void()> onFocusEditor;

        //==============================================================================
        void setAnalysis (std::shared_ptr<const ContentAnalysis> analysis, bool pending);
        void setProblems (const std::vector<Problem>& problems, bool pending, bool speechFound,
                          const std::array<bool, 5>& shownKinds);
        void setAnalysisBusy (bool busy);
        void setHeardPosition (std::optional<juce::int64> position);
        void setAssistantModels (const std::vector<std::pair<juce::String, juce::String>>& choices,
                                 const juce::String& current);
        /** None hides the before/after choice; true shows the before side as chosen. */
        void setAskComparison (std::optional<bool> showingBefore);
        void setAskRequest (const juce::String& text);
        void setGenerating (bool busy, const juce::String& status);
        void setResults (int count, const juce::String& note);
        void setTranscriptStatus (const juce::String& text);
        void editMarker (int id, bool focusName);
        void editRegion (int id, bool focusName);
        void showMarkerAt (juce::int64 position);
        void showRegionSelected (juce::int64 start, juce::int64 end);

        //==============================================================================
        bool isAnalysisBusy() const noexcept                { return analysisBusy; }
        const juce::String& getTranscriptStatus() const     { return transcriptStatus; }

        void paint (juce::Graphics&) override;

    private:
        AppContext& context;
        Document& document;

        std::shared_ptr<const ContentAnalysis> analysis;
        bool analysisPending = false, analysisBusy = false;
        std::vector<Problem> problems;
        std::array<bool, 5> shownKinds {};
        std::optional<juce::int64> heardPosition;
        std::vector<std::pair<juce::String, juce::String>> assistantModels;
        juce::String assistantModel, askRequest, generatingStatus, resultsNote, transcriptStatus;
        std::optional<bool> askComparison;
        bool generating = false;
        int resultCount = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Inspector)
    };
}
