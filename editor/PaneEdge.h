#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn
{
    class DocumentEditor;

    /** A drag edge beside a pane: a drag resizes the pane, a release keeps the size in the
        options (so every editor follows), a double-click restores the default size. */
    class PaneEdge : public juce::Component
    {
    public:
        PaneEdge (DocumentEditor& editor, const juce::MouseCursor& cursor);
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;

        // The panes' sizes, shared with the editor's layout.
        static constexpr int defaultInspectorWidth = 290;
        static constexpr float defaultOverviewShare = 0.25f;
        static constexpr int minOverviewHeight = 30;
        /** The tallest overview in a main area this high: 60 % of it, at least the smallest. */
        static int largestOverview (int mainAreaHeight);

    protected:
        virtual int getPaneSize() const = 0;
        virtual void resizePane (int startSize, const juce::MouseEvent& drag) = 0;
        virtual void setDefaultSize() = 0;
        /** Stores the size in the options when they hold another. */
        virtual void save() const = 0;

        DocumentEditor& editor;
        int startValue = 0;
    };

    /** The drag edge under the overview. */
    class OverviewEdge : public PaneEdge
    {
    public:
        explicit OverviewEdge (DocumentEditor& editor);

    private:
        int getPaneSize() const override;
        void resizePane (int startSize, const juce::MouseEvent& drag) override;
        void setDefaultSize() override;
        void save() const override;
    };

    /** The drag edge left of the Inspector. */
    class InspectorEdge : public PaneEdge
    {
    public:
        explicit InspectorEdge (DocumentEditor& editor);

    private:
        int getPaneSize() const override;
        void resizePane (int startSize, const juce::MouseEvent& drag) override;
        void setDefaultSize() override;
        void save() const override;
    };
}
