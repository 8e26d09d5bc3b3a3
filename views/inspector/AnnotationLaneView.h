#pragma once

#include "document/Document.h"
#include "effects/Problem.h"
#include "views/TimelineView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace varn
{
    /** The strip of lanes under a document's waveform, on the same time line: the shown
        transcript's words (filler words set apart, pauses of 0.3 s or more boxed, search
        matches outlined), the label lanes, and a problems row with one mark per found problem.
        A click on a word, a pause or a problem selects its audio (Shift adds to the
        selection); a right-click on a problem offers its fixes. Only what lies in view is
        drawn: the first word is found by bisection.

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

        //==============================================================================
        // What lies under a point of the view.

        /** The problem under the point: the nearest mark within 4 px, else a hum that covers it. */
        const Problem* findProblemAt (juce::Point<int> point) const;
        /** The lane item (word or label) under the point. */
        const Annotation* findAnnotationAt (juce::Point<int> point) const;
        /** The pause of 0.3 s or more between two words of a transcript lane under the point. */
        std::optional<juce::Range<juce::int64>> findPauseAt (juce::Point<int> point) const;

        /** The right-click menu of a problem: fix it, every problem of a kind, or all. */
        juce::PopupMenu createProblemMenu (const Problem& problem) const;
        /** Acts on a chosen item of that menu (0, a dismissal, does nothing). */
        void problemMenuChosen (const Problem& problem, int result);

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

    private:
        std::vector<const AnnotationLane*> getVisibleLanes() const;
        void paintLane (juce::Graphics&, const AnnotationLane& lane, int top, juce::Range<juce::int64> visible,
                        juce::Range<juce::int64> selection, double sampleRate) const;
        void paintProblems (juce::Graphics&, int top, juce::Range<juce::int64> visible, juce::Range<juce::int64> selection) const;
        float xOf (juce::int64 sample) const;
        double sampleAt (int x) const;
        const AnnotationLane* laneAt (int y) const;
        void showProblemMenu (const Problem& problem);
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
