#pragma once

#include "document/Document.h"
#include "effects/Problem.h"
#include "views/TimelineView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace varn
{
    /** The strip of lanes under a document's waveform, on the same time line: the shown
        transcript's words, the label lanes, and a problems row with one mark per found problem.
        So far it lays its lanes out, draws their background and the problem marks; the words,
        pauses and mouse handling come with the Inspector.

        One per document editor, which places it under the waveform at its preferred height.
        Message thread only.
    */
    class AnnotationLaneView : public juce::Component,
                               public juce::SettableTooltipClient,
                               private Document::Listener,
                               private juce::ChangeListener
    {
    public:
        static constexpr int laneHeight = 26;

        AnnotationLaneView (Document& document, TimelineView& timeline);
        ~AnnotationLaneView() override;

        /** Called when the preferred height changes. */
        std::function<void()> onHeightChanged;
        std::function<void (const Problem&)> onFixProblem;
        /** Fix the shown problems of a kind, or all of them without one. */
        std::function<void (std::optional<Problem::Kind>)> onFixProblems;
        std::function<void()> onMouseUp;

        /** Transcript search matches to outline, written by the editor. */
        std::vector<juce::Range<juce::int64>> matches;

        /** 26 px per visible lane, and 26 more for the problems row while it shows. */
        int getPreferredHeight() const;
        void setLanesShown (bool transcripts, bool problems);
        void setProblems (std::vector<Problem> problems);
        /** The first visible transcript lane's row, relative to this view; none without one. */
        std::optional<juce::Rectangle<int>> getTranscriptRow() const;

        void paint (juce::Graphics&) override;
        void mouseUp (const juce::MouseEvent&) override;

    private:
        std::vector<const AnnotationLane*> getVisibleLanes() const;
        bool showsProblemsRow() const           { return showProblems && ! problems.empty(); }
        void checkHeight();

        void documentChanged (Document&) override           { checkHeight(); repaint(); }
        void selectionChanged (Document&) override          { checkHeight(); repaint(); }
        void changeListenerCallback (juce::ChangeBroadcaster*) override     { repaint(); }

        Document& document;
        TimelineView& timeline;
        int height = 0;
        bool showTranscripts = true, showProblems = true;
        std::vector<Problem> problems;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnnotationLaneView)
    };

    /** The colour of a problem kind in the lanes and the Inspector. */
    juce::Colour getProblemColour (Problem::Kind kind);
}
